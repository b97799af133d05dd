/*
 * Gathers an owner's entries from other years in two passes, by Gregorian and by lunar date. Each
 * pass walks the years downwards, turns the shown day into a date for that year and looks it up in
 * the owner's indexed days; entryOn then fetches the title and first line from the diary by the
 * day's key.
 */
#include "calendar/looking_back.h"

#include "calendar/day_index.h"
#include "calendar/lunar.h"
#include "store/diary_handle.h"

namespace calendar {

namespace {

QString firstLineOf(const QString &text)
{
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.toString();
    }
    return QString();
}

LookedBackEntry entryOn(const store::OwnerEntries &entries, const OwnerDays::Day &day, QDate date)
{
    LookedBackEntry e;
    e.day = date;
    e.key = day.key;
    const auto it = entries.find(day.key);
    // A key not found here leaves the title and first line empty, while the day and key stay set.
    if (it != entries.end()) {
        e.title = store::fieldText(it->second, store::标题);
        e.firstLine = firstLineOf(store::fieldText(it->second, store::内容));
    }
    return e;
}

} // namespace

LookingBack lookBack(const store::DiaryHandle &diary, DayIndex &index, const QString &owner, QDate shown)
{
    LookingBack result;
    const auto ownerIt = diary.日记_dict().find(owner);
    if (!shown.isValid() || ownerIt == diary.日记_dict().end())
        return result;
    const store::OwnerEntries &entries = ownerIt->second;
    const OwnerDays &days = index.owner(owner);
    // Without days, firstYear and lastYear both give 0, which must not be walked as a year.
    if (days.size() == 0)
        return result;

    for (int year = days.lastYear(); year >= days.firstYear(); --year) {
        if (year == shown.year())
            continue;
        QDate date(year, shown.month(), shown.day());
        const bool standIn = !date.isValid() && shown.month() == 2 && shown.day() == 29;
        if (standIn)
            date = QDate(year, 2, 28);
        if (const OwnerDays::Day *day = days.day(date)) {
            LookedBackEntry e = entryOn(entries, *day, date);
            e.standsInForLeapDay = standIn;
            result.sameDate.append(e);
        }
    }

    const std::optional<LunarDate> lunar = lunarDate(shown);
    // Outside 1901–2099 there is no lunar date, but the Gregorian matches are still returned.
    if (!lunar)
        return result;
    // A lunar year begins in January or February: the last one with entries
    // may have begun in the year before the first entry's.
    for (int year = days.lastYear(); year >= days.firstYear() - 1; --year) {
        // Compares lunar years, not Gregorian ones: 10 January 2024 still belongs to lunar 2023,
        // so 2023 is the one skipped.
        if (year == lunar->year)
            continue;
        std::optional<QDate> date = gregorianDay(year, lunar->month, false, lunar->day);
        if (!date && lunar->day == 30)
            date = gregorianDay(year, lunar->month, false, 29);
        if (!date)
            continue;
        if (const OwnerDays::Day *day = days.day(*date))
            result.sameLunarDay.append(entryOn(entries, *day, *date));
    }
    return result;
}

} // namespace calendar
