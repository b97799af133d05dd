#include "store/exclusive_lock.h"

#include "store/private_files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// Whether the open file `fd` is still the one at `path`: a program that held
// the lock before removed its file, and a lock on a removed file locks nothing.
bool stillThere(int fd, const QByteArray &path)
{
    struct stat held { };
    struct stat there { };
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &there) == 0 && held.st_dev == there.st_dev
        && held.st_ino == there.st_ino;
}

} // namespace

ExclusiveLock::ExclusiveLock(const QString &lockFilePath, int waitMs)
    : m_path(QFile::encodeName(lockFilePath))
{
    constexpr int kStepMs = 5;
    // A file system whose files never look like themselves again (a lock file
    // replaced at every attempt) gets a bounded number of attempts.
    constexpr int kAttempts = 1000;
    for (int waited = 0, attempt = 0; attempt < kAttempts; ++attempt) {
        m_fd = openPrivateFile(lockFilePath, O_RDWR | O_CREAT);
        if (m_fd < 0)
            return; // Unavailable: a folder we cannot write to fails the write itself, with its own reason
        int locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EWOULDBLOCK && waited < waitMs) {
            const timespec step { 0, kStepMs * 1'000'000L };
            ::nanosleep(&step, nullptr);
            waited += kStepMs;
            locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
        }
        if (locked == 0 && stillThere(m_fd, m_path)) {
            m_state = State::Held;
            return;
        }
        const bool retry = locked == 0 || errno == EINTR;
        if (locked != 0 && errno == EWOULDBLOCK)
            m_state = State::Busy;
        ::close(m_fd);
        m_fd = -1;
        if (!retry)
            return; // Busy, or this file system does not lock (Unavailable)
    }
}

ExclusiveLock::~ExclusiveLock()
{
    if (m_fd < 0)
        return;
    // The file goes before the lock does: whoever waits on it finds it gone
    // and starts again on a new one, so the folder keeps no lock file.
    ::unlink(m_path.constData());
    ::close(m_fd);
}

QString storeWriteLockPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("日记数据_dict.write.lock"));
}

} // namespace store
