// What the calendar reads of a diary: characters written per day kept up to
// date through the diary handle, 往年今日 by date and by lunar day, the
// month grid and what a screen reader says of a day, and the remembered
// window choices.

#include "entries.h"
#include "files.h"

#include "calendar/day_index.h"
#include "calendar/looking_back.h"
#include "calendar/month_grid.h"
#include "store/diary_handle.h"
#include "store/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// QTest::addColumn and QFETCH carry cell values through QVariant, so a list of dates has to be a
// known metatype. The macro must stay at global scope, ahead of the first use in looksBack_data.
Q_DECLARE_METATYPE(QList<QDate>)

namespace {

const QString kOwner = QStringLiteral("张三");

// Writes through the handle's own calls, not into a Diary map. Used before a DayIndex exists it
// feeds the index's first build; used afterwards it tests that the index follows a change.
void add(store::DiaryHandle &diary, const QString &owner, const QString &key, const QString &title,
    const QString &text)
{
    diary.ensureEntry(owner, key);
    diary.setField(owner, key, store::标题, title);
    diary.setField(owner, key, store::内容, text);
}

// Keeps order and repeats as they come, so comparing the result with an expected list also checks
// the sorting and that no day turns up twice.
QList<QDate> daysOf(const QList<calendar::LookedBackEntry> &entries)
{
    QList<QDate> days;
    for (const calendar::LookedBackEntry &e : entries)
        days.append(e.day);
    return days;
}

} // namespace

// QtTest finds the private slots through the meta-object and runs each one; a slot named with
// _data supplies the rows for the slot of the same name. Every test builds its own diary or
// temporary directory, so the order of the tests doesn't matter.
class CalendarTest : public QObject {
    Q_OBJECT

private slots:
    // ---- Characters as a reader counts them ----

    void countsCharactersNotBytes_data()
    {
        // Column names and types must match the QFETCH calls in the test below exactly; a mismatch
        // shows up only when the test runs.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("Chinese") << QStringLiteral("今天下雨") << 4;
        QTest::newRow("punctuation counts, spaces and line breaks do not")
            << QStringLiteral("好，\n 走吧！ ") << 5;
        QTest::newRow("Latin words and digits") << QStringLiteral("Run 5 km") << 6;
        // The emoji takes two UTF-16 units, so QString::size() would give 4 here. The count has to
        // go by code point.
        QTest::newRow("an emoji beyond the BMP is one") << QStringLiteral("跑步🏃") << 3;
        QTest::newRow("a ZWJ sequence with a skin tone and a selector")
            << QStringLiteral("🏃🏽‍♀️") << 2; // runner, female sign: the joiner, tone and selector count nothing
        // Two characters in three UTF-16 units: being outside the BMP must not make an ideograph
        // count twice or drop out.
        QTest::newRow("a rare ideograph outside the BMP") << QStringLiteral("𠀀字") << 2;
        QTest::newRow("full-width letters and ideographic space") << QStringLiteral("ＡＢ　Ｃ") << 3;
        // Two code points, but the accent is a combining mark and adds nothing to the letter it
        // sits on.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << 1;
        QTest::newRow("empty") << QString() << 0;
    }
    void countsCharactersNotBytes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(calendar::countedCharacters(text), count);
    }

    // ---- The day index follows every change of the diary ----

    void indexFollowsTheDiary()
    {
        // Declared before the index, which is built on it, so that it is destroyed after the
        // index.
        store::DiaryHandle diary;
        add(diary, kOwner, QStringLiteral("2024-02-10"), QStringLiteral("春节"), QStringLiteral("过年了"));
        calendar::DayIndex index(diary);
        QCOMPARE(index.owner(kOwner).day(QDate(2024, 2, 10))->characters, 3);
        QCOMPARE(index.owner(kOwner).firstYear(), 2024);

        // Typing in the content, a new entry, a removal: the index keeps up.
        diary.setField(kOwner, QStringLiteral("2024-02-10"), store::内容, QStringLiteral("过年了，放鞭炮"));
        // Three characters, the full-width comma and three more make 7. The index object is the
        // one built before the edit, so a count taken only at construction would still say 3.
        QCOMPARE(index.owner(kOwner).day(QDate(2024, 2, 10))->characters, 7);
        add(diary, kOwner, QStringLiteral("2019-05-01"), QStringLiteral("劳动节"), QStringLiteral("休息"));
        QCOMPARE(index.owner(kOwner).firstYear(), 2019);
        QCOMPARE(index.owner(kOwner).lastYear(), 2024);
        // This takes away the only entry of 2024. The range of years has to shrink as well as
        // grow: lastYear falls back to 2019, the year of the one entry left.
        QVERIFY(diary.removeEntry(kOwner, QStringLiteral("2024-02-10")));
        QVERIFY(!index.owner(kOwner).day(QDate(2024, 2, 10)));
        QCOMPARE(index.owner(kOwner).lastYear(), 2019);

        // A restore or a merge replaces the diary as a whole, with or
        // without the journal hearing of it.
        store::Diary other;
        // Filled directly as a map, so none of the per-entry calls of the handle run for it. The
        // index can learn of this entry only from the replacement as a whole.
        other[kOwner][QStringLiteral("2020-01-01")] = entry(QStringLiteral("元旦"), QStringLiteral("新年好"));
        diary.replaceWholeDiary(other);
        QVERIFY(!index.owner(kOwner).day(QDate(2019, 5, 1)));
        QCOMPARE(index.owner(kOwner).day(QDate(2020, 1, 1))->characters, 3);
        diary.clearDiary();
        // Asking for an owner who no longer has entries must still work: the size is 0, and 0 also
        // stands for "no year".
        QCOMPARE(index.owner(kOwner).size(), 0);
        QCOMPARE(index.owner(kOwner).firstYear(), 0);
    }

    void indexReadsKeysAsTheDateBoxDoes()
    {
        // An imported file may hold a key in another form; the program's own
        // ISO key for the same day wins where both are there.
        store::DiaryHandle diary;
        // With only this key for 5 March, the day is found under it, and the index hands back the
        // key as written, not an ISO form of it.
        add(diary, kOwner, QStringLiteral("2024年3月5日"), QStringLiteral("旧"), QStringLiteral("一二"));
        calendar::DayIndex index(diary);
        QCOMPARE(index.owner(kOwner).day(QDate(2024, 3, 5))->key, QStringLiteral("2024年3月5日"));
        add(diary, kOwner, QStringLiteral("2024-03-05"), QStringLiteral("新"), QStringLiteral("一二三"));
        QCOMPARE(index.owner(kOwner).day(QDate(2024, 3, 5))->key, QStringLiteral("2024-03-05"));
        // 3 is the length of the ISO entry's text alone. The other entry has 2 characters, so
        // neither that one nor a sum of 5 would pass.
        QCOMPARE(index.owner(kOwner).day(QDate(2024, 3, 5))->characters, 3);
        add(diary, kOwner, QStringLiteral("no date"), QString(), QStringLiteral("x"));
        // The diary now holds three keys, yet the size is 1: two of them name the same day and the
        // third isn't a date, so it is passed over.
        QCOMPARE(index.owner(kOwner).size(), 1);
    }

    void shadesGrowWithTheWriting_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("shade");
        // One sample for each shade from 0 to 4. The limits between them are not pinned down: the
        // one between shades 1 and 2, for instance, may lie anywhere above 12 and up to 450.
        QTest::newRow("nothing") << 0 << 0;
        QTest::newRow("a line") << 12 << 1;
        QTest::newRow("a page") << 450 << 2;
        QTest::newRow("a long day") << 1200 << 3;
        QTest::newRow("a chapter") << 5000 << 4;
    }
    void shadesGrowWithTheWriting()
    {
        QFETCH(int, characters);
        QFETCH(int, shade);
        QCOMPARE(calendar::shadeOf(characters), shade);
    }

    // ---- 往年今日 ----

    void looksBack_data()
    {
        // The keys are the diary's entries and shown is the day looked back from; the other
        // columns are expected results, newest first. standIns is the part of sameDate that is
        // there only in place of a 29 February.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QList<QDate>>("sameDate");
        QTest::addColumn<QList<QDate>>("sameLunarDay");
        QTest::addColumn<QList<QDate>>("standIns");

        // The entry of 2024-06-15 is the shown day itself and is left out, and 2022-06-16 misses
        // by a day. A later year, 2026, counts just as earlier ones do.
        QTest::newRow("an ordinary day, earlier and later years, newest first")
            << QStringList { "2019-06-15", "2022-06-15", "2026-06-15", "2022-06-16", "2024-06-15" }
            << QDate(2024, 6, 15) << QList<QDate> { { 2026, 6, 15 }, { 2022, 6, 15 }, { 2019, 6, 15 } }
            << QList<QDate> {} << QList<QDate> {};
        // 春节: 2023-01-22, 2024-02-10, 2025-01-29.
        QTest::newRow("春节 lines up by lunar day")
            << QStringList { "2023-01-22", "2025-01-29", "2023-02-10", "2024-02-10" } << QDate(2024, 2, 10)
            << QList<QDate> { { 2023, 2, 10 } } << QList<QDate> { { 2025, 1, 29 }, { 2023, 1, 22 } }
            << QList<QDate> {};
        QTest::newRow("29 February: 28 February of the years without one")
            << QStringList { "2020-02-29", "2023-02-28", "2025-02-28", "2022-03-01", "2024-02-28" }
            << QDate(2024, 2, 29) << QList<QDate> { { 2025, 2, 28 }, { 2023, 2, 28 }, { 2020, 2, 29 } }
            << QList<QDate> {} << QList<QDate> { { 2025, 2, 28 }, { 2023, 2, 28 } };
        // 闰二月初一 2023 is 22 March; 二月初一 is 3 March 2022 and 10 March 2024.
        QTest::newRow("a leap month counts as its ordinary month")
            << QStringList { "2022-03-03", "2024-03-10", "2023-03-22" } << QDate(2023, 3, 22)
            << QList<QDate> {} << QList<QDate> { { 2024, 3, 10 }, { 2022, 3, 3 } } << QList<QDate> {};
        QTest::newRow("a day with nothing in other years")
            << QStringList { "2024-06-15", "2023-06-14" } << QDate(2024, 6, 15) << QList<QDate> {}
            << QList<QDate> {} << QList<QDate> {};
        // No key means add is never called for this owner, so the diary doesn't know the name at
        // all; looking back must give empty lists.
        QTest::newRow("an owner without entries") << QStringList {} << QDate(2024, 6, 15) << QList<QDate> {}
                                                  << QList<QDate> {} << QList<QDate> {};
    }
    void looksBack()
    {
        QFETCH(QStringList, keys);
        QFETCH(QDate, shown);
        QFETCH(QList<QDate>, sameDate);
        QFETCH(QList<QDate>, sameLunarDay);
        QFETCH(QList<QDate>, standIns);
        store::DiaryHandle diary;
        // The text opens with an empty line and an indent, so the firstLine check below passes
        // only if blank lines are skipped and the spaces trimmed. Putting the key into title and
        // text ties each result to its own entry.
        for (const QString &key : keys)
            add(diary, kOwner, key, QStringLiteral("题") + key, QStringLiteral("\n  第一行 ") + key + QStringLiteral("\n第二行"));
        // Another owner's entry on a 15 June. It would appear in the rows that show 2024-06-15 if
        // owners were mixed up.
        add(diary, QStringLiteral("李四"), QStringLiteral("2021-06-15"), QStringLiteral("别人的"), QStringLiteral("x"));
        calendar::DayIndex index(diary);
        const calendar::LookingBack back = calendar::lookBack(diary, index, kOwner, shown);
        QCOMPARE(daysOf(back.sameDate), sameDate);
        QCOMPARE(daysOf(back.sameLunarDay), sameLunarDay);
        // Gathered in the order of sameDate, so standIns has to be listed newest first too.
        QList<QDate> seenStandIns;
        for (const calendar::LookedBackEntry &e : back.sameDate) {
            if (e.standsInForLeapDay)
                seenStandIns.append(e.day);
            QCOMPARE(e.title, QStringLiteral("题") + e.key);
            QCOMPARE(e.firstLine, QStringLiteral("第一行 ") + e.key);
        }
        QCOMPARE(seenStandIns, standIns);
    }

    // ---- The month grid ----

    void monthGridStartsOnMonday_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDate>("first");
        // 1 February 2024 is a Thursday, so the grid goes back three days to Monday 29 January.
        // The next two rows are the extremes: no days to go back, and six.
        QTest::newRow("a month beginning on Thursday") << 2024 << 2 << QDate(2024, 1, 29);
        QTest::newRow("a month beginning on Monday") << 2024 << 4 << QDate(2024, 4, 1);
        QTest::newRow("a month beginning on Sunday") << 2024 << 9 << QDate(2024, 8, 26);
    }
    void monthGridStartsOnMonday()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDate, first);
        const calendar::MonthGrid grid = calendar::monthGrid(year, month);
        QCOMPARE(grid.front(), first);
        QCOMPARE(grid.front().dayOfWeek(), 1);
        // 42 cells, six weeks, whatever the month. That is enough for the worst case, six leading
        // days plus 31. September 2024 runs from 26 August to 6 October.
        QCOMPARE(grid.back(), first.addDays(41));
        // Every day of the month is in it.
        QVERIFY(grid.back() >= QDate(year, month, 1).addMonths(1).addDays(-1));
    }

    void speaksADay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("hasEntry");
        QTest::addColumn<bool>("hasPictures");
        QTest::addColumn<QString>("spoken");
        // The order is date, weekday, lunar day, festival or solar term, then entry and pictures,
        // with one space between. A part that doesn't apply drops out without leaving a double
        // space, as the next row shows.
        QTest::newRow("春节 with an entry") << QDate(2024, 2, 10) << true << false
                                            << QStringLiteral("2024年2月10日 星期六 正月初一 春节 有日记");
        QTest::newRow("a plain day without an entry")
            << QDate(2024, 11, 18) << false << false << QStringLiteral("2024年11月18日 星期一 十月十八");
        QTest::newRow("a solar term with pictures")
            << QDate(2024, 12, 21) << true << true << QStringLiteral("2024年12月21日 星期六 冬月廿一 冬至 有日记 有图片");
    }
    void speaksADay()
    {
        QFETCH(QDate, day);
        QFETCH(bool, hasEntry);
        QFETCH(bool, hasPictures);
        QFETCH(QString, spoken);
        QCOMPARE(calendar::spokenDay(day, hasEntry, hasPictures), spoken);
    }

    // ---- Remembered choices ----

    void preferencesComeBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(store::kPreferencesFileName);
        {
            // No file exists yet: reading a flag gives false, and the first setFlag has to create
            // the file. The block ends this object's life, so the later one can know the value
            // only from disk.
            store::Preferences missing(path);
            QVERIFY(!missing.flag(QStringLiteral("日历")));
            QVERIFY(missing.setFlag(QStringLiteral("日历"), true));
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also holds. What remains must be read and
        // write for the owner alone, since the choices belong to a private diary.
        QCOMPARE(st.st_mode & 0777, 0600u);
        store::Preferences again(path);
        QVERIFY(again.flag(QStringLiteral("日历")));
        QVERIFY(again.setFlag(QStringLiteral("日历"), false));
        // The fallback passed here is true, so a false answer proves that the stored false was
        // read and not taken for a missing flag. A new object reads the file while the earlier one
        // is still alive, so setFlag must have written at once.
        QVERIFY(!store::Preferences(path).flag(QStringLiteral("日历"), true));
    }

    void unreadablePreferencesAreNotWrittenOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(store::kPreferencesFileName);
        // JSON cut off in the middle of a value, as a broken write might leave it.
        const QByteArray garbled = "{\"日历\": tru";
        QVERIFY(files::write(path, garbled));
        store::Preferences prefs(path);
        QVERIFY(!prefs.writable());
        QVERIFY(!prefs.flag(QStringLiteral("日历")));
        QString error;
        // The refusal is reported by both the return value and the error text, yet the new value
        // is still held in memory, which the flag check below relies on.
        QVERIFY(!prefs.setFlag(QStringLiteral("日历"), true, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(prefs.flag(QStringLiteral("日历"))); // for this run
        QCOMPARE(files::read(path), garbled);
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CalendarTest)
#include "tst_calendar.moc"
