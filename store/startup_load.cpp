/*
 * Takes the instance lock on the caller's thread, then loads the diary on a second thread that
 * finish() or the destructor joins.
 */
#include "store/startup_load.h"

#include "store/diary_handle.h"

namespace store {

StartupLoad::StartupLoad(DiaryHandle &diary, const QString &homeFolder)
    : m_diary(diary)
    , m_homeFolder(homeFolder)
    , m_lock(std::make_unique<InstanceLock>())
{
    m_outcome = m_lock->tryAcquire(创建默认文件夹(homeFolder));
    // A home where no lock can be made (read-only) still opens its diary.
    if (m_outcome.result == InstanceLock::Result::HeldByOther)
        return;
    m_load = std::thread([this] { m_report = loadAtStartup(m_diary, m_homeFolder); });
}

StartupLoad::~StartupLoad()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    if (m_load.joinable())
        m_load.join();
}

std::unique_ptr<InstanceLock> StartupLoad::takeLock()
{
    if (m_outcome.result != InstanceLock::Result::Acquired)
        return nullptr;
    return std::move(m_lock);
}

LoadReport StartupLoad::finish()
{
    // The load thread writes m_report, so it may be read only after the join.
    if (m_load.joinable())
        m_load.join();
    return std::move(m_report);
}

} // namespace store
