#include "calendar/lunar.h"

#include <algorithm>
#include <array>

namespace calendar {

namespace {

// A lunar month of the tables. Its length is the days to the next one's 初一.
struct TableMonth {
    quint32 firstDay : 17; // its 初一, in days after monthEpoch
    quint32 year : 8; // the Gregorian year in which its lunar year began, − 1900
    quint32 month : 4; // 1 … 12
    quint32 leapMonth : 1;
};

// The months and solar terms of 1901–2099 come from lunar_table_gen, which
// reckons them at build time as described in lunar_astronomy.h: months
// anchored on the new moons of libnova's ELP 2000-82B in China's time rather
// than on those of ICU's Chinese calendar, a day off near midnight (春节 2027
// and 2030), and numbered by the rules of the modern calendar 岁 by 岁; ICU
// names the lunar years. The live reckoning costs about 10 ms a 岁, which the
// first 往年今日 of a run paid twenty times over. Constant tables need no lock.
#include "lunar_tables.inc"

static_assert(termTable.size() == 2099 - termsFirstYear + 1);

qint64 firstJulianDay()
{
    static const qint64 day = QDate(1901, 1, 1).toJulianDay();
    return day;
}

qint64 lastJulianDay()
{
    static const qint64 day = QDate(2099, 12, 31).toJulianDay();
    return day;
}

bool inRange(qint64 julianDay)
{
    return julianDay >= firstJulianDay() && julianDay <= lastJulianDay();
}

qint64 firstDayOf(size_t index)
{
    return monthEpoch + (index < monthTable.size() ? qint64(monthTable[index].firstDay) : qint64(monthsEnd));
}

LunarDate firstOf(size_t index)
{
    const TableMonth &month = monthTable[index];
    return { int(month.year) + 1900, int(month.month), month.leapMonth != 0, 1,
        int(firstDayOf(index + 1) - firstDayOf(index)) };
}

// The month that holds the day; monthTable.size() for none.
size_t monthIndexOf(qint64 julianDay)
{
    const auto after = std::upper_bound(monthTable.begin(), monthTable.end(), julianDay,
        [](qint64 day, const TableMonth &month) { return day < monthEpoch + qint64(month.firstDay); });
    if (after == monthTable.begin() || julianDay >= firstDayOf(size_t(after - monthTable.begin())))
        return monthTable.size();
    return size_t(after - monthTable.begin()) - 1;
}

// The months run in the order of (lunar year, month, leap month).
size_t monthIndexNamed(int lunarYear, int month, bool leapMonth)
{
    const auto key = [](int year, int number, bool leap) {
        return (year * 16 + number) * 2 + (leap ? 1 : 0);
    };
    const int wanted = key(lunarYear, month, leapMonth);
    const auto found = std::lower_bound(monthTable.begin(), monthTable.end(), wanted,
        [&](const TableMonth &entry, int value) {
            return key(int(entry.year) + 1900, int(entry.month), entry.leapMonth != 0) < value;
        });
    if (found == monthTable.end()
        || key(int(found->year) + 1900, int(found->month), found->leapMonth != 0) != wanted)
        return monthTable.size();
    return size_t(found - monthTable.begin());
}

// Term i falls in Gregorian month i / 2 + 1; -1 for none.
int solarTermIndex(qint64 julianDay)
{
    if (!inRange(julianDay))
        return -1;
    const QDate day = QDate::fromJulianDay(julianDay);
    const std::array<quint8, 24> &days = termTable[size_t(day.year() - termsFirstYear)];
    for (int i = (day.month() - 1) * 2; i < day.month() * 2; ++i) {
        if (days[size_t(i)] == day.day())
            return i;
    }
    return -1;
}

QString termName(int index)
{
    static const std::array<QString, 24> names { QStringLiteral("小寒"), QStringLiteral("大寒"),
        QStringLiteral("立春"), QStringLiteral("雨水"), QStringLiteral("惊蛰"), QStringLiteral("春分"),
        QStringLiteral("清明"), QStringLiteral("谷雨"), QStringLiteral("立夏"), QStringLiteral("小满"),
        QStringLiteral("芒种"), QStringLiteral("夏至"), QStringLiteral("小暑"), QStringLiteral("大暑"),
        QStringLiteral("立秋"), QStringLiteral("处暑"), QStringLiteral("白露"), QStringLiteral("秋分"),
        QStringLiteral("寒露"), QStringLiteral("霜降"), QStringLiteral("立冬"), QStringLiteral("小雪"),
        QStringLiteral("大雪"), QStringLiteral("冬至") };
    return index >= 0 && index < 24 ? names[size_t(index)] : QString();
}

QString festivalOf(const LunarDate &date)
{
    if (date.leapMonth)
        return {};
    if (date.month == 12 && date.day == date.monthLength)
        return QStringLiteral("除夕");
    switch (date.month * 100 + date.day) {
    case 101:
        return QStringLiteral("春节");
    case 115:
        return QStringLiteral("元宵");
    case 505:
        return QStringLiteral("端午");
    case 707:
        return QStringLiteral("七夕");
    case 815:
        return QStringLiteral("中秋");
    case 909:
        return QStringLiteral("重阳");
    default:
        return {};
    }
}

} // namespace

std::optional<LunarDate> lunarDate(QDate day)
{
    if (!day.isValid() || !inRange(day.toJulianDay()))
        return std::nullopt;
    const size_t index = monthIndexOf(day.toJulianDay());
    if (index == monthTable.size())
        return std::nullopt;
    LunarDate date = firstOf(index);
    date.day = int(day.toJulianDay() - firstDayOf(index)) + 1;
    return date;
}

QString monthName(const LunarDate &date)
{
    static const std::array<QString, 12> names { QStringLiteral("正月"), QStringLiteral("二月"),
        QStringLiteral("三月"), QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
        QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"), QStringLiteral("十月"),
        QStringLiteral("冬月"), QStringLiteral("腊月") };
    if (date.month < 1 || date.month > 12)
        return {};
    const QString &name = names[size_t(date.month - 1)];
    return date.leapMonth ? QStringLiteral("闰") + name : name;
}

QString dayName(const LunarDate &date)
{
    static const std::array<QString, 10> digits { QStringLiteral("一"), QStringLiteral("二"),
        QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
        QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九"), QStringLiteral("十") };
    const int day = date.day;
    if (day < 1 || day > 30)
        return {};
    if (day <= 10)
        return QStringLiteral("初") + digits[size_t(day - 1)];
    if (day == 20)
        return QStringLiteral("二十");
    if (day == 30)
        return QStringLiteral("三十");
    const QString tens = day < 20 ? QStringLiteral("十") : QStringLiteral("廿");
    return tens + digits[size_t(day % 10 - 1)];
}

QString solarTerm(QDate day)
{
    if (!day.isValid())
        return {};
    return termName(solarTermIndex(day.toJulianDay()));
}

QString festival(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    return date ? festivalOf(*date) : QString();
}

QString cellText(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    if (!date)
        return {};
    if (QString name = festivalOf(*date); !name.isEmpty())
        return name;
    if (QString term = solarTerm(day); !term.isEmpty())
        return term;
    return date->day == 1 ? monthName(*date) : dayName(*date);
}

QString spokenLunar(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    if (!date)
        return {};
    QString spoken = monthName(*date) + dayName(*date);
    for (const QString &extra : { solarTerm(day), festivalOf(*date) }) {
        if (!extra.isEmpty())
            spoken += u' ' + extra;
    }
    return spoken;
}

std::optional<QDate> gregorianDay(int lunarYear, int month, bool leapMonth, int day)
{
    if (lunarYear < 1900 || lunarYear > 2099 || month < 1 || month > 12 || day < 1 || day > 30)
        return std::nullopt;
    const size_t index = monthIndexNamed(lunarYear, month, leapMonth);
    if (index == monthTable.size())
        return std::nullopt;
    const qint64 julianDay = firstDayOf(index) + day - 1;
    if (julianDay >= firstDayOf(index + 1) || !inRange(julianDay))
        return std::nullopt;
    return QDate::fromJulianDay(julianDay);
}

} // namespace calendar
