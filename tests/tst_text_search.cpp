/*
 * Tests the text search in two layers: the free functions findExact and findFolded with Folding,
 * and the Searcher that runs over a whole diary. The first layer is checked on plain strings, the
 * second on a DiaryHandle that write() fills anew for each data row. A Folding brings stored text
 * and needle to one form, so traditional and simplified characters, full-width and half-width
 * forms and upper and lower case meet, and the match found there is given as a place in the stored
 * text. Positions and lengths are counted in UTF-16 units of that stored text.
 */
#include "search/text_search.h"
#include "store/diary_handle.h"
#include "store/queries.h"

#include <QTest>

using namespace search;

namespace {

// One diary entry as a test wants it stored; write() turns each into an entry of its owner.
struct Written {
    QString owner;
    QString key;
    QString title;
    QString text;
};

// Each entry is ensured before its two fields are set. The list order is the order of storing,
// which the exactAsFindEntries rows rely on.
void write(store::DiaryHandle &diary, const QList<Written> &entries)
{
    for (const Written &w : entries) {
        diary.ensureEntry(w.owner, w.key);
        diary.setField(w.owner, w.key, store::标题, w.title);
        diary.setField(w.owner, w.key, store::内容, w.text);
    }
}

// Joins owner and key, as in 甲/2024-01-03, so one comparison checks the hits, their owners and
// their order together.
QStringList keysOf(const QList<Match> &matches)
{
    QStringList keys;
    for (const Match &m : matches)
        keys.append(m.owner + u'/' + m.key);
    return keys;
}

} // namespace

class TestTextSearch : public QObject {
    Q_OBJECT

private slots:

    // The exact search behind 查找 finds what QStringView::indexOf finds.
    void exact_data()
    {
        // The rows carry no expected position, because exact() takes it from Qt, including the -1
        // for no match and the result for an empty needle.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::newRow("empty needle") << u"日记"_qs << QString();
        QTest::newRow("empty text") << QString() << u"日"_qs;
        QTest::newRow("at the start") << u"日记本"_qs << u"日记"_qs;
        QTest::newRow("at the very end") << u"写日记"_qs << u"日记"_qs;
        QTest::newRow("longer than the text") << u"日"_qs << u"日记"_qs;
        // The match is at 1: the try at 0 fails only on its third unit, and the next must start
        // one unit further, not behind the units already compared.
        QTest::newRow("first unit repeated before the match") << u"aaab"_qs << u"aab"_qs;
        // The only a stands at 3, where two units no longer fit, so a search that jumps to the
        // first unit must still check the room left.
        QTest::newRow("first unit at the end only") << u"xyza"_qs << u"ab"_qs;
        // 𠮷 and 𠮸 take two units each and share the first of them, so comparing that one alone
        // proves nothing. The match is at 4, behind two pairs.
        QTest::newRow("beyond U+FFFF") << u"𠮷𠮸𠮷野"_qs << u"𠮷野"_qs;
        QTest::newRow("a low surrogate alone is no match of a pair") << u"a𠮷"_qs << u"𠮷a"_qs;
        QTest::newRow("case matters") << u"ABC"_qs << u"abc"_qs;
    }

    void exact()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QCOMPARE(findExact(text, needle), QStringView(text).indexOf(QStringView(needle)));
    }

    void foldedSpan_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("at"); // in the stored text; -1: not found
        QTest::addColumn<int>("length");
        QTest::newRow("traditional stored, simplified sought") << u"我住在臺灣很久了"_qs << u"台湾"_qs << 3 << 2;
        QTest::newRow("simplified stored, traditional sought") << u"我住在台湾很久了"_qs << u"臺灣"_qs << 3 << 2;
        QTest::newRow("both traditional") << u"這是臺灣"_qs << u"臺灣"_qs << 2 << 2;
        QTest::newRow("full-width stored") << u"型号ＡＢＣ１２３号"_qs << u"abc123"_qs << 2 << 6;
        QTest::newRow("full-width sought") << u"型号abc123号"_qs << u"ＡＢＣ１２３"_qs << 2 << 6;
        QTest::newRow("case") << u"Hello World"_qs << u"WORLD"_qs << 6 << 5;
        QTest::newRow("ideographic space") << u"早上\u3000好"_qs << u"上 好"_qs << 1 << 3;
        // 𠮷 takes two units, so 野, 家 and 的 stand at 2 to 4 and 電 at 5; counted in characters it
        // would be 4.
        QTest::newRow("after a character beyond U+FFFF") << u"𠮷野家的電話"_qs << u"电话"_qs << 5 << 2;
        // The first character agrees and the second does not, so a partial match must end as -1
        // with length 0.
        QTest::newRow("nothing alike") << u"台湾"_qs << u"台北"_qs << -1 << 0;
        QTest::newRow("a different character") << u"後來"_qs << u"后天"_qs << -1 << 0;
    }

    void foldedSpan()
    {
        QFETCH(QString, stored);
        QFETCH(QString, needle);
        QFETCH(int, at);
        QFETCH(int, length);
        Folding folding;
        // Without character conversion the traditional and simplified rows could not match, so the
        // test stops here with the cause instead of a wrong position.
        QVERIFY(folding.convertsCharacters());
        const Span s = findFolded(folding.fold(stored), folding.foldedNeedle(needle));
        QCOMPARE(s.at, at);
        QCOMPARE(s.length, length);
    }

    // Whatever t2s does to a text's length, a match maps onto stored units
    // whose own fold holds the needle.
    void foldedSpanLiesOnTheStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("needle");
        // 乾 occurs in 乾隆 and in 乾燥, which simplify differently, so the fold has to look at words
        // and not just at single characters before it reaches the match.
        QTest::newRow("phrase") << u"乾隆皇帝在乾燥的天氣裏"_qs << u"天气里"_qs;
        QTest::newRow("long mixed text") << u"昨天我們去了臺北，ＡＢＣ公司的會議很長。後來又下雨了。"_qs << u"后来又下雨"_qs;
        QTest::newRow("at the very end") << u"一個人的發現"_qs << u"发现"_qs;
    }

    void foldedSpanLiesOnTheStoredText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, needle);
        Folding folding;
        const FoldedText folded = folding.fold(stored);
        const QString foldedNeedle = folding.foldedNeedle(needle);
        const Span s = findFolded(folded, foldedNeedle);
        // Ends the test on a miss, so the checks below work on a real position.
        QVERIFY(s.at >= 0);
        QVERIFY(s.at + s.length <= stored.size());
        // Asks for contains and not for equality: the span may cover more stored text than the
        // needle itself needs.
        QVERIFY(folding.fold(stored.mid(s.at, s.length)).text.contains(foldedNeedle));
    }

    // Without 简繁通用 the searcher finds exactly what 查找 always found.
    void exactAsFindEntries_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("keys");
        // 雨 is in the texts of 01-03 and 01-02 and in the title of 01-01; the keys come in the
        // order of storing.
        QTest::newRow("in texts and a title") << u"雨"_qs << QStringList { u"2024-01-03"_qs, u"2024-01-01"_qs, u"2024-01-02"_qs };
        QTest::newRow("case matters") << u"abc"_qs << QStringList { u"2024-01-02"_qs };
        QTest::newRow("traditional is another text") << u"臺灣"_qs << QStringList { u"2024-01-01"_qs };
        QTest::newRow("simplified is another text") << u"台湾"_qs << QStringList {};
        QTest::newRow("full-width is another text") << u"ＡＢＣ"_qs << QStringList { u"2024-01-03"_qs };
    }

    void exactAsFindEntries()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, keys);
        store::DiaryHandle diary;
        // Stored in this order, not in date order.
        write(diary, { { u"甲"_qs, u"2024-01-03"_qs, u"ＡＢＣ"_qs, u"下雨"_qs },
                         { u"甲"_qs, u"2024-01-01"_qs, u"雨天"_qs, u"臺灣"_qs },
                         { u"甲"_qs, u"2024-01-02"_qs, u"abc"_qs, u"ABC 小雨"_qs } });
        Searcher searcher(diary);
        const QList<Match> found = searcher.find(u"甲"_qs, needle, false);
        QStringList foundKeys;
        for (const Match &m : found)
            foundKeys.append(m.key);
        QCOMPARE(foundKeys, keys);
        // The older store::findEntries runs on the same diary, so the two searches must agree in
        // hits and in order.
        QCOMPARE(foundKeys, store::findEntries(diary.日记_dict().at(u"甲"_qs), needle));
    }

    void matchPlaces_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("variants");
        QTest::addColumn<QStringList>("keys"); // owner/key, owner by owner
        QTest::addColumn<QList<bool>>("inTitle");
        QTest::addColumn<QList<int>>("at");
        QTest::addColumn<QList<int>>("length");
        // In 今天雨很大 the 雨 is at 2, the title 雨 gives 0, and in 夜里下了雨 it is at 4.
        QTest::newRow("exact, text before title")
            << u"雨"_qs << false << QStringList { u"甲/2024-01-03"_qs, u"甲/2024-01-01"_qs, u"乙/2023-05-05"_qs }
            << QList<bool> { false, true, false } << QList<int> { 2, 0, 4 } << QList<int> { 1, 1, 1 };
        QTest::newRow("简繁通用 across owners")
            << u"台湾"_qs << true << QStringList { u"甲/2024-01-01"_qs, u"乙/2023-05-05"_qs }
            << QList<bool> { false, true } << QList<int> { 2, 0 } << QList<int> { 2, 2 };
        QTest::newRow("简繁通用 off") << u"台湾"_qs << false << QStringList {} << QList<bool> {} << QList<int> {}
                                      << QList<int> {};
        QTest::newRow("简繁通用, width and case")
            << u"abc"_qs << true << QStringList { u"甲/2024-01-03"_qs }
            << QList<bool> { true } << QList<int> { 1 } << QList<int> { 3 };
    }

    void matchPlaces()
    {
        QFETCH(QString, needle);
        QFETCH(bool, variants);
        QFETCH(QStringList, keys);
        QFETCH(QList<bool>, inTitle);
        QFETCH(QList<int>, at);
        QFETCH(QList<int>, length);
        store::DiaryHandle diary;
        write(diary, { { u"甲"_qs, u"2024-01-03"_qs, u"的ＡＢＣ"_qs, u"今天雨很大"_qs },
                         { u"甲"_qs, u"2024-01-01"_qs, u"雨"_qs, u"去了臺灣玩"_qs },
                         { u"乙"_qs, u"2023-05-05"_qs, u"臺灣"_qs, u"夜里下了雨"_qs } });
        Searcher searcher(diary);
        const QList<Match> found = searcher.findEverywhere(needle, variants);
        // Comes before the loop, since a wrong number of hits ends the test here and the expected
        // lists are never indexed past their ends.
        QCOMPARE(keysOf(found), keys);
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].inTitle, inTitle[i]);
            QCOMPARE(found[i].at, at[i]);
            QCOMPARE(found[i].length, length[i]);
            // Looking up one entry by owner and key must lead to the same place as the search over
            // the whole diary.
            const Match again = searcher.locate(found[i].owner, found[i].key, needle, variants);
            QCOMPARE(again.at, found[i].at);
            QCOMPARE(again.inTitle, found[i].inTitle);
        }
    }

    // The folded copy follows the diary: an entry written after the first
    // 简繁通用 search is found by its new text, not by its old one.
    void foldedCopyFollowsEdits_data()
    {
        QTest::addColumn<QString>("newText");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("withOld");
        QTest::addColumn<QStringList>("withNew");
        QTest::newRow("text changed") << u"在東京"_qs << false << QStringList {} << QStringList { u"2024-01-02"_qs };
        QTest::newRow("entry removed") << QString() << true << QStringList {} << QStringList {};
    }

    void foldedCopyFollowsEdits()
    {
        QFETCH(QString, newText);
        QFETCH(bool, removed);
        QFETCH(QStringList, withOld);
        QFETCH(QStringList, withNew);
        store::DiaryHandle diary;
        write(diary, { { u"甲"_qs, u"2024-01-01"_qs, u"一"_qs, u"台北"_qs },
                         { u"甲"_qs, u"2024-01-02"_qs, u"二"_qs, u"在臺灣"_qs } });
        Searcher searcher(diary);
        // This first search with variants comes before the edit, and the same searcher is asked
        // again after it. The other entry holds 台北 and so never counts as a hit for 台湾.
        QCOMPARE(searcher.find(u"甲"_qs, u"台湾"_qs, true).size(), 1);
        if (removed)
            diary.removeEntry(u"甲"_qs, u"2024-01-02"_qs);
        else
            diary.setField(u"甲"_qs, u"2024-01-02"_qs, store::内容, newText);
        QStringList oldKeys, newKeys;
        for (const Match &m : searcher.find(u"甲"_qs, u"台湾"_qs, true))
            oldKeys.append(m.key);
        for (const Match &m : searcher.find(u"甲"_qs, u"东京"_qs, true))
            newKeys.append(m.key);
        QCOMPARE(oldKeys, withOld);
        QCOMPARE(newKeys, withNew);
    }
};

// Runs with a QCoreApplication only, since no test here needs a window. The moc output is included
// below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestTextSearch)
#include "tst_text_search.moc"
