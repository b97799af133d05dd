// The built program in a real X server (Xvfb): take a backup with "备份数据",
// restore the older snapshot through the restore window, close the rebuilt
// main window through its close box as a window manager does (a
// WM_DELETE_WINDOW message), and read the store and the backup history from
// disk. The menu bar is driven from the keyboard (Alt, arrows, Return), the
// message boxes with Return, the restore window's "确定" with the mouse.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The store at start: one owner with one entry.
const QByteArray kStore
    = R"({"Tester": {"2021-06-01": {"\u6807\u9898": "now", "\u5185\u5bb9": "current\n"}}})";
// The history at start: one older snapshot of another diary.
const QByteArray kOlderKey = "2020-01-01T08:00:00";
const QByteArray kOlder
    = R"({"Tester": {"2019-12-31": {"\u6807\u9898": "old", "\u5185\u5bb9": "older\n"}}, "Other": {}})";

} // namespace

class EndToEndRestoreTest : public QObject {
    Q_OBJECT

private:
    XDriver m_x;
    QString m_xdotool;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    QString dataFolder() const { return m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data")); }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }
    QString historyPath() const { return dataFolder() + QStringLiteral("/日记数据_dict(备份).txt"); }

    QString xdotool(const QStringList &args, bool *ok = nullptr) const
    {
        return runTool(m_xdotool, args, m_env, ok);
    }

    // The id of the program's visible window with this title, waiting for it
    // to appear; empty when it does not.
    QString waitForWindow(const QProcess &program, const QString &title)
    {
        const QString pid = QString::number(program.processId());
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            for (const QString &id : xdotool({ "search", "--onlyvisible", "--pid", pid }).split('\n')) {
                if (!id.isEmpty() && xdotool({ "getwindowname", id }) == title)
                    return id;
            }
            QTest::qWait(100);
        }
        return {};
    }

    bool focus(const QString &window)
    {
        bool ok = false;
        xdotool({ "windowfocus", "--sync", window }, &ok);
        return ok;
    }

    // Runs the menu command at `index` (0 = the first) of the window's menu
    // bar from the keyboard: Alt puts the bar in keyboard mode on its first
    // command, Right moves along it, Return runs the command.
    void runMenuCommand(const QString &window, int index)
    {
        QVERIFY(focus(window));
        xdotool({ "key", "--delay", "60", "alt" });
        for (int i = 0; i < index; ++i)
            xdotool({ "key", "--delay", "60", "Right" });
        xdotool({ "key", "--delay", "60", "Return" });
    }

    // Waits for a message box with this title and closes it with Return.
    void acknowledge(const QProcess &program, const QString &title)
    {
        const QString box = waitForWindow(program, title);
        QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("no box titled %1").arg(title)));
        QVERIFY(focus(box));
        xdotool({ "key", "--delay", "60", "Return" });
        QTRY_VERIFY_WITH_TIMEOUT(
            xdotool({ "search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title) }).isEmpty(),
            15000);
    }

    bool ends(QProcess &program)
    {
        if (program.waitForFinished(30000))
            return true;
        QStringList shown;
        for (const QString &id :
            xdotool({ "search", "--onlyvisible", "--pid", QString::number(program.processId()) }).split('\n'))
            shown << id + ": " + xdotool({ "getwindowname", id });
        qWarning("the program did not end; windows: %s", qPrintable(shown.join(" | ")));
        program.kill();
        program.waitForFinished(5000);
        return false;
    }

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        QVERIFY2(!m_xdotool.isEmpty(), "xdotool is missing (scripts/setup.sh installs it)");
        QVERIFY(m_home.isValid());

        QString error;
        QVERIFY2(m_x.start(xvfb, &error), qPrintable(error));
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

    void backupThenRestoreTheOlderSnapshot()
    {
        QProcess program;
        program.setProcessEnvironment(m_env);
        program.setWorkingDirectory(QStringLiteral(DIARY_ASSETS));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(DIARY_PROGRAM), {});
        QVERIFY(program.waitForStarted(10000));
        const QString main = waitForWindow(program, QStringLiteral("日记_Voranel"));
        QVERIFY2(!main.isEmpty(), "the main window did not appear");

        // "备份数据", the fourth command (after 导入数据, 导出, 打印): one more
        // snapshot, of the store's diary.
        runMenuCommand(main, 3);
        acknowledge(program, QStringLiteral("提醒"));
        QJsonObject history = readJson(historyPath());
        QCOMPARE(history.size(), 2);
        // (QJsonObject sorts its keys: the snapshot of today comes last.)
        QCOMPARE(history.keys().first(), QString::fromLatin1(kOlderKey));
        QCOMPARE(history.value(history.keys().last()).toObject(), QJsonDocument::fromJson(kStore).object());

        // "还原数据", the fifth command: the restore window lists the older
        // snapshot first and has it selected; "确定" at its bottom left.
        runMenuCommand(main, 4);
        const QString restore = waitForWindow(program, QStringLiteral("还原窗体"));
        QVERIFY2(!restore.isEmpty(), "the restore window did not appear");
        QVERIFY(focus(restore));
        int height = 0;
        for (const QString &line : xdotool({ "getwindowgeometry", "--shell", restore }).split('\n'))
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        QVERIFY(height > 60);
        xdotool({ "mousemove", "--window", restore, "25", QString::number(height - 18) });
        xdotool({ "click", "1" });
        acknowledge(program, QStringLiteral("还原数据"));

        // A new main window on the restored diary; its close box saves it.
        QString rebuilt;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            rebuilt = waitForWindow(program, QStringLiteral("日记_Voranel"));
            if (!rebuilt.isEmpty() && rebuilt != main)
                break;
            QTest::qWait(100);
        }
        QVERIFY2(!rebuilt.isEmpty() && rebuilt != main, "the main window was not built anew");
        QTRY_VERIFY_WITH_TIMEOUT(
            xdotool({ "search", "--onlyvisible", "--name", QStringLiteral("^还原窗体$") }).isEmpty(), 15000);
        m_x.closeBox(rebuilt.toUInt());
        QVERIFY(ends(program));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QCOMPARE(readJson(storePath()), QJsonDocument::fromJson(kOlder).object());
        history = readJson(historyPath());
        QCOMPARE(history.size(), 3); // the older one, the backup, the close
        QCOMPARE(history.value(history.keys().last()).toObject(), QJsonDocument::fromJson(kOlder).object());
    }
};

QTEST_GUILESS_MAIN(EndToEndRestoreTest)
#include "tst_e2e_restore.moc"
