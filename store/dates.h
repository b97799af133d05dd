#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

// Days reach the program as free text typed or picked in the date box. These
// turn such text into a calendar date and a date into the two stored forms:
// the ISO date key (2024-01-05) and the picture-folder name (2024年1月5日).
namespace store {

// Reads the runs of decimal digits of the text (any Unicode decimal digit,
// full-width ones included), cut into numbers of at most four digits. Exactly
// three numbers that form a calendar date give that date (year, month, day);
// everything else — fewer or more numbers, month 13, day 0, 31 April, year 0 —
// gives today.
QDate 日期处理(QStringView text);

// The same reading without the fallback: the date the text names, or nothing
// when it names none (then 日期处理 gives today). For texts that must name a
// day, such as the range of an export.
std::optional<QDate> readDateText(QStringView text);

// 2024年1月5日: no zero padding.
QString YMD(QDate date);

// 2024-01-05: four-digit year, two-digit month and day.
QString isoDate(QDate date);

// The date key of a text: isoDate(日期处理(text)).
QString dateKey(QStringView text);

// The picture-folder name of a text: YMD(日期处理(text)).
QString pictureFolderName(QStringView text);

// Today's local date, from the process clock.
QDate today();

} // namespace store
