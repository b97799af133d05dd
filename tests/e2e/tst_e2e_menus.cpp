// The built program in a real X server (Xvfb), driven from the keyboard only:
// Alt and F10 enter the menu bar and its item is drawn highlighted (the
// captures are saved beside the test for a look), Escape leaves each
// secondary window, and Return at the question of "清空数据" leaves the
// diary as it was.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

#include <xcb/xcb.h>

#include <functional>

using namespace e2e::keys;

namespace {

constexpr uint32_t kF10 = 0xffc7;

// The menu bar's commands by position.
constexpr int k导出 = 1;
constexpr int k打印 = 2;
constexpr int k还原数据 = 4;
constexpr int k清空数据 = 5;
constexpr int k日历 = 10;
constexpr int k统计 = 11;
constexpr int k设置 = 12;

// Pixels of the highlight's colour (white on blue) in the band of the menu
// bar at the top of the window.
int highlightPixels(const QImage &window)
{
    int n = 0;
    const int rows = qMin(window.height(), 40);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const QColor c = window.pixelColor(x, y);
            n += c.blue() > 200 && c.red() < 40 && c.green() < 40;
        }
    }
    return n;
}

// Whether the band of the menu bar shows its commands (dark text), which a
// busy machine draws some time after the rest of a new window.
bool menuBarDrawn(const QImage &window)
{
    for (int y = 0; y < qMin(window.height(), 40); ++y) {
        for (int x = 0; x < window.width() / 2; ++x) {
            const QColor c = window.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                return true;
        }
    }
    return false;
}

} // namespace

class EndToEndMenusTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    ChildProcess m_program;
    xcb_window_t m_main = XCB_WINDOW_NONE;

    QString savedCapture(const QImage &image, const QString &name) const
    {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        image.save(path);
        return path;
    }

    // The window captured once `ready` holds for it (a minute at most).
    QImage captureWhen(const std::function<bool(const QImage &)> &ready)
    {
        QDeadlineTimer deadline(60000);
        QImage shot = m_x.capture(m_main);
        while (!ready(shot) && !deadline.hasExpired()) {
            m_x.waitForQuiet(100);
            shot = m_x.capture(m_main);
        }
        return shot;
    }

    void runMenuCommand(int index)
    {
        m_x.focus(m_main);
        QVERIFY(m_x.key(kAlt));
        for (int i = 0; i < index; ++i)
            QVERIFY(m_x.key(kRight));
        QVERIFY(m_x.key(kReturn));
    }

    // Opens a secondary window by its menu command and leaves it with Escape.
    void escapeLeaves(int command, const QString &title)
    {
        runMenuCommand(command);
        const xcb_window_t window = m_x.waitForWindow(title, 30000);
        QVERIFY2(window != XCB_WINDOW_NONE, qPrintable(QStringLiteral("no window titled %1").arg(title)));
        m_x.focus(window);
        QVERIFY(m_x.key(kEscape));
        QVERIFY2(m_x.waitForUnmap(window, 15000), qPrintable(QStringLiteral("%1 stayed open").arg(title)));
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_home.isValid());
        m_env = m_x.environment(m_home.path());
        QVERIFY(QDir().mkpath(e2e::dataFolderIn(m_home.path())));
        QFile store(e2e::storeIn(m_home.path()));
        QVERIFY(store.open(QIODevice::WriteOnly));
        QVERIFY(store.write(e2e::kOneOldEntry) > 0);
        store.close();
        QVERIFY(e2e::startProgram(m_program, m_env));
        m_main = e2e::showMainWindow(m_x);
        QVERIFY2(m_main != XCB_WINDOW_NONE, "the main window did not appear");
    }

private slots:
    // Alt, and F10 as well, put the menu bar in keyboard mode with its first
    // item drawn white on blue; Escape and a second F10 leave it.
    void menuBarItemIsHighlighted()
    {
        m_x.focus(m_main);
        const QImage plain = captureWhen(menuBarDrawn);
        QVERIFY2(menuBarDrawn(plain), "the menu bar was not drawn");
        QCOMPARE(highlightPixels(plain), 0);
        auto highlighted = [](const QImage &shot) { return highlightPixels(shot) > 200; };
        auto plainAgain = [](const QImage &shot) { return menuBarDrawn(shot) && highlightPixels(shot) == 0; };

        QVERIFY(m_x.key(kAlt));
        const QImage byAlt = captureWhen(highlighted);
        const QString saved = savedCapture(byAlt, QStringLiteral("e2e-menus-alt.png"));
        QVERIFY2(highlighted(byAlt), qPrintable(QStringLiteral("no highlighted item, see %1").arg(saved)));
        QVERIFY(m_x.key(kEscape));
        QVERIFY(plainAgain(captureWhen(plainAgain)));

        QVERIFY(m_x.key(kF10));
        const QImage byF10 = captureWhen(highlighted);
        savedCapture(byF10, QStringLiteral("e2e-menus-f10.png"));
        QVERIFY(highlighted(byF10));
        QVERIFY(m_x.key(kF10));
        QVERIFY(plainAgain(captureWhen(plainAgain)));
    }

    // Escape leaves the export, print, settings and restore windows as their
    // close boxes do (the restore window builds the main window anew).
    void escapeLeavesEverySecondaryWindow()
    {
        escapeLeaves(k导出, QStringLiteral("导出"));
        escapeLeaves(k打印, QStringLiteral("打印"));
        escapeLeaves(k设置, QStringLiteral("数据路径设置"));
        escapeLeaves(k日历, QStringLiteral("日历"));
        escapeLeaves(k统计, QStringLiteral("统计"));
        escapeLeaves(k还原数据, QStringLiteral("还原窗体"));
        const xcb_window_t rebuilt = m_x.waitForWindow(QStringLiteral("日记_Voranel"), 30000);
        QVERIFY2(rebuilt != XCB_WINDOW_NONE && rebuilt != m_main, "the main window was not built anew");
        m_main = rebuilt;
    }

    // Return at "清空数据"'s question answers 否: the close then writes the
    // diary as it was.
    void returnAtTheClearQuestionKeepsTheDiary()
    {
        runMenuCommand(k清空数据);
        const xcb_window_t box = m_x.waitForWindow(QStringLiteral("提醒"), 30000);
        QVERIFY2(box != XCB_WINDOW_NONE, "no question");
        m_x.focus(box);
        QVERIFY(m_x.key(kReturn));
        QVERIFY(m_x.waitForUnmap(box, 15000));
        QVERIFY2(!m_x.windowMappedMeanwhile(QStringLiteral("提醒")), "the diary was emptied");
        QVERIFY2(m_x.closeBoxAndWaitForEnd(m_main, m_program), "the program did not end");
        QVERIFY(m_program.exitedNormally());
        QCOMPARE(
            e2e::readJson(e2e::storeIn(m_home.path())), QJsonDocument::fromJson(e2e::kOneOldEntry).object());
    }
};

QTEST_GUILESS_MAIN(EndToEndMenusTest)
#include "tst_e2e_menus.moc"
