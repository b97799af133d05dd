/*
 * Takes a lock file without waiting and keeps it in one QLockFile, so an object holds at most one
 * lock at a time. An attempt prepares the folder, tries the lock, and stores it in m_lock only on
 * success; isHeld() and path() read that member.
 */
#include "store/instance_lock.h"

#include "store/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace store {

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Outcome InstanceLock::tryAcquire(const QString &folder)
{
    return tryAcquire(folder, kLockFileName);
}

InstanceLock::Outcome InstanceLock::tryAcquire(const QString &folder, const QString &fileName)
{
    Outcome outcome;
    const QString path = QDir(folder).filePath(fileName);
    // Paths are compared as text: with "/a/x" held, asking for "/a/./x" releases the lock and
    // takes it anew.
    if (m_lock && m_lock->isLocked() && m_lock->fileName() == path) {
        outcome.result = Result::Acquired;
        return outcome;
    }
    // The old lock goes first, so a failure below leaves this object holding none.
    release();
    if (!makePrivateFolder(folder)) {
        outcome.error = QStringLiteral("cannot create the folder %1").arg(folder);
        return outcome;
    }
    if (QFileInfo(path).isDir()) {
        // The pictures of an owner named like the lock file.
        outcome.error = QStringLiteral("a folder is in the way of the lock file %1").arg(path);
        return outcome;
    }
    auto lock = std::make_unique<QLockFile>(path);
    if (lock->tryLock(0)) {
        // The lock file names the process and the computer: the account's alone too.
        makeFilePrivate(path);
        m_lock = std::move(lock);
        outcome.result = Result::Acquired;
        return outcome;
    }
    // These errors mean no lock file could be made; what remains is a lock someone else holds.
    if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError) {
        outcome.error = QStringLiteral("cannot create the lock file %1").arg(path);
        return outcome;
    }
    QString appName;
    outcome.result = Result::HeldByOther;
    lock->getLockInfo(&outcome.pid, &outcome.host, &appName);
    return outcome;
}

void InstanceLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool InstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

QString InstanceLock::path() const
{
    return m_lock ? m_lock->fileName() : QString();
}

} // namespace store
