// The calendar window on the real main view, offscreen: the marks of a small
// diary, a click and Return on a day with and without an entry, the keyboard
// moves, the calendar following the main view, 往年今日 and the year map,
// and typing redrawing one day only.

#include "fixture.h"

#include "calendar/lunar.h"
#include "view/calendar_month.h"
#include "view/calendar_window.h"
#include "view/year_map.h"

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

using namespace fixture;

namespace {
const QString kOwner = QStringLiteral("张三");
}

// Tests put entries into fx before fx.build() creates the main view, since the view shows what the
// diary held at that point. Most then pick a day with showInMainView() and open the calendar last,
// so the panel starts on the day already shown.
class CalendarWindowTest : public FixtureTest {
    Q_OBJECT

public:
    CalendarWindowTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // Three entries of 张三 and one of 李四, a picture on one day.
    void addDiary()
    {
        // 一行字 is three characters long. The expected count of 3, and of 8 after five more are
        // typed, both come from this text.
        fx.addEntry(kOwner, QStringLiteral("2024-11-05"), QStringLiteral("短"), QStringLiteral("一行字"));
        fx.addEntry(kOwner, QStringLiteral("2024-11-12"), QStringLiteral("长"), QString(700, QChar(u'长')));
        // The date is today's month and day one year earlier, which makes it the only match when
        // looking back from 18 November 2024. The second line is there to show that the look-back
        // list takes just the first line of a text.
        fx.addEntry(kOwner, QStringLiteral("2023-11-18"), QStringLiteral("去年今日"), QStringLiteral("去年写的\n第二行"));
        fx.addEntry(QStringLiteral("李四"), QStringLiteral("2024-11-20"), QStringLiteral("李"), QStringLiteral("李四的"));
        // A picture belongs to a day through its folder, named owner/date with the month and day
        // unpadded. QVERIFY in a helper returns from the helper only, so a failure here is
        // recorded but the calling test goes on.
        QVERIFY(!writePictures(fx.dataFolder(kOwner + QStringLiteral("/2024年11月12日")), 1).isEmpty());
    }

    // Triggers the menu action itself, so the menu's connection is tested as well. It returns null
    // when the action or panel is not there or the window does not become active in time; callers
    // check that with QVERIFY before using the panel.
    view::CalendarPanel *openCalendar()
    {
        主界面 *v = fx.mainView();
        QAction *action = v->mainmenubar->findChild<QAction *>(QStringLiteral("日历"));
        if (!action)
            return nullptr;
        action->trigger();
        view::CalendarPanel *panel = fx.program->calendarPanel();
        // Keyboard focus lives in the active window, so keys sent before activation could miss the
        // grid.
        if (!panel || !QTest::qWaitForWindowActive(panel->window()))
            return nullptr;
        return panel;
    }

    // Shows a day of an owner in the main view as the person would: the owner
    // box's text, then a pick of the date.
    void showInMainView(const QString &owner, const QString &key)
    {
        主界面 *v = fx.mainView();
        v->set主人姓名V(owner);
        v->setcurrent_dateV(key);
        v->date_find();
    }

    // Reads what the model offers for a day without looking at painted pixels. The day has to be
    // in the grid of the month on show, which also holds some days of the neighbouring months,
    // such as 1 December in the grid of November 2024.
    QVariant cell(view::CalendarPanel *panel, QDate day, int role)
    {
        view::MonthModel *m = panel->monthView->monthModel();
        return m->data(m->indexOf(day), role);
    }

private slots:
    void opensFromTheMenuAndFollowsTheShownDay()
    {
        addDiary();
        fx.build();
        showInMainView(kOwner, QStringLiteral("2024-11-05"));
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        QCOMPARE(panel->window()->windowTitle(), QStringLiteral("日历"));
        QCOMPARE(panel->owner(), kOwner);
        QCOMPARE(panel->shownDay(), QDate(2024, 11, 5));
        QCOMPARE(panel->monthView->selectedDay(), QDate(2024, 11, 5));
        QCOMPARE(panel->monthTitle->text(), QStringLiteral("2024年11月"));
        QVERIFY(fx.program->preferences().flag(QStringLiteral("日历")));

        // 后一篇 and 前一篇 move the calendar with the main view.
        主界面 *v = fx.mainView();
        v->后一篇();
        QCOMPARE(panel->shownDay(), QDate(2024, 11, 12));
        // The next entry is not the next date: after 12 November 2024 comes 18 November 2023, the
        // order in which addDiary() adds them. The step therefore crosses a year, and the month
        // title and the year map both have to follow.
        v->后一篇();
        QCOMPARE(panel->shownDay(), QDate(2023, 11, 18));
        QCOMPARE(panel->monthTitle->text(), QStringLiteral("2023年11月"));
        QCOMPARE(panel->yearMap->year(), 2023);
        v->前一篇();
        QCOMPARE(panel->shownDay(), QDate(2024, 11, 12));
        // One day gains the mark and the other must have lost it, so a mark left behind on 5
        // November would fail here.
        QVERIFY(cell(panel, QDate(2024, 11, 12), view::MonthModel::ShownRole).toBool());
        QVERIFY(!cell(panel, QDate(2024, 11, 5), view::MonthModel::ShownRole).toBool());

        // A change of owner marks the other owner's days.
        QCOMPARE(cell(panel, QDate(2024, 11, 20), view::MonthModel::CharactersRole).toInt(), -1);
        // The date picked is one on which 张三 has an entry and 李四 has none. The 12th must drop from
        // 700 to -1, the value for no entry, while the 20th rises from -1 to 3 for 李四的.
        showInMainView(QStringLiteral("李四"), QStringLiteral("2024-11-12"));
        QCOMPARE(panel->owner(), QStringLiteral("李四"));
        QCOMPARE(cell(panel, QDate(2024, 11, 20), view::MonthModel::CharactersRole).toInt(), 3);
        QCOMPARE(cell(panel, QDate(2024, 11, 12), view::MonthModel::CharactersRole).toInt(), -1);

        // The close box closes it, and the choice is remembered.
        panel->window()->close();
        // The window may go only once the event loop runs, so this polls instead of checking once.
        // The panel belongs to that window and must not be used from here on.
        QTRY_VERIFY(!fx.program->calendarWindow());
        QVERIFY(!fx.program->preferences().flag(QStringLiteral("日历"), true));
    }

    // Each row is one day of the November 2024 grid as seen for 张三. A count of -1 stands for a day
    // without an entry.
    void marksTheWrittenDays_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("inMonth");
        QTest::addColumn<bool>("today");
        QTest::addColumn<QString>("lunar");
        QTest::newRow("a short entry") << QDate(2024, 11, 5) << 3 << false << true << false << QStringLiteral("初五");
        QTest::newRow("a long entry with a picture")
            << QDate(2024, 11, 12) << 700 << true << true << false << QStringLiteral("十二");
        QTest::newRow("today, without an entry") << QDate(2024, 11, 18) << -1 << false << true << true
                                                 << QStringLiteral("十八");
        // 1 December begins a lunar month, so the cell carries the month's name 冬月 in place of a
        // day number. It also lies outside November, which shows that days of a neighbouring month
        // still get their lunar text.
        QTest::newRow("the first of a lunar month") << QDate(2024, 12, 1) << -1 << false << false << false
                                                    << QStringLiteral("冬月");
        // With 5 November as 初五, the 7th would read 初七; the solar term 立冬 takes its place.
        QTest::newRow("a solar term") << QDate(2024, 11, 7) << -1 << false << true << false << QStringLiteral("立冬");
    }
    void marksTheWrittenDays()
    {
        QFETCH(QDate, day);
        QFETCH(int, characters);
        QFETCH(bool, pictures);
        QFETCH(bool, inMonth);
        QFETCH(bool, today);
        QFETCH(QString, lunar);
        addDiary();
        fx.build();
        // Showing today puts November 2024 on the grid, the month that the InMonthRole column is
        // measured against.
        showInMainView(kOwner, kTodayKey);
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        QCOMPARE(cell(panel, day, view::MonthModel::CharactersRole).toInt(), characters);
        QCOMPARE(cell(panel, day, view::MonthModel::PicturesRole).toBool(), pictures);
        QCOMPARE(cell(panel, day, view::MonthModel::InMonthRole).toBool(), inMonth);
        QCOMPARE(cell(panel, day, view::MonthModel::TodayRole).toBool(), today);
        QCOMPARE(cell(panel, day, view::MonthModel::LunarRole).toString(), lunar);
        // The text for screen readers must say in words what the marks show: the date first, as in
        // 2024年11月12日, then 有日记 or 有图片 only where they apply. The entry check is characters >= 0,
        // so only -1 counts as no entry.
        const QString spoken = cell(panel, day, Qt::AccessibleTextRole).toString();
        QVERIFY2(spoken.startsWith(store::YMD(day)), qPrintable(spoken));
        QCOMPARE(spoken.contains(QStringLiteral("有日记")), characters >= 0);
        QCOMPARE(spoken.contains(QStringLiteral("有图片")), pictures);
    }

    // A day without an entry is expected to show the welcome title. The keyboard rows must not lie
    // after today, because the test walks to the day with Up and Left only.
    void aChosenDayShowsAsADatePickDoes_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("title");
        QTest::newRow("a click on a day with an entry") << false << QDate(2024, 11, 12) << QStringLiteral("长");
        QTest::newRow("a click on a day without one") << false << QDate(2024, 11, 13) << kWelcomeTitle;
        QTest::newRow("Return on a day with an entry") << true << QDate(2024, 11, 5) << QStringLiteral("短");
        QTest::newRow("Return on a day without one") << true << QDate(2024, 11, 6) << kWelcomeTitle;
        // 2 December falls in the sixth week of the November grid, whether weeks begin on Sunday
        // or Monday, so this row needs a grid of at least six weeks.
        QTest::newRow("a click on a day of the next month")
            << false << QDate(2024, 12, 2) << kWelcomeTitle;
    }
    void aChosenDayShowsAsADatePickDoes()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(QDate, day);
        QFETCH(QString, title);
        addDiary();
        fx.build();
        showInMainView(kOwner, kTodayKey);
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        // Taken after the calendar is open, so the comparison at the end covers the choosing of
        // the day and nothing before it.
        const QByteArray before = fx.current();
        view::MonthView *grid = panel->monthView;
        if (byKeyboard) {
            QVERIFY(input::focus(grid));
            // From today (18 November) by arrows to the day, then Return.
            QDate at = grid->selectedDay();
            QCOMPARE(at, kToday);
            // Whole weeks first, then single days. For 5 November: one Up gives the 11th, a second
            // would give the 4th and overshoot, so six Lefts follow. The variable at only mirrors
            // the expected position; the grid's own selection is compared afterwards.
            while (at.addDays(-7) >= day) {
                QTest::keyClick(input::focused(), Qt::Key_Up);
                at = at.addDays(-7);
            }
            while (at > day) {
                QTest::keyClick(input::focused(), Qt::Key_Left);
                at = at.addDays(-1);
            }
            QCOMPARE(grid->selectedDay(), day);
            // Moving the selection shows nothing yet.
            QCOMPARE(fx.mainView()->current_dateV(), kTodayKey);
            QTest::keyClick(input::focused(), Qt::Key_Return);
        } else {
            // visualRect() is in viewport coordinates and the viewport is what receives an item
            // view's mouse events, so the click goes there and not to the grid itself.
            const QRect r = grid->visualRect(grid->monthModel()->indexOf(day));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        }
        主界面 *v = fx.mainView();
        QCOMPARE(v->current_dateV(), store::isoDate(day));
        QCOMPARE(v->日记标题V(), title);
        QCOMPARE(panel->shownDay(), day);
        QCOMPARE(grid->selectedDay(), day);
        // Looking at a day stores nothing.
        QCOMPARE(fx.current(), before);
    }

    // The person writes in the content area, looks at another day in the
    // calendar and comes back to the main window: the day looked at gets no
    // entry, as after a pick in the date box.
    void comingBackAfterLookingStoresNothing()
    {
        addDiary();
        fx.build();
        showInMainView(kOwner, QStringLiteral("2024-11-05"));
        主界面 *v = fx.mainView();
        // Gives the content area the focus before the calendar takes over. When the main window
        // becomes active again, Qt hands the focus back to that same widget, which is the moment
        // an unwanted entry could be stored.
        QVERIFY(input::clickInto(v->日记内容));
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        const QByteArray before = fx.current();
        view::MonthView *grid = panel->monthView;
        const QRect r = grid->visualRect(grid->monthModel()->indexOf(QDate(2024, 11, 13)));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-11-13"));
        v->master->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v->master));
        // Lets pending focus and activation events be handled first; without this the checks below
        // could run too early and pass for that reason alone.
        QCoreApplication::processEvents();
        QVERIFY(!fx.hasEntry(kOwner, QStringLiteral("2024-11-13")));
        QCOMPARE(fx.current(), before);
    }

    // All rows start from today, 18 November 2024. Each month reached has an 18th, so month and
    // year steps keep the day number. The plain literals in the last column become QString from
    // UTF-8.
    void keysMoveTheSelectedDay_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("monthTitle");
        QTest::newRow("Right: a day on") << int(Qt::Key_Right) << 0 << QDate(2024, 11, 19) << "2024年11月";
        QTest::newRow("Left: a day back") << int(Qt::Key_Left) << 0 << QDate(2024, 11, 17) << "2024年11月";
        QTest::newRow("Down: a week on") << int(Qt::Key_Down) << 0 << QDate(2024, 11, 25) << "2024年11月";
        QTest::newRow("Up: a week back") << int(Qt::Key_Up) << 0 << QDate(2024, 11, 11) << "2024年11月";
        QTest::newRow("Page Down: a month on") << int(Qt::Key_PageDown) << 0 << QDate(2024, 12, 18) << "2024年12月";
        QTest::newRow("Page Up: a month back") << int(Qt::Key_PageUp) << 0 << QDate(2024, 10, 18) << "2024年10月";
        QTest::newRow("Ctrl+Page Down: a year on")
            << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << QDate(2025, 11, 18) << "2025年11月";
        QTest::newRow("Ctrl+Page Up: a year back")
            << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << QDate(2023, 11, 18) << "2023年11月";
    }
    void keysMoveTheSelectedDay()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QDate, to);
        QFETCH(QString, monthTitle);
        // No day is picked in the main view, so the calendar must open on today by itself; the
        // check of selectedDay() before the key press confirms this starting point.
        fx.build();
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        QVERIFY(input::focus(panel->monthView));
        QCOMPARE(panel->monthView->selectedDay(), kToday);
        QTest::keyClick(input::focused(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(panel->monthView->selectedDay(), to);
        QCOMPARE(panel->monthTitle->text(), monthTitle);
        // The index is looked up after the key, because a month or year step changes which dates
        // the model holds. The view's current index has to agree with the selected day, not just
        // the title.
        QCOMPARE(panel->monthView->currentIndex(), panel->monthView->monthModel()->indexOf(to));
        // Home comes back to today.
        QTest::keyClick(input::focused(), Qt::Key_Home);
        QCOMPARE(panel->monthView->selectedDay(), kToday);
        QCOMPARE(panel->monthTitle->text(), QStringLiteral("2024年11月"));
    }

    void looksBackAndAClickShowsThatEntry()
    {
        addDiary();
        fx.build();
        showInMainView(kOwner, kTodayKey);
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        QStandardItemModel *m = panel->lookBackModel();
        QCOMPARE(m->rowCount(), 1);
        QStandardItem *group = m->item(0);
        QCOMPARE(group->text(), QStringLiteral("同一天（11月18日）"));
        QCOMPARE(group->rowCount(), 1);
        // The year, two spaces and the title, then the first line of the text after a line feed;
        // 第二行 is left out.
        QCOMPARE(group->child(0)->text(), QStringLiteral("2023年  去年今日\n去年写的"));

        const QByteArray before = fx.current();
        QTreeView *list = panel->lookBackList;
        // The group has to be expanded for this to work: a tree view gives an empty rectangle for
        // an item under a collapsed parent, and the click would miss it.
        const QRect r = list->visualRect(m->indexFromItem(group->child(0)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(fx.mainView()->current_dateV(), QStringLiteral("2023-11-18"));
        QCOMPARE(fx.mainView()->日记标题V(), QStringLiteral("去年今日"));
        QCOMPARE(fx.current(), before);

        // From a day with nothing in other years: a short line, no box.
        showInMainView(kOwner, QStringLiteral("2024-11-05"));
        // No other year has an entry on 5 November, so the one row is now a message and not a
        // group. The same model object is read again, so the panel must refill it and not replace
        // it; group is stale by now.
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->item(0)->text(), QStringLiteral("往年的今天没有写日记。"));
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void yearMapShowsAndChoosesDays()
    {
        addDiary();
        fx.build();
        showInMainView(kOwner, QStringLiteral("2024-11-12"));
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        view::YearMap *map = panel->yearMap;
        QCOMPARE(map->year(), 2024);
        QCOMPARE(panel->yearTitle->text(), QStringLiteral("2024年"));
        // The tip gives date, weekday and lunar date, and for a written day the title and
        // character count.
        const QString tip = map->describeDay(QDate(2024, 11, 12));
        QVERIFY2(tip.startsWith(QStringLiteral("2024年11月12日 星期二 十月十二")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("长")) && tip.contains(QStringLiteral("700字")), qPrintable(tip));
        QVERIFY(map->describeDay(QDate(2024, 11, 13)).endsWith(QStringLiteral("没有日记")));

        // Every day of the year has a square of its own, Monday on top.
        QSet<QDate> seen;
        // Going from day to square and back must give the same day, so no two days can share a
        // square. 2024 is a leap year, hence 366 rounds.
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
            const QRect r = map->cellRect(d);
            QVERIFY(map->rect().contains(r));
            QCOMPARE(map->dayAt(r.center()), d);
            seen.insert(d);
        }
        QCOMPARE(seen.size(), 366);

        // Stepped back a year, a click shows last year's day.
        QTest::mouseClick(panel->previousYear, Qt::LeftButton);
        QCOMPARE(map->year(), 2023);
        QCOMPARE(panel->yearTitle->text(), QStringLiteral("2023年"));
        // Read after the step to 2023, so the comparison covers the click on the square alone.
        // cellRect() is likewise asked only once the map shows 2023.
        const QByteArray before = fx.current();
        QTest::mouseClick(map, Qt::LeftButton, {}, map->cellRect(QDate(2023, 11, 18)).center());
        QCOMPARE(fx.mainView()->current_dateV(), QStringLiteral("2023-11-18"));
        QCOMPARE(fx.mainView()->日记标题V(), QStringLiteral("去年今日"));
        QCOMPARE(fx.current(), before);
    }

    void typingRedrawsOnlyThatDay()
    {
        addDiary();
        fx.build();
        showInMainView(kOwner, QStringLiteral("2024-11-05"));
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        // Attached once the calendar is open, so it records only the changes made by the click and
        // the typing.
        QSignalSpy changed(panel->monthView->monthModel(), &QAbstractItemModel::dataChanged);
        主界面 *v = fx.mainView();
        QVERIFY(input::clickInto(v->日记内容));
        input::key(Qt::Key_End, Qt::ControlModifier);
        input::type(QStringLiteral("再写几个字"));
        // Only the start is compared, because the stored content also ends in a line feed. The
        // count below leaves that out: 3 characters plus 5 typed make 8.
        QVERIFY(fx.storedField(kOwner, QStringLiteral("2024-11-05"), store::内容).startsWith(QStringLiteral("一行字再写几个字")));
        QCOMPARE(cell(panel, QDate(2024, 11, 5), view::MonthModel::CharactersRole).toInt(), 8);
        QVERIFY(!changed.isEmpty());
        // Typing may send several signals, and each must cover a single cell, that of 5 November:
        // its first and last index are equal. The check for a non-empty spy comes first because
        // this loop would pass with no signals at all.
        for (const QList<QVariant> &args : changed) {
            const QModelIndex from = args.at(0).toModelIndex();
            QCOMPARE(from, args.at(1).toModelIndex());
            QCOMPARE(panel->monthView->monthModel()->dateAt(from), QDate(2024, 11, 5));
        }
    }

    void picturesAddedShowTheirMark()
    {
        fx.build();
        showInMainView(kOwner, kTodayKey);
        view::CalendarPanel *panel = openCalendar();
        QVERIFY(panel);
        QVERIFY(!cell(panel, kToday, view::MonthModel::PicturesRole).toBool());
        // The files go straight to disk while the calendar is open, and the test adds no entry for
        // the day, so the mark has to come from the folder and not from the diary.
        QVERIFY(!writePictures(fx.dataFolder(kOwner + QStringLiteral("/2024年11月18日")), 2).isEmpty());
        // The main view shows the day again (its pictures changed): so does the calendar.
        fx.mainView()->date_find();
        QVERIFY(cell(panel, kToday, view::MonthModel::PicturesRole).toBool());
    }
};

// The tests need real widgets, so this main creates an application with GUI support. The class is
// declared in a .cpp file, which is why its moc output is included below.
QTEST_MAIN(CalendarWindowTest)
#include "tst_calendar_window.moc"
