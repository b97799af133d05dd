#pragma once

#include <QtGlobal>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The live reckoning of the Chinese lunar calendar: new moons and solar terms
// from libnova, lunar months by the rules of the modern calendar, ICU's
// Chinese calendar numbering the years. It takes milliseconds a year, so the
// program does not run it: lunar_table_gen runs it at build time for the
// tables calendar/lunar.cpp answers from, and tst_lunar checks those tables
// against it. Days are Julian day numbers of China's days (UTC+8).
namespace calendar::astronomy {

// The China day of new moon number `lunation`, counted from that of 2000-01-06.
qint64 newMoonDay(int lunation);

// The China days of the solar terms of a Gregorian year, 小寒 first: term i
// is where the Sun's apparent longitude reaches 285° + 15° i.
std::array<qint64, 24> solarTermDays(int year);

struct ReckonedMonth {
    qint64 firstDay = 0; // its 初一
    int length = 0; // 29 or 30
    int lunarYear = 0; // the Gregorian year in which its lunar year began
    int month = 0; // 1 … 12
    bool leapMonth = false;
    bool operator==(const ReckonedMonth &) const = default;
};

// Not thread-safe: libnova and ICU keep state of their own.
class MonthReckoner {
public:
    MonthReckoner();
    ~MonthReckoner();
    MonthReckoner(const MonthReckoner &) = delete;
    MonthReckoner &operator=(const MonthReckoner &) = delete;

    // The months of a 岁: from the 冬月 that holds 冬至 of `year - 1` to the
    // one before the 冬月 that holds 冬至 of `year`, 12 or 13 of them. Empty
    // when ICU has no Chinese calendar.
    std::vector<ReckonedMonth> monthsOfSui(int year);

private:
    struct Icu;

    qint64 newMoon(int lunation);
    const std::array<qint64, 24> &termDays(int year);
    std::optional<int> icuLunarYear(qint64 julianDay);

    std::unique_ptr<Icu> m_icu;
    std::map<int, qint64> m_newMoons; // by lunation: neighbouring 岁 share one
    std::map<int, std::array<qint64, 24>> m_termDays; // by Gregorian year
};

} // namespace calendar::astronomy
