/*
 * Checks the diary queries (a summary per owner, upcoming reminders, a text search) and the merge
 * of one diary into another. Each test builds its own small data in memory, calls the function
 * under test and compares the result, order included; two helpers flatten owners or entry keys
 * into lists for that. One fixed clock serves as today for the whole class, so date results don't
 * depend on the day of the run.
 */
#include "entries.h"

#include "store/clock.h"
#include "store/merge.h"
#include "store/queries.h"

#include <QTest>

using namespace store;

namespace {

OwnerEntries entries(std::initializer_list<std::pair<QString, Entry>> list)
{
    OwnerEntries m;
    // Inserted one by one in list order: the container keeps that order, and the reminder and
    // merge tests rely on it.
    for (const auto &p : list)
        m.insert(p);
    return m;
}

// Keys in iteration order, deliberately unsorted, so a comparison also catches entries that ended
// up in the wrong place.
QStringList keysOf(const OwnerEntries &m)
{
    QStringList k;
    for (const auto &[key, e] : m)
        k.append(key);
    return k;
}

QStringList ownersOf(const Diary &d)
{
    QStringList k;
    for (const auto &[key, e] : d)
        k.append(key);
    return k;
}

} // namespace

class TestQueries : public QObject {
    Q_OBJECT

private:
    // Must stay declared before the scope built from it: members are initialised in this order and
    // destroyed in reverse.
    FixedClock m_clock { Moment { QDate(2024, 11, 18), 9, 0, 0, 0 } };
    const ClockScope m_usingClock { m_clock }; // for the whole run

private slots:

    void summary_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("yearKeys");
        QTest::newRow("named owner, year 2024")
            << u"张三"_qs << u"2024-05-01"_qs << 4
            << QStringList { u"2024-12-01"_qs, u"2024-03-01"_qs, u"2024-01-01"_qs };
        // The date text yields 2023, which one of the first owner's four keys holds; the total
        // stays 4 because it ignores the year.
        QTest::newRow("empty owner means the first")
            << QString() << u"2023年1月1日"_qs << 4 << QStringList { u"2023-06-30"_qs };
        QTest::newRow("unknown owner") << u"王五"_qs << u"2024-01-01"_qs << 0 << QStringList {};
        // Text that is no date falls back to the clock's day, 2024-11-18, so the year searched for
        // is 2024.
        QTest::newRow("other owner, date text gives today")
            << u"李四"_qs << u"abc"_qs << 1 << QStringList { u"2024-11-18"_qs };
        // "24" from 24-1-1 counts every key that holds 24 anywhere.
        QTest::newRow("year 24 as substring")
            << u"张三"_qs << u"24-1-1"_qs << 4
            << QStringList { u"2024-12-01"_qs, u"2024-03-01"_qs, u"2024-01-01"_qs };
    }

    void summary()
    {
        QFETCH(QString, owner);
        QFETCH(QString, dateText);
        QFETCH(int, total);
        QFETCH(QStringList, yearKeys);
        Diary d;
        // The keys go in unsorted, so the newest-first lists expected above can only come from the
        // query's own sorting.
        d.insert({ u"张三"_qs,
            entries({ { u"2024-03-01"_qs, entry({}, {}) }, { u"2023-06-30"_qs, entry({}, {}) },
                { u"2024-12-01"_qs, entry({}, {}) }, { u"2024-01-01"_qs, entry({}, {}) } }) });
        d.insert({ u"李四"_qs, entries({ { u"2024-11-18"_qs, entry({}, {}) } }) });
        const Diary before = d;
        const DiarySummary s = diary_num(d, owner, dateText);
        QCOMPARE(s.owners, (QStringList { u"张三"_qs, u"李四"_qs }));
        QCOMPARE(s.total, total);
        QCOMPARE(s.yearKeys, yearKeys);
        QCOMPARE(s.yearCount, yearKeys.size());
        QVERIFY(d == before); // a query never adds an owner
    }

    void summarySortsByCodePoint()
    {
        // U+1F600 (a surrogate pair in UTF-16) is above U+FF01; UTF-16 order says otherwise.
        Diary d;
        // In UTF-16 the emoji starts with 0xD83D, below 0xFF01, so comparing code units in
        // descending order would put it last instead of first.
        d.insert({ u"a"_qs, entries({ { u"2024！"_qs, entry({}, {}) }, { u"2024😀"_qs, entry({}, {}) } }) });
        QCOMPARE(diary_num(d, u"a"_qs, u"2024-1-1"_qs).yearKeys, (QStringList { u"2024😀"_qs, u"2024！"_qs }));
    }

    void reminders()
    {
        Diary d;
        d.insert({ u"张三"_qs,
            entries({ { u"2024-11-25"_qs, entry(u"t"_qs, u"七天后\n"_qs) },
                { u"2024-11-18"_qs, entry({}, u"今天"_qs) }, { u"2024-11-19"_qs, entry({}, u"明天"_qs) },
                { u"2024-11-26"_qs, entry({}, u"八天后"_qs) }, { u"2024-11-17"_qs, entry({}, u"昨天"_qs) },
                { u"随便"_qs, entry({}, u"不是日期"_qs) },
                { u"2024-11-20"_qs, Entry { { 标题, u"无内容"_qs } } } }) });
        // Seven days from 2024-11-18 covers 11-19 to 11-25: today, the past, day eight and keys
        // that are no dates drop out. Results follow entry order, so 11-25 comes first.
        const QList<Reminder> week = remind(d, u"张三"_qs, 7);
        // A failed QCOMPARE leaves the test function, so the indexing below never runs on a
        // shorter list.
        QCOMPARE(week.size(), 3);
        QCOMPARE(week[0].dateKey, u"2024-11-25"_qs);
        QCOMPARE(week[0].message, u"2024-11-25：七天后\n"_qs);
        QCOMPARE(week[1].message, u"2024-11-19：明天"_qs);
        // An entry without a text field is announced with empty text.
        QCOMPARE(week[2].message, u"2024-11-20："_qs);

        const QList<Reminder> one = remind(d, u"张三"_qs, 1);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].dateKey, u"2024-11-19"_qs);

        QVERIFY(remind(d, u"王五"_qs, 30).isEmpty());
        QVERIFY(remind(d, QString(), 30).isEmpty()); // no first-owner fallback here
        QVERIFY(remind(d, u"张三"_qs, 0).isEmpty());
        QVERIFY(remind(d, u"张三"_qs, -3).isEmpty());
    }

    void search()
    {
        const OwnerEntries e
            = entries({ { u"a"_qs, entry(u"晴"_qs, u"出门\n"_qs) }, { u"b"_qs, entry(u"下雨"_qs, u""_qs) },
                { u"c"_qs, entry(u""_qs, u"大雨\n"_qs) }, { u"d"_qs, Entry { { 标题, u"Rain"_qs } } } });
        // A match in either field is enough: b has it in the title, c in the text.
        QCOMPARE(findEntries(e, u"雨"_qs), (QStringList { u"b"_qs, u"c"_qs }));
        QCOMPARE(findEntries(e, u"rain"_qs), QStringList {}); // case-sensitive
        QCOMPARE(findEntries(e, u"Rain"_qs), QStringList { u"d"_qs });
    }

    void mergeOnlyAdds()
    {
        Diary local;
        local.insert({ u"张三"_qs,
            entries({ { u"2024-01-01"_qs, entry(QString(), u"本地\n"_qs) },
                { u"2024-01-03"_qs, Entry { { 标题, u"只有标题"_qs } } } }) });
        local.insert({ u"李四"_qs, entries({}) });
        Diary other;
        other.insert({ u"王五"_qs,
            entries({ { u"2024-05-02"_qs, entry(u"x"_qs, u"y"_qs) },
                { u"2024-05-01"_qs, entry(u"p"_qs, u"q"_qs) } }) });
        other.insert({ u"张三"_qs,
            entries({ { u"2024-01-02"_qs, entry(u"新"_qs, u"新的"_qs) },
                { u"2024-01-01"_qs, entry(u"外来标题"_qs, u"外来"_qs) },
                { u"2023-12-31"_qs, entry(u"旧"_qs, u"旧的"_qs) },
                { u"2024-01-03"_qs, entry(u"别的标题"_qs, u"补上的内容"_qs) } }) });
        数据库更新(local, other);

        // Checked before the [] lookups below, because [] would itself create a missing owner. 王五
        // comes first in the other diary but is appended last here.
        QCOMPARE(ownersOf(local), (QStringList { u"张三"_qs, u"李四"_qs, u"王五"_qs }));
        QCOMPARE(keysOf(local[u"王五"_qs]), (QStringList { u"2024-05-02"_qs, u"2024-05-01"_qs }));
        const OwnerEntries &z = local[u"张三"_qs];
        // New dates follow the local ones in the other diary's order, so 2023-12-31 ends up last
        // rather than being sorted in.
        QCOMPARE(keysOf(z),
            (QStringList { u"2024-01-01"_qs, u"2024-01-03"_qs, u"2024-01-02"_qs, u"2023-12-31"_qs }));
        // Local values win, even an empty title.
        QCOMPARE(z.at(u"2024-01-01"_qs).at(标题), QString());
        QCOMPARE(z.at(u"2024-01-01"_qs).at(内容), u"本地\n"_qs);
        // A missing field is added after the existing ones.
        QCOMPARE(z.at(u"2024-01-03"_qs).at(标题), u"只有标题"_qs);
        QCOMPARE(z.at(u"2024-01-03"_qs).at(内容), u"补上的内容"_qs);

        // The added parts are copies: editing them leaves the other diary alone.
        local[u"王五"_qs][u"2024-05-02"_qs][内容] = u"改了"_qs;
        QCOMPARE(other.at(u"王五"_qs).at(u"2024-05-02"_qs).at(内容), u"y"_qs);

        // Merging a diary with itself changes nothing.
        const Diary before = local;
        // Source and target are the same object here, so the merge must cope with reading what it
        // may write.
        数据库更新(local, local);
        QVERIFY(local == before);
        QCOMPARE(ownersOf(local), ownersOf(before));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
