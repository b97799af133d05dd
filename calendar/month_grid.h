#pragma once

#include <QDate>
#include <QString>

#include <array>

// The days a month calendar shows and what a screen reader says of each.
namespace calendar {

// Six weeks of seven days, Monday first, as calendars in China are printed:
// the week holding the month's first day comes first; the days before it and
// after the month's end belong to the months around it.
using MonthGrid = std::array<QDate, 42>;
MonthGrid monthGrid(int year, int month);

// 星期一 … 星期日.
QString weekdayName(QDate day);

// "2024年2月10日 星期六 正月初一 春节 有日记": the date, the weekday, the lunar
// day with its solar term and festival, and whether there is an entry (and
// pictures).
QString spokenDay(QDate day, bool hasEntry, bool hasPictures = false);

} // namespace calendar
