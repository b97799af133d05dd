/*
 * Carries out the changes to the handle's diary and announces them. Each edit first alters m_diary
 * and then calls changed(), so whoever is told already finds the new state in the handle. An edit
 * that alters nothing returns before that call. replaceWholeDiary() bypasses changed() and tells
 * the observers alone.
 */
#include "store/edits.h"

#include "store/diary_handle.h"
#include "store/merge.h"

#include <algorithm>

namespace store {

// The listener hears first, then the observers, then the hook runs. A callback must not add or
// remove observers, because the loop walks m_observers itself.
template <typename Tell> void DiaryHandle::changed(const Tell &tell)
{
    if (m_listener)
        tell(*m_listener);
    for (EditListener *observer : m_observers)
        tell(*observer);
    if (m_afterChange)
        m_afterChange();
}

const OwnerEntries &DiaryHandle::ensureOwner(const QString &owner)
{
    auto it = m_diary.find(owner);
    if (it != m_diary.end())
        return it.value();
    const OwnerEntries &entries = m_diary[owner];
    changed([&](EditListener &l) { l.ownerAdded(owner); });
    return entries;
}

const Entry &DiaryHandle::ensureEntry(const QString &owner, const QString &key)
{
    // For a new owner this announces ownerAdded before the entryChanged below, so the hook runs
    // twice. It also guarantees that the find on the next line succeeds.
    ensureOwner(owner);
    OwnerEntries &entries = m_diary.find(owner).value();
    auto it = entries.find(key);
    if (it != entries.end())
        return it.value();
    Entry &entry = entries[key];
    entry = emptyEntry();
    changed([&](EditListener &l) { l.entryChanged(owner, key, entry); });
    return entry;
}

bool DiaryHandle::setField(
    const QString &owner, const QString &key, const QString &field, const QString &text)
{
    auto o = m_diary.find(owner);
    if (o == m_diary.end())
        return false;
    auto e = o.value().find(key);
    if (e == o.value().end())
        return false;
    Entry &entry = e.value();
    auto f = entry.find(field);
    // A missing field set to empty text is still a change: the field is added and announced,
    // though fieldText() reads the same before and after.
    if (f != entry.end() && f->second == text)
        return true; // unchanged: nothing to tell anyone
    entry[field] = text;
    changed([&](EditListener &l) { l.entryChanged(owner, key, entry); });
    return true;
}

bool DiaryHandle::removeEntry(const QString &owner, const QString &key)
{
    auto o = m_diary.find(owner);
    // The owner stays in the diary even when the last entry goes.
    if (o == m_diary.end() || o.value().erase(key) == 0)
        return false;
    changed([&](EditListener &l) { l.entryRemoved(owner, key); });
    return true;
}

void DiaryHandle::replaceDiary(Diary diary)
{
    m_diary = std::move(diary);
    changed([&](EditListener &l) { l.diaryReplaced(m_diary); });
}

void DiaryHandle::clearDiary()
{
    replaceDiary(Diary());
}

void DiaryHandle::mergeDiary(const Diary &other)
{
    数据库更新(m_diary, other);
    changed([&](EditListener &l) { l.diaryReplaced(m_diary); });
}

void DiaryHandle::replaceWholeDiary(Diary diary)
{
    m_diary = std::move(diary);
    for (EditListener *observer : m_observers)
        observer->diaryReplaced(m_diary);
}

void DiaryHandle::addObserver(EditListener *observer)
{
    // Adding an observer twice has no effect, so it hears each change once.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void DiaryHandle::removeObserver(EditListener *observer)
{
    std::erase(m_observers, observer);
}

} // namespace store
