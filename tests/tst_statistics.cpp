// The statistics of a diary: entries, characters, runs of days (across a
// month end and a leap day), weekdays, to-dos counted apart, every owner
// together, and the most used words as ICU cuts them, remembered per entry
// until that entry changes.

#include "stats/statistics.h"
#include "stats/words.h"
#include "store/diary_handle.h"

#include <QTest>

// Builds small diaries by hand, turns them into dated entries with stats::datedEntries, and
// compares what stats::summarize, yearSummary, rankWords and WordCache::rank make of them with
// numbers worked out beforehand. Today is passed in as a fixed date, so runs and to-dos come out
// the same whenever the tests run. The cache tests make the cache on a diary first and edit
// through that same handle afterwards, because the edit is what makes the cache forget an entry.
// The declaration here lets a ranking be a column of a QTest table.
Q_DECLARE_METATYPE(QList<stats::WordCount>)

namespace {

const QString kOwner = QStringLiteral("张三");
// A Monday. Entries up to and including this day count as written, later ones as to-dos, and a
// current run has to end on it or on the day before.
const QDate kToday(2024, 11, 18);

// The title given to each entry is two characters that no expected number includes: the entry
// 2024-11-18=有 counts 1 character, not 3. A change that counted titles would fail nearly every
// row.
void add(store::DiaryHandle &diary, const QString &owner, const QString &key, const QString &text)
{
    diary.ensureEntry(owner, key);
    diary.setField(owner, key, store::标题, QStringLiteral("标题"));
    diary.setField(owner, key, store::内容, text);
}

// "key=text" rows as one owner's entries, in that order.
QList<stats::DatedEntry> entriesOf(const QStringList &rows, const QString &owner = kOwner)
{
    // The handle dies when this function returns, so the entries handed back have to carry their
    // own text.
    store::DiaryHandle diary;
    for (const QString &row : rows) {
        // Only the first = splits, so a text may hold more of them. A row without one gives -1,
        // and then both key and text become the whole row.
        const qsizetype eq = row.indexOf(u'=');
        add(diary, owner, row.left(eq), row.mid(eq + 1));
    }
    return stats::datedEntries(diary.日记_dict(), owner);
}

// Keeps the order of the list, since comparing two rankings compares their order too. The words
// must be null-terminated, as fromUtf16 is given no length.
QList<stats::WordCount> words(std::initializer_list<std::pair<const char16_t *, int>> list)
{
    QList<stats::WordCount> out;
    for (const auto &[w, n] : list)
        out.append({ QString::fromUtf16(w), n });
    return out;
}

} // namespace

class StatisticsTest : public QObject {
    Q_OBJECT

private slots:
    void summaryCounts_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("year"); // 0: every year
        QTest::addColumn<int>("written");
        // QTest checks the type of each value against its column, so the rows have to write
        // qint64(12); a plain 12 is an int and would abort the run.
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<int>("toDos");
        QTest::addColumn<int>("longestRun");
        QTest::addColumn<QDate>("longestRunFirst");
        QTest::addColumn<int>("currentRun");
        // With equal lengths the earliest day is expected: three entries of one character on the
        // 15th, 16th and 17th give the 15th.
        QTest::addColumn<QDate>("longestEntryDay");

        // 今天跑了 4, 5 1, km 2, ！ 1, 🏃 1 (two UTF-16 units), OK 2, 。 1; spaces and the line feed nothing.
        QTest::newRow("Chinese, Latin, digits, an emoji and punctuation")
            << QStringList { QStringLiteral("2024-11-18=今天跑了5km！🏃 OK。\n") } << 0 << 1 << qint64(12) << 0
            << 1 << QDate(2024, 11, 18) << 1 << QDate(2024, 11, 18);
        // 28 and 29 February and 1 March make the run of 3; 2 March is missing, so the 3rd starts
        // another. The characters are 2 + 3 + 1 + 4 + 1 = 11, and the 17th, being yesterday, is a
        // current run of 1.
        QTest::newRow("a run over the leap day and the month end")
            << QStringList { QStringLiteral("2024-02-28=一二"), QStringLiteral("2024-02-29=一二三"),
                   QStringLiteral("2024-03-01=一"), QStringLiteral("2024-03-03=一二三四"),
                   QStringLiteral("2024-11-17=好") }
            << 0 << 5 << qint64(11) << 0 << 3 << QDate(2024, 2, 28) << 1 << QDate(2024, 3, 3);
        // The same two dates, 28 February and 1 March, are neighbours in 2023 and apart in 2024,
        // where the 29th lies unwritten between them.
        QTest::newRow("a year without 29 February runs from the 28th to 1 March") << QStringList {
            QStringLiteral("2023-02-27=甲"), QStringLiteral("2023-02-28=乙"), QStringLiteral("2023-03-01=丙"),
            QStringLiteral("2024-02-28=丁"), QStringLiteral("2024-03-01=戊")
        } << 0 << 5 << qint64(5) << 0 << 3 << QDate(2023, 2, 27) << 0 << QDate(2023, 2, 27);
        // Only 昨天 and 今天写的 count, 2 + 4 = 6 characters. The entry of the 19th has 11 characters
        // and follows today directly, yet it neither becomes the longest entry nor makes the run 3
        // days long.
        QTest::newRow("to-dos are counted apart, not as writing")
            << QStringList { QStringLiteral("2024-11-17=昨天"), QStringLiteral("2024-11-18=今天写的"),
                   QStringLiteral("2024-11-19=明天要做的事情很多很多"),
                   QStringLiteral("2025-01-01=新年计划") }
            << 0 << 2 << qint64(6) << 2 << 2 << QDate(2024, 11, 17) << 2 << QDate(2024, 11, 18);
        QTest::newRow("the current run ends yesterday while today is unwritten") << QStringList {
            QStringLiteral("2024-11-15=一"), QStringLiteral("2024-11-16=二"), QStringLiteral("2024-11-17=三")
        } << 0 << 3 << qint64(3) << 0 << 3 << QDate(2024, 11, 15) << 3 << QDate(2024, 11, 15);
        // The 16th is two days before today, so the current run is 0 and not 1.
        QTest::newRow("no current run when the last day is before yesterday") << QStringList {
            QStringLiteral("2024-11-10=一"), QStringLiteral("2024-11-11=二"), QStringLiteral("2024-11-16=三")
        } << 0 << 3 << qint64(3) << 0 << 2 << QDate(2024, 11, 10) << 0 << QDate(2024, 11, 10);
        // The four days are one unbroken run, but for 2023 only its last two count: 2 days, 1 + 2
        // = 3 characters. The current run is 0 because no day of 2023 is near today.
        QTest::newRow("one year only: its runs stop at its end")
            << QStringList { QStringLiteral("2023-12-30=一"), QStringLiteral("2023-12-31=二二"),
                   QStringLiteral("2024-01-01=三三三"), QStringLiteral("2024-01-02=四") }
            << 2023 << 2 << qint64(3) << 0 << 2 << QDate(2023, 12, 30) << 0 << QDate(2023, 12, 31);
        // 备忘 is neither writing nor a to-do: its four characters are missing from the count of 1,
        // and the to-dos stay at 0.
        QTest::newRow("a key that names no day is left out")
            << QStringList { QStringLiteral("备忘=不是日子"), QStringLiteral("2024-11-18=有") } << 0 << 1
            << qint64(1) << 0 << 1 << QDate(2024, 11, 18) << 1 << QDate(2024, 11, 18);
    }

    void summaryCounts()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, year);
        const stats::Summary s
            = stats::summarize(entriesOf(entries), kToday, year ? std::optional<int>(year) : std::nullopt);
        QTEST(s.written.entries, "written");
        QTEST(s.written.characters, "characters");
        QTEST(s.toDos, "toDos");
        QTEST(s.longestRun.days, "longestRun");
        QTEST(s.longestRun.first, "longestRunFirst");
        QFETCH(int, longestRun);
        // The last day is derived, not listed: 3 days from 2024-02-28 end 2 days later, on
        // 2024-03-01. This needs a run of at least one day in each row, as 0 days would ask for a
        // last day before the first.
        QCOMPARE(s.longestRun.last, s.longestRun.first.addDays(longestRun - 1));
        QTEST(s.currentRun.days, "currentRun");
        QTEST(s.longestEntryDay, "longestEntryDay");
    }

    void perYearMonthAndWeekday()
    {
        // 2024-02-29 Thursday, 2024-03-01 Friday, 2024-03-04 Monday, 2023-03-06 Monday.
        const QList<stats::DatedEntry> entries = entriesOf({ QStringLiteral("2024-02-29=四个字啊"),
            QStringLiteral("2024-03-01=五"), QStringLiteral("2024-03-04=六六"),
            QStringLiteral("2023-03-06=七七七"), QStringLiteral("2024-12-01=将来") });
        const stats::Summary s = stats::summarize(entries, kToday);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(s.perYear.keys(), (QList<int> { 2023, 2024 }));
        QCOMPARE(s.perYear[2023].entries, 1);
        QCOMPARE(s.perYear[2023].characters, 3);
        QCOMPARE(s.perYear[2024].entries, 3);
        // 4 + 1 + 2 characters from three entries. The entry of 1 December is after today, so it
        // adds nothing here and December gets no key among the months below.
        QCOMPARE(s.perYear[2024].characters, 7);
        // A month is keyed by its first day, so March 2023 and March 2024 stay apart.
        QCOMPARE(
            s.perMonth.keys(), (QList<QDate> { QDate(2023, 3, 1), QDate(2024, 2, 1), QDate(2024, 3, 1) }));
        QCOMPARE(s.perMonth[QDate(2024, 3, 1)].entries, 2);
        QCOMPARE(s.perMonth[QDate(2024, 3, 1)].characters, 3);
        std::array<int, 7> perWeekday {};
        std::array<qint64, 7> charactersPerWeekday {};
        for (size_t d = 0; d < 7; ++d) {
            perWeekday[d] = s.weekdays[d].entries;
            charactersPerWeekday[d] = s.weekdays[d].characters;
        }
        // Index 0 is Monday. Its two entries come from different years, 2024-03-04 with 2
        // characters and 2023-03-06 with 3, hence the 5 in the next line.
        QCOMPARE(perWeekday, (std::array<int, 7> { 2, 0, 0, 1, 1, 0, 0 }));
        QCOMPARE(charactersPerWeekday, (std::array<qint64, 7> { 5, 0, 0, 4, 1, 0, 0 }));
        // Ten characters over the four written entries, 2.5; the to-do is in neither number. The
        // 10.0 avoids an integer division, which would give 2.
        QCOMPARE(s.averageCharacters(), 10.0 / 4);
        QCOMPARE(s.toDos, 1);
    }

    void everyOwnerTogether()
    {
        store::DiaryHandle diary;
        add(diary, QStringLiteral("张三"), QStringLiteral("2024-11-16"), QStringLiteral("一"));
        add(diary, QStringLiteral("李四"), QStringLiteral("2024-11-16"), QStringLiteral("二二"));
        add(diary, QStringLiteral("李四"), QStringLiteral("2024-11-17"), QStringLiteral("三三三三三"));
        add(diary, QStringLiteral("张三"), QStringLiteral("2024-11-18"), QStringLiteral("四"));
        // Without an owner argument the entries of all owners are taken; with one, as at the end
        // of this test, only that owner's.
        const QList<stats::DatedEntry> all = stats::datedEntries(diary.日记_dict());
        QCOMPARE(all.size(), 4);
        const stats::Summary s = stats::summarize(all, kToday);
        QCOMPARE(s.written.entries, 4);
        QCOMPARE(s.written.characters, 9);
        // Two owners on one day make one day of the run.
        QCOMPARE(s.longestRun.days, 3);
        QCOMPARE(s.currentRun.days, 3);
        QCOMPARE(s.longestEntryOwner, QStringLiteral("李四"));
        QCOMPARE(s.longestEntryDay, QDate(2024, 11, 17));
        QCOMPARE(stats::summarize(stats::datedEntries(diary.日记_dict(), QStringLiteral("李四")), kToday)
                     .written.entries,
            2);
    }

    // Expected rankings from ICU's segmentation of these texts, checked once
    // by hand: 我们|今天|在|学校|学习|中文|，|老师|说|我们|学|得|很好|。|明天|我们|还|要|去|学校|。
    void rankedWords_data()
    {
        QTest::addColumn<QString>("text");
        // The expected lists go by falling count, and words of equal count by their code units: 中
        // (U+4E2D) before 今 (U+4ECA), Hello before hello. The order is part of what is compared.
        QTest::addColumn<QList<stats::WordCount>>("expected");
        QTest::newRow("Chinese words, function words left out")
            << QStringLiteral("我们今天在学校学习中文，老师说我们学得很好。明天我们还要去学校。")
            << words({ { u"我们", 3 }, { u"学校", 2 }, { u"中文", 1 }, { u"今天", 1 }, { u"去", 1 },
                   { u"学", 1 }, { u"学习", 1 }, { u"很好", 1 }, { u"明天", 1 }, { u"老师", 1 }, { u"要", 1 },
                   { u"说", 1 } });
        // Hello|world|2024|年: the number is left out, the case kept.
        QTest::newRow("Latin words kept as written, numbers left out")
            << QStringLiteral("Hello world 2024年 hello！")
            << words({ { u"Hello", 1 }, { u"hello", 1 }, { u"world", 1 }, { u"年", 1 } });
        QTest::newRow("punctuation and emoji alone make no word")
            << QStringLiteral("，。！？……🏃 ") << QList<stats::WordCount> {};
    }

    void rankedWords()
    {
        QFETCH(QString, text);
        const QList<stats::DatedEntry> entries = entriesOf({ QStringLiteral("2024-11-18=") + text });
        // The same entries are ranked twice, directly and through a cache, and both must agree.
        // The cache sits on an empty diary of its own, so the second ranking can only come from
        // the texts passed in.
        QTEST(stats::rankWords(entries, 100), "expected");
        store::DiaryHandle diary;
        stats::WordCache cache(diary);
        stats::WordSegmenter segmenter;
        QTEST(*cache.rank(entries, 100, segmenter), "expected");
    }

    void rankingIsCutAtTheLimit()
    {
        const QList<stats::DatedEntry> entries = entriesOf(
            { QStringLiteral("2024-11-17=学校学校学校老师老师"), QStringLiteral("2024-11-18=学校老师明天") });
        // The counts add up over entries: 学校 3 + 1, 老师 2 + 1. 明天, found once, falls behind the
        // limit of 2.
        QCOMPARE(stats::rankWords(entries, 2), words({ { u"学校", 4 }, { u"老师", 3 } }));
        const stats::YearSummary y = stats::yearSummary(entries, 2024, kToday, 1);
        // The limit of 1 shortens the word list alone; both entries are still counted.
        QCOMPARE(y.counts.written.entries, 2);
        QCOMPARE(y.topWords, words({ { u"学校", 4 } }));
    }

    // An edit forgets that entry's counts only; the next ranking counts its new text.
    void cacheForgetsAnEditedEntry_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("text changed") << false;
        QTest::newRow("entry removed") << true;
    }

    void cacheForgetsAnEditedEntry()
    {
        QFETCH(bool, remove);
        store::DiaryHandle diary;
        add(diary, kOwner, QStringLiteral("2024-11-16"), QStringLiteral("学校老师"));
        add(diary, kOwner, QStringLiteral("2024-11-17"), QStringLiteral("学校"));
        add(diary, QStringLiteral("李四"), QStringLiteral("2024-11-17"), QStringLiteral("学校"));
        stats::WordCache cache(diary);
        stats::WordSegmenter segmenter;
        QCOMPARE(*cache.rank(stats::datedEntries(diary.日记_dict()), 10, segmenter),
            words({ { u"学校", 3 }, { u"老师", 1 } }));
        // One count is held per owner and day, not per distinct text: the two entries that both
        // read 学校 take two places.
        QCOMPARE(cache.size(), 3);

        const QString old = QStringLiteral("学校");
        if (remove)
            diary.removeEntry(kOwner, QStringLiteral("2024-11-17"));
        else
            diary.setField(kOwner, QStringLiteral("2024-11-17"), store::内容, QStringLiteral("公园公园"));
        // The count is gone as soon as the diary is edited, before another ranking asks for it.
        QCOMPARE(cache.size(), 2);
        QVERIFY(!cache.knows(kOwner, QStringLiteral("2024-11-17"), old));
        // Same day and same text as the edited entry, but another owner, so it has to stay known.
        QVERIFY(cache.knows(QStringLiteral("李四"), QStringLiteral("2024-11-17"), old));
        QVERIFY(cache.knows(kOwner, QStringLiteral("2024-11-16"), QStringLiteral("学校老师")));

        // After the text change 公园 and 学校 both stand at 2, and 公 (U+516C) sorts before 学 (U+5B66).
        const QList<stats::WordCount> expected = remove
            ? words({ { u"学校", 2 }, { u"老师", 1 } })
            : words({ { u"公园", 2 }, { u"学校", 2 }, { u"老师", 1 } });
        QCOMPARE(*cache.rank(stats::datedEntries(diary.日记_dict()), 10, segmenter), expected);
        QCOMPARE(cache.size(), remove ? 2 : 3);
    }

    // A count made from a text that changed meanwhile (a worker's copy) is not given for the new text.
    void cacheChecksTheText()
    {
        store::DiaryHandle diary;
        add(diary, kOwner, QStringLiteral("2024-11-18"), QStringLiteral("学校"));
        const QList<stats::DatedEntry> copy = stats::datedEntries(diary.日记_dict());
        stats::WordCache cache(diary);
        // The edit comes before the first ranking, when the cache holds nothing it could forget.
        // Ranking the old copy next must not make 学校 the answer for the new text, though owner and
        // day are the same.
        diary.setField(kOwner, QStringLiteral("2024-11-18"), store::内容, QStringLiteral("公园"));
        stats::WordSegmenter segmenter;
        QCOMPARE(*cache.rank(copy, 10, segmenter), words({ { u"学校", 1 } }));
        QCOMPARE(
            *cache.rank(stats::datedEntries(diary.日记_dict()), 10, segmenter), words({ { u"公园", 1 } }));
    }

    void rankingStopsWhenCancelled()
    {
        const QList<stats::DatedEntry> entries = entriesOf({ QStringLiteral("2024-11-18=学校") });
        store::DiaryHandle diary;
        stats::WordCache cache(diary);
        stats::WordSegmenter segmenter;
        int calls = 0;
        // The callback agrees on its first call and refuses on its second. The ranking then gives
        // no result, which differs from the empty list of a text without words, and does not call
        // again.
        QVERIFY(!cache.rank(entries, 10, segmenter, [&](int, int) { return ++calls < 2; }));
        QCOMPARE(calls, 2);
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(StatisticsTest)
#include "tst_statistics.moc"
