#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The Chinese lunar calendar (农历) of a Gregorian day, its 24 solar terms
// (节气) and the traditional festivals. Lunar months and leap months follow
// the rules of the modern Chinese calendar on new moons computed with
// libnova's ELP 2000-82B, ICU's Chinese calendar naming the years (its own
// new moons are a day off near midnight); the solar terms come from the Sun's
// apparent longitude (libnova's VSOP87). All are reckoned in China's time
// (UTC+8), whatever the computer's own time zone, at build time: the program
// looks them up in tables (calendar/lunar_astronomy.h). Thread-safe.
// Good for 1901–2099; outside that range the functions give nothing.
namespace calendar {

struct LunarDate {
    int year = 0; // the Gregorian year in which this lunar year began (2024 for 甲辰年)
    int month = 0; // 1 … 12
    bool leapMonth = false; // 闰 month: it follows the ordinary month of the same number
    int day = 0; // 1 … 30
    int monthLength = 0; // 29 or 30: the days of this lunar month
    bool operator==(const LunarDate &) const = default;
};

// The lunar date of `day`; nothing outside the range above or for an invalid date.
std::optional<LunarDate> lunarDate(QDate day);

// 正月 二月 … 十月 冬月 腊月, with 闰 before a leap month (闰四月).
QString monthName(const LunarDate &date);
// 初一 … 初十 十一 … 二十 廿一 … 廿九 三十.
QString dayName(const LunarDate &date);

// The solar term that falls on `day` in China's time (立春 … 大寒), or empty.
QString solarTerm(QDate day);

// The festival on `day`: 春节 (正月初一), 元宵 (正月十五), 端午 (五月初五),
// 七夕 (七月初七), 中秋 (八月十五), 重阳 (九月初九), 除夕 (the last day of
// the twelfth month, the 29th or the 30th), or empty. Not in a leap month.
QString festival(QDate day);

// What a calendar cell shows under the day number: the festival, else the
// solar term, else the month's name on the first of a lunar month, else the
// lunar day's name. Empty outside the range.
QString cellText(QDate day);

// What a screen reader says of the lunar day: the month and day names, then
// the solar term and the festival when there are ("正月初一 春节",
// "闰六月十五", "冬月廿一 冬至"). Empty outside the range.
QString spokenLunar(QDate day);

// The Gregorian day of a lunar date in the lunar year that began in the
// Gregorian year `lunarYear`: nothing when that year has no such month (a
// leap month it lacks) or the month has no such day (the 30th of a short
// month).
std::optional<QDate> gregorianDay(int lunarYear, int month, bool leapMonth, int day);

} // namespace calendar
