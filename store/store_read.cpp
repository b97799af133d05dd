#include "store/store_read.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/error_text.h"
#include "store/json_reader.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

const StoreReadRetry defaultRetry;
const StoreReadRetry *currentRetry = &defaultRetry;

FileIdentity identityFrom(const struct stat &st)
{
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return id;
}

// The file the path names now (a link followed), or one that does not exist.
FileIdentity identityAt(const QByteArray &name)
{
    struct stat st { };
    return ::stat(name.constData(), &st) == 0 ? identityFrom(st) : FileIdentity {};
}

// One read and parse. `changedDuring`: the open file's size or times moved
// while it was read, so the bytes may mix two versions.
StoreRead readOnce(const QString &path, const QByteArray &name, bool &changedDuring)
{
    StoreRead out;
    changedDuring = false;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st { };
        // A link that names nothing is there, and unusable.
        if (error == ENOENT && ::lstat(name.constData(), &st) != 0)
            return out;
        out.status = StoreReadStatus::Unreadable;
        out.identity = identityAt(name);
        out.detail = QStringLiteral("%1: %2").arg(path, systemErrorText(error));
        return out;
    }
    out.status = StoreReadStatus::Unreadable;
    struct stat before { };
    if (::fstat(fd, &before) != 0) {
        out.detail = QStringLiteral("%1: %2").arg(path, systemErrorText(errno));
        out.identity = identityAt(name);
        ::close(fd);
        return out;
    }
    out.identity = identityFrom(before);
    const auto changedSinceBefore = [&] {
        struct stat after { };
        return ::fstat(fd, &after) != 0 || identityFrom(after) != out.identity;
    };
    // A regular file is read a piece at a time into one small buffer: neither
    // the whole file nor fresh memory of its size is needed for the diary.
    if (S_ISREG(before.st_mode)) {
        qint64 offset = 0;
        std::optional<Diary> diary = readDiaryInPieces(
            [fd, &offset](char *piece, qint64 size) {
                const qint64 n = readFullyAt(fd, piece, size, offset);
                offset += std::max<qint64>(n, 0);
                return n;
            },
            qsizetype(std::clamp<qint64>(before.st_size + 1, 4096, kJsonPieceSize)));
        if (diary) {
            changedDuring = changedSinceBefore();
            ::close(fd);
            out.status = StoreReadStatus::Ok;
            out.diary = std::move(*diary);
            return out;
        }
    }
    // Anything else is read whole, which also tells what is wrong with it.
    FileBytes bytes;
    const bool loaded = bytes.load(fd, path, &out.detail);
    changedDuring = changedSinceBefore();
    ::close(fd);
    if (!loaded)
        return out;
    // The file's bytes are given back as the walk leaves them: the diary it
    // makes and the whole file are never in memory together.
    DiaryReadResult result
        = readDiaryInPlace(bytes.bytes(), [&bytes](const char *upTo) { return bytes.dropBefore(upTo); });
    if (result.status != ReadStatus::Ok) {
        out.detail = result.detail;
        return out;
    }
    out.status = StoreReadStatus::Ok;
    out.diary = std::move(result.diary);
    return out;
}

bool modifiedRecently(const FileIdentity &file, qint64 recentMs)
{
    const Moment m = clock().now();
    const qint64 nowMs
        = QDateTime(m.date, QTime(m.hour, m.minute, m.second, m.microsecond / 1000)).toMSecsSinceEpoch();
    // Either way: a file server's clock may run a little ahead of ours.
    return qAbs(nowMs - file.mtimeNs / 1'000'000) < recentMs;
}

} // namespace

FileIdentity identityOf(const QString &path)
{
    return identityAt(QFile::encodeName(path));
}

const StoreReadRetry &storeReadRetry()
{
    return *currentRetry;
}

void setStoreReadRetry(const StoreReadRetry *retry)
{
    currentRetry = retry ? retry : &defaultRetry;
}

StoreRead readStoreFile(const QString &path, const StoreReadRetry &retry)
{
    const QByteArray name = QFile::encodeName(path);
    for (int n = 1;; ++n) {
        bool changedDuring = false;
        StoreRead read = readOnce(path, name, changedDuring);
        read.reads = n;
        if (read.status == StoreReadStatus::Missing || (read.status == StoreReadStatus::Ok && !changedDuring))
            return read;
        // A writer that is not done yet: the file moved under the read, was
        // replaced after it, or was written a moment ago and may go on.
        const bool settling = changedDuring || identityAt(name) != read.identity
            || modifiedRecently(read.identity, retry.recentMs);
        if (!settling || n >= retry.reads)
            return read;
        if (retry.wait)
            retry.wait();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

} // namespace store
