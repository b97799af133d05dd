// Picture management: "图片+", "图片-", "前一张", "后一张" and renaming a
// picture from the picture title box.
// These handlers are wired and arrive with the picture commands.

#include "view/main_view.h"

void 主界面::add_pic() {}

void 主界面::del_pic() {}

void 主界面::前一张() {}

void 主界面::后一张() {}

void 主界面::更新图片标题() {}
