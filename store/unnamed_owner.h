#pragma once

#include "store/diary.h"

#include <QString>

// Entries under the empty owner name. The program never writes entries there
// itself (it asks for a name first), but a diary file from elsewhere, an old
// backup snapshot or an old recovery journal can hold them. Such an owner is
// not kept in the diary (nobody can choose it in the owner box), yet its
// entries never just vanish: they are written aside, in the store's form, to a
// file of their own that "导入数据" takes back under a name the person gives.
// An unnamed owner without entries is simply dropped.
namespace store {

struct UnnamedKept {
    int entries = 0; // entries the unnamed owner held (0: there was nothing to keep)
    QString keptAt; // the file they were written to; empty when none was written
    QString error; // why they could not be written; they then stay in the diary
};

// The number of entries under the empty owner name (0 when there is none).
int unnamedEntryCount(const Diary &diary);

// Takes the unnamed owner out of `diary`. When it has entries they are first
// written to a new file in `folder`, named "未命名主人的日记-<date-time>.txt"
// ("-2", "-3", ... when taken; an existing file is never replaced), holding
// {"": {...}} in the store's writing form. When that write fails the owner
// stays in the diary, so nothing is lost, and `error` says why.
UnnamedKept keepUnnamedOwnerAside(Diary &diary, const QString &folder);

// Puts the unnamed owner's entries under `owner` (an owner of `diary` or a new
// one in the unnamed owner's place). Where that owner has an entry of the same
// day already, its entry is kept and only fields it lacks are added, as in a
// merge. An unnamed owner without entries is dropped.
void nameUnnamedOwner(Diary &diary, const QString &owner);

} // namespace store
