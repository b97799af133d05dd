/*
 * Checks how free text becomes a date and how a date becomes text. Text with exactly three numbers
 * that form a real year, month and day gives that date; anything else gives today, which a fixed
 * clock holds at 18 November 2024. Dates are written as a padded ISO key or an unpadded Chinese
 * folder name, and dateKey() and pictureFolderName() go from one form to the other through the
 * same parsing.
 */
#include "store/clock.h"
#include "store/dates.h"

#include <QTest>

using namespace store;

class TestDates : public QObject {
    Q_OBJECT

private:
    // Must stay declared before m_usingClock, which is built from it; members are destroyed in
    // reverse, so the clock outlives the scope.
    FixedClock m_clock { Moment { QDate(2024, 11, 18), 10, 30, 0, 0 } };
    const ClockScope m_usingClock { m_clock }; // for the whole run

private slots:

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        // The expected fallback, equal to the date of m_clock; change both together.
        const QDate today(2024, 11, 18);
        QTest::newRow("iso") << u"2024-01-05"_qs << QDate(2024, 1, 5);
        QTest::newRow("slashes") << u"2024/11/18"_qs << QDate(2024, 11, 18);
        QTest::newRow("chinese") << u"2024年1月5日"_qs << QDate(2024, 1, 5);
        QTest::newRow("points") << u"2024.3.9"_qs << QDate(2024, 3, 9);
        QTest::newRow("full-width digits") << u"２０２４年１２月３１日"_qs << QDate(2024, 12, 31);
        QTest::newRow("arabic-indic digits") << u"٢٠٢٤-٠٢-٢٩"_qs << QDate(2024, 2, 29);
        QTest::newRow("leading blanks and text") << u"  日期 2023 年 7 月 1 日 "_qs << QDate(2023, 7, 1);
        QTest::newRow("year 5") << u"0005-3-9"_qs << QDate(5, 3, 9);
        // A run longer than four digits is cut into four-digit numbers.
        QTest::newRow("run cut: 2 numbers") << u"20241118"_qs << today;
        QTest::newRow("run cut: 3 numbers") << u"202401 5"_qs << QDate(2024, 1, 5);
        // Cut into 2024, 0101 and 1231: three numbers, but no month 101 exists, so the result is
        // today.
        QTest::newRow("run cut: 12 digits") << u"202401011231"_qs << today;
        QTest::newRow("empty") << QString() << today;
        QTest::newRow("letters") << u"abc"_qs << today;
        QTest::newRow("two numbers") << u"2024-11"_qs << today;
        QTest::newRow("four numbers") << u"2024-11-18 10:30"_qs << today;
        QTest::newRow("month 13") << u"2024-13-01"_qs << today;
        QTest::newRow("day 0") << u"2024-01-00"_qs << today;
        QTest::newRow("31 April") << u"2024-04-31"_qs << today;
        QTest::newRow("29 February, no leap year") << u"2023-02-29"_qs << today;
        QTest::newRow("year 0") << u"0000-01-01"_qs << today;
        QTest::newRow("superscripts are not decimal digits") << u"2024-1-1²"_qs << QDate(2024, 1, 1);
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QCOMPARE(日期处理(text), expected);
    }

    void forms_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("folder");
        QTest::newRow("padded") << QDate(2024, 1, 5) << u"2024-01-05"_qs << u"2024年1月5日"_qs;
        QTest::newRow("two digits") << QDate(2024, 11, 18) << u"2024-11-18"_qs << u"2024年11月18日"_qs;
        // Only the ISO form pads the year to four digits.
        QTest::newRow("small year") << QDate(5, 3, 9) << u"0005-03-09"_qs << u"5年3月9日"_qs;
    }

    void forms()
    {
        QFETCH(QDate, date);
        QFETCH(QString, iso);
        QFETCH(QString, folder);
        QCOMPARE(isoDate(date), iso);
        QCOMPARE(YMD(date), folder);
    }

    void compositions()
    {
        QCOMPARE(dateKey(u"2024年1月5日"), u"2024-01-05"_qs);
        QCOMPARE(pictureFolderName(u"2024-11-18"), u"2024年11月18日"_qs);
        // Text without numbers yields today's key, not an empty string.
        QCOMPARE(dateKey(u"明天"), u"2024-11-18"_qs);
    }

    void todayFollowsTheClock()
    {
        // A year unlike the outer clock's proves that the fallback asks the clock in force at the
        // call.
        const FixedClock other { Moment { QDate(2030, 2, 1) } };
        const ClockScope using2030(other);
        QCOMPARE(today(), QDate(2030, 2, 1));
        QCOMPARE(日期处理(u""), QDate(2030, 2, 1));
    }
};

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
