#pragma once

#include "store/instance_lock.h"
#include "store/store_file.h"

#include <memory>
#include <thread>

// The start-up's load, begun before the window system is up. Opening the
// display, the platform plugin and the fonts costs about as much as reading
// and parsing a store of twenty years; on a machine with a second core the
// two need not wait for each other:
//
//     store::StartupLoad early(diary, QDir::homePath());
//     QApplication app(argc, argv);          // meanwhile the store is read
//     ...
//     view::runDiary(app, home, diary, &early); // takes the lock and the report over
//
// The instance lock is taken first, on this thread, exactly as the start takes
// it without this: only the program that holds it loads (another one running
// on the same home folder may be writing the store). Nothing touches the
// handle until finish() returned.
namespace store {

class DiaryHandle;

class StartupLoad {
public:
    StartupLoad(DiaryHandle &diary, const QString &homeFolder);
    // Waits for a load still running (an early end of the program).
    ~StartupLoad();
    StartupLoad(const StartupLoad &) = delete;
    StartupLoad &operator=(const StartupLoad &) = delete;

    const QString &homeFolder() const { return m_homeFolder; }
    // How taking the instance lock went (Acquired: the load runs).
    const InstanceLock::Outcome &lockOutcome() const { return m_outcome; }
    // The lock, handed to whoever keeps it for the run (once; empty unless
    // it was acquired).
    std::unique_ptr<InstanceLock> takeLock();
    // Waits for the load and returns its report (once). Without the lock
    // nothing was loaded and the report is empty.
    LoadReport finish();

private:
    DiaryHandle &m_diary;
    QString m_homeFolder;
    std::unique_ptr<InstanceLock> m_lock;
    InstanceLock::Outcome m_outcome;
    LoadReport m_report;
    std::thread m_load;
};

} // namespace store
