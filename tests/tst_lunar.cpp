/*
 * Checks conversion between Gregorian dates and the Chinese lunar calendar, along with the names,
 * solar terms and festivals derived from it. Most checks are driven by tables: Qt Test fills rows
 * from a slot ending in _data, then runs the slot of the same name once per row. Further checks
 * sweep long runs of days, comparing the two directions of conversion with each other and the
 * stored results with a live astronomical reckoning. The last ones repeat calls from several
 * threads and start this program again as a child process under other time zones, which works
 * through two environment variables read at the child's start.
 */
#include "calendar/lunar.h"
#include "calendar/lunar_astronomy.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

using namespace calendar;

namespace {

// The order is that of the Gregorian year, two terms to a month from January, so index i falls in
// month i / 2 + 1. The days returned by astronomy::solarTermDays are matched to these names by
// index as well, so reordering the list would break both uses.
const QStringList termsInOrder { QStringLiteral("小寒"), QStringLiteral("大寒"), QStringLiteral("立春"),
    QStringLiteral("雨水"), QStringLiteral("惊蛰"), QStringLiteral("春分"), QStringLiteral("清明"),
    QStringLiteral("谷雨"), QStringLiteral("立夏"), QStringLiteral("小满"), QStringLiteral("芒种"),
    QStringLiteral("夏至"), QStringLiteral("小暑"), QStringLiteral("大暑"), QStringLiteral("立秋"),
    QStringLiteral("处暑"), QStringLiteral("白露"), QStringLiteral("秋分"), QStringLiteral("寒露"),
    QStringLiteral("霜降"), QStringLiteral("立冬"), QStringLiteral("小雪"), QStringLiteral("大雪"),
    QStringLiteral("冬至") };

} // namespace

// Every expected date here is that of the published almanac (China's time).
class TestLunar : public QObject {
    Q_OBJECT

private slots:
    // In the child of otherTimeZones: the zone it was given is the one in force.
    void initTestCase()
    {
        // Qt Test runs this slot before the others, and a failure here stops the whole run. A
        // child whose TZ setting had no effect therefore ends with an error instead of passing in
        // the wrong zone. In an ordinary run the variable is unset and nothing is compared.
        const QByteArray zone = qgetenv("TST_LUNAR_ZONE");
        if (!zone.isEmpty())
            QCOMPARE(QTimeZone::systemTimeZoneId(), zone);
    }

    // The year column is the lunar year, which changes at 春节 and not on 1 January, so early days
    // of a Gregorian year carry the number before. The length column is the number of days in the
    // whole lunar month, whichever day of it the row asks for.
    void lunarDates_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("lunarDay");
        QTest::addColumn<int>("length");
        QTest::newRow("春节 2023") << QDate(2023, 1, 22) << 2023 << 1 << false << 1 << 29;
        QTest::newRow("春节 2024") << QDate(2024, 2, 10) << 2024 << 1 << false << 1 << 29;
        QTest::newRow("春节 2025") << QDate(2025, 1, 29) << 2025 << 1 << false << 1 << 30;
        QTest::newRow("春节 2026") << QDate(2026, 2, 17) << 2026 << 1 << false << 1 << 30;
        QTest::newRow("二月三十 2023") << QDate(2023, 3, 21) << 2023 << 2 << false << 30 << 30;
        // A leap month repeats the number of the month before it, and only the flag tells them
        // apart: 21 March is day 30 of month 2, and 22 March is day 1 of month 2 again, now with
        // leap true.
        QTest::newRow("闰二月初一 2023") << QDate(2023, 3, 22) << 2023 << 2 << true << 1 << 29;
        QTest::newRow("闰四月初一 2020") << QDate(2020, 5, 23) << 2020 << 4 << true << 1 << 29;
        QTest::newRow("六月初一 2025") << QDate(2025, 6, 25) << 2025 << 6 << false << 1 << 30;
        QTest::newRow("闰六月初一 2025") << QDate(2025, 7, 25) << 2025 << 6 << true << 1 << 29;
        QTest::newRow("闰六月廿九 2025") << QDate(2025, 8, 22) << 2025 << 6 << true << 29 << 29;
        QTest::newRow("七月初一 2025") << QDate(2025, 8, 23) << 2025 << 7 << false << 1 << 30;
        QTest::newRow("中秋 2024") << QDate(2024, 9, 17) << 2024 << 8 << false << 15 << 30;
        QTest::newRow("冬至 2024") << QDate(2024, 12, 21) << 2024 << 11 << false << 21 << 30;
        // This 冬月 began on 13 December 2023, so 1 January is its day 20. With 29 days it ends on
        // 10 January, which agrees with the 腊月初一 of 11 January 2024 in names_data.
        QTest::newRow("new year's day 2024, lunar 2023")
            << QDate(2024, 1, 1) << 2023 << 11 << false << 20 << 29;
        QTest::newRow("除夕 2024, 腊月 of 30") << QDate(2024, 2, 9) << 2023 << 12 << false << 30 << 30;
        QTest::newRow("除夕 2025, 腊月 of 29") << QDate(2025, 1, 28) << 2024 << 12 << false << 29 << 29;
        QTest::newRow("除夕 2026, 腊月 of 29") << QDate(2026, 2, 16) << 2025 << 12 << false << 29 << 29;
        // New moons within minutes of midnight in China: the month starts on the China day.
        QTest::newRow("春节 2027, new moon at 23:56") << QDate(2027, 2, 6) << 2027 << 1 << false << 1 << 30;
        // The days on both sides of 春节 pin the boundary. A new moon reckoned only a few minutes
        // later would fall on 7 February, which would give this 腊月 a day 30 and move 正月初二 as well.
        QTest::newRow("除夕 2027, 腊月廿九") << QDate(2027, 2, 5) << 2026 << 12 << false << 29 << 29;
        QTest::newRow("正月初二 2027") << QDate(2027, 2, 7) << 2027 << 1 << false << 2 << 30;
        // 00:07 in China is still 16:07 of the previous day in UTC, so a month start taken from
        // the UTC day would come out as 2 February, one day early.
        QTest::newRow("春节 2030, new moon at 00:07") << QDate(2030, 2, 3) << 2030 << 1 << false << 1 << 29;
        QTest::newRow("除夕 2030, 腊月三十") << QDate(2030, 2, 2) << 2029 << 12 << false << 30 << 30;
        QTest::newRow("春节 1954, new moon at 23:55") << QDate(1954, 2, 3) << 1954 << 1 << false << 1 << 30;
        QTest::newRow("腊月初一 1998, new moon at 23:46")
            << QDate(1999, 1, 17) << 1998 << 12 << false << 1 << 30;
        QTest::newRow("六月廿九 2012") << QDate(2012, 8, 16) << 2012 << 6 << false << 29 << 29;
        QTest::newRow("七月初一 2012, new moon at 23:54")
            << QDate(2012, 8, 17) << 2012 << 7 << false << 1 << 30;
        QTest::newRow("九月三十 2018") << QDate(2018, 11, 7) << 2018 << 9 << false << 30 << 30;
        QTest::newRow("十月初一 2018, new moon at 00:02")
            << QDate(2018, 11, 8) << 2018 << 10 << false << 1 << 29;
        // Leap months: in a 岁 of 13 months, the first month without a 中气.
        QTest::newRow("六月三十 1987") << QDate(1987, 7, 25) << 1987 << 6 << false << 30 << 30;
        QTest::newRow("闰六月初一 1987") << QDate(1987, 7, 26) << 1987 << 6 << true << 1 << 29;
        QTest::newRow("七月初一 1987") << QDate(1987, 8, 24) << 1987 << 7 << false << 1 << 30;
        QTest::newRow("闰二月初一 1917") << QDate(1917, 3, 23) << 1917 << 2 << true << 1 << 29;
        QTest::newRow("闰五月初一 1922") << QDate(1922, 6, 25) << 1922 << 5 << true << 1 << 29;
        // The leap month has 29 days from 22 December 2033, so the next month starts on 20 January
        // 2034. That 腊月 still counts as month 12 of lunar year 2033, as the next row expects.
        QTest::newRow("闰冬月初一 2033") << QDate(2033, 12, 22) << 2033 << 11 << true << 1 << 29;
        QTest::newRow("腊月初一 2033") << QDate(2034, 1, 20) << 2033 << 12 << false << 1 << 30;
    }

    // QVERIFY leaves the function when the date is missing, so the optional is not dereferenced
    // empty. Each field has its own comparison, so a failure names the field that differs.
    void lunarDates()
    {
        QFETCH(QDate, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, lunarDay);
        QFETCH(int, length);
        const std::optional<LunarDate> date = lunarDate(day);
        QVERIFY(date);
        QCOMPARE(date->year, year);
        QCOMPARE(date->month, month);
        QCOMPARE(date->leapMonth, leap);
        QCOMPARE(date->day, lunarDay);
        QCOMPARE(date->monthLength, length);
    }

    // The rows stand on both sides of each limit: 1901-01-01 and 2099-12-31 are the first and last
    // days with an answer, and their outer neighbours have none. A default QDate is invalid and
    // must be treated like a day out of range.
    void range_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("known");
        QTest::newRow("invalid date") << QDate() << false;
        QTest::newRow("1800") << QDate(1800, 6, 1) << false;
        QTest::newRow("last day before") << QDate(1900, 12, 31) << false;
        QTest::newRow("first day") << QDate(1901, 1, 1) << true;
        QTest::newRow("last day") << QDate(2099, 12, 31) << true;
        QTest::newRow("first day after") << QDate(2100, 1, 1) << false;
    }

    // A known day has text for both the cell and the spoken form, so those two are compared with
    // the flag in both directions. Festival and term are empty on many known days too, so their
    // emptiness is required only outside the range.
    void range()
    {
        QFETCH(QDate, day);
        QFETCH(bool, known);
        QCOMPARE(lunarDate(day).has_value(), known);
        QCOMPARE(cellText(day).isEmpty(), !known);
        QCOMPARE(spokenLunar(day).isEmpty(), !known);
        if (!known) {
            QCOMPARE(festival(day), QString());
            QCOMPARE(solarTerm(day), QString());
        }
    }

    void solarTerms_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("term");
        // For i = 0 the date is 6 January and the term 小寒; for i = 1 it is 20 January and 大寒; for
        // i = 23 the month is 23 / 2 + 1 = 12 and the day 21, which is 冬至.
        for (int i = 0; i < 24; ++i) {
            static constexpr std::array<int, 24> days2024 { 6, 20, 4, 19, 5, 20, 4, 19, 5, 20, 5, 21, 6, 22,
                7, 22, 7, 22, 8, 23, 7, 22, 6, 21 };
            const QDate day(2024, i / 2 + 1, days2024[size_t(i)]);
            QTest::addRow("%s 2024", qPrintable(termsInOrder[i])) << day << termsInOrder[i];
        }
        QTest::newRow("清明 2025") << QDate(2025, 4, 4) << u"清明"_qs;
        QTest::newRow("夏至 2025") << QDate(2025, 6, 21) << u"夏至"_qs;
        QTest::newRow("小寒 2025") << QDate(2025, 1, 5) << u"小寒"_qs;
        QTest::newRow("春分 2023") << QDate(2023, 3, 21) << u"春分"_qs;
        // Terms close to midnight in China: on the China day, never the UTC day.
        QTest::newRow("霜降 2023 at 00:21") << QDate(2023, 10, 24) << u"霜降"_qs;
        // 00:21 on 24 October in China is 16:21 on 23 October in UTC. The empty result expected
        // here catches a term placed on the UTC day, or one reported on both days.
        QTest::newRow("霜降 2023, the UTC day") << QDate(2023, 10, 23) << QString();
        QTest::newRow("立冬 2023 at 00:35") << QDate(2023, 11, 8) << u"立冬"_qs;
        QTest::newRow("立冬 2023, the UTC day") << QDate(2023, 11, 7) << QString();
        QTest::newRow("冬至 2013 at 01:11") << QDate(2013, 12, 22) << u"冬至"_qs;
        QTest::newRow("冬至 2013, the UTC day") << QDate(2013, 12, 21) << QString();
        QTest::newRow("夏至 2023 at 22:58") << QDate(2023, 6, 21) << u"夏至"_qs;
        // The opposite edge: a term late in the evening must not spill into the following day.
        QTest::newRow("夏至 2023, the day after") << QDate(2023, 6, 22) << QString();
        QTest::newRow("处暑 2024, the day after") << QDate(2024, 8, 23) << QString();
        QTest::newRow("no term") << QDate(2024, 3, 1) << QString();
        QTest::newRow("1800") << QDate(1800, 2, 4) << QString();
        QTest::newRow("invalid date") << QDate() << QString();
    }

    void solarTerms()
    {
        QFETCH(QDate, day);
        QFETCH(QString, term);
        QCOMPARE(solarTerm(day), term);
    }

    // 1901 and 2099 are the outermost years of the supported range, where a table with a missing
    // end would lose terms.
    void yearHasEveryTermOnce_data()
    {
        QTest::addColumn<int>("year");
        QTest::newRow("1901") << 1901;
        QTest::newRow("1987") << 1987;
        QTest::newRow("2033") << 2033;
        QTest::newRow("2099") << 2099;
    }

    // Comparing the whole list in order catches a missing term, a doubled one and a swapped pair
    // alike, without any expected dates. The loop stops at the first day of the next year before
    // asking for its term, so 2099 does not reach past the range.
    void yearHasEveryTermOnce()
    {
        QFETCH(int, year);
        QStringList terms;
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1)) {
            if (const QString term = solarTerm(day); !term.isEmpty())
                terms << term;
        }
        QCOMPARE(terms, termsInOrder);
    }

    // Rows with an empty name matter as much as the others: they hold days next to a festival, or
    // with the same month and day number in a leap month, where nothing may be reported.
    void festivals_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("name");
        QTest::newRow("春节 2023") << QDate(2023, 1, 22) << u"春节"_qs;
        QTest::newRow("春节 2024") << QDate(2024, 2, 10) << u"春节"_qs;
        QTest::newRow("春节 2025") << QDate(2025, 1, 29) << u"春节"_qs;
        QTest::newRow("春节 2026") << QDate(2026, 2, 17) << u"春节"_qs;
        QTest::newRow("元宵 2024") << QDate(2024, 2, 24) << u"元宵"_qs;
        QTest::newRow("元宵 2025") << QDate(2025, 2, 12) << u"元宵"_qs;
        QTest::newRow("端午 2024") << QDate(2024, 6, 10) << u"端午"_qs;
        QTest::newRow("端午 2025") << QDate(2025, 5, 31) << u"端午"_qs;
        QTest::newRow("七夕 2024") << QDate(2024, 8, 10) << u"七夕"_qs;
        QTest::newRow("七夕 2025") << QDate(2025, 8, 29) << u"七夕"_qs;
        QTest::newRow("中秋 2023") << QDate(2023, 9, 29) << u"中秋"_qs;
        QTest::newRow("中秋 2024") << QDate(2024, 9, 17) << u"中秋"_qs;
        QTest::newRow("中秋 2025") << QDate(2025, 10, 6) << u"中秋"_qs;
        QTest::newRow("重阳 2024") << QDate(2024, 10, 11) << u"重阳"_qs;
        QTest::newRow("重阳 2025") << QDate(2025, 10, 29) << u"重阳"_qs;
        QTest::newRow("除夕 2024, 腊月三十") << QDate(2024, 2, 9) << u"除夕"_qs;
        // 除夕 is the last day of 腊月, not a fixed day number. Here the month has 30 days, so day 29
        // is an ordinary day; in the next row it has 29, and day 29 is the festival.
        QTest::newRow("腊月廿九 2024, a 腊月 of 30") << QDate(2024, 2, 8) << QString();
        QTest::newRow("除夕 2025, 腊月廿九") << QDate(2025, 1, 28) << u"除夕"_qs;
        QTest::newRow("除夕 2026, 腊月廿九") << QDate(2026, 2, 16) << u"除夕"_qs;
        QTest::newRow("春节 2027") << QDate(2027, 2, 6) << u"春节"_qs;
        QTest::newRow("除夕 2027, 腊月廿九") << QDate(2027, 2, 5) << u"除夕"_qs;
        QTest::newRow("正月初二 2027") << QDate(2027, 2, 7) << QString();
        QTest::newRow("春节 2030") << QDate(2030, 2, 3) << u"春节"_qs;
        QTest::newRow("除夕 2030, 腊月三十") << QDate(2030, 2, 2) << u"除夕"_qs;
        QTest::newRow("腊月廿九 2030") << QDate(2030, 2, 1) << QString();
        QTest::newRow("闰六月十五 1987") << QDate(1987, 8, 9) << QString();
        QTest::newRow("端午 2009") << QDate(2009, 5, 28) << u"端午"_qs;
        // A festival belongs to the regular month only. In 2009 month 5 day 5 comes twice, on 28
        // May and again on 27 June in the leap month, and only the first is 端午. The 2006 rows
        // check the same for 七夕.
        QTest::newRow("闰五月初五 2009") << QDate(2009, 6, 27) << QString();
        QTest::newRow("七夕 2006") << QDate(2006, 7, 31) << u"七夕"_qs;
        QTest::newRow("闰七月初七 2006") << QDate(2006, 8, 30) << QString();
        QTest::newRow("闰六月十五 2025") << QDate(2025, 8, 8) << QString();
        QTest::newRow("ordinary day") << QDate(2024, 3, 1) << QString();
        QTest::newRow("1800") << QDate(1800, 1, 25) << QString();
    }

    void festivals()
    {
        QFETCH(QDate, day);
        QFETCH(QString, name);
        QCOMPARE(festival(day), name);
    }

    // The cell has room for one text, chosen in this order: festival, solar term, the month's name
    // on its first day, and otherwise the day's name. The spoken text starts with month and day
    // and then adds the term and the festival, where there are any.
    void names_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("lunarDay");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("春节") << QDate(2024, 2, 10) << u"正月"_qs << u"初一"_qs << u"春节"_qs
                              << u"正月初一 春节"_qs;
        QTest::newRow("初十, 雨水") << QDate(2024, 2, 19) << u"正月"_qs << u"初十"_qs << u"雨水"_qs
                                    << u"正月初十 雨水"_qs;
        QTest::newRow("十一") << QDate(2024, 2, 20) << u"正月"_qs << u"十一"_qs << u"十一"_qs
                              << u"正月十一"_qs;
        QTest::newRow("元宵") << QDate(2024, 2, 24) << u"正月"_qs << u"十五"_qs << u"元宵"_qs
                              << u"正月十五 元宵"_qs;
        // The day names change form at the tens: 20 is 二十, but 21 to 29 begin with 廿, and 30 is
        // 三十. Rows on both sides of each change catch a prefix chosen one day off.
        QTest::newRow("二十") << QDate(2024, 2, 29) << u"正月"_qs << u"二十"_qs << u"二十"_qs
                              << u"正月二十"_qs;
        QTest::newRow("廿一") << QDate(2024, 3, 1) << u"正月"_qs << u"廿一"_qs << u"廿一"_qs
                              << u"正月廿一"_qs;
        QTest::newRow("三十, 春分") << QDate(2023, 3, 21) << u"二月"_qs << u"三十"_qs << u"春分"_qs
                                    << u"二月三十 春分"_qs;
        // On the first day of a month the cell shows the month's name with its leap mark, while
        // the spoken text still says 初一. A festival or term on that day takes the cell instead, as
        // 春节 does above.
        QTest::newRow("闰四月初一") << QDate(2020, 5, 23) << u"闰四月"_qs << u"初一"_qs << u"闰四月"_qs
                                    << u"闰四月初一"_qs;
        QTest::newRow("闰六月十五") << QDate(2025, 8, 8) << u"闰六月"_qs << u"十五"_qs << u"十五"_qs
                                    << u"闰六月十五"_qs;
        QTest::newRow("闰六月初一 1987")
            << QDate(1987, 7, 26) << u"闰六月"_qs << u"初一"_qs << u"闰六月"_qs << u"闰六月初一"_qs;
        QTest::newRow("闰冬月初一 2033")
            << QDate(2033, 12, 22) << u"闰冬月"_qs << u"初一"_qs << u"闰冬月"_qs << u"闰冬月初一"_qs;
        QTest::newRow("十月初一") << QDate(2024, 11, 1) << u"十月"_qs << u"初一"_qs << u"十月"_qs
                                  << u"十月初一"_qs;
        QTest::newRow("冬月初一") << QDate(2024, 12, 1) << u"冬月"_qs << u"初一"_qs << u"冬月"_qs
                                  << u"冬月初一"_qs;
        QTest::newRow("冬至") << QDate(2024, 12, 21) << u"冬月"_qs << u"廿一"_qs << u"冬至"_qs
                              << u"冬月廿一 冬至"_qs;
        QTest::newRow("腊月初一") << QDate(2024, 1, 11) << u"腊月"_qs << u"初一"_qs << u"腊月"_qs
                                  << u"腊月初一"_qs;
        QTest::newRow("立春") << QDate(2024, 2, 4) << u"腊月"_qs << u"廿五"_qs << u"立春"_qs
                              << u"腊月廿五 立春"_qs;
        QTest::newRow("除夕 三十") << QDate(2024, 2, 9) << u"腊月"_qs << u"三十"_qs << u"除夕"_qs
                                   << u"腊月三十 除夕"_qs;
        QTest::newRow("除夕 廿九") << QDate(2025, 1, 28) << u"腊月"_qs << u"廿九"_qs << u"除夕"_qs
                                   << u"腊月廿九 除夕"_qs;
        // The festival wins the cell; both are spoken.
        QTest::newRow("立春 on 除夕")
            << QDate(2019, 2, 4) << u"腊月"_qs << u"三十"_qs << u"除夕"_qs << u"腊月三十 立春 除夕"_qs;
    }

    // Month and day names are built from the lunar date, whereas cell and spoken text start from
    // the Gregorian day, so a row also checks that both routes agree.
    void names()
    {
        QFETCH(QDate, day);
        QFETCH(QString, month);
        QFETCH(QString, lunarDay);
        QFETCH(QString, cell);
        QFETCH(QString, spoken);
        const std::optional<LunarDate> date = lunarDate(day);
        QVERIFY(date);
        QCOMPARE(monthName(*date), month);
        QCOMPARE(dayName(*date), lunarDay);
        QCOMPARE(cellText(day), cell);
        QCOMPARE(spokenLunar(day), spoken);
    }

    // These dates are put together by hand, which allows field values that no real day produces.
    // Month 0 or 13 and day 0 or 31 must give empty text.
    void namesOfFields_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("monthText");
        QTest::addColumn<QString>("dayText");
        QTest::newRow("正月初一") << 1 << false << 1 << u"正月"_qs << u"初一"_qs;
        QTest::newRow("三月初九") << 3 << false << 9 << u"三月"_qs << u"初九"_qs;
        QTest::newRow("十月十九") << 10 << false << 19 << u"十月"_qs << u"十九"_qs;
        QTest::newRow("冬月廿九") << 11 << false << 29 << u"冬月"_qs << u"廿九"_qs;
        QTest::newRow("腊月三十") << 12 << false << 30 << u"腊月"_qs << u"三十"_qs;
        QTest::newRow("闰四月十二") << 4 << true << 12 << u"闰四月"_qs << u"十二"_qs;
        QTest::newRow("month 0, day 0") << 0 << false << 0 << QString() << QString();
        QTest::newRow("month 13, day 31") << 13 << false << 31 << QString() << QString();
    }

    void namesOfFields()
    {
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, day);
        QFETCH(QString, monthText);
        QFETCH(QString, dayText);
        // Year and month length are fixed because the expected names depend on month, leap flag
        // and day alone. The row for 闰四月 gets its name even though 2024 has no such month.
        const LunarDate date { 2024, month, leap, day, 30 };
        QCOMPARE(monthName(date), monthText);
        QCOMPARE(dayName(date), dayText);
    }

    // The reverse direction has to refuse lunar dates that do not exist. An invalid QDate in the
    // expected column stands for no result.
    void gregorianDays_data()
    {
        QTest::addColumn<int>("lunarYear");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("expected"); // invalid: none
        QTest::newRow("春节 2024") << 2024 << 1 << false << 1 << QDate(2024, 2, 10);
        QTest::newRow("中秋 2024") << 2024 << 8 << false << 15 << QDate(2024, 9, 17);
        QTest::newRow("二月三十 2023") << 2023 << 2 << false << 30 << QDate(2023, 3, 21);
        QTest::newRow("闰二月初一 2023") << 2023 << 2 << true << 1 << QDate(2023, 3, 22);
        QTest::newRow("闰四月初一 2020") << 2020 << 4 << true << 1 << QDate(2020, 5, 23);
        QTest::newRow("六月初一 2025") << 2025 << 6 << false << 1 << QDate(2025, 6, 25);
        QTest::newRow("闰六月初一 2025") << 2025 << 6 << true << 1 << QDate(2025, 7, 25);
        QTest::newRow("闰六月廿九 2025") << 2025 << 6 << true << 29 << QDate(2025, 8, 22);
        // Day 30 is within the general limit of a month but not of this one, which ends on 22
        // August. The answer must be empty, not 23 August, which is already 七月初一.
        QTest::newRow("闰六月三十 2025, a month of 29") << 2025 << 6 << true << 30 << QDate();
        QTest::newRow("腊月三十 2023") << 2023 << 12 << false << 30 << QDate(2024, 2, 9);
        QTest::newRow("腊月廿九 2024") << 2024 << 12 << false << 29 << QDate(2025, 1, 28);
        QTest::newRow("腊月三十 2024, a month of 29") << 2024 << 12 << false << 30 << QDate();
        QTest::newRow("闰四月 2024, a year without") << 2024 << 4 << true << 1 << QDate();
        // The year does have a leap month, but after the sixth. Asking for another one must fail
        // instead of returning the regular month or the leap month that exists.
        QTest::newRow("闰五月 2025, its leap is the sixth") << 2025 << 5 << true << 1 << QDate();
        QTest::newRow("春节 2027") << 2027 << 1 << false << 1 << QDate(2027, 2, 6);
        QTest::newRow("除夕 2027, 腊月廿九") << 2026 << 12 << false << 29 << QDate(2027, 2, 5);
        QTest::newRow("腊月三十 2026, a month of 29") << 2026 << 12 << false << 30 << QDate();
        QTest::newRow("春节 2030") << 2030 << 1 << false << 1 << QDate(2030, 2, 3);
        QTest::newRow("闰六月初一 1987") << 1987 << 6 << true << 1 << QDate(1987, 7, 26);
        QTest::newRow("闰七月 1987, its leap is the sixth") << 1987 << 7 << true << 1 << QDate();
        QTest::newRow("闰二月初一 1917") << 1917 << 2 << true << 1 << QDate(1917, 3, 23);
        QTest::newRow("闰三月 1917, its leap is the second") << 1917 << 3 << true << 1 << QDate();
        QTest::newRow("闰五月初一 1922") << 1922 << 5 << true << 1 << QDate(1922, 6, 25);
        QTest::newRow("闰六月 1922, its leap is the fifth") << 1922 << 6 << true << 1 << QDate();
        QTest::newRow("闰冬月初一 2033") << 2033 << 11 << true << 1 << QDate(2033, 12, 22);
        // Regular and leap 冬月 share their number, so the flag alone separates 22 November from 22
        // December, 30 days later.
        QTest::newRow("冬月初一 2033") << 2033 << 11 << false << 1 << QDate(2033, 11, 22);
        QTest::newRow("1800") << 1800 << 1 << false << 1 << QDate();
        QTest::newRow("2100") << 2100 << 1 << false << 1 << QDate();
        QTest::newRow("month 0") << 2024 << 0 << false << 1 << QDate();
        QTest::newRow("month 13") << 2024 << 13 << false << 1 << QDate();
        QTest::newRow("day 0") << 2024 << 1 << false << 0 << QDate();
        QTest::newRow("day 31") << 2024 << 1 << false << 31 << QDate();
    }

    // Presence is compared first, so the date itself is compared only when one was both found and
    // expected.
    void gregorianDays()
    {
        QFETCH(int, lunarYear);
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, day);
        QFETCH(QDate, expected);
        const std::optional<QDate> found = gregorianDay(lunarYear, month, leap, day);
        QCOMPARE(found.has_value(), expected.isValid());
        if (found)
            QCOMPARE(*found, expected);
    }

    // Day after day, the lunar date goes on by one or starts the next month
    // after the last day of this one, and leads back to the same day.
    void roundTrips_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // The first weeks of 1901 still belong to lunar year 1900, so this row also covers a lunar
        // year that starts before the supported range.
        QTest::newRow("start of the range") << QDate(1901, 1, 1) << QDate(1903, 12, 31);
        QTest::newRow("2019 to 2031") << QDate(2019, 1, 1) << QDate(2031, 12, 31);
        QTest::newRow("1986 to 1988") << QDate(1986, 1, 1) << QDate(1988, 12, 31);
        QTest::newRow("2032 to 2034, a 闰冬月") << QDate(2032, 1, 1) << QDate(2034, 12, 31);
        QTest::newRow("end of the range") << QDate(2097, 1, 1) << QDate(2099, 12, 31);
    }

    void roundTrips()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        std::optional<LunarDate> previous;
        for (QDate day = from; day <= to; day = day.addDays(1)) {
            const std::optional<LunarDate> date = lunarDate(day);
            // The loop covers thousands of days within one row, so the message carries the date;
            // the row's name alone would not tell where it failed.
            QVERIFY2(date, qPrintable(day.toString(Qt::ISODate)));
            QVERIFY(date->monthLength == 29 || date->monthLength == 30);
            QVERIFY(date->day >= 1 && date->day <= date->monthLength);
            if (previous) {
                if (previous->day < previous->monthLength) {
                    // Within a month only the day number may move. The copy keeps year, month,
                    // leap flag and length, so a change of any of them before the month's last day
                    // differs from the expected value.
                    LunarDate next = *previous;
                    ++next.day;
                    QCOMPARE(*date, next);
                } else {
                    QCOMPARE(date->day, 1);
                }
            }
            // One lunar date leads back to one Gregorian day, so two days given the same lunar
            // date cannot both pass. This also guards the step into a new month, where the check
            // above looks only at the day number.
            QCOMPARE(gregorianDay(date->year, date->month, date->leapMonth, date->day), std::optional(day));
            previous = date;
        }
    }

    // The compiled tables against the live reckoning they were made from: a
    // stale or broken table shows here. Every day of the year, in the 岁 that
    // ends in it and in the next.
    void tablesMatchLiveReckoning_data()
    {
        QTest::addColumn<int>("year");
        // The first and last years are included because their 岁 reach beyond the supported range,
        // which exercises the days that must have no answer.
        for (int year : { 1901, 1987, 2027, 2033, 2057, 2099 })
            QTest::addRow("%d", year) << year;
    }

    void tablesMatchLiveReckoning()
    {
        QFETCH(int, year);
        astronomy::MonthReckoner reckoner;
        int daysInYear = 0;
        // A 岁 runs from winter to winter and so cuts across the Gregorian year. The one that ends
        // in this year lacks its last days, which the following one supplies.
        for (int sui : { year, year + 1 }) {
            const std::vector<astronomy::ReckonedMonth> months = reckoner.monthsOfSui(sui);
            QVERIFY(months.size() == 12 || months.size() == 13);
            for (const astronomy::ReckonedMonth &month : months) {
                for (int lunarDay = 1; lunarDay <= month.length; ++lunarDay) {
                    // The first day is a Julian day number and lunar days count from 1, so day 1
                    // adds nothing and day 30 adds 29.
                    const QDate day = QDate::fromJulianDay(month.firstDay + lunarDay - 1);
                    const QByteArray where = day.toString(Qt::ISODate).toLatin1();
                    const std::optional<LunarDate> fromTable = lunarDate(day);
                    const bool known = day >= QDate(1901, 1, 1) && day <= QDate(2099, 12, 31);
                    // Compared in both directions: a day inside the range must have an answer, and
                    // a reckoned day outside it must not. Only known days go on to the comparison
                    // of contents.
                    QVERIFY2(fromTable.has_value() == known, where.constData());
                    if (!known)
                        continue;
                    // The lunar year comes from the month and not from the 岁 number, because the
                    // 冬月 and 腊月 that open a 岁 still belong to the lunar year before: 1 January
                    // 2024 is in lunar year 2023.
                    const LunarDate reckoned { month.lunarYear, month.month, month.leapMonth, lunarDay,
                        month.length };
                    QVERIFY2(*fromTable == reckoned, where.constData());
                    QCOMPARE(gregorianDay(month.lunarYear, month.month, month.leapMonth, lunarDay),
                        std::optional(day));
                    daysInYear += day.year() == year ? 1 : 0;
                }
            }
        }
        // Both 岁 together must count 365 or 366 days of this year. A gap between them or an
        // overlap would change the sum, and the day-by-day checks alone would not notice skipped
        // days.
        QCOMPARE(daysInYear, QDate(year, 1, 1).daysInYear());
        const std::array<qint64, 24> terms = astronomy::solarTermDays(year);
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1)) {
            const auto term = std::find(terms.begin(), terms.end(), day.toJulianDay());
            // The position of the day in the array is the index of its name. Days not in the array
            // must have no term, so extra terms are caught as well as missing ones.
            const QString name = term == terms.end() ? QString() : termsInOrder[int(term - terms.begin())];
            QCOMPARE(solarTerm(day), name);
        }
    }

    // When this function is run by itself, the threads make the first calls, so anything set up on
    // first use would be set up while they compete. The single-threaded answers used as the
    // reference are fetched afterwards.
    void callsFromSeveralThreads()
    {
        const QDate from(1960, 1, 1);
        // Ten years from 1 January 1960 to 31 December 1969: 3650 days and three leap days.
        constexpr int days = 3653;
        // All space is set aside before the threads start. Each thread writes only to its own
        // inner vector, and the outer one is not resized, so the references held by the threads
        // stay valid without a lock.
        std::vector<std::vector<QString>> seen(4, std::vector<QString>(days));
        std::vector<std::thread> threads;
        for (auto &results : seen) {
            threads.emplace_back([&results, from] {
                for (int i = 0; i < days; ++i)
                    results[size_t(i)] = spokenLunar(from.addDays(i));
            });
        }
        // Joining comes before any reading of the results, so the comparisons below run on the
        // main thread after the last write.
        for (std::thread &thread : threads)
            thread.join();
        for (int i = 0; i < days; ++i) {
            const QString alone = spokenLunar(from.addDays(i));
            QVERIFY(!alone.isEmpty());
            for (const auto &results : seen)
                QCOMPARE(results[size_t(i)], alone);
        }
    }

    // The tables again in a fresh process of each zone: nothing may follow the
    // computer's own time zone.
    void otherTimeZones_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles");
        QTest::newRow("Kiritimati, UTC+14") << QByteArray("Pacific/Kiritimati");
        // The sign in the Etc zone names is reversed: GMT+12 is twelve hours behind UTC. Together
        // with UTC+14 the rows reach both ends of the clock around China's UTC+8.
        QTest::newRow("UTC-12") << QByteArray("Etc/GMT+12");
    }

    void otherTimeZones()
    {
        QFETCH(QByteArray, zone);
        // An id unknown to the system's zone data fails here with a clear cause, before a child is
        // started.
        QVERIFY(QTimeZone(zone).isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TZ"_qs, QString::fromLatin1(zone));
        // TZ is what sets the child's zone, and this second variable tells its initTestCase which
        // zone to expect. Without it the child would skip that check.
        environment.insert(u"TST_LUNAR_ZONE"_qs, QString::fromLatin1(zone));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Qt Test takes the arguments as the names of the functions to run. This function must
        // stay out of the list, or each child would start children of its own without end.
        child.start(QCoreApplication::applicationFilePath(),
            { u"lunarDates"_qs, u"solarTerms"_qs, u"yearHasEveryTermOnce"_qs, u"festivals"_qs, u"names"_qs,
                u"gregorianDays"_qs });
        // The limit is in milliseconds, so the child has five minutes. A false result also covers
        // a child that could not be started.
        QVERIFY(child.waitForFinished(300000));
        const QByteArray output = child.readAll();
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        // Zero means no failed test, and otherwise the child's merged output becomes the failure
        // message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }
};

// This main creates a QCoreApplication, enough for the child process and the path of the program,
// with no display needed. The moc output is included below because the Q_OBJECT class is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLunar)
#include "tst_lunar.moc"
