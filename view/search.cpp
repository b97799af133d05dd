// Search ("查找", "下一个") and the to-do controls ("待办事项" and the reminder box).
// These handlers are wired and arrive with the search commands; the reminder
// pass itself (remind) is in main_view.cpp.

#include "view/main_view.h"

void 主界面::find_text() {}

void 主界面::show_next() {}

void 主界面::show_future_thing() {}

void 主界面::remind_day_num() {}
