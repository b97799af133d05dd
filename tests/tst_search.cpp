// Search ("查找", "下一个") and the to-do controls on the real main view.

#include "fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

using namespace fixture;

// Works the real main view through its boxes and buttons, then reads back find_list, the day,
// title and text on show, and the message boxes recorded in fx.dialogs. The order is the same in
// the tests here: entries go into the store first, fx.build() makes the view, and typing and
// clicks follow. find_list is an optional: without a value before the first search, an empty list
// after a search that found nothing.
class SearchTest : public FixtureTest {
    Q_OBJECT

public:
    SearchTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // Three entries of which the second (in its title) and the third (in its
    // text) hold 雨; another owner has an entry on the third's day.
    void addRainyDays()
    {
        // This entry holds no 雨, so tests can move to its day to stand outside the matches.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-05-01"), QStringLiteral("晴"),
            QStringLiteral("sunny\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-04-01"), QStringLiteral("小雨"),
            QStringLiteral("wet\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-06-01"), QStringLiteral("阴"),
            QStringLiteral("大雨了\n"));
        // 李四's entry has no 雨 itself. It gives 下一个 something to show for 2024-06-01 once the owner
        // box has been changed to 李四.
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-06-01"), QStringLiteral("李四的"),
            QStringLiteral("li\n"));
    }

    // Returns void because QVERIFY leaves the function by a bare return. If typing fails, the
    // click is skipped and the failure is recorded.
    static void search(主界面 *v, const QString &text)
    {
        QVERIFY(typeInto(v->查找内容, text));
        click(v->查找);
    }

private slots:

    // ---- 查找 / 下一个 ----

    void nextWalksTheMatchesAndStopsAtTheLast()
    {
        addRainyDays();
        主界面 *v = fx.build();
        search(v, QStringLiteral("雨"));
        // 2024-04-01 matches by its title and 2024-06-01 by its text, while 2024-05-01 is left
        // out.
        QCOMPARE(v->find_list, std::optional<QStringList>(QStringList { "2024-04-01", "2024-06-01" }));
        // The search itself opens the first match, so the first press of 下一个 leads to the second.
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-04-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("小雨"));
        click(v->下一个);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-06-01"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("大雨了\n"));
        // No wrap-around: every further press does nothing.
        for (int i = 0; i < 3; ++i) {
            // Going back to a day that is no match makes a stray move visible: showing the last
            // match again or wrapping to the first would both change the date.
            v->show_diary(QStringLiteral("2024-05-01"));
            click(v->下一个);
            QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-01"));
        }
        // A new search starts again from the first match.
        click(v->查找);
        // The box still holds 雨. The same text searched again resets the position, so 下一个 works
        // once more after it had run out.
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-04-01"));
        click(v->下一个);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-06-01"));
        // Neither a successful search nor the presses past the last match open a message box.
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void nextBeforeAnySearchDoesNothing()
    {
        addRainyDays();
        主界面 *v = fx.build();
        QVERIFY(!v->find_list);
        click(v->下一个);
        QCOMPARE(v->current_dateV(), kTodayKey);
        // The press must not turn "not searched yet" into "searched, nothing found", so the
        // optional still has no value.
        QVERIFY(!v->find_list);
    }

    void aSearchThatFindsNothingLeavesTheEntryShown()
    {
        addRainyDays();
        主界面 *v = fx.build();
        // Starts from a day other than today, so that staying put can be told from falling back to
        // today.
        v->show_diary(QStringLiteral("2024-05-01"));
        search(v, QStringLiteral("雪"));
        // The optional now holds an empty list, which differs from having no value.
        QCOMPARE(v->find_list, std::optional<QStringList>(QStringList()));
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("晴"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("sunny\n"));
        click(v->下一个);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-01"));
    }

    void anEmptySearchBoxKeepsThePreviousResults()
    {
        addRainyDays();
        主界面 *v = fx.build();
        search(v, QStringLiteral("雨"));
        // The null string empties the search box before 查找 is clicked again.
        search(v, QString());
        QCOMPARE(v->find_list, std::optional<QStringList>(QStringList { "2024-04-01", "2024-06-01" }));
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-04-01"));
        // The position survives as well as the list: the step goes on to the second match.
        click(v->下一个);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-06-01"));
    }

    // Only stored titles and texts are searched, exactly and case-sensitively.
    void matchingIsExactOverStoredFields_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QStringList>("found");
        // "Rain" is the title of 2024-01-02 and "rain" the text of 2024-01-03, so ignoring case
        // would find both days for either needle.
        QTest::newRow("case counts") << "Rain" << QStringList { "2024-01-02" };
        QTest::newRow("lower case") << "rain" << QStringList { "2024-01-03" };
        // The entry of 2024-01-01 has an empty title and text and is on screen during the search,
        // so a search over the displayed text would find the placeholders.
        QTest::newRow("title placeholder") << "日记标题" << QStringList {};
        QTest::newRow("text placeholder") << "请输入日记内容" << QStringList {};
        QTest::newRow("welcome text") << "欢迎使用" << QStringList {};
        // 2024-01-03 has the title 晴 and the text "rain\n". Joining the two fields before matching
        // would find this needle.
        QTest::newRow("across title and text") << "晴rain" << QStringList {};
        QTest::newRow("a day's key is no text") << "2024" << QStringList {};
    }

    void matchingIsExactOverStoredFields()
    {
        QFETCH(QString, needle);
        QFETCH(QStringList, found);
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-01"), QString(), QString());
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-02"), QStringLiteral("Rain"),
            QStringLiteral("x\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-03"), QStringLiteral("晴"),
            QStringLiteral("rain\n"));
        // An entry brought in without its fields is searched as empty text.
        fx.diary.ensureEntry(QStringLiteral("张三"), QStringLiteral("2024-01-04"));
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-01-01")); // placeholders on screen
        v->查找内容->setText(needle);
        click(v->查找);
        QCOMPARE(v->find_list, std::optional<QStringList>(found));
        // With no match the day opened before the search stays, otherwise the first match is
        // shown.
        QCOMPARE(v->current_dateV(), found.isEmpty() ? QStringLiteral("2024-01-01") : found.first());
    }

    void nextAfterChangingTheOwnerShowsTheNewOwnersDay_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("title");
        QTest::newRow("owner with that day") << "李四"
                                             << "李四的";
        // 王五 is a known owner without entries, so the view shows the welcome title for the day.
        QTest::newRow("owner without it") << "王五" << kWelcomeTitle;
    }

    void nextAfterChangingTheOwnerShowsTheNewOwnersDay()
    {
        QFETCH(QString, owner);
        QFETCH(QString, title);
        addRainyDays();
        fx.diary.ensureOwner(QStringLiteral("王五"));
        主界面 *v = fx.build();
        search(v, QStringLiteral("雨"));
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-04-01"));
        QVERIFY(typeInto(v->主人姓名, owner));
        // The list found for 张三 is still in use: its second key, 2024-06-01, is opened for the
        // owner now named in the box.
        click(v->下一个);
        QCOMPARE(v->主人姓名V(), owner);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-06-01"));
        QCOMPARE(v->日记标题V(), title);
        // Nothing was added for the new owner.
        QVERIFY(!fx.hasEntry(owner, QStringLiteral("2024-04-01")));
        // 李四's entry was there from the start. For 王五 the day was merely displayed, which must not
        // create an entry.
        QCOMPARE(fx.hasEntry(owner, QStringLiteral("2024-06-01")), owner == QStringLiteral("李四"));
    }

    // ---- 待办事项 ----

    void theReminderBoxTextGivesTheDayCount_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<int>("days"); // the day count it stands for; 0 where nothing is announced
        QTest::newRow("15") << "15" << 15;
        // A text without digits gives no count, so even the entry due tomorrow is not announced.
        QTest::newRow("明天") << "明天" << 0;
        QTest::newRow("提前30天") << "提前30天" << 30;
        QTest::newRow("提前1天") << "提前1天" << 1;
        QTest::newRow("ideographic spaces around") << "　提前15天　" << 15;
        QTest::newRow("blanks left between") << "　 提前 15 天　" << 15;
        QTest::newRow("fraction cut off") << "15.9" << 15;
        QTest::newRow("sign") << "+2" << 2;
        QTest::newRow("negative") << "-3" << 0;
        // Cutting off the fraction leaves 0, which announces nothing, just as a negative count
        // does.
        QTest::newRow("negative fraction") << "-0.5" << 0;
        QTest::newRow("full-width digits") << "１５" << 15;
        // The number is held at the largest int instead of wrapping, so all later days are
        // announced, even the one 3331 days ahead.
        QTest::newRow("beyond the range of a count") << "99999999999999" << std::numeric_limits<int>::max();
        QTest::newRow("point without digits") << "15." << 0;
        QTest::newRow("exponent") << "1e3" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("two numbers") << "1 2" << 0;
    }

    void theReminderBoxTextGivesTheDayCount()
    {
        QFETCH(QString, boxText);
        QFETCH(int, days);
        const QString owner = QStringLiteral("张三");
        // Pairs of a key and its distance from the fixture's today, 2024-11-18. They are out of
        // date order on purpose for the final comparison, which expects announcements in stored
        // order.
        const QList<std::pair<QString, int>> stored { { "2024-12-18", 30 }, { "2024-11-19", 1 },
            { "2024-11-18", 0 }, { "2024-11-20", 2 }, { "2024-12-03", 15 }, { "2024-12-04", 16 },
            { "2024-12-19", 31 }, { "2024-01-01", -322 }, { "2034-01-01", 3331 } };
        QStringList announced;
        for (const auto &[key, ahead] : stored) {
            // The entry 31 days ahead has no text. The largest count reaches it and expects a box
            // for it too, with nothing after the colon.
            fx.addEntry(owner, key, QString(), ahead == 31 ? QString() : key + QStringLiteral(" 的事\n"));
            // Today (0) and past days are left out and the last day counts: 15 announces
            // 2024-11-19, 2024-11-20 and 2024-12-03, but not 2024-12-04, which is 16 ahead.
            if (ahead > 0 && ahead <= days)
                announced << key;
        }
        // Due tomorrow but owned by someone else. If owners were mixed up, 2024-11-19 would turn
        // up once too often.
        fx.addEntry(
            QStringLiteral("李四"), QStringLiteral("2024-11-19"), QString(), QStringLiteral("not mine\n"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->提醒设置));
        QVERIFY(typeInto(v->提醒设置, boxText));
        click(v->提醒设置_button);

        QStringList dates;
        for (const auto &box : fx.dialogs.boxes) {
            QCOMPARE(box.kind, ScriptedDialogs::Kind::Information);
            QCOMPARE(box.title, QStringLiteral("代办事项"));
            // A box reads "key：text" with a full-width colon. The first section is the key and
            // everything after that colon is the text, further colons included.
            dates << box.text.section(QStringLiteral("："), 0, 0);
            QCOMPARE(
                box.text.section(QStringLiteral("："), 1), fx.storedField(owner, dates.last(), store::内容));
        }
        // Compares order and number too, so a box opened by the typing itself, before the click,
        // would fail here.
        QCOMPARE(dates, announced);
    }

    void pickingAValueInTheReminderBoxAnnounces()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-19"), QString(), QStringLiteral("one\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-28"), QString(), QStringLiteral("ten\n"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->提醒设置));
        QCOMPARE(v->提醒设置V(), QStringLiteral("提前7天"));
        // Choosing another value in the box announces at once, without the button.
        input::key(Qt::Key_Down);
        QCOMPARE(v->提醒设置V(), QStringLiteral("提前30天"));
        const auto boxes = fx.dialogs.informations();
        // 2024-11-28 is 10 days ahead, outside the initial 7 and inside 30, so two boxes show that
        // the new value was used.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, QStringLiteral("2024-11-19：one\n"));
        QCOMPARE(boxes[1].text, QStringLiteral("2024-11-28：ten\n"));
    }

    void remindersFollowTheOwnerBoxText()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-19"), QString(), QStringLiteral("one\n"));
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-11-20"), QString(), QStringLiteral("two\n"));
        主界面 *v = fx.build();
        QVERIFY(typeInto(v->主人姓名, QStringLiteral("李四")));
        // The reminder box keeps its initial 7 days, and 李四's entry is 2 days ahead.
        click(v->提醒设置_button);
        QCOMPARE(fx.dialogs.informations().size(), 1);
        QCOMPARE(fx.dialogs.informations()[0].text, QStringLiteral("2024-11-20：two\n"));
        // An empty owner box names no owner: nothing is announced, nothing added.
        fx.dialogs.boxes.clear();
        QVERIFY(typeInto(v->主人姓名, QString()));
        click(v->提醒设置_button);
        QVERIFY(fx.dialogs.boxes.isEmpty());
        // Looking up reminders for the empty name must not leave an owner with that name in the
        // diary.
        QVERIFY(fx.diary.日记_dict().find(QString()) == fx.diary.日记_dict().end());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below
// it.
QTEST_MAIN(SearchTest)
#include "tst_search.moc"
