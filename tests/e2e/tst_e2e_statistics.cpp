// The statistics window of the built program in a real X server (Xvfb), as a
// person uses it: "统计" opened from the menu bar by keyboard, the tab of the
// most used words clicked, a word clicked, and the main window's search run
// for it: the search box holds the word and the date box the day of the
// first entry that has it. Escape closes the window.
//
// Where the tab and the word are: a twin of the statistics window, built on
// Qt's offscreen platform in this process from the same diary at the size of
// the program's window, tells where to click (see tst_e2e_bindings.cpp).

#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/main_view.h"
#include "view/session.h"
#include "view/statistics_window.h"
#include "window_kit/looks.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "silent_dialogs.h"
#include "x_driver.h"
#include "x_session.h"
#include "x_stacking.h"

#include <xcb/xcb.h>

#include <memory>

using namespace e2e::keys;

namespace {

// "统计" on the menu bar, by position.
constexpr int k统计 = 11;

const QString kStatisticsTitle = QStringLiteral("统计");
const QString kOwner = QStringLiteral("张三");

QString key(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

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

// Days in the past: no start-up reminder. 公园 is in the first, second in
// the ranking (学校 first); the main window shows today at its start.
const QDate kToday = QDate::currentDate();
const QDate kPark = kToday.addDays(-40);
const QDate kSchool = kToday.addDays(-20);
const QDate kLater = kToday.addDays(-10);

QByteArray storeText()
{
    return (QStringLiteral("{\"张三\": {")
        + entry(kPark, QStringLiteral("公园"), QStringLiteral("公园散步\n")) + QStringLiteral(", ")
        + entry(kSchool, QStringLiteral("学校"), QStringLiteral("学校老师\n")) + QStringLiteral(", ")
        + entry(kLater, QStringLiteral("又是学校"), QStringLiteral("学校学校，公园\n"))
        + QStringLiteral("}}"))
        .toUtf8();
}

} // namespace

class EndToEndStatisticsTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    SilentDialogs m_silent;
    store::DiaryHandle m_twinDiary;
    std::unique_ptr<view::Session> m_twinSession;
    std::unique_ptr<view::Program> m_twinProgram;
    主界面 *m_twin = nullptr;
    std::unique_ptr<ChildProcess> m_program;
    std::unique_ptr<e2e::Stacking> m_stacking;
    xcb_window_t m_main = XCB_WINDOW_NONE;
    xcb_window_t m_statistics = XCB_WINDOW_NONE;
    bool m_broken = false;

    QString home() const { return m_temp.filePath(QStringLiteral("home")); }
    QString twinHome() const { return m_temp.filePath(QStringLiteral("twin")); }

    void activate(xcb_window_t window)
    {
        m_stacking->raise(window);
        m_x.focus(window);
    }

    void clickIn(xcb_window_t window, QWidget *twinWindow, const QWidget *w, const QRect &r)
    {
        const QSize size = m_x.size(window);
        if (twinWindow->size() != size) {
            twinWindow->resize(size);
            QTRY_COMPARE(twinWindow->size(), size);
        }
        const QPoint p = w->mapTo(twinWindow, r.center());
        m_x.click(window, p.x(), p.y());
        m_x.sync();
    }

    // What an input of the main window shows: a click into it, Ctrl+A,
    // Ctrl+C, and the clipboard.
    QString shownIn(QWidget *twinInput)
    {
        activate(m_main);
        clickIn(m_main, m_twin->master, twinInput, twinInput->rect());
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'a');
        m_x.chord({ kControl }, 'c');
        return m_x.clipboardAfterCopy().value_or(QStringLiteral("<nothing copied>"));
    }

    view::StatisticsPanel *twinPanel() const { return m_twinProgram->statisticsPanel(); }

protected:
    void prepare() override
    {
        QVERIFY(m_temp.isValid());
        m_stacking = std::make_unique<e2e::Stacking>(m_x.display());
        for (const QString &h : { home(), twinHome() })
            QVERIFY(files::write(e2e::storeIn(h), storeText()));
        m_program = std::make_unique<ChildProcess>();
        m_main = startAndShow(*m_program, m_x.environment(home()));
        QVERIFY2(m_main != XCB_WINDOW_NONE, "the main window did not appear");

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
    }

private slots:
    void cleanupTestCase()
    {
        if (m_program && !m_program->ended()) {
            m_program->terminate();
            m_program->waitForEnd(30000);
        }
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
            { std::pair { m_main, "main" }, std::pair { m_statistics, "statistics" } }) {
            if (window == XCB_WINDOW_NONE)
                continue;
            const QString path = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("e2e-statistics-failed-%1.png").arg(name));
            m_x.capture(window).save(path);
            qWarning("the %s window is kept in %s", name, qPrintable(path));
        }
    }

    // Alt, Right to "统计", Return.
    void opensFromTheMenuBar()
    {
        activate(m_main);
        QVERIFY(m_x.key(kAlt));
        for (int i = 0; i < k统计; ++i)
            QVERIFY(m_x.key(kRight));
        QVERIFY(m_x.key(kReturn));
        m_statistics = m_x.waitForWindow(kStatisticsTitle, 30000);
        QVERIFY2(m_statistics != XCB_WINDOW_NONE, "no statistics window");
        QVERIFY(m_x.watchDrawing(m_statistics));
        QVERIFY(m_x.waitForDrawing(m_statistics));

        m_twinProgram->showStatisticsWindow();
        QVERIFY(twinPanel());
        QCOMPARE(twinPanel()->owner(), kOwner);
    }

    // The tab of the words, then 公园 in it: the main window searches for it
    // and shows its first entry.
    void aClickedWordIsSearchedFor()
    {
        view::StatisticsPanel *twin = twinPanel();
        QWidget *twinWindow = twin->window();
        QTabBar *bar = twin->tabs->tabBar();
        activate(m_statistics);
        clickIn(m_statistics, twinWindow, bar, bar->tabRect(3));
        twin->tabs->setCurrentIndex(3);
        QTRY_VERIFY(!twin->countingWords() && twin->wordsModel()->rowCount() > 0);
        QCOMPARE(twin->wordsModel()->words().at(1).word, QStringLiteral("公园"));
        QCoreApplication::processEvents();
        const QRect cell = twin->wordList->visualRect(twin->wordsModel()->index(1, 0));
        QVERIFY(!cell.isEmpty());
        // The program counts the words on its worker meanwhile: the click
        // is tried until the search ran.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                activate(m_statistics);
                clickIn(m_statistics, twinWindow, twin->wordList->viewport(), cell);
                m_x.waitForQuiet(200);
                return shownIn(m_twin->查找内容) == QStringLiteral("公园");
            }(),
            30000);
        QCOMPARE(shownIn(m_twin->current_date), key(kPark));
    }

    void escapeCloses()
    {
        activate(m_statistics);
        QVERIFY(m_x.key(kEscape));
        QVERIFY(m_x.waitForUnmap(m_statistics, 30000));
        m_statistics = XCB_WINDOW_NONE;
        QVERIFY(closeAndWaitForEnd(*m_program, m_main));
    }
};

QTEST_MAIN(EndToEndStatisticsTest)
#include "tst_e2e_statistics.moc"
