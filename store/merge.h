#pragma once

#include "store/diary.h"

namespace store {

// Folds another diary into `local`. Only adds: an unknown owner is appended
// with its entries in their order, an unknown date is appended to the owner,
// a missing field is added; whatever `local` holds already wins, even empty.
// The added parts are copies.
void 数据库更新(Diary &local, const Diary &other);

} // namespace store
