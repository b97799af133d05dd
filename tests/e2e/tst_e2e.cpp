// The built program in a real X server (Xvfb): start it on a store with one
// owner, click into the content area, type, close it through its close box as
// a window manager does (a WM_DELETE_WINDOW message), and read the store and
// the backup history from disk.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const QString kOwner = QStringLiteral("Tester");



QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    QProcess m_xvfb;
    QByteArray m_display;
    QString m_xdotool;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    QString dataFolder() const { return m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data")); }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }
    QString historyPath() const { return dataFolder() + QStringLiteral("/日记数据_dict(备份).txt"); }

    QString xdotool(const QStringList &args, bool *ok = nullptr) const { return runTool(m_xdotool, args, m_env, ok); }

    // Starts the program and waits for its main window; returns its id.
    bool start(QProcess &program, QString &window)
    {
        program.setProcessEnvironment(m_env);
        program.setWorkingDirectory(QStringLiteral(DIARY_ASSETS));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(DIARY_PROGRAM), {});
        if (!program.waitForStarted(10000))
            return false;
        const QString pid = QString::number(program.processId());
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            window = xdotool({"search", "--onlyvisible", "--pid", pid}).split('\n').value(0);
            if (!window.isEmpty())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Focuses the window and clicks low in its content area (bottom left).
    void clickIntoContent(const QString &window)
    {
        bool focused = false;
        xdotool({"windowfocus", "--sync", window}, &focused);
        QVERIFY(focused);
        const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
        int width = 0;
        int height = 0;
        for (const QString &line : geometry.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        QVERIFY2(width > 200 && height > 200, qPrintable(geometry));
        xdotool({"mousemove", "--window", window, QString::number(width / 5), QString::number(height - 30)});
        xdotool({"click", "1"});
    }

    // Clicks the last command of the menu bar, found on a capture of the
    // window as the rightmost text in its top rows.
    void clickLastMenuCommand(const QString &window)
    {
        QProcess capture;
        capture.setProcessEnvironment(m_env);
        capture.start(QStringLiteral("import"), {"-window", window, "png:-"});
        QVERIFY(capture.waitForFinished(15000));
        const QImage shot = QImage::fromData(capture.readAllStandardOutput(), "PNG");
        QVERIFY2(!shot.isNull(), "no capture of the window (ImageMagick's import)");
        int right = -1;
        int row = -1;
        for (int y = 2; y < std::min(shot.height(), 24); ++y) {
            for (int x = shot.width() - 1; x > right; --x) {
                if (qGray(shot.pixel(x, y)) < 90) {
                    right = x;
                    row = y;
                    break;
                }
            }
        }
        QVERIFY2(right > 0, "no menu bar text found");
        xdotool({"mousemove", "--window", window, QString::number(right - 6), QString::number(row)});
        xdotool({"click", "1"});
    }

    // Clicks the close box as a window manager reports it, and waits for the
    // program to end.
    bool closeThroughTheCloseBox(QProcess &program, const QString &window)
    {
        return sendDeleteWindow(m_display, window.toUInt()) && program.waitForFinished(20000);
    }

    // Waits for the program to end; when it does not, says which windows it
    // shows and keeps a capture of the screen.
    bool ends(QProcess &program)
    {
        if (program.waitForFinished(30000))
            return true;

        QStringList shown;
        for (const QString &id : xdotool({"search", "--onlyvisible", "--pid", QString::number(program.processId())}).split('\n'))
            shown << id + ": " + xdotool({"getwindowname", id});
        const QString shot = QDir::temp().filePath(QStringLiteral("diary-e2e-%1.png").arg(QCoreApplication::applicationPid()));
        runTool(QStringLiteral("import"), {"-window", "root", shot}, m_env, nullptr);
        qWarning("the program did not end; windows: %s; screen kept in %s", qPrintable(shown.join(" | ")), qPrintable(shot));
        return false;
    }

    // Types into the focused window.
    void type(const QString &text)
    {
        xdotool({"type", "--delay", "40", text});
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString storedText() const
    {
        return readJson(storePath())
            .value(kOwner)
            .toObject()
            .value(QDate::currentDate().toString(Qt::ISODate))
            .toObject()
            .value(QStringLiteral("内容"))
            .toString(QStringLiteral("<none>"));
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

        // A display number nobody uses.
        int number = 90 + static_cast<int>(QCoreApplication::applicationPid() % 100);
        while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
               || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        m_display = ":" + QByteArray::number(number);
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start(xvfb, {QString::fromLatin1(m_display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QVERIFY(m_xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), 20000);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", QString::fromLatin1(m_display));
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_RUNTIME_DIR", m_home.path());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.insert("LANG", "C.UTF-8");
        m_env.insert("LC_ALL", "C.UTF-8");
        // No input method framework runs here: Qt's own compose input (an
        // ibus or fcitx front end without its daemon waits on D-Bus calls).
        m_env.insert("QT_IM_MODULE", "compose");

        // One owner without an entry for today.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(R"({"Tester": {"2020-01-01": {"\u6807\u9898": "old", "\u5185\u5bb9": "old\n"}}})");
        store.close();
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }

    // One start, a click into the content area, typing, the close box. Under
    // Xvfb without a window manager Qt's X connection now and then leaves the
    // window's events unread until more input comes; such a run is ended and
    // tried again from the same files (at most three times).
    bool runOnce(const QString &text)
    {
        QProcess program;
        QString window;
        if (!start(program, window))
            return false;
        clickIntoContent(window);
        type(text);
        if (closeThroughTheCloseBox(program, window))
            return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        qWarning("this run did not answer; trying again");
        program.kill();
        program.waitForFinished(5000);
        return false;
    }

    void typedEntryIsKeptThroughTheCloseBox()
    {
        const QByteArray storeBefore = readAll(storePath());
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            QFile::remove(historyPath());
            QFile::remove(dataFolder() + QStringLiteral("/日记数据_dict.journal"));
            QFile store(storePath());
            QVERIFY(store.open(QIODevice::WriteOnly));
            store.write(storeBefore);
            store.close();
            done = runOnce(QStringLiteral("hello e2e"));
        }
        QVERIFY2(done, "the program never ended through its close box");

        QCOMPARE(storedText(), QStringLiteral("hello e2e\n"));
        const QJsonObject history = readJson(historyPath());
        QCOMPARE(history.size(), 1);
        const QJsonObject snapshot = history.begin().value().toObject();
        QCOMPARE(snapshot.value(kOwner).toObject().size(), 2);
        QVERIFY(!QFile::exists(dataFolder() + QStringLiteral("/日记数据_dict.journal")));
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
