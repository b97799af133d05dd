#include "store/queries.h"

#include "store/dates.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace store {

DiarySummary diary_num(const Diary &diary, const QString &owner, const QString &dateText)
{
    DiarySummary s;
    s.owners.reserve(static_cast<qsizetype>(diary.size()));
    for (const auto &[name, entries] : diary)
        s.owners.append(name);

    QString name = owner;
    if (name.isEmpty() && !s.owners.isEmpty())
        name = s.owners.first();
    const auto it = diary.find(name);
    if (it == diary.end())
        return s;

    const OwnerEntries &entries = it->second;
    s.total = static_cast<int>(entries.size());
    const QString year = QString::number(日期处理(dateText).year());
    for (const auto &[key, entry] : entries) {
        if (key.contains(year))
            s.yearKeys.append(key);
    }
    s.yearCount = static_cast<int>(s.yearKeys.size());
    // Descending by code point. QString compares UTF-16 code units, which
    // orders characters above U+FFFF differently, so compare UCS-4 forms.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(static_cast<size_t>(s.yearKeys.size()));
    for (const QString &k : std::as_const(s.yearKeys))
        keyed.emplace_back(k.toUcs4(), k);
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    for (qsizetype i = 0; i < s.yearKeys.size(); ++i)
        s.yearKeys[i] = keyed[static_cast<size_t>(i)].second;
    return s;
}

QList<Reminder> remind(const Diary &diary, const QString &owner, int days)
{
    QList<Reminder> out;
    const auto it = diary.find(owner);
    if (it == diary.end())
        return out;
    const QDate now = today();
    for (const auto &[key, entry] : it->second) {
        const qint64 ahead = now.daysTo(日期处理(key));
        if (ahead > 0 && ahead <= days)
            out.append({ key, key + QStringLiteral("：") + fieldText(entry, 内容) });
    }
    return out;
}

// The first unit found by Qt's vectorised scan, then the rest compared: in
// Chinese text a needle's first character is rare enough that this beats a
// general string search, which steps unit by unit for short needles.
qsizetype findExact(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return 0;
    const qsizetype last = text.size() - needle.size();
    const QChar first = needle.front();
    const QStringView rest = needle.sliced(1);
    for (qsizetype from = 0; from <= last;) {
        const qsizetype p = text.indexOf(first, from);
        if (p < 0 || p > last)
            return -1;
        if (text.sliced(p + 1, rest.size()) == rest)
            return p;
        from = p + 1;
    }
    return -1;
}

namespace {

QStringView fieldView(const Entry &entry, const QString &field)
{
    const auto it = entry.find(field);
    return it == entry.end() ? QStringView() : QStringView(it->second);
}

} // namespace

QStringList findEntries(const OwnerEntries &entries, const QString &needle)
{
    QStringList keys;
    for (const auto &[key, entry] : entries) {
        if (findExact(fieldView(entry, 内容), needle) >= 0 || findExact(fieldView(entry, 标题), needle) >= 0)
            keys.append(key);
    }
    return keys;
}

} // namespace store
