#pragma once

#include <QByteArray>
#include <QString>

// A short exclusive lock that programs of ours take around a change of a file
// they share: two programs on one data folder (two accounts, two home folders
// whose pointer files name the same folder) must not both decide "the store
// is still the one I merged" and then rename their own file over it one after
// the other. The lock is an flock() on a small file of its own beside the
// shared file, so the shared file itself can be replaced by a rename while the
// lock is held; the system frees it when the program ends, however it ends.
// The lock file is removed when the lock is given back (a program that
// crashed leaves it behind, empty and harmless).
//
//     store::ExclusiveLock lock(store::storeWriteLockPath(folder));
//     if (lock.state() == store::ExclusiveLock::State::Busy)  // someone kept it too long: say so
//
// A file system that cannot lock (some network and FUSE mounts), or a lock
// file that cannot be made, does not stop the program: it goes on unlocked
// (state Unavailable), as it did before there were locks.
namespace store {

class ExclusiveLock {
public:
    enum class State {
        Held, // this object holds the lock
        Unavailable, // no lock is possible here; going on without one
        Busy, // another program held it for the whole wait
    };

    // Takes the lock on `lockFilePath` (created 0600 when missing), waiting up
    // to `waitMs` milliseconds for another program that holds it.
    explicit ExclusiveLock(const QString &lockFilePath, int waitMs = 30'000);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    State state() const { return m_state; }
    // Held or Unavailable: the change may go ahead.
    bool mayProceed() const { return m_state != State::Busy; }

private:
    QByteArray m_path;
    int m_fd = -1;
    State m_state = State::Unavailable;
};

// The lock taken around every replacement of the store file in `dataFolder`.
QString storeWriteLockPath(const QString &dataFolder);

} // namespace store
