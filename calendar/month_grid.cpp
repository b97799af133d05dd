/*
 * Works out the days of a month's page and the words spoken for a day. monthGrid() leaves all 42
 * dates invalid when the year and month name no real month, and weekdayName() answers an invalid
 * day with an empty string.
 */
#include "calendar/month_grid.h"

#include "calendar/lunar.h"
#include "store/dates.h"

namespace calendar {

MonthGrid monthGrid(int year, int month)
{
    MonthGrid grid;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return grid;
    // February 2024 begins on a Thursday, 4, so the grid starts 1 - 4 = -3 days off, on Monday
    // 2024-01-29.
    const QDate start = first.addDays(1 - first.dayOfWeek()); // Qt: Monday is 1
    for (int i = 0; i < 42; ++i)
        grid[static_cast<size_t>(i)] = start.addDays(i);
    return grid;
}

QString weekdayName(QDate day)
{
    static const QString names[] = { QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
        QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"), QStringLiteral("星期日") };
    return day.isValid() ? names[day.dayOfWeek() - 1] : QString();
}

QString spokenDay(QDate day, bool hasEntry, bool hasPictures)
{
    QString text = store::YMD(day) + u' ' + weekdayName(day);
    const QString lunar = spokenLunar(day);
    if (!lunar.isEmpty())
        text += u' ' + lunar;
    if (hasEntry)
        text += QStringLiteral(" 有日记");
    if (hasPictures)
        text += QStringLiteral(" 有图片");
    return text;
}

} // namespace calendar
