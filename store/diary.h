#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <deque>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "store/shared_map.h"

// The in-memory diary: owner name → date key → field name → text.
// Every level keeps insertion order (the order of the owner list, of "第一篇",
// "最新篇", "前一篇", "后一篇", of search results and reminders) and finds a key
// through a hash index, so an owner with tens of thousands of entries is never
// scanned to find one day.
namespace store {

struct StringHash {
    size_t operator()(const QString &s) const noexcept { return qHash(s); }
};

// Values live in a deque at the two outer levels: adding an owner or an entry
// does not move the others, so a reference to an owner's entries stays valid
// while entries or owners are appended. Erasing moves the ones after it.
template <class V, class Values = std::vector<std::pair<QString, V>>>
using OrderedMap = tsl::ordered_map<QString, V, StringHash, std::equal_to<QString>,
    std::allocator<std::pair<QString, V>>, Values>;

using Entry = OrderedMap<QString>; // field name (标题, 内容) → text
// An owner's entries are shared between copies of a diary until one of them
// changes them: the copy of the diary that the store file's merge keeps as its
// base (DiaryHandle::knownStore), a restore's or a merge's working copy cost
// a few reference counts, and an owner's entries are copied only when that
// owner's diary is first changed after the copy.
using OwnerEntries = SharedMap<OrderedMap<Entry, std::deque<std::pair<QString, Entry>>>>; // date key → entry
using Diary = OrderedMap<OwnerEntries, std::deque<std::pair<QString, OwnerEntries>>>; // owner → entries

// Field names of an entry.
inline const QString 标题 = QStringLiteral("标题");
inline const QString 内容 = QStringLiteral("内容");

inline const QString kStoreFileName = QStringLiteral("日记数据_dict.txt");
inline const QString kPointerFileName = QStringLiteral("back_path.txt");
inline const QString kHistoryFileName = QStringLiteral("日记数据_dict(备份).txt");

// A field's text; an entry that lacks the field (it can come in through an
// imported or restored file) reads as empty text, without being changed.
QString fieldText(const Entry &entry, const QString &field);

// A new entry as the program makes it: 标题 then 内容, both empty.
Entry emptyEntry();

} // namespace store
