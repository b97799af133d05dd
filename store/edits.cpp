#include "store/edits.h"

#include "store/diary_handle.h"
#include "store/merge.h"

namespace store {

OwnerEntries &DiaryHandle::ensureOwner(const QString &owner)
{
    auto it = 日记_dict.find(owner);
    if (it != 日记_dict.end())
        return it.value();
    OwnerEntries &entries = 日记_dict[owner];
    if (m_listener)
        m_listener->ownerAdded(owner);
    return entries;
}

Entry &DiaryHandle::ensureEntry(const QString &owner, const QString &key)
{
    OwnerEntries &entries = ensureOwner(owner);
    auto it = entries.find(key);
    if (it != entries.end())
        return it.value();
    Entry &entry = entries[key];
    entry = emptyEntry();
    if (m_listener)
        m_listener->entryChanged(owner, key, entry);
    return entry;
}

bool DiaryHandle::setField(
    const QString &owner, const QString &key, const QString &field, const QString &text)
{
    auto o = 日记_dict.find(owner);
    if (o == 日记_dict.end())
        return false;
    auto e = o.value().find(key);
    if (e == o.value().end())
        return false;
    Entry &entry = e.value();
    auto f = entry.find(field);
    if (f != entry.end() && f->second == text)
        return true; // unchanged: nothing to tell anyone
    entry[field] = text;
    if (m_listener)
        m_listener->entryChanged(owner, key, entry);
    return true;
}

bool DiaryHandle::removeEntry(const QString &owner, const QString &key)
{
    auto o = 日记_dict.find(owner);
    if (o == 日记_dict.end() || o.value().erase(key) == 0)
        return false;
    if (m_listener)
        m_listener->entryRemoved(owner, key);
    return true;
}

void DiaryHandle::replaceDiary(Diary diary)
{
    日记_dict = std::move(diary);
    if (m_listener)
        m_listener->diaryReplaced(日记_dict);
}

void DiaryHandle::clearDiary()
{
    replaceDiary(Diary());
}

void DiaryHandle::mergeDiary(const Diary &other)
{
    数据库更新(日记_dict, other);
    if (m_listener)
        m_listener->diaryReplaced(日记_dict);
}

} // namespace store
