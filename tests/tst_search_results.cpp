// The results list of 查找 on the real main view, offscreen: what it lists for
// one owner and for every owner (order, count, the line around the place
// found and the found text's place in it), 简繁通用 on and off, a row chosen
// by a click or by the keyboard and 下一个 going on from it, and the option
// remembered across starts.

#include "fixture.h"

#include "export/book.h"
#include "view/search_results.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>

using namespace fixture;

namespace {

const QString kOwner = QStringLiteral("张三");
const QString kOther = QStringLiteral("李四");
// 雨 stands at index 46, after the 6 characters of the opening words and 40 fillers, with 80 more
// behind it. Both sides are long enough for the list to shorten them.
const QString kLongLine = QStringLiteral("很长的一行：") + QString(40, u'字') + u'雨' + QString(80, u'字');

// One row of the list, used both for what a test expects and for what the model gives. start and
// length mark the found text within context, not within the whole entry; a heading has an empty
// context and 0 for both.
struct Row {
    QString owner;
    QString key; // empty on an owner's heading
    QString context;
    int start = 0;
    int length = 0;
};

} // namespace

// Lets QList<Row> be a test data column and be read back with QFETCH. The macro has to stand at
// global scope, after Row is complete.
Q_DECLARE_METATYPE(QList<Row>)

class SearchResultsTest : public FixtureTest {
    Q_OBJECT

public:
    SearchResultsTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // 张三's entries stored out of date order, and one of 李四.
    void addDiary()
    {
        // Stored as March, January, February, so rows in stored order can be told from rows sorted
        // by date either way. 雨 is in the first line of this text and 臺灣 in the second, which
        // shows that context is the one line around the match.
        fx.addEntry(kOwner, QStringLiteral("2024-03-01"), QStringLiteral("春天"),
            QStringLiteral("今天下雨了。\n我们去了臺灣的臺北。"));
        // 雨 is in the title alone, so the title becomes the context.
        fx.addEntry(kOwner, QStringLiteral("2024-01-15"), QStringLiteral("雨季"), QStringLiteral("没有什么"));
        // The full-width title serves the "abc" searches, and the long line is the second line of
        // the text.
        fx.addEntry(kOwner, QStringLiteral("2024-02-10"), QStringLiteral("ＡＢＣ会议"),
            QStringLiteral("第二行\n") + kLongLine);
        // Written with the simplified 台湾, where 张三's entry has the traditional 臺灣, so the two
        // forms can be searched for in both directions.
        fx.addEntry(kOther, QStringLiteral("2023-05-05"), QStringLiteral("夏"), QStringLiteral("雨后的台湾很美"));
    }

    // 查找 as the person runs it: the owner box, the search box, the button.
    view::SearchResultsPanel *search(const QString &owner, const QString &needle)
    {
        主界面 *v = fx.mainView();
        v->set主人姓名V(owner);
        // QVERIFY can't be used in a function that returns a value, so a failure to type is handed
        // back as null for the caller to check.
        if (!input::typeInto(v->查找内容, needle))
            return nullptr;
        click(v->查找);
        return fx.program->searchResultsPanel();
    }

    QList<Row> rowsOf(view::SearchResultsPanel *panel)
    {
        QList<Row> rows;
        const view::SearchResultsModel *m = panel->resultModel();
        // Reads the model through its roles, so headings are included as rows and nothing depends
        // on what is scrolled into view.
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r);
            Row row { i.data(view::SearchResultsModel::OwnerRole).toString(),
                i.data(view::SearchResultsModel::KeyRole).toString(),
                i.data(view::SearchResultsModel::ContextRole).toString(),
                i.data(view::SearchResultsModel::HighlightStartRole).toInt(),
                i.data(view::SearchResultsModel::HighlightLengthRole).toInt() };
            rows.append(row);
        }
        return rows;
    }

    QModelIndex rowIndex(view::SearchResultsPanel *panel, const QString &owner, const QString &key)
    {
        // Headings shift the row numbers, so rows are looked up by owner and key. Callers check
        // isValid() before they use the index.
        return panel->resultModel()->index(panel->resultModel()->rowOf(owner, key));
    }

private slots:
    void listsWhatWasFound_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("everyOwner");
        QTest::addColumn<bool>("variants");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QList<Row>>("rows");
        // The expected cut of kLongLine: 24 characters before the match and 60 after it, with … at
        // both ends. The leading … counts, so 雨 is at 1 + 24 = 25.
        const QString longContext = QStringLiteral("…") + QString(24, u'字') + u'雨' + QString(60, u'字')
            + QStringLiteral("…");
        QTest::newRow("one owner, in stored order, text before title")
            << QStringLiteral("雨") << false << false << QStringLiteral("找到 3 篇")
            << QList<Row> { { kOwner, QStringLiteral("2024-03-01"), QStringLiteral("今天下雨了。"), 3, 1 },
                   { kOwner, QStringLiteral("2024-01-15"), QStringLiteral("雨季"), 0, 1 },
                   { kOwner, QStringLiteral("2024-02-10"), longContext, 25, 1 } };
        // Six rows but a count of 4: the two owner headings are not entries.
        QTest::newRow("every owner, grouped")
            << QStringLiteral("雨") << true << false << QStringLiteral("找到 4 篇")
            << QList<Row> { { kOwner, {}, {}, 0, 0 },
                   { kOwner, QStringLiteral("2024-03-01"), QStringLiteral("今天下雨了。"), 3, 1 },
                   { kOwner, QStringLiteral("2024-01-15"), QStringLiteral("雨季"), 0, 1 },
                   { kOwner, QStringLiteral("2024-02-10"), longContext, 25, 1 }, { kOther, {}, {}, 0, 0 },
                   { kOther, QStringLiteral("2023-05-05"), QStringLiteral("雨后的台湾很美"), 0, 1 } };
        QTest::newRow("simplified for traditional, 简繁通用 off")
            << QStringLiteral("台湾") << false << false << QStringLiteral("找到 0 篇") << QList<Row> {};
        // The context keeps the stored 臺灣 although 台湾 was typed, and the highlight points into
        // that stored line: 我们去了 takes 0 to 3, so the match starts at 4.
        QTest::newRow("simplified for traditional, 简繁通用 on")
            << QStringLiteral("台湾") << false << true << QStringLiteral("找到 1 篇")
            << QList<Row> { { kOwner, QStringLiteral("2024-03-01"), QStringLiteral("我们去了臺灣的臺北。"), 4, 2 } };
        QTest::newRow("traditional for simplified, every owner")
            << QStringLiteral("臺灣") << true << true << QStringLiteral("找到 2 篇")
            << QList<Row> { { kOwner, {}, {}, 0, 0 },
                   { kOwner, QStringLiteral("2024-03-01"), QStringLiteral("我们去了臺灣的臺北。"), 4, 2 },
                   { kOther, {}, {}, 0, 0 },
                   { kOther, QStringLiteral("2023-05-05"), QStringLiteral("雨后的台湾很美"), 3, 2 } };
        // 简繁通用 also evens out letter width and case: "abc" finds ＡＢＣ, and the length 3 counts the
        // stored characters.
        QTest::newRow("half-width lower case for full-width, 简繁通用 on")
            << QStringLiteral("abc") << false << true << QStringLiteral("找到 1 篇")
            << QList<Row> { { kOwner, QStringLiteral("2024-02-10"), QStringLiteral("ＡＢＣ会议"), 0, 3 } };
        QTest::newRow("half-width lower case for full-width, 简繁通用 off")
            << QStringLiteral("abc") << false << false << QStringLiteral("找到 0 篇") << QList<Row> {};
    }

    void listsWhatWasFound()
    {
        QFETCH(QString, needle);
        QFETCH(bool, everyOwner);
        QFETCH(bool, variants);
        QFETCH(QString, count);
        QFETCH(QList<Row>, rows);
        addDiary();
        fx.build();
        // Set before the search, so that the panel's box is seen to take its state from the
        // preference.
        fx.program->preferences().setFlag(QStringLiteral("简繁通用"), variants);
        view::SearchResultsPanel *panel = search(kOwner, needle);
        QVERIFY(panel);
        QCOMPARE(panel->window()->windowTitle(), QStringLiteral("查找结果"));
        QCOMPARE(panel->variantsBox->isChecked(), variants);
        // A click toggles the box, so this relies on it starting unticked, which the comparison
        // below confirms. The list is expected to refill without another 查找.
        if (everyOwner)
            click(panel->everyOwnerBox);
        QCOMPARE(panel->everyOwnerBox->isChecked(), everyOwner);
        QCOMPARE(panel->countLabel->text(), count);
        const QList<Row> listed = rowsOf(panel);
        // Sizes are compared first, since the loop indexes both lists.
        QCOMPARE(listed.size(), rows.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QCOMPARE(listed[r].owner, rows[r].owner);
            QCOMPARE(listed[r].key, rows[r].key);
            QCOMPARE(listed[r].context, rows[r].context);
            QCOMPARE(listed[r].start, rows[r].start);
            QCOMPARE(listed[r].length, rows[r].length);
        }
        // 查找's own list is the owner's rows, in the same order.
        主界面 *v = fx.mainView();
        QVERIFY(v->find_list);
        QStringList ownerKeys;
        for (const Row &row : rows) {
            // Leaves out headings and the other owner's rows. "every owner, grouped" has six rows
            // and gives three keys.
            if (row.owner == kOwner && !row.key.isEmpty())
                ownerKeys.append(row.key);
        }
        QCOMPARE(*v->find_list, ownerKeys);
        // Without a match no entry is opened and the view still shows today.
        QCOMPARE(v->current_dateV(), ownerKeys.value(0, kTodayKey));
        // A screen reader hears the list and each row.
        QCOMPARE(panel->resultList->accessibleName(), QStringLiteral("查找结果"));
        const QModelIndex first = rowIndex(panel, kOwner, ownerKeys.value(0));
        // When nothing was found there is no row to look up, and ownerKeys[0] below would be out
        // of range.
        if (first.isValid()) {
            const QString spoken = first.data(Qt::AccessibleTextRole).toString();
            // The spoken text of a row begins with its date heading and also contains the context
            // line.
            QVERIFY2(spoken.startsWith(book::dateHeading(QDate::fromString(ownerKeys[0], Qt::ISODate))),
                qPrintable(spoken));
            QVERIFY2(spoken.contains(first.data(view::SearchResultsModel::ContextRole).toString()), qPrintable(spoken));
        }
    }

    void theListComesBesideTheMainWindow()
    {
        addDiary();
        fx.build();
        view::SearchResultsPanel *panel = search(kOwner, QStringLiteral("雨"));
        QVERIFY(panel);
        // Retries while events are handled, so the window may appear a little after the click.
        QTRY_VERIFY(panel->window()->isVisible());
        // The person goes on in the main window: the keyboard stayed there.
        QCOMPARE(QApplication::activeWindow(), fx.mainWindow());
        // A second 查找 refills the same window.
        QVERIFY(search(kOwner, QStringLiteral("臺北")) == panel);
        QCOMPARE(panel->countLabel->text(), QStringLiteral("找到 1 篇"));
    }

    // A row chosen shows its entry, and 下一个 goes on from that row.
    void nextGoesOnFromTheChosenRow_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("everyOwner");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("next"); // shown after 下一个
        // In stored order 2024-02-10 follows 2024-01-15. Counting on from the search's own
        // position, the first match, would show 2024-01-15 again.
        QTest::newRow("click, then the next row") << false << false << kOwner << QStringLiteral("2024-01-15")
                                                  << QStringLiteral("2024-02-10");
        QTest::newRow("Return, then the next row") << true << false << kOwner << QStringLiteral("2024-01-15")
                                                   << QStringLiteral("2024-02-10");
        QTest::newRow("the last row, then 下一个 stays") << false << false << kOwner << QStringLiteral("2024-02-10")
                                                       << QStringLiteral("2024-02-10");
        // This is 李四's one match, so 下一个 has nowhere to go and the day stays.
        QTest::newRow("another owner's row switches the owner")
            << false << true << kOther << QStringLiteral("2023-05-05") << QStringLiteral("2023-05-05");
        QTest::newRow("Return on another owner's row") << true << true << kOther << QStringLiteral("2023-05-05")
                                                       << QStringLiteral("2023-05-05");
    }

    void nextGoesOnFromTheChosenRow()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(bool, everyOwner);
        QFETCH(QString, owner);
        QFETCH(QString, key);
        QFETCH(QString, next);
        addDiary();
        fx.build();
        view::SearchResultsPanel *panel = search(kOwner, QStringLiteral("雨"));
        QVERIFY(panel);
        if (everyOwner)
            click(panel->everyOwnerBox);
        // A snapshot taken after searching and ticking, to show that choosing a row and stepping
        // on change nothing stored.
        const QByteArray before = fx.current();
        // Looked up after the tick, because 李四's row is not in the list before it.
        const QModelIndex target = rowIndex(panel, owner, key);
        QVERIFY(target.isValid());
        QListView *list = panel->resultList;
        if (byKeyboard) {
            QVERIFY(input::focus(list));
            // From the first entry found down to the row (headings are passed over).
            for (int guard = 0; list->currentIndex() != target && guard < 10; ++guard)
                input::key(Qt::Key_Down);
            QCOMPARE(list->currentIndex(), target);
            // Moving shows nothing yet.
            QCOMPARE(fx.mainView()->current_dateV(), QStringLiteral("2024-03-01"));
            input::key(Qt::Key_Return);
        } else {
            // visualRect gives viewport coordinates, so the row is scrolled into view first and
            // the click goes to the viewport, not to the list widget.
            list->scrollTo(target);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(target).center());
        }
        主界面 *v = fx.mainView();
        // Choosing a row sets the owner box as well as the day, which matters for the rows of 李四.
        QCOMPARE(v->主人姓名V(), owner);
        QCOMPARE(v->current_dateV(), key);
        QCOMPARE(v->日记标题V(), fx.storedField(owner, key, store::标题));
        click(v->下一个);
        QCOMPARE(v->current_dateV(), next);
        QCOMPARE(v->日记标题V(), fx.storedField(owner, next, store::标题));
        // Looking stores nothing.
        QCOMPARE(fx.current(), before);
    }

    // 简繁通用, once turned on in the list, holds for 查找 and 下一个 now
    // and at the next start.
    void theOptionIsRemembered_data()
    {
        QTest::addColumn<bool>("turnOn");
        QTest::addColumn<QStringList>("foundAfterStart");
        // The stored text has 臺灣, so the simplified 台湾 finds it when the option is on and finds
        // nothing when it is off.
        QTest::newRow("turned on") << true << QStringList { QStringLiteral("2024-03-01") };
        QTest::newRow("left off") << false << QStringList {};
    }

    void theOptionIsRemembered()
    {
        QFETCH(bool, turnOn);
        QFETCH(QStringList, foundAfterStart);
        const QString path = fx.home->filePath(store::kPreferencesFileName);
        addDiary();
        // Ties the program's preferences to a file before the view is built, so that a later start
        // can read the choice back.
        fx.program->preferences() = store::Preferences(path);
        fx.build();
        view::SearchResultsPanel *panel = search(kOwner, QStringLiteral("台湾"));
        QVERIFY(panel);
        // search() has run, so find_list has a value and may be dereferenced; the list itself is
        // empty.
        QCOMPARE(*fx.mainView()->find_list, QStringList {});
        QVERIFY(!panel->variantsBox->isChecked());
        if (turnOn) {
            QVERIFY(input::focus(panel->variantsBox));
            // Space toggles the focused check box, so the option is turned on from the keyboard.
            input::key(Qt::Key_Space);
            QVERIFY(panel->variantsBox->isChecked());
            // 下一个 now steps through what 简繁通用 finds.
            QCOMPARE(*fx.mainView()->find_list, foundAfterStart);
            QCOMPARE(panel->countLabel->text(), QStringLiteral("找到 1 篇"));
        }
        // A separate object reads the file anew, so this checks what was saved and not what the
        // program holds in memory.
        QCOMPARE(store::Preferences(path).flag(QStringLiteral("简繁通用")), turnOn);

        // The next start: a new program on the same remembered choices.
        fx.program.reset();
        fx.program = std::make_unique<view::Program>(fx.diary, *fx.session, fx.dialogs);
        // Loaded before the window is built, as at the first start.
        fx.program->preferences() = store::Preferences(path);
        fx.program->buildMainWindowAndView(nullptr);
        panel = search(kOwner, QStringLiteral("台湾"));
        QVERIFY(panel);
        // The option was not touched after the restart, so the ticked box and the match come from
        // the file alone.
        QCOMPARE(panel->variantsBox->isChecked(), turnOn);
        QCOMPARE(*fx.mainView()->find_list, foundAfterStart);
    }

    // Typing after a 简繁通用 search is seen by the next one.
    void anEditIsFoundAtTheNextSearch()
    {
        addDiary();
        fx.build();
        fx.program->preferences().setFlag(QStringLiteral("简繁通用"), true);
        view::SearchResultsPanel *panel = search(kOwner, QStringLiteral("東京"));
        QVERIFY(panel);
        QCOMPARE(panel->countLabel->text(), QStringLiteral("找到 0 篇"));
        // Written straight to the diary between the two searches. The new text is simplified and
        // the needle traditional, so the match needs 简繁通用.
        fx.diary.setField(kOwner, QStringLiteral("2024-01-15"), store::内容, QStringLiteral("去东京"));
        panel = search(kOwner, QStringLiteral("東京"));
        // Converted text kept from the first search would still give 0 here, so the changed field
        // has to be looked at afresh.
        QCOMPARE(panel->countLabel->text(), QStringLiteral("找到 1 篇"));
        QCOMPARE(*fx.mainView()->find_list, QStringList { QStringLiteral("2024-01-15") });
    }
};

QTEST_MAIN(SearchResultsTest)
#include "tst_search_results.moc"
