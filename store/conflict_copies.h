#pragma once

#include "store/diary_handle.h"
#include "store/three_way_merge.h"

#include <QList>
#include <QString>
#include <QStringList>

// Conflict copies: when two computers changed the store file at once, sync
// programs keep the losing version beside it under another name, e.g.
//
//     日记数据_dict.sync-conflict-20261215-093000-ABCDEF1.txt         (Syncthing)
//     日记数据_dict (conflicted copy 2026-12-15 093000).txt           (Nextcloud, ownCloud)
//     日记数据_dict (某人's conflicted copy 2026-12-15).txt           (Dropbox)
//
// What they hold is merged into the diary, then they are moved into the folder
// kMergedCopiesFolderName beside the store, so each is merged once. A copy is
// the other computer's version from some time back, not a change made on the
// loaded store: merged without a base, it adds what the diary lacks and keeps
// both versions of an entry that differs, and never removes or overwrites.
namespace store {

inline const QString kMergedCopiesFolderName = QStringLiteral("已合并的冲突副本");

// The conflict copies of the store file in `folder`, by name.
QStringList findConflictCopies(const QString &folder);

struct ConflictCopiesMerge {
    QStringList merged; // file names of the copies merged in (and moved away)
    QStringList unreadable; // file names that could not be read as a diary (moved away too)
    QList<MergedEntry> bothKept; // entries whose both versions are kept
    QString keptIn; // the folder they were moved into
    QString error; // a copy that could not be moved: it stays (and is merged again later)
    bool diaryChanged = false;
};

// Merges every conflict copy in `folder` into the handle's 日记_dict (through
// its replaceDiary) and moves it into the kept folder beside it (never over
// another file).
ConflictCopiesMerge mergeConflictCopies(DiaryHandle &handle, const QString &folder);

} // namespace store
