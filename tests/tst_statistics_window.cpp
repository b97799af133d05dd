// The statistics window on the real main view, offscreen: opened from the
// menu for the owner in the owner box, its tables' numbers for one owner and
// for 所有主人, to-dos apart, a word chosen by a click or Return running the
// main view's search, and Escape.

#include "fixture.h"

#include "stats/words.h"
#include "view/statistics_window.h"

#include <QAction>

using namespace fixture;

namespace {
// This owner has entries in two years and one to-do; the other has a single entry, dated today.
// Both wrote 公园散步, so a search for 公园 shows whose entry the main view went to.
const QString kOwner = QStringLiteral("张三");
const QString kOther = QStringLiteral("李四");

// Rows of a table as "label:entries:characters".
QStringList rowsOf(const QAbstractItemModel *m)
{
    // Reads the cells through the model's display text, so the tests compare what a person sees,
    // the labels included. It works for any table model, but the model must not be null.
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells.join(u':');
    }
    return rows;
}
} // namespace

// Each test fills the diary, then builds the program, then opens the window with openStatistics,
// and only then acts and compares. The word list fills some time after the window opens, so tests
// that read it wait for wordsShown first, while the number tables are read at once.
class StatisticsWindowTest : public FixtureTest {
    Q_OBJECT

public:
    StatisticsWindowTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // Today is 2024-11-18.
    void addDiary()
    {
        // The written texts have 4, 4, 2 and 5 characters (the comma counts), 15 together; the
        // titles do not count. The days fall on a Monday, a Thursday, a Friday and a Sunday.
        fx.addEntry(kOwner, QStringLiteral("2023-03-06"), QStringLiteral("一"), QStringLiteral("公园散步"));
        fx.addEntry(kOwner, QStringLiteral("2024-02-29"), QStringLiteral("二"), QStringLiteral("学校老师"));
        fx.addEntry(kOwner, QStringLiteral("2024-03-01"), QStringLiteral("三"), QStringLiteral("学校"));
        fx.addEntry(kOwner, QStringLiteral("2024-11-17"), QStringLiteral("四"), QStringLiteral("学校，明天"));
        // Two days after today, so a to-do: its text must show up neither in the character counts
        // nor in the word ranking.
        fx.addEntry(
            kOwner, QStringLiteral("2024-11-20"), QStringLiteral("待办"), QStringLiteral("买菜做饭洗衣服"));
        fx.addEntry(kOther, QStringLiteral("2024-11-18"), QStringLiteral("李"), QStringLiteral("公园散步"));
    }

    // Gives null instead of failing by itself, since QVERIFY returns without a value and cannot be
    // used here. Callers have to check the result before using it.
    view::StatisticsPanel *openStatistics(const QString &mainViewOwner)
    {
        主界面 *v = fx.mainView();
        // The owner is set before the menu action runs, because the window takes its first owner
        // from the main view as it opens.
        v->set主人姓名V(mainViewOwner);
        QAction *action = v->mainmenubar->findChild<QAction *>(QStringLiteral("统计"));
        if (!action)
            return nullptr;
        action->trigger();
        view::StatisticsPanel *panel = fx.program->statisticsPanel();
        // The tests send keys to whatever widget has the focus, and that is in this window only
        // once it is active.
        if (!panel || !QTest::qWaitForWindowActive(panel->window()))
            return nullptr;
        return panel;
    }

    // Asks for a finished count and at least one row. With a diary that has no words this would
    // never become true, and the QTRY_VERIFY around it would time out.
    static bool wordsShown(view::StatisticsPanel *panel)
    {
        return !panel->countingWords() && panel->wordsModel()->rowCount() > 0;
    }

private slots:
    void countsOfTheOwnerChosen_data()
    {
        QTest::addColumn<QString>("mainViewOwner");
        QTest::addColumn<QString>("chosen"); // in the window's owner box; empty: as opened
        QTest::addColumn<QStringList>("years");
        QTest::addColumn<QString>("summaryStart");
        QTest::addColumn<QStringList>("weekdays");
        // The average is shown rounded: 15 characters over 4 entries are 3.75, shown as 4. The
        // to-do is named apart and is not among the 4.
        QTest::newRow("the main view's owner")
            << kOwner << QString()
            << QStringList { QStringLiteral("2023年:1:4"), QStringLiteral("2024年:3:11") }
            << QStringLiteral("共 4 篇，15 字，平均每篇 4 字；待办 1 篇")
            << QStringList { QStringLiteral("星期一:1:4"), QStringLiteral("星期二:0:0"),
                   QStringLiteral("星期三:0:0"), QStringLiteral("星期四:1:4"), QStringLiteral("星期五:1:2"),
                   QStringLiteral("星期六:0:0"), QStringLiteral("星期日:1:5") };
        QTest::newRow("another owner in the main view")
            << kOther << QString() << QStringList { QStringLiteral("2024年:1:4") }
            << QStringLiteral("共 1 篇，4 字，平均每篇 4 字；待办 0 篇")
            << QStringList { QStringLiteral("星期一:1:4"), QStringLiteral("星期二:0:0"),
                   QStringLiteral("星期三:0:0"), QStringLiteral("星期四:0:0"), QStringLiteral("星期五:0:0"),
                   QStringLiteral("星期六:0:0"), QStringLiteral("星期日:0:0") };
        // The sums of the two rows above: 2024 has 3 + 1 entries and 11 + 4 characters, and Monday
        // takes in today's entry of the other owner, 4 + 4 = 8. The average is 19 / 5 = 3.8, again
        // shown as 4.
        QTest::newRow("所有主人") << kOwner << QStringLiteral("所有主人")
                                  << QStringList { QStringLiteral("2023年:1:4"),
                                         QStringLiteral("2024年:4:15") }
                                  << QStringLiteral("共 5 篇，19 字，平均每篇 4 字；待办 1 篇")
                                  << QStringList { QStringLiteral("星期一:2:8"), QStringLiteral("星期二:0:0"),
                                         QStringLiteral("星期三:0:0"), QStringLiteral("星期四:1:4"),
                                         QStringLiteral("星期五:1:2"), QStringLiteral("星期六:0:0"),
                                         QStringLiteral("星期日:1:5") };
    }

    void countsOfTheOwnerChosen()
    {
        QFETCH(QString, mainViewOwner);
        QFETCH(QString, chosen);
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(mainViewOwner);
        QVERIFY(panel);
        QCOMPARE(panel->window()->windowTitle(), QStringLiteral("统计"));
        // Checked before another owner is picked, so it shows what the window opened with.
        QCOMPARE(panel->ownerBox->currentText(), mainViewOwner);
        if (!chosen.isEmpty()) {
            focus(panel->ownerBox);
            QVERIFY(pickValue(panel->ownerBox, panel->ownerBox->findText(chosen)));
        }
        QTEST(rowsOf(panel->yearTable->model()), "years");
        // Only the first line of the summary is compared here; the runs are looked at in
        // oneYearChosen.
        QTEST(panel->summaryText->text().section(u'\n', 0, 0), "summaryStart");
        QTEST(rowsOf(panel->weekdayTable->model()), "weekdays");
        QCOMPARE(panel->yearTable->model(), panel->yearModel());
    }

    // The months of a chosen year, and a year's own longest run.
    void oneYearChosen()
    {
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(kOwner);
        QVERIFY(panel);
        QVERIFY(pickValue(panel->yearBox, panel->yearBox->findText(QStringLiteral("2024年"))));
        QCOMPARE(panel->year(), 2024);
        const QStringList months = rowsOf(panel->monthTable->model());
        // The table has a row for each month, written or not, so a row's index is the month less
        // one: months[10] is November.
        QCOMPARE(months.size(), 12);
        QCOMPARE(months[1], QStringLiteral("2月:1:4"));
        QCOMPARE(months[2], QStringLiteral("3月:1:2"));
        // Only the entry of the 17th; the to-do of 20 November is left out of its month too.
        QCOMPARE(months[10], QStringLiteral("11月:1:5"));
        QCOMPARE(months[0], QStringLiteral("1月:0:0"));
        // 29 February and 1 March are neighbouring days. The current run below is 1 because this
        // owner wrote yesterday and not yet today.
        QVERIFY2(panel->summaryText->text().contains(
                     QStringLiteral("最长连续 2 天（2024年2月29日—2024年3月1日）")),
            qPrintable(panel->summaryText->text()));
        QVERIFY2(panel->summaryText->text().contains(QStringLiteral("当前连续 1 天")),
            qPrintable(panel->summaryText->text()));
    }

    void aWordChosenRunsTheSearch_data()
    {
        QTest::addColumn<QString>("mainViewOwner");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("shownOwner");
        // The day of the owner's earliest entry with the word: 学校 is also in the entries of
        // 2024-03-01 and 2024-11-17, but the search has to stop at 2024-02-29.
        QTest::addColumn<QString>("shownDay");
        QTest::newRow("a click") << kOwner << QString() << QStringLiteral("学校") << false << kOwner
                                 << QStringLiteral("2024-02-29");
        QTest::newRow("Return") << kOwner << QString() << QStringLiteral("学校") << true << kOwner
                                << QStringLiteral("2024-02-29");
        QTest::newRow("another owner chosen in the window")
            << kOwner << kOther << QStringLiteral("公园") << false << kOther << QStringLiteral("2024-11-18");
        // 所有主人 is no owner the main view could switch to, so it stays with 张三 and finds 公园 in that
        // owner's own entry, not in the one 李四 wrote.
        QTest::newRow("所有主人: the main view keeps its owner")
            << kOwner << QStringLiteral("所有主人") << QStringLiteral("公园") << true << kOwner
            << QStringLiteral("2023-03-06");
    }

    void aWordChosenRunsTheSearch()
    {
        QFETCH(QString, mainViewOwner);
        QFETCH(QString, chosen);
        QFETCH(QString, word);
        QFETCH(bool, byKey);
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(mainViewOwner);
        QVERIFY(panel);
        if (!chosen.isEmpty())
            QVERIFY(pickValue(panel->ownerBox, panel->ownerBox->findText(chosen)));
        // The tab widget wants the page itself, which is the list's parent. The page has to be in
        // front before a cell of the list can be clicked.
        panel->tabs->setCurrentWidget(panel->wordList->parentWidget());
        QTRY_VERIFY(wordsShown(panel));
        // The row is looked up by the word, as its place depends on the ranking of the owner
        // chosen. It stays -1 when the word is missing, and the check below then prints the word.
        int row = -1;
        for (int r = 0; r < panel->wordsModel()->rowCount(); ++r) {
            if (panel->wordsModel()->words()[r].word == word)
                row = r;
        }
        QVERIFY2(row >= 0, qPrintable(word));
        const QRect cell = panel->wordList->visualRect(panel->wordsModel()->index(row, 0));
        if (byKey) {
            QVERIFY(focus(panel->wordList));
            // Making a row current must not search yet; the empty search text checked next would
            // show it if it did.
            panel->wordList->setCurrentIndex(panel->wordsModel()->index(row, 0));
            // Only Return runs the search.
            QCOMPARE(fx.mainView()->查找内容V(), QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            // visualRect gives viewport coordinates, so the click goes to the viewport and not to
            // the list widget around it.
            QTest::mouseClick(panel->wordList->viewport(), Qt::LeftButton, {}, cell.center());
        }
        主界面 *v = fx.mainView();
        QCOMPARE(v->查找内容V(), word);
        QTEST(v->当前主人(), "shownOwner");
        QTEST(v->current_dateV(), "shownDay");
        // Shows that the entry on display holds the word, not just that the search box was filled.
        QVERIFY(v->contentText().contains(word));
    }

    // The word ranking is for the written entries: a to-do's words are not in it.
    void toDosLeftOutOfTheWords()
    {
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(kOwner);
        QVERIFY(panel);
        QTRY_VERIFY(wordsShown(panel));
        // Once in each of three entries: 2024-02-29, 2024-03-01 and 2024-11-17.
        QCOMPARE(panel->wordsModel()->words().first(), (stats::WordCount { QStringLiteral("学校"), 3 }));
        // Each ranked word is looked for inside the to-do's text, so the check holds however that
        // text would be cut into words.
        for (const stats::WordCount &w : panel->wordsModel()->words())
            QVERIFY2(!QStringLiteral("买菜做饭洗衣服").contains(w.word), qPrintable(w.word));
    }

    // Reopened, the words of every entry are known; after an edit, all but that one.
    void wordsRememberedAcrossOpenings()
    {
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(kOwner);
        QVERIFY(panel);
        QTRY_VERIFY(wordsShown(panel));
        // The four written entries; the to-do was never counted.
        QCOMPARE(fx.program->wordCache().size(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Polled, since the window need not be gone by the time the key click returns.
        QTRY_VERIFY(!fx.program->statisticsWindow());

        // Edited while no statistics window is open: the cache belongs to the program and outlives
        // the window, so it still has to drop this one entry.
        fx.diary.setField(kOwner, QStringLiteral("2024-03-01"), store::内容, QStringLiteral("学校公园"));
        QCOMPARE(fx.program->wordCache().size(), 3);
        panel = openStatistics(kOwner);
        QVERIFY(panel);
        QTRY_VERIFY(wordsShown(panel));
        QCOMPARE(fx.program->wordCache().size(), 4);
        // The new text keeps its 学校, so that stays at 3, and adds a second 公园 to the one of
        // 2023-03-06. The words after these two are not compared.
        QCOMPARE(panel->wordsModel()->words().mid(0, 2),
            (QList<stats::WordCount> { { QStringLiteral("学校"), 3 }, { QStringLiteral("公园"), 2 } }));
    }

    void escapeCloses()
    {
        addDiary();
        fx.build();
        view::StatisticsPanel *panel = openStatistics(kOwner);
        QVERIFY(panel);
        // The key goes to whichever widget has the focus after opening, so Escape has to work
        // without a click into the window first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!fx.program->statisticsWindow());
    }
};

// Unlike the statistics tests without a window, this needs a full QApplication, because real
// widgets are shown.
QTEST_MAIN(StatisticsWindowTest)
#include "tst_statistics_window.moc"
