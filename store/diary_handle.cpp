/*
 * Keeps the handle's folders and its memory of the store file, the base for later merges. The
 * folder setters derive the file paths from the folders, so the two stay in step.
 */
#include "store/diary_handle.h"

#include "store/store_file.h"

#include <QDir>

namespace store {

void DiaryHandle::rememberStore(const QString &path, const FileIdentity &identity, const Diary &diary)
{
    m_knownStore.path = path;
    m_knownStore.diary = diary;
    m_knownStore.identity = identity;
    m_knownStore.hasBase = true;
}

void DiaryHandle::rememberStoreWithoutBase(const QString &path, const FileIdentity &identity)
{
    m_knownStore.path = path;
    m_knownStore.diary.clear();
    m_knownStore.identity = identity;
    m_knownStore.hasBase = false;
}

bool DiaryHandle::differsFromKnownStore() const
{
    // Without a base, even an owner who has no entries counts as a difference.
    if (!m_knownStore.hasBase)
        return !m_diary.empty();
    return !(m_diary == m_knownStore.diary);
}

void DiaryHandle::setFolders(const QString &defaultFolder, const QString &dataFolder)
{
    m_backPathDefault = defaultFolder;
    // The pointer file stays in the default folder wherever the data folder moves.
    m_backFilePath = QDir(defaultFolder).filePath(kPointerFileName);
    setDataFolder(dataFolder);
}

void DiaryHandle::setDataFolder(const QString &dataFolder)
{
    m_backPath = dataFolder;
    m_dataPath = storeFilePathIn(dataFolder);
}

void DiaryHandle::reset()
{
    m_diary.clear();
    m_backPathDefault.clear();
    m_backFilePath.clear();
    m_backPath.clear();
    m_dataPath.clear();
    m_keptStorePath.clear();
    m_knownStore = KnownStore();
    // Cleared before the loop below, so the listener does not record the emptying as an edit.
    m_listener = nullptr;
    m_afterChange = nullptr;
    for (EditListener *observer : m_observers)
        observer->diaryReplaced(m_diary);
}

} // namespace store
