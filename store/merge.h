#pragma once

#include "store/diary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace store {

// Folds another diary into `local`. Only adds: an unknown owner is appended
// with its entries in their order, an unknown date is appended to the owner,
// a missing field is added; whatever `local` holds already wins, even empty.
// The added parts are copies.
void 数据库更新(Diary &local, const Diary &other);

// ---- A diary file someone shared (导入数据) ----

enum class SharedDiaryKind {
    Mergeable, // a diary: owners, each with entries under date keys holding 标题 or 内容: may be merged
    Unreadable, // not JSON text, or its top level is not an object
    WrongShape, // an owner, an entry or a field of the wrong kind
    BackupHistory, // the backup history's form: every top-level key a snapshot time
    NotEntries, // an entry with neither 标题 nor 内容 (or a part of some other JSON)
};

struct SharedDiary {
    SharedDiaryKind kind = SharedDiaryKind::Unreadable;
    Diary diary; // filled for Mergeable only
};

// Reads a file chosen to be merged and says whether it is a diary. The
// backup history reads like a diary one level up (its snapshot times would
// come in as owners, its owners as days), so it is told apart first. Date
// keys may be any text; an empty object is a diary without owners, which
// brings nothing.
SharedDiary readSharedDiary(const QByteArray &json);

// True when `path` is one of `files` as the file system knows them: the same
// file reached through a link or under another name (a hard link) counts.
// Files that are not there match nothing.
bool isOneOfFiles(const QString &path, const QStringList &files);

} // namespace store
