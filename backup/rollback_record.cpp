/*
 * Lets a snapshot be added to the history in place and undone if the program stops halfway.
 * PendingAppend::begin checks the file and stores its size, identity and last byte in a side
 * record; write then overwrites the closing brace and goes on past it, and commit flushes the
 * history and removes the record. A record still on disk therefore means an unfinished append,
 * which recoverInterruptedAppend cuts off again. This rests on the order: the record is durable
 * before the first write, and the history is durable before the record goes.
 */
#include "backup/rollback_record.h"

#include "store/error_text.h"
#include "store/file_ops.h"
#include "store/private_files.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {
namespace {

using store::setError;

const QByteArray kRecordMagic = QByteArrayLiteral("voranel-diary backup history rollback 1");
// How many bytes before the overwritten brace the record's guard hashes.
constexpr qint64 kGuardBytes = 4096;

// Runs `io` (pread or pwrite) until all `size` bytes at `offset` are done.
template <class Buffer, class Io> bool allAt(Io io, int fd, Buffer *data, qint64 size, qint64 offset)
{
    // One call may move fewer bytes than asked, so the position advances by what was done. A size
    // of 0 succeeds without any call.
    while (size > 0) {
        const ssize_t n = io(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A transfer of 0 bytes, such as a read at the end of the file, sets no errno; EIO
            // gives the callers' messages something to report.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool writeAllAt(int fd, const char *data, qint64 size, qint64 offset)
{
    return allAt(::pwrite, fd, data, size, offset);
}

bool readAllAt(int fd, char *data, qint64 size, qint64 offset)
{
    return allAt(::pread, fd, data, size, offset);
}

// The hash means something only when ok comes back true; after a failed read the buffer holds
// arbitrary bytes.
QByteArray guardHash(int fd, qint64 offset, qint64 length, bool &ok)
{
    QByteArray bytes(length, Qt::Uninitialized);
    ok = readAllAt(fd, bytes.data(), length, offset);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// What is needed to undo an append: the size to cut back to, the bytes it overwrites and where
// they lay, and two proofs that the file is still the same one, its inode and device and a hash of
// the guard bytes just before the overwritten ones.
struct Record {
    qint64 oldSize = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 restoreAt = 0;
    QByteArray restoreBytes;
    qint64 guardAt = 0;
    qint64 guardLength = 0;
    QByteArray guardHash;
};

QByteArray formatRecord(const Record &r)
{
    QByteArray out = kRecordMagic + '\n';
    out += "size " + QByteArray::number(r.oldSize) + '\n';
    out += "inode " + QByteArray::number(r.inode) + '\n';
    out += "device " + QByteArray::number(r.device) + '\n';
    out += "restore " + QByteArray::number(r.restoreAt) + ' ' + r.restoreBytes.toHex() + '\n';
    out += "guard " + QByteArray::number(r.guardAt) + ' ' + QByteArray::number(r.guardLength) + ' '
        + r.guardHash + '\n';
    // The right side is computed before out grows, so the hash covers the six lines above, with
    // their line feeds.
    out += "check " + QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex() + '\n';
    return out;
}

bool parseRecord(const QByteArray &text, Record &r)
{
    QList<QByteArray> lines = text.split('\n');
    // Seven lines that each end in a line feed split into eight pieces, the last one empty; a
    // record cut short fails here or at the check line.
    if (lines.size() != 8 || !lines[7].isEmpty() || lines[0] != kRecordMagic)
        return false;
    // Takes off the check line and its line feed, which leaves exactly the bytes formatRecord
    // hashed.
    const QByteArray body = text.left(text.size() - lines[6].size() - 1);
    if (lines[6] != "check " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex())
        return false;
    const QList<QByteArray> size = lines[1].split(' '), inode = lines[2].split(' '),
                            device = lines[3].split(' '), restore = lines[4].split(' '),
                            guard = lines[5].split(' ');
    if (size.size() != 2 || size[0] != "size" || inode.size() != 2 || inode[0] != "inode"
        || device.size() != 2 || device[0] != "device" || restore.size() != 3 || restore[0] != "restore"
        || guard.size() != 4 || guard[0] != "guard")
        return false;
    bool ok[6] = {};
    r.oldSize = size[1].toLongLong(&ok[0]);
    r.inode = inode[1].toULongLong(&ok[1]);
    r.device = device[1].toULongLong(&ok[2]);
    r.restoreAt = restore[1].toLongLong(&ok[3]);
    r.restoreBytes = QByteArray::fromHex(restore[2]);
    r.guardAt = guard[1].toLongLong(&ok[4]);
    r.guardLength = guard[2].toLongLong(&ok[5]);
    r.guardHash = guard[3];
    for (bool b : ok)
        if (!b)
            return false;
    // Compared without sums, which a damaged record could make overflow.
    return r.oldSize > 0 && !r.restoreBytes.isEmpty() && r.restoreBytes.size() <= kGuardBytes
        && r.restoreAt == r.oldSize - r.restoreBytes.size() && r.guardLength >= 0
        && r.guardLength <= kGuardBytes && r.guardAt >= 0 && r.guardAt <= r.restoreAt - r.guardLength;
}

// Writes the record to a temporary file, flushes it, renames it into place
// and flushes the folder: the record is either whole and durable or absent.
bool writeRecordDurably(const QString &recordPath, const QByteArray &text, QString *error)
{
    const QString tmpPath = recordPath + u".tmp"_qs;
    const QByteArray tmp = QFile::encodeName(tmpPath);
    const int fd = store::openPrivateFile(tmpPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        setError(error, u"%1: %2"_qs.arg(tmpPath, store::systemErrorText(errno)));
        return false;
    }
    const bool written = writeAllAt(fd, text.constData(), text.size(), 0) && ::fsync(fd) == 0;
    // Taken before close and unlink, which may change errno.
    const QString why = store::systemErrorText(errno);
    ::close(fd);
    if (!written) {
        ::unlink(tmp.constData());
        setError(error, u"%1: %2"_qs.arg(tmpPath, why));
        return false;
    }
    // If the rename worked but the folder flush failed, the record already has its final name, so
    // both names are removed: begin fails then, and no record should remain for an append that
    // does not start.
    if (::rename(tmp.constData(), QFile::encodeName(recordPath).constData()) != 0
        || !store::syncFolderOf(recordPath)) {
        setError(error, u"%1: %2"_qs.arg(recordPath, store::systemErrorText(errno)));
        ::unlink(tmp.constData());
        ::unlink(QFile::encodeName(recordPath).constData());
        return false;
    }
    return true;
}

} // namespace

QString rollbackRecordPath(const QString &historyPath)
{
    return historyPath + u".rollback"_qs;
}

// Takes over fd and closes it in the destructor or in commit.
PendingAppend::PendingAppend(QString historyPath, int fd, qint64 oldSize)
    : m_historyPath(std::move(historyPath))
    , m_fd(fd)
    , m_oldSize(oldSize)
{
}

// Dropping an append without commit leaves the record on disk, and the next
// recoverInterruptedAppend undoes what was written.
PendingAppend::~PendingAppend()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<PendingAppend> PendingAppend::begin(
    const QString &historyPath, qint64 expectedSize, QString *error)
{
    // O_APPEND must stay out: on Linux it makes pwrite ignore its offset and write at the end,
    // leaving the old brace in place.
    const int fd = ::open(QFile::encodeName(historyPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        return nullptr;
    }
    // From here on pending owns fd, so each early return closes it.
    std::unique_ptr<PendingAppend> pending(new PendingAppend(historyPath, fd, expectedSize));
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        return nullptr;
    }
    // A history an older version left readable by others is the account's
    // alone from the first snapshot added to it.
    if ((st.st_mode & 07777 & ~store::kPrivateFileMode) != 0)
        ::fchmod(fd, st.st_mode & store::kPrivateFileMode);
    char last = 0;
    // The smallest history is "{}", two bytes. The size must be the one the caller knows and the
    // last byte the closing brace, because that byte is what the append overwrites.
    if (st.st_size != expectedSize || expectedSize < 2 || !readAllAt(fd, &last, 1, expectedSize - 1)
        || last != '}') {
        setError(error, u"%1: the file changed while the snapshot was being added"_qs.arg(historyPath));
        return nullptr;
    }
    Record r;
    r.oldSize = expectedSize;
    r.inode = st.st_ino;
    r.device = st.st_dev;
    r.restoreAt = expectedSize - 1;
    r.restoreBytes = QByteArray(1, last);
    // For a history of 10000 bytes the brace is at 9999 and the guard covers 4096 bytes from 5903;
    // for "{}" it is the single byte at 0.
    r.guardAt = std::max<qint64>(0, r.restoreAt - kGuardBytes);
    r.guardLength = r.restoreAt - r.guardAt;
    bool read = false;
    r.guardHash = guardHash(fd, r.guardAt, r.guardLength, read);
    if (!read) {
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        return nullptr;
    }
    // The caller gets an object to write with only once the record is durable.
    if (!writeRecordDurably(rollbackRecordPath(historyPath), formatRecord(r), error))
        return nullptr;
    return pending;
}

bool PendingAppend::write(QByteArrayView bytes, QString *error)
{
    // The first write starts on the old brace: with an old size of 100, 40 bytes go to 99 through
    // 138 and the next write starts at 139. The bytes written must therefore bring a new closing
    // brace. A failed write does not advance m_written.
    if (!writeAllAt(m_fd, bytes.data(), bytes.size(), m_oldSize - 1 + m_written)) {
        setError(error, u"%1: %2"_qs.arg(m_historyPath, store::systemErrorText(errno)));
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool PendingAppend::commit(QString *error)
{
    // Flushed before the record is removed; in the other order a power cut could leave half a
    // snapshot and nothing to undo it with.
    if (::fsync(m_fd) != 0) {
        setError(error, u"%1: %2"_qs.arg(m_historyPath, store::systemErrorText(errno)));
        return false;
    }
    const QString record = rollbackRecordPath(m_historyPath);
    // A record that stays behind would make the next recovery cut the new snapshot off, so failing
    // to remove it counts as a failed commit.
    if (::unlink(QFile::encodeName(record).constData()) != 0 || !store::syncFolderOf(record)) {
        setError(error, u"%1: %2"_qs.arg(record, store::systemErrorText(errno)));
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    return true;
}

AppendRecovery recoverInterruptedAppend(const QString &historyPath, QString *error)
{
    const QString recordPath = rollbackRecordPath(historyPath);
    // A record that never got its final name: the append had not begun.
    QFile::remove(recordPath + u".tmp"_qs);

    QFile recordFile(recordPath);
    if (!recordFile.exists())
        return AppendRecovery::NothingToDo;
    if (!recordFile.open(QIODevice::ReadOnly)) {
        setError(error, u"%1: %2"_qs.arg(recordPath, recordFile.errorString()));
        return AppendRecovery::Failed;
    }
    // Ample for a valid record, whose longest part is 4096 restored bytes as 8192 hex digits.
    const QByteArray text = recordFile.read(64 * 1024);
    recordFile.close();

    // Gives up the record and leaves the history as it is, for when the two do not belong
    // together.
    auto discard = [&] {
        if (!QFile::remove(recordPath)) {
            setError(error, u"%1: cannot be removed"_qs.arg(recordPath));
            return AppendRecovery::Failed;
        }
        store::syncFolderOf(recordPath);
        return AppendRecovery::RecordDiscarded;
    };

    Record r;
    if (!parseRecord(text, r))
        return discard();
    const int fd = ::open(QFile::encodeName(historyPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Without a history there is nothing to roll back. Other errors may pass, so they keep the
        // record for a later attempt.
        if (errno == ENOENT)
            return discard();
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        return AppendRecovery::Failed;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        ::close(fd);
        return AppendRecovery::Failed;
    }
    // The append only writes from the old last byte on, so the file is never
    // shorter than before; one that is, or another file, is not ours to cut.
    if (st.st_ino != r.inode || st.st_dev != r.device || st.st_size < r.oldSize) {
        ::close(fd);
        return discard();
    }
    bool read = false;
    // The same inode can hold rewritten content; a different hash shows that, and the file is then
    // left alone.
    const QByteArray hash = guardHash(fd, r.guardAt, r.guardLength, read);
    if (!read || hash != r.guardHash) {
        ::close(fd);
        return discard();
    }
    // With an old size of 100 and 180 bytes now, the brace returns to byte 99 and the file is cut
    // to 100. A stop anywhere in between leaves the record, and since the guard bytes are
    // untouched, the next run repeats these steps with the same result.
    if (!writeAllAt(fd, r.restoreBytes.constData(), r.restoreBytes.size(), r.restoreAt)
        || ::ftruncate(fd, off_t(r.oldSize)) != 0 || ::fsync(fd) != 0) {
        setError(error, u"%1: %2"_qs.arg(historyPath, store::systemErrorText(errno)));
        ::close(fd);
        return AppendRecovery::Failed;
    }
    ::close(fd);
    if (!QFile::remove(recordPath)) {
        setError(error, u"%1: cannot be removed"_qs.arg(recordPath));
        return AppendRecovery::Failed;
    }
    store::syncFolderOf(recordPath);
    return AppendRecovery::RolledBack;
}

} // namespace backup
