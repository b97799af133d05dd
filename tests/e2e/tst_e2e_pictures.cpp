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

#include "x_driver.h"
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
    XDriver m_x;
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

    // Whether the picture area mostly shows the given colour.
    bool pictureAreaShows(const QString &window, Qt::GlobalColor colour) const
    {
        return m_x.shows(window.toUInt(), pictureAreaOfWindow(), QColor(colour));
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
        m_x.closeBox(window.toUInt());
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

        QString error;
        QVERIFY2(m_x.start(xvfb, &error), qPrintable(error));
        m_env = m_x.environment(m_home.path());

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
