/*
 * Looks fields up with find, so reading never adds one, and builds blank entries.
 */
#include "store/diary.h"

namespace store {

QString fieldText(const Entry &entry, const QString &field)
{
    const auto it = entry.find(field);
    return it == entry.end() ? QString() : it->second;
}

Entry emptyEntry()
{
    Entry e;
    e.insert({ 标题, QString() });
    e.insert({ 内容, QString() });
    return e;
}

} // namespace store
