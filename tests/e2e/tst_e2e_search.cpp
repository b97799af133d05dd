// The search results of the built program in a real X server (Xvfb), as a
// person uses them: a word typed into the search box and "查找" clicked (the
// main window shows the first entry found and the window "查找结果" lists
// all of them), a click on the list's second row (the main window shows that
// entry), then "下一个" (the third), checked through the main window's date
// box. Escape closes the list.
//
// Where the rows are: a twin of both windows, built on Qt's offscreen
// platform in this process from the same diary at the size of the program's
// windows, tells where to click (see tst_e2e_bindings.cpp).

#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/main_view.h"
#include "view/search_results.h"
#include "view/session.h"
#include "window_kit/looks.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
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

const QString kResultsTitle = QStringLiteral("查找结果");
const QString kOwner = QStringLiteral("张三");
const QString kNeedle = QStringLiteral("rain");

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

// Days in the past (no start-up reminder), stored out of date order: the
// list and 下一个 follow the stored order. One entry without the word.
const QDate kToday = QDate::currentDate();
const QDate kFirst = kToday.addDays(-10);
const QDate kSecond = kToday.addDays(-40);
const QDate kDry = kToday.addDays(-30);
const QDate kThird = kToday.addDays(-20);

QByteArray storeText()
{
    return (QStringLiteral("{\"张三\": {") + entry(kFirst, QStringLiteral("雨"), QStringLiteral("rain at dawn\n"))
        + QStringLiteral(", ") + entry(kSecond, QStringLiteral("晴"), QStringLiteral("no rain today\n"))
        + QStringLiteral(", ") + entry(kDry, QStringLiteral("干"), QStringLiteral("sunny\n"))
        + QStringLiteral(", ") + entry(kThird, QStringLiteral("阴"), QStringLiteral("rain again\n"))
        + QStringLiteral("}}"))
        .toUtf8();
}

} // namespace

class EndToEndSearchTest : public e2e::XTest {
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
    xcb_window_t m_results = XCB_WINDOW_NONE;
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
        for (const auto &[window, name] : { std::pair { m_main, "main" }, std::pair { m_results, "results" } }) {
            if (window == XCB_WINDOW_NONE)
                continue;
            const QString path = QDir(QCoreApplication::applicationDirPath())
                                     .filePath(QStringLiteral("e2e-search-failed-%1.png").arg(name));
            m_x.capture(window).save(path);
            qWarning("the %s window is kept in %s", name, qPrintable(path));
        }
    }

    // The word typed into the search box, then a click on 查找: the first
    // entry found is shown and the list opens.
    void searchOpensTheList()
    {
        activate(m_main);
        clickIn(m_main, m_twin->master, m_twin->查找内容, m_twin->查找内容->rect());
        QVERIFY(m_x.type(kNeedle));
        clickIn(m_main, m_twin->master, m_twin->查找, m_twin->查找->rect());
        m_results = m_x.waitForWindow(kResultsTitle, 30000);
        QVERIFY2(m_results != XCB_WINDOW_NONE, "no results window");
        QVERIFY(m_x.watchDrawing(m_results));
        QVERIFY(m_x.waitForDrawing(m_results));
        QCOMPARE(shownIn(m_twin->current_date), key(kFirst));

        m_twinProgram->showSearchResults(kOwner, kNeedle);
        QVERIFY(m_twinProgram->searchResultsPanel());
        QCOMPARE(m_twinProgram->searchResultsPanel()->countLabel->text(), QStringLiteral("找到 3 篇"));
    }

    // The second row clicked: its entry is shown; 下一个 then shows the third.
    void aClickedRowThenNext()
    {
        view::SearchResultsPanel *twin = m_twinProgram->searchResultsPanel();
        QWidget *twinWindow = twin->window();
        const QSize size = m_x.size(m_results);
        twinWindow->resize(size);
        QTRY_COMPARE(twinWindow->size(), size);
        QCoreApplication::processEvents();
        const int row = twin->resultModel()->rowOf(kOwner, key(kSecond));
        QCOMPARE(row, 1);
        const QRect cell = twin->resultList->visualRect(twin->resultModel()->index(row));
        QVERIFY(!cell.isEmpty());
        activate(m_results);
        clickIn(m_results, twinWindow, twin->resultList->viewport(), cell);
        m_x.waitForQuiet(200);
        QCOMPARE(shownIn(m_twin->current_date), key(kSecond));

        activate(m_main);
        clickIn(m_main, m_twin->master, m_twin->下一个, m_twin->下一个->rect());
        m_x.waitForQuiet(200);
        QCOMPARE(shownIn(m_twin->current_date), key(kThird));
    }

    void escapeCloses()
    {
        activate(m_results);
        QVERIFY(m_x.key(kEscape));
        QVERIFY(m_x.waitForUnmap(m_results, 30000));
        m_results = XCB_WINDOW_NONE;
        QVERIFY(closeAndWaitForEnd(*m_program, m_main));
    }
};

QTEST_MAIN(EndToEndSearchTest)
#include "tst_e2e_search.moc"
