#pragma once

#include "store/clock.h"
#include "store/diary.h"

#include <QString>
#include <QStringList>

// The rolling backup history: "日记数据_dict(备份).txt" in back_path_default,
// one JSON object of snapshots (oldest first), each a whole diary under the
// local date-time it was taken at.
namespace backup {

// YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when it is zero.
QString snapshotKey(const store::Moment &m);

// The history file's path (in back_path_default).
QString historyFilePath();

struct BackupResult {
    bool ok = false;
    QString error;                   // why the snapshot could not be written
    QString unreadableHistoryKeptAt; // an unparsable history was moved aside here
};

// Takes a snapshot of 日记_dict at the process clock's now. More than 50
// snapshots in the file: the history starts afresh with this one.
BackupResult 备份数据();

// The history becomes "{}".
bool 清空备份(QString *error = nullptr);

enum class RestoreOutcome {
    Restored,    // 日记_dict was replaced by the snapshot
    NotFound,    // no such key (an empty key included); nothing changed
    Unreadable,  // the history could not be read; nothing changed
};
RestoreOutcome 数据还原(const QString &key);

struct HistoryListing {
    QStringList keys;                // file order, oldest first
    bool readable = true;            // false when the file exists but cannot be parsed
    QString unreadableHistoryKeptAt; // where such a file was moved aside
};
// The snapshot keys for the restore window, without building any snapshot.
HistoryListing listSnapshots();

}  // namespace backup
