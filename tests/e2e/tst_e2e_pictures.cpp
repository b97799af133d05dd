// The built program in a real X server (Xvfb): add a folder of pictures to
// today through "图片+" and Qt's own file dialog, browse them with "后一张",
// rename one from the picture title box, meet the last-picture message, and
// close through the close box as a window manager does (WM_DELETE_WINDOW).
// The files on disk, the store and captures of the window tell what happened.
//
// The person's keyboard drives everything: the buttons are reached with Tab
// from the view (their order is the order of the window's widgets), the file
// dialog takes the typed path of a picture, the boxes take Return.

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const QString kOwner = QStringLiteral("Tester");

// Tab presses from the view (which holds the focus at start) to a button:
// owner box, the two counters, search box, 查找, 下一个, 待办事项, reminder box,
// 第一篇, 最新篇, 日记+, 日记-, 图片+.
constexpr int kTabsToAddPicture = 13;
// From 图片+ on: 图片-, 前一篇, date box, 后一篇, 前一张, 后一张.
constexpr int kTabsFromAddToNextPicture = 6;
// From 后一张 on: title box, picture title box.
constexpr int kTabsFromNextPictureToPictureTitle = 2;



QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool writePicture(const QString &path, Qt::GlobalColor colour)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

class PicturesEndToEndTest : public QObject {
    Q_OBJECT

private:
    QProcess m_xvfb;
    QByteArray m_display;
    QString m_xdotool;
    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    QString dataFolder() const { return m_home.filePath(QStringLiteral("Orvo_fold/日记_Voranel_data")); }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }
    QString photos() const { return m_home.filePath(QStringLiteral("photos")); }
    static QString todayFolderName()
    {
        const QDate d = QDate::currentDate();
        return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    }
    QString dayFolder() const
    {
        return dataFolder() + QLatin1Char('/') + kOwner + QLatin1Char('/') + todayFolderName();
    }

    QString xdotool(const QStringList &args, bool *ok = nullptr) const
    {
        return runTool(m_xdotool, args, m_env, ok);
    }

    void key(const QString &name, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            xdotool({ "key", "--delay", "60", name });
    }

    // The visible window of the program whose title matches, or empty.
    QString windowNamed(const QProcess &program, const QString &title) const
    {
        return xdotool(
            { "search", "--all", "--onlyvisible", "--pid", QString::number(program.processId()), "--name",
                QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$') })
            .split('\n')
            .value(0);
    }

    bool waitForWindow(const QProcess &program, const QString &title, QString &window)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            window = windowNamed(program, title);
            if (!window.isEmpty())
                return true;
            QTest::qWait(100);
        }
        keepScreen(title);
        return false;
    }

    // Starts the program and waits for its main window; returns its id.
    bool start(QProcess &program, QString &window)
    {
        program.setProcessEnvironment(m_env);
        program.setWorkingDirectory(QStringLiteral(DIARY_ASSETS));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(DIARY_PROGRAM), {});
        if (!program.waitForStarted(10000))
            return false;
        return waitForWindow(program, QStringLiteral("日记_Voranel"), window);
    }

    QImage capture(const QString &window) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("import"), { "-window", window, "png:-" });
        if (!p.waitForFinished(15000))
            return {};
        return QImage::fromData(p.readAllStandardOutput(), "PNG");
    }

    // Whether the picture area (right part of the window's lowest row) shows
    // mostly the given colour: at least a fifth of that region has it.
    bool pictureAreaShows(const QString &window, Qt::GlobalColor colour) const
    {
        const QImage shot = capture(window);
        if (shot.isNull())
            return false;
        const QColor e(colour);
        int hits = 0;
        int all = 0;
        for (int y = shot.height() * 6 / 10; y < shot.height() - 10; y += 4) {
            for (int x = shot.width() * 7 / 10; x < shot.width() - 20; x += 4) {
                const QColor c = shot.pixelColor(x, y);
                ++all;
                if (qAbs(c.red() - e.red()) < 50 && qAbs(c.green() - e.green()) < 50
                    && qAbs(c.blue() - e.blue()) < 50)
                    ++hits;
            }
        }
        return all > 0 && hits * 5 >= all;
    }

    void keepScreen(const QString &what) const
    {
        const QString shot = QDir::temp().filePath(
            QStringLiteral("diary-e2e-pictures-%1.png").arg(QCoreApplication::applicationPid()));
        runTool(QStringLiteral("import"), { "-window", "root", shot }, m_env);
        qWarning("waiting for %s; screen kept in %s", qPrintable(what), qPrintable(shot));
    }

    // Clicks the close box as a window manager reports it and waits for the
    // program to end; the pointer moves over the window meanwhile, as a
    // person's does on the way to the close box (Qt's X event reader can
    // leave a lone client message waiting for the next event).
    bool closeThroughTheCloseBox(QProcess &program, const QString &window)
    {
        xdotool({ "mousemove", "--window", window, "40", "4" });
        if (!sendDeleteWindow(m_display, window.toUInt()))
            return false;
        QDeadlineTimer deadline(60000);
        for (int step = 0; !deadline.hasExpired(); ++step) {
            if (program.waitForFinished(300))
                return true;
            xdotool({ "mousemove_relative", "--", step % 2 ? "1" : "-1", "0" });
        }
        keepScreen(QStringLiteral("the end of the program"));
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
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty(),
            "ImageMagick's import is missing (scripts/setup.sh installs it)");
        QVERIFY(m_home.isValid());

        // A display number nobody uses.
        int number = 190 + static_cast<int>(QCoreApplication::applicationPid() % 100);
        while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        m_display = ":" + QByteArray::number(number);
        m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xvfb.start(
            xvfb, { QString::fromLatin1(m_display), "-screen", "0", "1280x800x24", "-nolisten", "tcp" });
        QVERIFY(m_xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), 20000);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", QString::fromLatin1(m_display));
        m_env.insert("HOME", m_home.path());
        m_env.insert("XDG_RUNTIME_DIR", m_home.path());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.remove("QT_QPA_PLATFORMTHEME"); // Qt's own file dialog, whatever the desktop
        m_env.insert("LANG", "C.UTF-8");
        m_env.insert("LC_ALL", "C.UTF-8");
        // No input method framework runs here (an ibus or fcitx front end
        // without its daemon waits on D-Bus calls).
        m_env.insert("QT_IM_MODULE", "compose");

        // One owner without an entry for today.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile store(storePath());
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(R"({"Tester": {"2020-01-01": {"\u6807\u9898": "old", "\u5185\u5bb9": "old\n"}}})");
        store.close();

        // The person's photos: a red JPG and a blue PNG, and a note.
        QVERIFY(QDir().mkpath(photos()));
        QVERIFY(writePicture(photos() + "/a.jpg", Qt::red));
        QVERIFY(writePicture(photos() + "/b.PNG", Qt::blue));
        QFile note(photos() + "/note.txt");
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not a picture");
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }

    void addPicturesToTodayAndBrowseThem()
    {
        QProcess program;
        QString window;
        QVERIFY2(start(program, window), "the main window did not appear");
        bool focused = false;
        xdotool({ "windowfocus", "--sync", window }, &focused);
        QVERIFY(focused);
        // Before: today has no picture folder, the default picture shows.
        QVERIFY(!QFileInfo::exists(dayFolder()));
        QVERIFY(!pictureAreaShows(window, Qt::red));

        // "图片+": the file dialog, a picture of the folder typed by path.
        key(QStringLiteral("Tab"), kTabsToAddPicture);
        key(QStringLiteral("space"));
        QString dialog;
        QVERIFY(waitForWindow(program, QStringLiteral("选择图片"), dialog));
        xdotool({ "windowfocus", "--sync", dialog });
        xdotool({ "type", "--delay", "30", photos() + QStringLiteral("/a.jpg") });
        key(QStringLiteral("Return"));
        // The question, answered yes (its default button).
        QString question;
        QVERIFY(waitForWindow(program, QStringLiteral("提醒"), question));
        xdotool({ "windowfocus", "--sync", question });
        key(QStringLiteral("Return"));

        // Both pictures are copied into today's folder; the first shows.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(dayFolder()).entryList(QDir::Files, QDir::Name), (QStringList { "a.jpg", "b.PNG" }), 30000);
        xdotool({ "windowfocus", "--sync", window });
        QTRY_VERIFY_WITH_TIMEOUT(pictureAreaShows(window, Qt::red), 30000);

        // "后一张" shows the blue one.
        key(QStringLiteral("Tab"), kTabsFromAddToNextPicture);
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(pictureAreaShows(window, Qt::blue), 30000);

        // Again: it is the last one; the message says so, Return closes it.
        key(QStringLiteral("space"));
        QString message;
        QVERIFY(waitForWindow(program, QStringLiteral("提醒"), message));
        xdotool({ "windowfocus", "--sync", message });
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(program, QStringLiteral("提醒")).isEmpty(), 30000);
        xdotool({ "windowfocus", "--sync", window });

        // The picture title box renames the shown file.
        key(QStringLiteral("Tab"), kTabsFromNextPictureToPictureTitle);
        key(QStringLiteral("ctrl+a"));
        xdotool({ "type", "--delay", "40", QStringLiteral("sea") });
        key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dayFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList { "a.jpg", "sea.PNG" }), 30000);
        QCOMPARE(QImage(dayFolder() + "/sea.PNG").pixelColor(5, 5), QColor(Qt::blue));

        QVERIFY(closeThroughTheCloseBox(program, window));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        // The day the pictures were added to has its entry, added at the end.
        const QJsonObject owner = readJson(storePath()).value(kOwner).toObject();
        QCOMPARE(owner.keys(), (QStringList { "2020-01-01", QDate::currentDate().toString(Qt::ISODate) }));
        // The photos are where they were.
        QCOMPARE(QDir(photos()).entryList(QDir::Files, QDir::Name),
            (QStringList { "a.jpg", "b.PNG", "note.txt" }));
    }
};

QTEST_GUILESS_MAIN(PicturesEndToEndTest)
#include "tst_e2e_pictures.moc"
