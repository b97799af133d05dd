// Moving between entries and the entry commands on the real main view:
// buttons clicked, Return pressed in the boxes, values picked, with real
// picture folders in a temporary data folder.

#include "fixture.h"

#include "store/picture_paths.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace fixture;

// Entries that a test needs at the start are stored through fx before fx.build() makes the view,
// and answers to dialogs are queued before the click that opens them. Qt Test runs the private
// slots as tests and takes the rows of a slot from the slot of the same name ending in _data; the
// two helpers are private but not slots, so they are not run. The checks look at both the view and
// the stored data, because a button can change one without the other.
class NavigationTest : public FixtureTest {
    Q_OBJECT

public:
    NavigationTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // Entries added in the order 2024-03-01, 2024-01-01, 2024-02-01.
    void addThreeOutOfOrder()
    {
        // The dates are chosen so that stored order differs from both date orders. The first entry
        // stored has the latest date and the last one stored has the middle date, so a button that
        // went by date would show another entry than the rows below expect.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-03-01"), QStringLiteral("三月"),
            QStringLiteral("march\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-01"), QStringLiteral("一月"),
            QStringLiteral("january\n"));
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-02-01"), QStringLiteral("二月"),
            QStringLiteral("february\n"));
    }

    // Searches all descendants of the view for an exact label and returns the first match. The
    // result is null when no button has that text, so the caller checks it before clicking.
    QPushButton *button(主界面 *v, const QString &label)
    {
        for (QPushButton *b : v->findChildren<QPushButton *>())
            if (b->text() == label)
                return b;
        return nullptr;
    }

private slots:

    // ---- Stored order ----

    void buttonsWalkTheStoredOrder_data()
    {
        QTest::addColumn<QString>("from"); // the date box text before the click
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("title");
        QTest::newRow("第一篇 is the first added") << kTodayKey << "第一篇"
                                                   << "2024-03-01"
                                                   << "三月";
        // Goes by position, not by date: 2024-03-01 is the latest date, yet 2024-02-01 was stored
        // last and is the one expected.
        QTest::newRow("最新篇 is the last added") << kTodayKey << "最新篇"
                                                  << "2024-02-01"
                                                  << "二月";
        // In stored order the entry after 2024-03-01 is 2024-01-01. Going down by date would give
        // 2024-02-01 instead.
        QTest::newRow("后一篇 from the first") << "2024-03-01"
                                               << "后一篇"
                                               << "2024-01-01"
                                               << "一月";
        QTest::newRow("后一篇 from the middle") << "2024-01-01"
                                                << "后一篇"
                                                << "2024-02-01"
                                                << "二月";
        // The two ends behave differently. Going forward stops at the last entry, while going back
        // from the first one wraps round, as the row from 2024-03-01 to 2024-02-01 shows.
        QTest::newRow("后一篇 stays on the last") << "2024-02-01"
                                                  << "后一篇"
                                                  << "2024-02-01"
                                                  << "二月";
        QTest::newRow("前一篇 from the middle") << "2024-01-01"
                                                << "前一篇"
                                                << "2024-03-01"
                                                << "三月";
        QTest::newRow("前一篇 wraps to the last") << "2024-03-01"
                                                  << "前一篇"
                                                  << "2024-02-01"
                                                  << "二月";
        // A day without an entry counts as standing on the last entry. Going back from today
        // therefore skips 2024-02-01 and lands on the one before it, 2024-01-01; going forward
        // from today shows the last entry itself.
        QTest::newRow("前一篇 from a day without entry") << kTodayKey << "前一篇"
                                                         << "2024-01-01"
                                                         << "一月";
        QTest::newRow("后一篇 from a day without entry") << kTodayKey << "后一篇"
                                                         << "2024-02-01"
                                                         << "二月";
        // The box text is compared with the keys as it stands. If it were read as the day
        // 2024-01-01, going back would show 2024-03-01; it matches no key, so the rule for a day
        // without an entry applies and 2024-01-01 is shown.
        QTest::newRow("前一篇 from a text that is no key") << "2024年1月1日"
                                                           << "前一篇"
                                                           << "2024-01-01"
                                                           << "一月";
    }

    void buttonsWalkTheStoredOrder()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(QString, shown);
        QFETCH(QString, title);
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        // Sets the box without going through show_diary, so that texts which match no entry can be
        // the starting point too.
        v->setcurrent_dateV(from);
        // The fetched QString named button hides the member function of that name, so the call
        // needs this->.
        QPushButton *b = this->button(v, button);
        QVERIFY(b);
        click(b);
        QCOMPARE(v->current_dateV(), shown);
        QCOMPARE(v->日记标题V(), title);
        // The expected text is read back from the store under the shown key, which ties the view
        // to the right entry and also covers the trailing line feed.
        QCOMPARE(v->日记内容->toPlainText(), fx.storedField("张三", shown, store::内容));
        // Walking never sorts, adds or removes anything.
        QCOMPARE(fx.keysOf("张三"), (QStringList { "2024-03-01", "2024-01-01", "2024-02-01" }));
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void walkingRoundTheEntries()
    {
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        click(v->first_diary_button);
        QStringList back, on;
        // Four steps over three entries go past the wrap and one step further: 2024-02-01,
        // 2024-01-01, 2024-03-01, then 2024-02-01 again.
        for (int i = 0; i < 4; ++i) {
            click(v->前一天);
            back << v->current_dateV();
        }
        click(v->first_diary_button);
        // Two steps reach the last entry and the other two must stay there, which gives 2024-02-01
        // three times in a row.
        for (int i = 0; i < 4; ++i) {
            click(v->后一天);
            on << v->current_dateV();
        }
        QCOMPARE(back, (QStringList { "2024-02-01", "2024-01-01", "2024-03-01", "2024-02-01" }));
        QCOMPARE(on, (QStringList { "2024-01-01", "2024-02-01", "2024-02-01", "2024-02-01" }));
    }

    void theOnlyEntryIsItsOwnNeighbour()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-05-05"), QStringLiteral("only"),
            QStringLiteral("x\n"));
        主界面 *v = fx.build();
        // The view opens on today although there is no entry for it, so the first step back starts
        // from a day without an entry. That counts as the last entry, index 0 here, and going back
        // from index 0 wraps to the last, which is index 0 again.
        QCOMPARE(v->current_dateV(), kTodayKey);
        click(v->前一天);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-05"));
        click(v->前一天);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-05"));
        click(v->后一天);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-05"));
    }

    void anOwnerWithoutEntries()
    {
        // The owner is stored with no entries at all, which is a different case from having no
        // owner.
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        // A day other than today is needed here: with today in the box, "nothing changed" and
        // "today is shown" would look the same.
        v->setcurrent_dateV(QStringLiteral("2024-05-05"));
        // "第一篇" and "最新篇" show nothing at all.
        click(v->first_diary_button);
        click(v->update_diary_button);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-05-05"));
        // "前一篇" and "后一篇" show today.
        click(v->前一天);
        QCOMPARE(v->current_dateV(), kTodayKey);
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        // The step back has just put today in the box, so the other date is set again. Otherwise
        // the next check would pass even if the button did nothing.
        v->setcurrent_dateV(QStringLiteral("2024-05-05"));
        click(v->后一天);
        QCOMPARE(v->current_dateV(), kTodayKey);
        // Showing today's welcome page must not store an entry for today.
        QVERIFY(fx.keysOf("张三").isEmpty());
    }

    // ---- The date box ----

    void returnInTheDateBoxKeepsTheEntryUnderItsIsoKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        // The first three rows differ in separators, padding and digit width but name one day, so
        // they must all lead to the same padded ISO key.
        QTest::newRow("Chinese form") << "2024年1月5日"
                                      << "2024-01-05";
        QTest::newRow("full-width digits") << "２０２４／１／５"
                                           << "2024-01-05";
        QTest::newRow("slashes") << "2024/1/5"
                                 << "2024-01-05";
        QTest::newRow("empty") << "" << kTodayKey;
        // The text begins with a valid day, but it holds more numbers than a date has. It is not
        // cut down to 2024-01-05; it falls back to today.
        QTest::newRow("four numbers") << "2024-01-05 10:30" << kTodayKey;
        QTest::newRow("no numbers") << "下周" << kTodayKey;
        // Three numbers are not enough: February 2024 has 29 days, so the text names no real day
        // and today is used.
        QTest::newRow("no calendar day") << "2024-02-30" << kTodayKey;
        QTest::newRow("a path") << "../../x年" << kTodayKey;
    }

    // Return stores a blank entry under the normalised key and shows it. The title and text that
    // appear are placeholders of the view: the store must hold empty strings for both, or the
    // placeholders would later pass for something the owner wrote.
    void returnInTheDateBoxKeepsTheEntryUnderItsIsoKey()
    {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        // One entry exists beforehand, so the new key must come second in stored order and the
        // total must become 2.
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-03-01"), QStringLiteral("a"), QStringLiteral("a\n"));
        主界面 *v = fx.build();
        // The key press names no widget and goes to whatever has the focus, so the box must have
        // it before Return is sent.
        QVERIFY(focus(v->current_date));
        QVERIFY(typeInto(v->current_date, typed));
        input::key(Qt::Key_Return);

        QCOMPARE(v->current_dateV(), key);
        QCOMPARE(fx.keysOf("张三"), (QStringList { "2024-03-01", key }));
        QCOMPARE(fx.storedField("张三", key, store::标题), QString());
        QCOMPARE(fx.storedField("张三", key, store::内容), QString());
        QCOMPARE(v->日记标题V(), QStringLiteral("日记标题"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("请输入日记内容"));
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));

        // Again: the entry is there already and keeps what it holds.
        fx.diary.setField(QStringLiteral("张三"), key, store::内容, QStringLiteral("kept\n"));
        // The text was changed directly in the store while the view still showed the placeholder.
        // Return on the same day must read the entry again and show "kept", not replace it with a
        // blank one.
        QVERIFY(typeInto(v->current_date, typed));
        input::key(Qt::Key_Return);
        QCOMPARE(fx.keysOf("张三").size(), 2);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("kept\n"));
        // Matters for the row "../../x年": no file or folder made from the typed text may turn up
        // in the data folder.
        QVERIFY(files::treeOf(fx.diary.back_path()).filter(QStringLiteral("x年")).isEmpty());
    }

    void pickingADateShowsIt()
    {
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        // Makes 2024 the year on show, so the list reads 2024-03-01, 2024-02-01, 2024-01-01. Index
        // 1 tells this order from stored order, where index 1 would be 2024-01-01.
        v->show_diary(QStringLiteral("2024-03-01"));
        // The list holds the year's keys, newest first.
        QCOMPARE(v->current_date->itemText(1), QStringLiteral("2024-02-01"));
        QVERIFY(pickValue(v->current_date, 1));
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-02-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("二月"));
    }

    // ---- The owner box ----

    void pickingAnOwnerShowsTheirEntryForTheSameDay()
    {
        // The owners appear in the box in the order they are added here, which is what the indexes
        // 1 and 2 picked below rely on.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-03-01"), QStringLiteral("张三的"),
            QStringLiteral("z\n"));
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-03-01"), QStringLiteral("李四的"),
            QStringLiteral("l\n"));
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-03-02"), QStringLiteral("l2"),
            QStringLiteral("l2\n"));
        fx.addEntry(
            QStringLiteral("王五"), QStringLiteral("2023-01-01"), QStringLiteral("w"), QStringLiteral("w\n"));
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-03-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("张三的"));
        QCOMPARE(v->主人姓名->count(), 3);

        // The day is kept when the owner changes. Both owners have an entry for 2024-03-01, so
        // only the title and the total tell whose entry is shown.
        QVERIFY(pickValue(v->主人姓名, 1));
        QCOMPARE(v->主人姓名V(), QStringLiteral("李四"));
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-03-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("李四的"));
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));

        // The third owner's only entry is from 2023. The day stays 2024-03-01, so the welcome page
        // appears, the total is 1 and the count for the year on show is 0.
        QVERIFY(pickValue(v->主人姓名, 2));
        QCOMPARE(v->主人姓名V(), QStringLiteral("王五"));
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        QCOMPARE(v->总日记数->text(), QStringLiteral("1"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("0"));
    }

    void returnInTheOwnerBoxAddsTheOwnerAndMovesOn()
    {
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-03-01"), QStringLiteral("a"), QStringLiteral("a\n"));
        // The view opens on today, so this entry is the one on show when the owner name is typed.
        // Its title "b" is what must still be there after Return.
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("b"), QStringLiteral("b\n"));
        主界面 *v = fx.build();
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));
        QVERIFY(focus(v->主人姓名));
        QVERIFY(typeInto(v->主人姓名, QStringLiteral("王五")));
        input::key(Qt::Key_Return);

        QVERIFY(fx.diary.日记_dict().find(QStringLiteral("王五")) != fx.diary.日记_dict().end());
        QVERIFY(fx.keysOf("王五").isEmpty());
        // Return moves on to the date box and selects its text, so that typing a date replaces
        // today's at once.
        QVERIFY(input::hasFocus(v->current_date));
        QCOMPARE(v->current_date->lineEdit()->selectedText(), kTodayKey);
        // No redraw: the counters and the entry shown are the previous owner's.
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));
        QCOMPARE(v->日记标题V(), QStringLiteral("b"));

        // An existing name is not added twice, and the order stays.
        QVERIFY(focus(v->主人姓名));
        // The first Return moved the focus to the date box, so it had to be brought back before
        // this name could be typed and confirmed.
        QVERIFY(typeInto(v->主人姓名, QStringLiteral("张三")));
        input::key(Qt::Key_Return);
        QStringList owners;
        for (const auto &[name, entries] : fx.diary.日记_dict())
            owners << name;
        QCOMPARE(owners, (QStringList { "张三", "王五" }));
    }

    void returnInAnEmptyOwnerBoxKeepsTheFocusThere()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("b"), QStringLiteral("b\n"));
        主界面 *v = fx.build();
        QVERIFY(focus(v->主人姓名));
        QVERIFY(typeInto(v->主人姓名, QString()));
        input::key(Qt::Key_Return);
        // Return on an empty name must not store an owner whose name is the empty string, so the
        // one existing owner remains alone.
        QCOMPARE(fx.diary.日记_dict().size(), size_t(1));
        QVERIFY(input::hasFocus(v->主人姓名));
    }

    // ---- 日记+ ----

    void newEntryIsTodayAddedAtTheEnd()
    {
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        // Starts from an entry in the middle, so that a new entry placed beside the one on show
        // would be noticed in the key order below.
        v->show_diary(QStringLiteral("2024-01-01"));
        click(v->新日记_button);
        QCOMPARE(v->current_dateV(), kTodayKey);
        QCOMPARE(fx.keysOf("张三"), (QStringList { "2024-03-01", "2024-01-01", "2024-02-01", kTodayKey }));
        QCOMPARE(v->日记标题V(), QStringLiteral("日记标题"));
        QCOMPARE(v->总日记数->text(), QStringLiteral("4"));
        // Today's entry is there: a second press changes nothing.
        fx.diary.setField(
            QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("written\n"));
        // Text is stored for today before this second press. If the press added the entry again or
        // blanked it, there would be five keys or the text would be gone.
        click(v->新日记_button);
        QCOMPARE(fx.keysOf("张三").size(), 4);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("written\n"));
        click(v->update_diary_button);
        QCOMPARE(v->current_dateV(), kTodayKey);
    }

    void newEntryWithoutAnyOwnerAsksForAName()
    {
        主界面 *v = fx.build();
        QVERIFY(v->主人姓名V().isEmpty());
        // An empty optional stands for a prompt that was cancelled. No entry may be stored then,
        // in particular none under the empty owner name.
        fx.dialogs.promptAnswers = { std::nullopt };
        click(v->新日记_button);
        QVERIFY(!fx.hasEntry(QString(), kTodayKey));
        QCOMPARE(v->日记标题V(), kWelcomeTitle);

        // The blanks around the name are removed before it is stored: the owner box and the keys
        // below use the bare name.
        fx.dialogs.promptAnswers = { QStringLiteral(" 王五 ") };
        click(v->新日记_button);
        QCOMPARE(v->主人姓名V(), QStringLiteral("王五"));
        QCOMPARE(fx.keysOf("王五"), QStringList { kTodayKey });
        // The view began with an empty owner box, so this makes sure that no owner with an empty
        // name came into being beside the new one.
        QVERIFY(fx.diary.日记_dict().find(QString()) == fx.diary.日记_dict().end());
        QCOMPARE(v->总日记数->text(), QStringLiteral("1"));
    }

    // ---- 日记- ----

    void deletingAsksFirst()
    {
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-01-01"));
        // The refusal is queued first because the question is asked and answered while click()
        // runs.
        fx.dialogs.answers = { false };
        click(v->删除日记_button);
        const auto questions = fx.dialogs.questions();
        // Checked before questions[0] is read: QCOMPARE leaves the test on a mismatch, so the
        // index is not used on an empty list.
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QCOMPARE(questions[0].text, QStringLiteral("是否删除本条日记？"));
        QCOMPARE(fx.keysOf("张三").size(), 3);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-01-01"));
    }

    void deletingShowsTheFollowingEntry_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first") << "2024-03-01"
                               << "2024-01-01";
        QTest::newRow("middle") << "2024-01-01"
                                << "2024-02-01";
        // Nothing follows the last entry, so the one that has become last is shown. Removing index
        // 2 leaves 2024-03-01 and 2024-01-01, and 2024-01-01 is shown.
        QTest::newRow("last") << "2024-02-01"
                              << "2024-01-01";
    }

    void deletingShowsTheFollowingEntry()
    {
        QFETCH(QString, deleted);
        QFETCH(QString, shown);
        addThreeOutOfOrder();
        主界面 *v = fx.build();
        v->show_diary(deleted);
        // All three entries are from 2024, so this count must fall together with the total once
        // one is deleted.
        QCOMPARE(v->当年日记数->text(), QStringLiteral("3"));
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(!fx.hasEntry("张三", deleted));
        QCOMPARE(fx.keysOf("张三").size(), 2);
        QCOMPARE(v->current_dateV(), shown);
        QCOMPARE(v->日记内容->toPlainText(), fx.storedField("张三", shown, store::内容));
        QCOMPARE(v->总日记数->text(), QStringLiteral("2"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("2"));
        // A deletion that works shows no message of its own; the question is the only dialog.
        QVERIFY(fx.dialogs.informations().isEmpty());
    }

    void deletingTheOnlyEntryShowsTodaysWelcome()
    {
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-03-01"), QStringLiteral("a"), QStringLiteral("a\n"));
        主界面 *v = fx.build();
        // The view opens on today, which has no entry, so the stored entry has to be brought up
        // before it can be deleted.
        click(v->first_diary_button);
        QCOMPARE(v->总日记数->text(), QStringLiteral("1"));
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(fx.keysOf("张三").isEmpty());
        QCOMPARE(v->current_dateV(), kTodayKey);
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        QVERIFY(
            v->日记内容->toPlainText().contains(QStringLiteral("单击菜单栏的“帮助”按钮查看详细使用说明。")));
        QCOMPARE(v->总日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->current_date->count(), 0);
    }

    void deletingADayWithoutEntryDeletesNothing()
    {
        addThreeOutOfOrder();
        // Today has a picture folder but no entry. Even after a yes, the picture must stay,
        // because pictures go only together with a stored entry.
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QVERIFY(writeImage(folder + "/p.jpg", Qt::red));
        主界面 *v = fx.build();
        QCOMPARE(v->current_dateV(), kTodayKey);
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QCOMPARE(fx.keysOf("张三").size(), 3);
        QVERIFY(QFileInfo::exists(folder + "/p.jpg"));
    }

    void deletingAnEntryRemovesItsPictureFolderAndNothingElse()
    {
        addThreeOutOfOrder();
        fx.addEntry(
            QStringLiteral("李四"), QStringLiteral("2024-01-01"), QStringLiteral("l"), QStringLiteral("l\n"));
        // The day folder gets more than plain pictures, a text file and a nested folder with a
        // picture in it, to show that the whole folder goes and not just the files listed as
        // pictures.
        const QString own = fx.dataFolder(QStringLiteral("张三/2024年1月1日"));
        QVERIFY(writeImage(own + "/a.jpg", Qt::red));
        QVERIFY(writeImage(own + "/b.png", Qt::blue));
        QVERIFY(files::write(own + "/notes.txt", "x"));
        QVERIFY(writeImage(own + "/inner/c.jpg", Qt::green));
        // These three folders each share something with the deleted one: the same owner on another
        // day, another owner on the same day, and the same day directly in the data folder.
        QVERIFY(writeImage(fx.dataFolder(QStringLiteral("张三/2024年3月1日/m.jpg")), Qt::red));
        QVERIFY(writeImage(fx.dataFolder(QStringLiteral("李四/2024年1月1日/l.jpg")), Qt::red));
        QVERIFY(writeImage(fx.dataFolder(QStringLiteral("2024年1月1日/unnamed.jpg")), Qt::red));
        const QStringList before = files::treeOf(fx.diary.back_path());

        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-01-01"));
        // The list holds the files directly in the folder, including notes.txt, and does not go
        // down into inner.
        QCOMPARE(files::fileNames(v->pic_list), (QStringList { "a.jpg", "b.png", "notes.txt" }));
        fx.dialogs.answers = { true };
        click(v->删除日记_button);

        QVERIFY(!QFileInfo::exists(own));
        // Expects the earlier tree without the deleted folder and all below it. The day sign at
        // the end of the prefix keeps it from matching another day, such as the 10th. The owner's
        // own folder has to remain.
        QStringList expected;
        for (const QString &p : before)
            if (!p.startsWith(QStringLiteral("张三/2024年1月1日")))
                expected << p;
        QCOMPARE(files::treeOf(fx.diary.back_path()), expected);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-02-01"));
        QVERIFY(fx.dialogs.informations().isEmpty());
    }

    // Two keys that lead to one picture folder: the pictures belong to both,
    // so deleting one entry keeps them.
    void aSharedPictureFolderStays_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("two forms of one day") << "2024年1月5日"
                                              << "2024-01-05"
                                              << "2024年1月5日";
        // A key that cannot be read as a date gets today's folder, 2024年11月18日, and the entry for
        // today uses that folder as well.
        QTest::newRow("a key that is no date and today") << "想法" << kTodayKey << "2024年11月18日";
    }

    void aSharedPictureFolderStays()
    {
        QFETCH(QString, deleted);
        QFETCH(QString, other);
        QFETCH(QString, folderName);
        fx.addEntry(QStringLiteral("张三"), other, QStringLiteral("o"), QStringLiteral("o\n"));
        fx.addEntry(QStringLiteral("张三"), deleted, QStringLiteral("d"), QStringLiteral("d\n"));
        const QString folder = fx.dataFolder(QStringLiteral("张三/") + folderName);
        QVERIFY(writeImage(folder + "/p.jpg", Qt::red));
        主界面 *v = fx.build();
        v->show_diary(deleted);
        // The picture is visible through the key about to be deleted, which proves that both keys
        // really lead to this folder before the deletion is tried.
        QCOMPARE(v->pic_list.size(), 1);
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(!fx.hasEntry("张三", deleted));
        QVERIFY(QFileInfo::exists(folder + "/p.jpg"));
        // Once the other entry goes too, the folder goes with it.
        v->show_diary(other);
        // The second deletion asks again and needs its own answer. No other entry leads to the
        // folder any more, so now it must go.
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Owner names are data: typed into the owner box they become one folder
    // name inside the data folder, and deleting an entry removes that entry's
    // folder there and nothing outside.
    void hostileOwnerNamesStayInsideTheDataFolder_data()
    {
        QTest::addColumn<QString>("owner"); // "<home>" stands for the temporary home folder
        QTest::addColumn<QString>("outside"); // where the name would lead as a path, from the data folder
        QTest::newRow("parent") << "../x"
                                << "../x";
        QTest::newRow("dot-dot") << ".."
                                 << "..";
        QTest::newRow("backslash") << "..\\x"
                                   << "../x";
        // The temporary home folder gets its path only at run time, so the row holds a marker that
        // the test replaces in both columns.
        QTest::newRow("absolute") << "<home>/victim"
                                  << "<home>/victim";
    }

    void hostileOwnerNamesStayInsideTheDataFolder()
    {
        QFETCH(QString, owner);
        QFETCH(QString, outside);
        owner.replace(QStringLiteral("<home>"), fx.home->path());
        outside.replace(QStringLiteral("<home>"), fx.home->path());
        // A decoy where the owner name would lead if it were a path.
        const QString decoy
            = QDir::cleanPath(QDir(fx.diary.back_path()).filePath(outside) + QStringLiteral("/2024年11月18日"));
        // The picture lies where the raw name would lead for today. QDir::filePath returns an
        // absolute path unchanged, so the same expression serves the relative rows and the
        // absolute one; cleanPath then resolves the "..".
        QVERIFY(writeImage(decoy + "/keep.jpg", Qt::red));
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("z"), QStringLiteral("z\n"));
        // Taken after the decoy is written and before the view exists, so whatever the view adds
        // or removes under the home folder shows up in the comparison at the end.
        const QStringList homeBefore = files::treeOf(fx.home->path());

        主界面 *v = fx.build();
        QVERIFY(focus(v->主人姓名));
        QVERIFY(typeInto(v->主人姓名, owner));
        input::key(Qt::Key_Return);
        // The owner is stored under the name exactly as typed. Only the folder name made from it
        // differs.
        QVERIFY(fx.diary.日记_dict().find(owner) != fx.diary.日记_dict().end());
        click(v->新日记_button);
        QCOMPARE(fx.keysOf(owner), QStringList { kTodayKey });
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena")); // the decoy is not this owner's folder

        const QString safeFolder = store::pictureFolder(fx.diary, owner, kTodayKey);
        QVERIFY(store::isInsideFolder(safeFolder, fx.diary.back_path()));
        QVERIFY(writeImage(safeFolder + "/mine.jpg", Qt::blue));
        // The picture was written after the entry was shown, so the day is shown again to make the
        // view read the folder.
        v->show_diary(kTodayKey);
        QCOMPARE(files::fileNames(v->pic_list), QStringList { "mine.jpg" });

        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(!fx.hasEntry(owner, kTodayKey));
        QVERIFY(!QFileInfo::exists(safeFolder));
        QVERIFY(fx.hasEntry("张三", kTodayKey));
        // Everything else in the home folder is as it was; the owner's own
        // (now empty) folder may remain in the data folder.
        QStringList after = files::treeOf(fx.home->path());
        // Drops paths holding a full-width dot, slash or backslash, which stand in for the plain
        // characters in folder names. The name "../x", for instance, becomes the single folder
        // "..／x", which may stay behind empty.
        after.removeIf([](const QString &p) {
            return p.contains(QChar(0xFF0E)) || p.contains(QChar(0xFF0F)) || p.contains(QChar(0xFF3C));
        });
        QCOMPARE(after, homeBefore);
        QVERIFY(QFileInfo::exists(decoy + "/keep.jpg"));
    }

    // With an empty owner box the day folders lie directly in the data folder,
    // beside the owners' own folders; an owner's folder is never taken for one.
    void anOwnersFolderIsNoDayFolderOfTheEmptyOwnerBox()
    {
        // The owner's name has the form of a day folder. With an empty owner box the folder for
        // 2024-03-01 would be 2024年3月1日 directly in the data folder, and that is this owner's
        // whole folder.
        fx.addEntry(QStringLiteral("2024年3月1日"), QStringLiteral("2024-03-01"), QStringLiteral("a"),
            QStringLiteral("a\n"));
        QVERIFY(writeImage(fx.dataFolder(QStringLiteral("2024年3月1日/2024年3月1日/p.jpg")), Qt::red));
        主界面 *v = fx.build();
        // The box is emptied only after the view is built. The entry is still found and can be
        // deleted, but the picture two levels down must survive.
        v->set主人姓名V(QString());
        v->show_diary(QStringLiteral("2024-03-01"));
        QCOMPARE(v->日记标题V(), QStringLiteral("a"));
        fx.dialogs.answers = { true };
        click(v->删除日记_button);
        QVERIFY(!fx.hasEntry("2024年3月1日", "2024-03-01"));
        QVERIFY(QFileInfo::exists(fx.dataFolder(QStringLiteral("2024年3月1日/2024年3月1日/p.jpg"))));
    }
};

// QTEST_MAIN sets up the application object that the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(NavigationTest)
#include "tst_navigation.moc"
