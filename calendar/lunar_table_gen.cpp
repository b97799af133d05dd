// Writes the tables of calendar/lunar.cpp: the lunar months and solar terms
// of 1901–2099 from the live reckoning (calendar/lunar_astronomy.h). Run by
// the build; refuses to write tables that break what lunar.cpp relies on.
//
//     lunar_table_gen <output file>

#include "calendar/lunar_astronomy.h"

#include <QDate>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using calendar::astronomy::ReckonedMonth;

namespace {

constexpr int firstYear = 1901;
constexpr int lastYear = 2099;
// The widths of lunar.cpp's TableMonth fields.
constexpr qint64 dayOffsetLimit = qint64(1) << 17;
// Exclusive limit: offsets 0 to 255 fit, so allMonths() lets through lunar years 1900 to 2155.
constexpr int yearOffsetLimit = 1 << 8;

// The checks end here, and main() opens its output only after tables() has returned, so a table
// that fails one is never written. Exit status 1 lets the build stop.
[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "lunar_table_gen: %s\n", why.c_str());
    std::exit(1);
}

std::string isoDate(qint64 julianDay)
{
    return QDate::fromJulianDay(julianDay).toString(Qt::ISODate).toStdString();
}

// The 岁 of 1901 opens with the 冬月 of 1900, before the first day; that of
// 2100 ends after the last.
std::vector<ReckonedMonth> allMonths()
{
    // One reckoner serves all 200 岁 from 1901 to 2100, so what it keeps for one 岁 is there for the
    // next.
    calendar::astronomy::MonthReckoner reckoner;
    std::vector<ReckonedMonth> months;
    for (int year = firstYear; year <= lastYear + 1; ++year) {
        const std::vector<ReckonedMonth> sui = reckoner.monthsOfSui(year);
        // An empty 岁 means ICU has no Chinese calendar. Stopping here also keeps months from being
        // empty when front() and back() are read below.
        if (sui.size() != 12 && sui.size() != 13)
            fail("no Chinese calendar in ICU, or a 岁 of " + std::to_string(sui.size()) + " months ending "
                + std::to_string(year));
        months.insert(months.end(), sui.begin(), sui.end());
    }
    // firstDay + length is the first day after the last month; if it equalled 12-31 of the last
    // year, that day would be uncovered.
    if (months.front().firstDay > QDate(firstYear, 1, 1).toJulianDay()
        || months.back().firstDay + months.back().length <= QDate(lastYear, 12, 31).toJulianDay())
        fail("the months do not cover the years");
    for (size_t i = 0; i < months.size(); ++i) {
        const ReckonedMonth &month = months[i];
        const std::string where = "the month of " + isoDate(month.firstDay);
        if (month.length != 29 && month.length != 30)
            fail(where + " has " + std::to_string(month.length) + " days");
        if (month.firstDay - months.front().firstDay >= dayOffsetLimit
            || month.lunarYear - 1900 < 0 || month.lunarYear - 1900 >= yearOffsetLimit)
            fail(where + " does not fit the table");
        if (i == 0)
            continue;
        const ReckonedMonth &previous = months[i - 1];
        // The table keeps first days and no lengths, so a month's length is there only as the
        // distance to the next entry, or to monthsEnd for the last. A gap or an overlap would
        // falsify it.
        if (month.firstDay != previous.firstDay + previous.length)
            fail(where + " does not follow the one before");
        // ICU's year number changes with 正月初一 and only there, and is the
        // Gregorian year of that day.
        const bool newYear = month.month == 1 && !month.leapMonth;
        // For example, the 正月 beginning on 2024-02-10 must have lunar year 2023 + 1 = 2024, which
        // is also the year of that day. A leap 正月 would have to keep the number of the month
        // before it.
        if (month.lunarYear != previous.lunarYear + (newYear ? 1 : 0)
            || (newYear && month.lunarYear != QDate::fromJulianDay(month.firstDay).year()))
            fail(where + " is in lunar year " + std::to_string(month.lunarYear));
    }
    return months;
}

// lunar.cpp keeps a term as its day of the month: term i is always in month i / 2 + 1.
std::vector<std::array<int, 24>> allTermDays()
{
    std::vector<std::array<int, 24>> years;
    for (int year = firstYear; year <= lastYear; ++year) {
        const std::array<qint64, 24> days = calendar::astronomy::solarTermDays(year);
        std::array<int, 24> &dayOfMonth = years.emplace_back();
        for (int i = 0; i < 24; ++i) {
            const QDate day = QDate::fromJulianDay(days[size_t(i)]);
            // Terms 0 and 1 must fall in month 1, terms 22 and 23 in month 12. Holding to this
            // lets the month be dropped from the table, since the index gives it back.
            if (day.year() != year || day.month() != i / 2 + 1)
                fail("term " + std::to_string(i) + " of " + std::to_string(year) + " is on "
                    + isoDate(days[size_t(i)]));
            dayOfMonth[size_t(i)] = day.day();
        }
    }
    return years;
}

std::string tables()
{
    const std::vector<ReckonedMonth> months = allMonths();
    const std::vector<std::array<int, 24>> terms = allTermDays();
    const qint64 epoch = months.front().firstDay;
    std::string out = "// The lunar months and solar terms of " + std::to_string(firstYear) + "–"
        + std::to_string(lastYear) + ", written by lunar_table_gen at build time.\n\n";
    out += "constexpr qint64 monthEpoch = " + std::to_string(epoch) + "; // " + isoDate(epoch) + "\n";
    const qint64 end = months.back().firstDay + months.back().length;
    out += "constexpr int monthsEnd = " + std::to_string(end - epoch) + "; // " + isoDate(end) + "\n";
    out += "constexpr std::array<TableMonth, " + std::to_string(months.size()) + "> monthTable { {\n";
    for (size_t i = 0; i < months.size(); ++i) {
        const ReckonedMonth &month = months[i];
        // The checks in allMonths() keep the offset to six digits and the year to three, so the
        // longest entry, such as "{ 131071, 255, 12, 1 },", takes 23 characters.
        char entry[64];
        std::snprintf(entry, sizeof entry, "{ %lld, %d, %d, %d },",
            static_cast<long long>(month.firstDay - epoch), month.lunarYear - 1900, month.month,
            month.leapMonth ? 1 : 0);
        out += (i % 5 == 0 ? "    " : " ") + std::string(entry) + (i % 5 == 4 ? "\n" : "");
    }
    // When the count is a multiple of five, the loop has already ended the last line; otherwise
    // the line break is still to be written.
    out += months.size() % 5 == 0 ? "} };\n" : "\n} };\n";
    out += "constexpr int termsFirstYear = " + std::to_string(firstYear) + ";\n";
    out += "constexpr std::array<std::array<quint8, 24>, " + std::to_string(terms.size())
        + "> termTable { {\n";
    for (const std::array<int, 24> &year : terms) {
        out += "    {";
        for (size_t i = 0; i < year.size(); ++i)
            out += " " + std::to_string(year[i]) + (i + 1 < year.size() ? "," : " },\n");
    }
    out += "} };\n";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: lunar_table_gen <output file>");
    const std::string text = tables();
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    const qint64 size = qint64(text.size());
    // The steps run in order and stop at the first failure. A short write counts as one, and
    // without commit() QSaveFile leaves an earlier file at the path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size || !file.commit())
        fail("cannot write " + std::string(argv[1]) + ": " + file.errorString().toStdString());
    return 0;
}
