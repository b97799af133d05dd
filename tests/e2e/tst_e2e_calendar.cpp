// The calendar window of the built program in a real X server (Xvfb), as a
// person uses it: opened from the menu bar by keyboard, days chosen in the
// month grid by a click and by keys, an entry of 往年今日 and a day of the
// year map clicked; each choice is checked by typing into the main window's
// content area and finding the text in that day's entry (the recovery journal
// holds every change at once). A day without an entry is only looked at:
// nothing is stored. The window's open state is kept across starts.
//
// Where the days are drawn: a twin of the calendar window and of the main
// window, built on Qt's offscreen platform in this process from the same
// diary at the size of the program's windows, tells where to click (see
// tst_e2e_bindings.cpp).

#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/calendar_month.h"
#include "view/calendar_window.h"
#include "view/main_view.h"
#include "view/session.h"
#include "view/year_map.h"
#include "window_kit/looks.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "silent_dialogs.h"
#include "x_driver.h"
#include "x_session.h"
#include "x_stacking.h"

#include <xcb/xcb.h>

#include <memory>

using namespace e2e::keys;

namespace {

constexpr uint32_t kLeft = 0xff51;
constexpr uint32_t kUp = 0xff52;
constexpr uint32_t kPageUp = 0xff55;

// "日历" on the menu bar, by position.
constexpr int k日历 = 10;

const QString kCalendarTitle = QStringLiteral("日历");
const QString kOwner = QStringLiteral("张三");
const QString kContent = QStringLiteral("内容");
// The frame of the day the main window shows.
const QColor kShownFrame(0x1a, 0x3d, 0x8f);

QString key(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

// A JSON string in the store's form.
QString quoted(const QString &s)
{
    const QByteArray a = QJsonDocument(QJsonArray { s }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString entry(const QDate &d, const QString &title, const QString &text)
{
    return quoted(key(d)) + QStringLiteral(": {\"标题\": ") + quoted(title) + QStringLiteral(", \"内容\": ")
        + quoted(text) + QLatin1Char('}');
}

// The program shows today at its start, and the calendar follows it: the
// days of the scenario are picked around today, in the past where the month
// allows (an entry in the coming week would bring the start-up reminder).
struct Days {
    QDate today = QDate::currentDate();
    // Marked, in today's month: clicked in the grid.
    QDate marked = today.day() > 1 ? today.addDays(-1) : today.addDays(10);
    // In today's month without an entry of 张三 (李四 has one): only looked at.
    QDate unmarked = today.day() > 2 ? QDate(today.year(), today.month(), 1) : today.addDays(12);
    // Reached from `unmarked` by Page Up, Page Up, Up, Left.
    QDate byKeys = unmarked.addMonths(-1).addMonths(-1).addDays(-7).addDays(-1);
    // The same date a year before `byKeys`: 往年今日 lists it while `byKeys` is shown.
    QDate yearBefore = byKeys.addYears(-1);
    // In the same year as `yearBefore`: clicked in the year map.
    QDate inYearMap = yearBefore.addDays(yearBefore.dayOfYear() > 40 ? -30 : 30);
};

QString pictureFolderName(const QDate &d)
{
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

} // namespace

class EndToEndCalendarTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    SilentDialogs m_silent;
    const Days m_days;
    // The twin in this process: the same windows on a diary of its own.
    store::DiaryHandle m_twinDiary;
    std::unique_ptr<view::Session> m_twinSession;
    std::unique_ptr<view::Program> m_twinProgram;
    主界面 *m_twin = nullptr;
    QMainWindow *m_twinCalendarWindow = nullptr;
    view::CalendarPanel *m_twinCalendar = nullptr;
    std::unique_ptr<ChildProcess> m_program;
    xcb_window_t m_main = XCB_WINDOW_NONE;
    xcb_window_t m_calendar = XCB_WINDOW_NONE;
    std::unique_ptr<e2e::Stacking> m_stacking;
    bool m_broken = false;

    // A person's click on a window: on top, with the keyboard focus.
    void activate(xcb_window_t window)
    {
        m_stacking->raise(window);
        m_x.focus(window);
    }

    QString home() const { return m_temp.filePath(QStringLiteral("home")); }
    QString twinHome() const { return m_temp.filePath(QStringLiteral("twin")); }
    QString storePath() const { return e2e::storeIn(home()); }
    QString journalPath() const { return e2e::journalIn(home()); }
    QString preferencesPath() const { return e2e::dataFolderIn(home()) + QStringLiteral("/窗口设置.json"); }
    QJsonValue calendarRemembered() const { return e2e::readJson(preferencesPath()).value(kCalendarTitle); }

    // The store at start: 张三's entries on the scenario's days (a picture
    // on the marked one), 李四's on the day 张三 has none.
    QByteArray storeText() const
    {
        const Days &d = m_days;
        return (QStringLiteral("{\"张三\": {")
            + entry(d.inYearMap, QStringLiteral("秋游"), QStringLiteral("去山里走了一天\n"))
            + QStringLiteral(", ")
            + entry(d.yearBefore, QStringLiteral("去年"), QStringLiteral("一年前的这一天\n"))
            + QStringLiteral(", ")
            + entry(d.byKeys, QStringLiteral("键盘"), QStringLiteral("按键找到的日子\n"))
            + QStringLiteral(", ")
            + entry(d.marked, QStringLiteral("昨天"), QString(120, QChar(u'字')) + QStringLiteral("\n"))
            + QStringLiteral("}, \"李四\": {")
            + entry(d.unmarked, QStringLiteral("别人的"), QStringLiteral("不是张三的\n"))
            + QStringLiteral("}}"))
            .toUtf8();
    }

    // ---- The files ----

    // The diary as the program holds it: the store with the journal's
    // complete records applied.
    QJsonObject diaryNow() const
    {
        QJsonObject diary = e2e::readJson(storePath());
        for (const QByteArray &line : files::read(journalPath()).split('\n')) {
            const int a = line.indexOf(' ');
            const int b = line.indexOf(' ', a + 1);
            const int c = line.indexOf(' ', b + 1);
            if (a != 1 || b < 0 || c < 0)
                continue;
            const QByteArray payload = line.mid(c + 1);
            if (payload.size() != line.mid(a + 1, b - a - 1).toInt())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(payload).object();
            const char kind = line.at(0);
            if (kind == 'D') {
                diary = record;
                continue;
            }
            // The header and the priors tell nothing of the diary now.
            if (kind != 'E' && kind != 'R' && kind != 'O')
                continue;
            for (auto o = record.begin(); o != record.end(); ++o) {
                QJsonObject owner = diary.value(o.key()).toObject();
                const QJsonObject change = o.value().toObject();
                for (auto e = change.begin(); e != change.end(); ++e) {
                    if (kind == 'E')
                        owner.insert(e.key(), e.value());
                    else if (kind == 'R')
                        owner.remove(e.key());
                }
                diary.insert(o.key(), owner);
            }
        }
        return diary;
    }
    QString contentNow(const QDate &day) const
    {
        return diaryNow().value(kOwner).toObject().value(key(day)).toObject().value(kContent).toString(
            QStringLiteral("<none>"));
    }
    // The diary without one entry of 张三.
    static QJsonObject without(QJsonObject diary, const QDate &day)
    {
        QJsonObject owner = diary.value(kOwner).toObject();
        owner.remove(key(day));
        diary.insert(kOwner, owner);
        return diary;
    }

    // ---- The main window ----

    void clickInMain(const QWidget *w)
    {
        // The window may have grown to its content since the twin last looked.
        const QSize size = m_x.size(m_main);
        if (m_twin->master->size() != size) {
            m_twin->master->resize(size);
            QTRY_COMPARE(m_twin->master->size(), size);
        }
        const QPoint p = w->mapTo(m_twin->master, w->rect().center());
        m_x.click(m_main, p.x(), p.y());
        m_x.sync();
    }

    // What the focused input shows: Ctrl+A, Ctrl+C, and the clipboard.
    QString copyFocused()
    {
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'a');
        m_x.chord({ kControl }, 'c');
        return m_x.clipboardAfterCopy().value_or(QStringLiteral("<nothing copied>"));
    }

    // The day the main window shows, read from its date box (which leaves
    // the keyboard focus there).
    QString dayInDateBox()
    {
        activate(m_main);
        clickInMain(m_twin->current_date);
        return copyFocused();
    }

    // Types at the end of the entry the main window shows.
    void typeIntoShownEntry(const QString &text)
    {
        activate(m_main);
        clickInMain(m_twin->日记内容);
        m_x.chord({ kControl }, kEnd);
        QVERIFY(m_x.type(text));
    }

    // Checks that the typed text went into the entry of `day` alone, after
    // what it held.
    void verifyTypedInto(const QDate &day, const QString &typed, const QJsonObject &before)
    {
        const QString held
            = before.value(kOwner).toObject().value(key(day)).toObject().value(kContent).toString();
        QVERIFY(!held.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(contentNow(day).contains(typed), 15000);
        QVERIFY2(contentNow(day).startsWith(held.trimmed()), qPrintable(contentNow(day)));
        QCOMPARE(without(diaryNow(), day), without(before, day));
        // The date box names the day as well.
        QCOMPARE(dayInDateBox(), key(day));
    }

    void runMenuCommand(int index)
    {
        activate(m_main);
        QVERIFY(m_x.key(kAlt));
        for (int i = 0; i < index; ++i)
            QVERIFY(m_x.key(kRight));
        QVERIFY(m_x.key(kReturn));
    }

    // ---- The calendar window ----

    // The twin follows the main view as the program's calendar does, at the
    // size of the program's window.
    void twinShows(const QDate &day)
    {
        m_twinCalendar->showDay(kOwner, key(day));
        const QSize size = m_x.size(m_calendar);
        m_twinCalendarWindow->resize(size);
        QTRY_COMPARE(m_twinCalendarWindow->size(), size);
        // The rows stretch to fill the grid once the layout has run.
        view::MonthView *grid = m_twinCalendar->monthView;
        QTRY_VERIFY(
            grid->visualRect(grid->monthModel()->index(5, 6)).bottom() >= grid->viewport()->height() - 3);
    }

    QRect inCalendar(const QWidget *w, const QRect &r) const
    {
        return QRect(w->mapTo(m_twinCalendarWindow, r.topLeft()), r.size());
    }
    QRect cellOf(const QDate &day) const
    {
        view::MonthView *grid = m_twinCalendar->monthView;
        const QModelIndex index = grid->monthModel()->indexOf(day);
        return index.isValid() ? inCalendar(grid->viewport(), grid->visualRect(index)) : QRect();
    }
    QRect lookBackRowOf(const QDate &day) const
    {
        const QStandardItemModel *model = m_twinCalendar->lookBackModel();
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            for (int r = 0; r < model->rowCount(group); ++r) {
                const QModelIndex row = model->index(r, 0, group);
                if (row.data(view::CalendarPanel::DateRole).toDate() == day) {
                    QTreeView *list = m_twinCalendar->lookBackList;
                    return inCalendar(list->viewport(), list->visualRect(row));
                }
            }
        }
        return {};
    }

    // Whether the calendar frames `day` as the day the main window shows.
    bool calendarFrames(const QDate &day)
    {
        twinShows(day);
        return e2e::pixelsNear(m_x.capture(m_calendar), cellOf(day), kShownFrame) > 100;
    }

    // Clicks in the calendar and waits until it follows the main window to
    // the day chosen. (Before that the program may still handle the click,
    // which activates the window clicked: the test's next focus would then
    // be taken back from it.)
    void chooseInCalendar(const QRect &r, const QDate &day)
    {
        QVERIFY(!r.isEmpty());
        activate(m_calendar);
        m_x.click(m_calendar, r.center().x(), r.center().y());
        QTRY_VERIFY2_WITH_TIMEOUT(
            calendarFrames(day), qPrintable(QStringLiteral("%1 is not framed").arg(key(day))), 15000);
    }

    // Pixels of a day's cell in any of the shades of a written day.
    static int shadedPixels(const QImage &shot, const QRect &cell)
    {
        int n = 0;
        for (int shade = 1; shade <= 4; ++shade)
            n += e2e::pixelsNear(shot, cell, view::shadeColour(shade));
        return n;
    }

    // Pixels of dark text.
    static int textPixels(const QImage &shot, const QRect &part)
    {
        int n = 0;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() < 100 && c.green() < 100 && c.blue() < 100;
            }
        }
        return n;
    }

    QString savedCapture(xcb_window_t window, const QString &name) const
    {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        m_x.capture(window).save(path);
        return path;
    }

    // Whether the main window is painted: the red line under its banner
    // shows (nothing else is red there, and an unpainted window shows what
    // was below it). The program paints once its start is over and its
    // event loop runs.
    bool mainWindowPainted() const
    {
        const QImage shot = m_x.capture(m_main);
        int red = 0;
        for (int y = 0; y < qMin(shot.height(), 80); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        }
        return red > shot.width() / 2;
    }

    bool startProgram()
    {
        m_program = std::make_unique<ChildProcess>();
        m_x.forgetMappedWindows();
        m_main = startAndShow(*m_program, m_x.environment(home()));
        return m_main != XCB_WINDOW_NONE;
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_temp.isValid());
        m_stacking = std::make_unique<e2e::Stacking>(m_x.display());
        for (const QString &h : { home(), twinHome() })
            QVERIFY(files::write(e2e::storeIn(h), storeText()));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString folder
            = e2e::dataFolderIn(home()) + u'/' + kOwner + u'/' + pictureFolderName(m_days.marked);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture.save(folder + QStringLiteral("/湖.png")));

        QVERIFY2(startProgram(), "the main window did not appear");

        // The twins.
        view::applyLooks(*qApp);
        设置背景色();
        view::setDialogs(&m_silent);
        store::loadAtStartup(m_twinDiary, twinHome());
        m_twinSession = std::make_unique<view::Session>(m_twinDiary, m_silent);
        m_twinProgram = std::make_unique<view::Program>(m_twinDiary, *m_twinSession, m_silent);
        m_twin = m_twinProgram->buildMainWindowAndView();
        QVERIFY(m_twin);
        const QSize size = m_x.size(m_main);
        m_twin->master->resize(size);
        QTRY_COMPARE(m_twin->master->size(), size);
        QCoreApplication::processEvents();
        m_twinCalendarWindow = view::makeCalendarWindow(QSize(1280, 800), [](QMainWindow *) {});
        m_twinCalendar = new view::CalendarPanel(m_twinCalendarWindow, m_twinDiary, {});
        m_twinCalendarWindow->show();
    }

private slots:
    void cleanupTestCase()
    {
        if (m_program && !m_program->ended()) {
            m_program->terminate();
            m_program->waitForEnd(30000);
        }
        delete m_twinCalendarWindow;
        m_twinProgram.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_twinSession.reset();
        view::setDialogs(nullptr);
    }

    void init()
    {
        if (m_broken)
            QSKIP("an earlier step failed; the steps share the program's state");
    }

    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        m_broken = true;
        for (const auto &[window, name] :
            { std::pair { m_main, "main" }, std::pair { m_calendar, "calendar" } }) {
            if (window == XCB_WINDOW_NONE)
                continue;
            const QString kept = savedCapture(window, QStringLiteral("e2e-calendar-failed-%1.png").arg(name));
            qWarning("the %s window is kept in %s", name, qPrintable(kept));
        }
    }

    // Alt, Right to "日历", Return: the window opens on today's month with
    // 张三's days marked (李四's day is not), the marked day's picture dotted.
    void opensFromTheMenuBar()
    {
        QVERIFY(!QFile::exists(preferencesPath()));
        runMenuCommand(k日历);
        m_calendar = m_x.waitForWindow(kCalendarTitle, 30000);
        QVERIFY2(m_calendar != XCB_WINDOW_NONE, "no calendar window");
        QVERIFY(m_x.watchDrawing(m_calendar));
        QTRY_COMPARE_WITH_TIMEOUT(calendarRemembered(), QJsonValue(true), 15000);
        twinShows(m_days.today);

        const QRect marked = cellOf(m_days.marked);
        const QRect unmarked = cellOf(m_days.unmarked);
        const QRect today = cellOf(m_days.today);
        QVERIFY(!marked.isEmpty() && !unmarked.isEmpty() && !today.isEmpty());
        const int area = marked.width() * marked.height();
        QTRY_VERIFY_WITH_TIMEOUT(shadedPixels(m_x.capture(m_calendar), marked) > area / 3, 30000);
        m_x.waitForQuiet(100);
        const QImage shot = m_x.capture(m_calendar);
        const QString saved = savedCapture(m_calendar, QStringLiteral("e2e-calendar-open.png"));
        QVERIFY2(e2e::pixelsNear(shot, marked, QColor(0xc0, 0x5a, 0x00)) > 10,
            qPrintable(QStringLiteral("no picture mark, see %1").arg(saved)));
        QCOMPARE(shadedPixels(shot, unmarked), 0);
        QCOMPARE(shadedPixels(shot, today), 0);
        // It frames the day the main window shows.
        QVERIFY(e2e::pixelsNear(shot, today, kShownFrame) > 100);
        QCOMPARE(e2e::pixelsNear(shot, marked, kShownFrame), 0);
        // Opening stored nothing.
        QCOMPARE(diaryNow(), QJsonDocument::fromJson(storeText()).object());
    }

    void clickOnAMarkedDayShowsIt()
    {
        const QJsonObject before = diaryNow();
        chooseInCalendar(cellOf(m_days.marked), m_days.marked);
        typeIntoShownEntry(QStringLiteral("qa1"));
        verifyTypedInto(m_days.marked, QStringLiteral("qa1"), before);
    }

    // The person was writing in the main window, looks at a day in the
    // calendar and comes back: the focus that returns to the main window
    // makes no entry for that day.
    void clickOnADayWithoutAnEntryStoresNothing()
    {
        typeIntoShownEntry(QStringLiteral("qb0"));
        QTRY_VERIFY_WITH_TIMEOUT(contentNow(m_days.marked).contains(QStringLiteral("qb0")), 15000);
        const QJsonObject before = diaryNow();
        twinShows(m_days.marked);
        chooseInCalendar(cellOf(m_days.unmarked), m_days.unmarked);
        activate(m_main);
        // The date box's answer comes once the program has handled the return.
        const QString shown = dayInDateBox();
        QCOMPARE(diaryNow(), before);
        QCOMPARE(shown, key(m_days.unmarked));
    }

    // The grid keeps the keyboard focus from the click: Page Up twice, Up,
    // Left and Return choose the day they reach, two months back.
    void keysChooseADay()
    {
        const QJsonObject before = diaryNow();
        activate(m_calendar);
        for (const uint32_t k : { kPageUp, kPageUp, kUp, kLeft, kReturn })
            QVERIFY(m_x.key(k));
        QTRY_VERIFY_WITH_TIMEOUT(calendarFrames(m_days.byKeys), 15000);
        typeIntoShownEntry(QStringLiteral("qc2"));
        verifyTypedInto(m_days.byKeys, QStringLiteral("qc2"), before);
    }

    void lookBackRowShowsItsEntry()
    {
        const QJsonObject before = diaryNow();
        twinShows(m_days.byKeys);
        const QRect row = lookBackRowOf(m_days.yearBefore);
        QVERIFY2(!row.isEmpty(), "往年今日 does not list the entry of a year before");
        // Raised, the calendar draws what the main window covered.
        m_x.forgetDrawing();
        activate(m_calendar);
        const QSize size = m_x.size(m_calendar);
        QVERIFY(m_x.waitForDrawing(m_calendar,
            QRectF(double(row.x()) / size.width(), double(row.y()) / size.height(),
                double(row.width()) / size.width(), double(row.height()) / size.height())));
        m_x.waitForQuiet(100);
        const QString saved = savedCapture(m_calendar, QStringLiteral("e2e-calendar-look-back.png"));
        QVERIFY2(textPixels(m_x.capture(m_calendar), row) > 50,
            qPrintable(QStringLiteral("the row is not drawn, see %1").arg(saved)));
        chooseInCalendar(row, m_days.yearBefore);
        typeIntoShownEntry(QStringLiteral("qy3"));
        verifyTypedInto(m_days.yearBefore, QStringLiteral("qy3"), before);
    }

    // The year map turned to the year of the day shown.
    void yearMapCellShowsItsDay()
    {
        const QJsonObject before = diaryNow();
        twinShows(m_days.yearBefore);
        view::YearMap *map = m_twinCalendar->yearMap;
        QCOMPARE(map->year(), m_days.yearBefore.year());
        const QRect cell = inCalendar(map, map->cellRect(m_days.inYearMap));
        chooseInCalendar(cell, m_days.inYearMap);
        typeIntoShownEntry(QStringLiteral("qz4"));
        verifyTypedInto(m_days.inYearMap, QStringLiteral("qz4"), before);
    }

    // Open when the program ends: the next start opens it again, behind the
    // main window, following the day the main window shows.
    void openCalendarIsOpenAgainAtTheNextStart()
    {
        const QJsonObject diary = diaryNow();
        QVERIFY2(m_x.closeBoxAndWaitForEnd(m_main, *m_program), "the program did not end");
        QVERIFY(m_program->exitedNormally());
        QCOMPARE(e2e::readJson(storePath()), diary);
        QCOMPARE(calendarRemembered(), QJsonValue(true));

        QVERIFY2(startProgram(), "the main window did not appear");
        // Open once the main window is painted (which the check that it
        // stays closed below relies on).
        QTRY_VERIFY2_WITH_TIMEOUT(
            mainWindowPainted(), "the main window was not painted (under the calendar?)", 30000);
        QVERIFY2(m_x.windowMappedMeanwhile(kCalendarTitle),
            "the calendar was not open when the main window was painted");
        m_calendar = m_x.waitForWindow(kCalendarTitle, 30000);
        QVERIFY2(m_calendar != XCB_WINDOW_NONE, "the calendar did not open again");
        QVERIFY(m_x.watchDrawing(m_calendar));
        // Its map request may reach the server before the restacking that
        // puts it behind.
        auto behindMain = [this] {
            const QList<xcb_window_t> stack = m_stacking->order();
            return stack.contains(m_main) && stack.indexOf(m_calendar) < stack.indexOf(m_main);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(behindMain(), "the calendar opened over the main window", 15000);

        twinShows(m_days.today);
        const QRect marked = cellOf(m_days.marked);
        activate(m_calendar);
        QTRY_VERIFY_WITH_TIMEOUT(
            shadedPixels(m_x.capture(m_calendar), marked) > marked.width() * marked.height() / 3, 30000);
        chooseInCalendar(marked, m_days.marked);
        QCOMPARE(dayInDateBox(), key(m_days.marked));
        QCOMPARE(diaryNow(), diary);
    }

    // Escape closes it, and it stays closed at the next start.
    void closedCalendarStaysClosedAtTheNextStart()
    {
        activate(m_calendar);
        QVERIFY(m_x.key(kEscape));
        QVERIFY2(m_x.waitForUnmap(m_calendar, 15000), "the calendar stayed open");
        m_calendar = XCB_WINDOW_NONE;
        QTRY_COMPARE_WITH_TIMEOUT(calendarRemembered(), QJsonValue(false), 15000);
        QVERIFY2(m_x.closeBoxAndWaitForEnd(m_main, *m_program), "the program did not end");
        QVERIFY(m_program->exitedNormally());

        QVERIFY2(startProgram(), "the main window did not appear");
        // The start opens what it reopens before the program paints.
        QTRY_VERIFY_WITH_TIMEOUT(mainWindowPainted(), 30000);
        QVERIFY2(!m_x.windowMappedMeanwhile(kCalendarTitle), "the calendar opened again");
        QCOMPARE(calendarRemembered(), QJsonValue(false));
        QVERIFY2(m_x.closeBoxAndWaitForEnd(m_main, *m_program), "the program did not end");
        QVERIFY(m_program->exitedNormally());
        QCOMPARE(calendarRemembered(), QJsonValue(false));
    }
};

QTEST_MAIN(EndToEndCalendarTest)
#include "tst_e2e_calendar.moc"
