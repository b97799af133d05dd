// The built program in a real X server (Xvfb): take a backup with "备份数据",
// restore the older snapshot through the restore window, close the rebuilt
// main window through its close box as a window manager does (a
// WM_DELETE_WINDOW message), and read the store and the backup history from
// disk. The menu bar is driven from the keyboard (Alt, arrows, Return), the
// message boxes with Return, the restore window's "确定" with the mouse.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

#include <xcb/xcb.h>

using namespace e2e::keys;

namespace {

// The store at start: one owner with one entry.
const QByteArray kStore
    = R"({"Tester": {"2021-06-01": {"\u6807\u9898": "now", "\u5185\u5bb9": "current\n"}}})";
// The history at start: one older snapshot of another diary.
const QByteArray kOlderKey = "2020-01-01T08:00:00";
const QByteArray kOlder
    = R"({"Tester": {"2019-12-31": {"\u6807\u9898": "old", "\u5185\u5bb9": "older\n"}}, "Other": {}})";

} // namespace

class EndToEndRestoreTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    QString dataFolder() const { return e2e::dataFolderIn(m_home.path()); }
    QString storePath() const { return e2e::storeIn(m_home.path()); }
    QString historyPath() const { return e2e::historyIn(m_home.path()); }

    // Runs the menu command at `index` (0 = the first) of the window's menu
    // bar from the keyboard: Alt puts the bar in keyboard mode on its first
    // command, Right moves along it, Return runs the command.
    void runMenuCommand(xcb_window_t window, int index)
    {
        m_x.focus(window);
        QVERIFY(m_x.key(kAlt));
        for (int i = 0; i < index; ++i)
            QVERIFY(m_x.key(kRight));
        QVERIFY(m_x.key(kReturn));
    }

    // Waits for a message box with this title and closes it with Return.
    void acknowledge(const QString &title)
    {
        const xcb_window_t box = m_x.waitForWindow(title, 30000);
        QVERIFY2(box != XCB_WINDOW_NONE, qPrintable(QStringLiteral("no box titled %1").arg(title)));
        m_x.focus(box);
        QVERIFY(m_x.key(kReturn));
        QVERIFY(m_x.waitForUnmap(box, 15000));
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_home.isValid());
        m_env = m_x.environment(m_home.path());

        QVERIFY(QDir().mkpath(dataFolder()));
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly));
        QCOMPARE(store.write(kStore), kStore.size());
        store.close();
        QFile history(historyPath());
        QVERIFY(history.open(QIODevice::WriteOnly));
        const QByteArray text = "{\"" + kOlderKey + "\": " + kOlder + "}";
        QCOMPARE(history.write(text), text.size());
    }

private slots:
    void backupThenRestoreTheOlderSnapshot()
    {
        ChildProcess program;
        QVERIFY(e2e::startProgram(program, m_env));
        const xcb_window_t main = m_x.waitForWindow(QStringLiteral("日记_Voranel"), 30000);
        QVERIFY2(main != XCB_WINDOW_NONE, "the main window did not appear");

        // "备份数据", the fourth command (after 导入数据, 导出, 打印): one more
        // snapshot, of the store's diary.
        runMenuCommand(main, 3);
        acknowledge(QStringLiteral("提醒"));
        QJsonObject history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 2);
        // (QJsonObject sorts its keys: the snapshot of today comes last.)
        QCOMPARE(history.keys().first(), QString::fromLatin1(kOlderKey));
        QCOMPARE(history.value(history.keys().last()).toObject(), QJsonDocument::fromJson(kStore).object());

        // "还原数据", the fifth command: the restore window lists the older
        // snapshot first and has it selected; "确定" at its bottom left.
        runMenuCommand(main, 4);
        const xcb_window_t restore = m_x.waitForWindow(QStringLiteral("还原窗体"), 30000);
        QVERIFY2(restore != XCB_WINDOW_NONE, "the restore window did not appear");
        m_x.focus(restore);
        const int height = m_x.size(restore).height();
        QVERIFY(height > 60);
        m_x.click(restore, 25, height - 18);
        acknowledge(QStringLiteral("还原数据"));

        // A new main window on the restored diary; its close box saves it.
        const xcb_window_t rebuilt = m_x.waitForWindow(QStringLiteral("日记_Voranel"), 30000);
        QVERIFY2(rebuilt != XCB_WINDOW_NONE && rebuilt != main, "the main window was not built anew");
        QVERIFY(m_x.waitForUnmap(restore, 15000));
        QVERIFY2(m_x.closeBoxAndWaitForEnd(rebuilt, program), "the program did not end");
        QVERIFY(program.exitedNormally());

        QCOMPARE(e2e::readJson(storePath()), QJsonDocument::fromJson(kOlder).object());
        history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 3); // the older one, the backup, the close
        QCOMPARE(history.value(history.keys().last()).toObject(), QJsonDocument::fromJson(kOlder).object());
    }
};

QTEST_GUILESS_MAIN(EndToEndRestoreTest)
#include "tst_e2e_restore.moc"
