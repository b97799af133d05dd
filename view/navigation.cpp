// Moving between entries and the entry commands: the owner box, the date box,
// "第一篇", "最新篇", "前一篇", "后一篇", "日记+" and "日记-".
// These handlers are wired and arrive with the entry commands.

#include "view/main_view.h"

void 主界面::first_diary() {}

void 主界面::last_diary() {}

void 主界面::前一篇() {}

void 主界面::后一篇() {}

void 主界面::date_find() {}

void 主界面::主人_select() {}

void 主界面::显示创建日记() {}

void 主界面::enter_主人() {}

void 主界面::新日记() {}

void 主界面::添加空白日记(const QString &) {}

void 主界面::删除日记() {}
