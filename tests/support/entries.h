#pragma once

#include "store/diary.h"

// An entry as the tests write it: its title and its text, in that order.
store::Entry entry(const QString &title, const QString &text);
