#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One running program per home folder. Every run shares the default data
// folder (the pointer file and the backup history live there, and the
// pointer names the data folder), so the lock lies there:
//
//     store::InstanceLock lock;
//     auto got = lock.tryAcquire(store::back_path_default);
//     if (got.result == InstanceLock::Result::HeldByOther)  // say so (got.pid) and end
//
// Keep the object alive for the whole run; its destruction (or the process's
// end, however it ends) frees the lock.
//
// The lock file holds the owner's PID, program name and host name, and the
// owner keeps an flock() on it while it runs. A lock left behind by a program
// that crashed or was killed is taken over: its PID no longer runs that
// program, or (a file cut by a power cut) it is older than 30 seconds and
// nobody holds it.
namespace store {

inline const QString kLockFileName = QStringLiteral("日记_Voranel.lock");
// Held in the data folder by every program that uses it: a program of another
// account (another home folder) on the same data folder learns of it.
inline const QString kDataFolderLockFileName = QStringLiteral("日记数据_dict.lock");

class InstanceLock {
public:
    enum class Result {
        Acquired, // this object holds the lock
        HeldByOther, // another running program holds it (pid, host)
        Failed, // the lock file cannot be made (error)
    };
    struct Outcome {
        Result result = Result::Failed;
        qint64 pid = 0; // HeldByOther: the other program's process id (0 when unknown)
        QString host; // HeldByOther: its host name
        QString error; // Failed: why
    };

    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock "日记_Voranel.lock" in `folder` (created when missing).
    // Holding it already (same folder) succeeds again.
    Outcome tryAcquire(const QString &folder);
    // The same with a lock file of another name (the data folder's lock).
    Outcome tryAcquire(const QString &folder, const QString &fileName);
    void release();
    bool isHeld() const;
    QString path() const;

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace store
