/*
 * Turns a diary into a list of entries in day order and derives counts, records and streaks from
 * it. datedEntries builds the list; writtenEntries and summarize split such a list at today, which
 * itself counts as written. summarize collects the written days while counting and hands them to
 * findRuns at the end.
 */
#include "stats/statistics.h"

#include "calendar/day_index.h"
#include "store/dates.h"

#include <algorithm>
#include <set>

namespace stats {

namespace {

// An ISO-shaped key that is no real day, such as 2023-02-30, still goes on to readDateText; a key
// without a date is left out by addOwner.
std::optional<QDate> dayOfKey(const QString &key)
{
    // The program writes ISO dates; an imported key is read as the date box reads it.
    if (key.size() == 10 && key[4] == u'-' && key[7] == u'-') {
        const QDate d = QDate::fromString(key, Qt::ISODate);
        if (d.isValid())
            return d;
    }
    return store::readDateText(key);
}

void addOwner(QList<DatedEntry> &out, const QString &owner, const store::OwnerEntries &entries)
{
    for (const auto &[key, entry] : entries) {
        const std::optional<QDate> day = dayOfKey(key);
        if (day)
            out.append({ owner, key, *day, store::fieldText(entry, store::标题),
                store::fieldText(entry, store::内容) });
    }
}

// The runs of consecutive days in `days` (ascending): the longest, and the
// one ending today or yesterday.
void findRuns(const std::set<qint64> &days, QDate today, Summary &s)
{
    // Days 10, 11 and 13 give a run of 2, then a new run of 1, and the longest stays 10 to 11. Of
    // equal runs the earliest wins.
    Run run;
    qint64 previous = 0;
    for (const qint64 day : days) {
        if (run.days > 0 && day == previous + 1) {
            ++run.days;
            run.last = QDate::fromJulianDay(day);
        } else {
            run = { QDate::fromJulianDay(day), QDate::fromJulianDay(day), 1 };
        }
        previous = day;
        if (run.days > s.longestRun.days)
            s.longestRun = run;
    }
    // The loop leaves the last run in `run`. With today 13, a run ending on 12 is still current,
    // one ending on 11 is not.
    const qint64 t = today.toJulianDay();
    if (run.days > 0 && (previous == t || previous == t - 1))
        s.currentRun = run;
}

} // namespace

QList<DatedEntry> datedEntries(const store::Diary &diary, const QString &owner)
{
    QList<DatedEntry> out;
    if (owner.isEmpty()) {
        qsizetype total = 0;
        for (const auto &[name, entries] : diary)
            total += static_cast<qsizetype>(entries.size());
        out.reserve(total);
        for (const auto &[name, entries] : diary)
            addOwner(out, name, entries);
    } else if (const auto it = diary.find(owner); it != diary.end()) {
        out.reserve(static_cast<qsizetype>(it->second.size()));
        addOwner(out, owner, it->second);
    }
    // Stable, so entries of one day keep the order in which they were appended.
    std::stable_sort(
        out.begin(), out.end(), [](const DatedEntry &a, const DatedEntry &b) { return a.day < b.day; });
    return out;
}

QList<DatedEntry> writtenEntries(const QList<DatedEntry> &entries, QDate today, std::optional<int> year)
{
    QList<DatedEntry> out;
    for (const DatedEntry &e : entries) {
        if (e.day <= today && (!year || e.day.year() == *year))
            out.append(e);
    }
    return out;
}

Summary summarize(const QList<DatedEntry> &entries, QDate today, std::optional<int> year)
{
    Summary s;
    std::set<qint64> days;
    for (const DatedEntry &e : entries) {
        // Filtering by year first also limits the to-dos and cuts runs at New Year: 30 December to
        // 2 January counts as 2 days in the later year.
        if (year && e.day.year() != *year)
            continue;
        if (e.day > today) {
            ++s.toDos;
            continue;
        }
        const int characters = calendar::countedCharacters(e.text);
        ++s.written.entries;
        s.written.characters += characters;
        Count &y = s.perYear[e.day.year()];
        ++y.entries;
        y.characters += characters;
        // A month is keyed by its first day: 2024-03-17 counts under 2024-03-01.
        Count &m = s.perMonth[QDate(e.day.year(), e.day.month(), 1)];
        ++m.entries;
        m.characters += characters;
        // Qt numbers Monday 1 to Sunday 7, so the index runs from 0 to 6.
        Count &w = s.weekdays[static_cast<size_t>(e.day.dayOfWeek() - 1)];
        ++w.entries;
        w.characters += characters;
        // The validity test lets a first entry of 0 characters be recorded; ties keep the earlier
        // one in the list.
        if (characters > s.longestEntryCharacters || !s.longestEntryDay.isValid()) {
            s.longestEntryCharacters = characters;
            s.longestEntryDay = e.day;
            s.longestEntryOwner = e.owner;
        }
        // The set merges entries of the same day, which would otherwise restart the run in
        // findRuns.
        days.insert(e.day.toJulianDay());
    }
    findRuns(days, today, s);
    return s;
}

} // namespace stats
