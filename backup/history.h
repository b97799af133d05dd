#pragma once

#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/unnamed_owner.h"

#include <QString>
#include <QStringList>

// The rolling backup history: "日记数据_dict(备份).txt" in a diary handle's
// back_path_default, one JSON object of snapshots (oldest first), each a whole
// diary under the local date-time it was taken at.
//
// The history can hold 51 whole diaries, more than a gigabyte for a diary kept
// for years, so no operation here loads it whole. A snapshot is appended in
// place when the file is in the writing form (see rollback_record.h), the
// listing and the restore find the snapshots through the index beside the
// file (history_index.h) or one streaming pass over it (history_scan.h), and a
// restore parses only the snapshot it puts back.
//
// An existing history that cannot be parsed is never overwritten: it is
// renamed in its folder to "<history>.unreadable-<yyyyMMdd-HHmmss>" and the
// operation goes on as if there were no history; the result says where the
// file went.
namespace backup {

// YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when it is zero.
QString snapshotKey(const store::Moment &m);

// The history file's path (in the handle's back_path_default).
QString historyFilePath(const store::DiaryHandle &diary);

// Snapshots a history may hold before the next snapshot starts it afresh.
inline constexpr int kHistoryCapacity = 50;

struct BackupResult {
    bool ok = false;
    QString error; // why the snapshot could not be written
    QString unreadableHistoryKeptAt; // an unparsable history was moved aside here
    bool appendedInPlace = false; // the snapshot went in without rewriting the older ones
    int snapshotCount = 0; // snapshots in the history after this one
};

// Takes a snapshot of the handle's 日记_dict at the process clock's now. More
// than 50 snapshots in the file: the history starts afresh with this one. A
// key taken twice (two snapshots in one microsecond) replaces the earlier
// snapshot in its place.
BackupResult 备份数据(const store::DiaryHandle &diary);

// The history becomes "{}". An unparsable history is moved aside first.
bool 清空备份(
    const store::DiaryHandle &diary, QString *error = nullptr, QString *unreadableHistoryKeptAt = nullptr);

enum class RestoreOutcome {
    Restored, // the handle's 日记_dict was replaced by the snapshot
    NotFound, // the history holds no snapshot under the key (an empty one, as a rule); nothing changed
    Unreadable, // the history could not be read; nothing changed
};
// Replaces the handle's whole diary (through its replaceDiary) by the
// snapshot under `key` when the history holds it. Entries of the snapshot
// under the empty owner name are written aside first, in its back_path, as
// the start-up load does (store/unnamed_owner.h); `unnamed` (when given) tells
// what became of them.
RestoreOutcome 数据还原(store::DiaryHandle &diary, const QString &key,
    QString *unreadableHistoryKeptAt = nullptr, store::UnnamedKept *unnamed = nullptr);

struct HistoryListing {
    QStringList keys; // file order, oldest first
    bool readable = true; // false when the file exists but cannot be read or parsed
    QString unreadableHistoryKeptAt; // where an unparsable file was moved aside
    QString error; // why a file that exists could not be read
};
// The snapshot keys for the restore window, without building any snapshot.
HistoryListing listSnapshots(const store::DiaryHandle &diary);

} // namespace backup
