#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

// Adding a snapshot to a history in the writing form without rewriting the
// snapshots already in it: the new member goes over the closing brace
// (", " key ": " diary "}"). To keep that all-or-nothing, the old state is
// recorded first in a rollback record beside the history
// ("<history>.rollback"), as databases do before they change a page in place:
//
//   1. the record is written to "<history>.rollback.tmp", flushed to disk,
//      renamed to "<history>.rollback", and the folder flushed;
//   2. the new bytes are written from the old closing brace on and the
//      history is flushed to disk;
//   3. the record is removed and the folder flushed: the append is done.
//
// Whoever reads the history next and finds a record first undoes the append
// (puts the old last byte back and cuts the file to its old length), so a
// crash, a kill or a full disk at any byte leaves the old history.
//
// Record format, ASCII, one item per line:
//   voranel-diary backup history rollback 1
//   size <old length>
//   inode <number>
//   device <number>
//   restore <offset> <the old bytes from there to the old end, hex>
//   guard <offset> <length> <SHA-256 of those bytes, hex>   (the bytes just before
//         `restore`, which the append never touches: proof that the file is still
//         the one the record was written for)
//   check <SHA-256 of every byte above this line, hex>
namespace backup {

QString rollbackRecordPath(const QString &historyPath);

// An append under way. Dropping it without commit() leaves the history and
// the record as a crash would.
class PendingAppend {
public:
    // Opens the history, checks that it is `expectedSize` bytes long and ends
    // in a closing brace, and writes the rollback record durably.
    static std::unique_ptr<PendingAppend> begin(
        const QString &historyPath, qint64 expectedSize, QString *error = nullptr);
    ~PendingAppend();
    PendingAppend(const PendingAppend &) = delete;
    PendingAppend &operator=(const PendingAppend &) = delete;

    // Writes `bytes` over the closing brace and on past the old end.
    bool write(QByteArrayView bytes, QString *error = nullptr);
    // Flushes the history to disk and removes the record.
    bool commit(QString *error = nullptr);

private:
    PendingAppend(QString historyPath, int fd, qint64 oldSize);

    QString m_historyPath;
    int m_fd;
    qint64 m_oldSize;
    qint64 m_written = 0;
};

enum class AppendRecovery {
    NothingToDo, // no record: the last append finished (or none began)
    RolledBack, // an interrupted append was undone
    RecordDiscarded, // a record that does not fit the history as it is (replaced by someone
                     // else, or a damaged record): removed, the history left as it is
    Failed, // the history could not be put back; the record is kept
};

// Undoes an interrupted append when a rollback record is present.
AppendRecovery recoverInterruptedAppend(const QString &historyPath, QString *error = nullptr);

} // namespace backup
