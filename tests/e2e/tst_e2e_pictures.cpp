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
#include <QDir>
#include <QFile>
#include <QImage>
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

class PicturesEndToEndTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    QString dataFolder() const { return e2e::dataFolderIn(m_home.path()); }
    QString storePath() const { return e2e::storeIn(m_home.path()); }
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

    void key(uint32_t keysym, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            m_x.key(keysym);
    }

    // Waits for a window of the program with this title and gives it the
    // keyboard focus; XCB_WINDOW_NONE (and the screen kept) when none appears.
    xcb_window_t focusWindow(const QString &title, xcb_window_t shownOn = XCB_WINDOW_NONE)
    {
        const xcb_window_t w = m_x.waitForWindow(title, 30000);
        if (w == XCB_WINDOW_NONE) {
            keepScreen(shownOn, title);
            return w;
        }
        m_x.focus(w);
        return w;
    }

    // Whether the picture area mostly shows the given colour.
    bool pictureAreaShows(xcb_window_t window, Qt::GlobalColor colour) const
    {
        return m_x.shows(window, pictureAreaOfWindow(), QColor(colour));
    }

    void keepScreen(xcb_window_t window, const QString &what) const
    {
        const QString shot = QDir::temp().filePath(
            QStringLiteral("diary-e2e-pictures-%1.png").arg(QCoreApplication::applicationPid()));
        if (window != XCB_WINDOW_NONE && m_x.capture(window).save(shot))
            qWarning("waiting for %s; the main window is kept in %s", qPrintable(what), qPrintable(shot));
        else
            qWarning("waiting for %s", qPrintable(what));
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_home.isValid());
        m_env = m_x.environment(m_home.path());

        // One owner without an entry for today.
        QVERIFY(files::write(storePath(), e2e::kOneOldEntry));

        // The person's photos: a red JPG and a blue PNG, and a note.
        QVERIFY(QDir().mkpath(photos()));
        QVERIFY(writePicture(photos() + "/a.jpg", Qt::red));
        QVERIFY(writePicture(photos() + "/b.PNG", Qt::blue));
        QFile note(photos() + "/note.txt");
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not a picture");
    }

private slots:
    void addPicturesToTodayAndBrowseThem()
    {
        ChildProcess program;
        QVERIFY(e2e::startProgram(program, m_env));
        const xcb_window_t window = focusWindow(QStringLiteral("日记_Voranel"));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear");
        // Before: today has no picture folder, the default picture shows.
        QVERIFY(!QFileInfo::exists(dayFolder()));
        QVERIFY(!pictureAreaShows(window, Qt::red));

        // "图片+": the file dialog, a picture of the folder typed by path.
        key(kTab, kTabsToAddPicture);
        key(kSpace);
        QVERIFY(focusWindow(QStringLiteral("选择图片"), window) != XCB_WINDOW_NONE);
        QVERIFY(m_x.type(photos() + QStringLiteral("/a.jpg")));
        key(kReturn);
        // The question, answered yes (its default button).
        const xcb_window_t question = focusWindow(QStringLiteral("提醒"), window);
        QVERIFY(question != XCB_WINDOW_NONE);
        key(kReturn);
        QVERIFY(m_x.waitForUnmap(question, 30000));

        // Both pictures are copied into today's folder; the first shows.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(dayFolder()).entryList(QDir::Files, QDir::Name), (QStringList { "a.jpg", "b.PNG" }), 30000);
        m_x.focus(window);
        QTRY_VERIFY_WITH_TIMEOUT(pictureAreaShows(window, Qt::red), 30000);

        // "后一张" shows the blue one.
        key(kTab, kTabsFromAddToNextPicture);
        key(kSpace);
        QTRY_VERIFY_WITH_TIMEOUT(pictureAreaShows(window, Qt::blue), 30000);

        // Again: it is the last one; the message says so, Return closes it.
        key(kSpace);
        const xcb_window_t message = focusWindow(QStringLiteral("提醒"), window);
        QVERIFY(message != XCB_WINDOW_NONE);
        key(kReturn);
        QVERIFY(m_x.waitForUnmap(message, 30000));
        m_x.focus(window);

        // The picture title box renames the shown file.
        key(kTab, kTabsFromNextPictureToPictureTitle);
        QVERIFY(m_x.chord({ kControl }, 'a'));
        QVERIFY(m_x.type(QStringLiteral("sea")));
        key(kReturn);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dayFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList { "a.jpg", "sea.PNG" }), 30000);
        QCOMPARE(QImage(dayFolder() + "/sea.PNG").pixelColor(5, 5), QColor(Qt::blue));

        if (!m_x.closeBoxAndWaitForEnd(window, program)) {
            keepScreen(window, QStringLiteral("the end of the program"));
            QFAIL("the program did not end after the close box");
        }
        QVERIFY(program.exitedNormally());

        // The day the pictures were added to has its entry, added at the end.
        const QJsonObject owner = e2e::readJson(storePath()).value(kOwner).toObject();
        QCOMPARE(owner.keys(), (QStringList { "2020-01-01", QDate::currentDate().toString(Qt::ISODate) }));
        // The photos are where they were.
        QCOMPARE(QDir(photos()).entryList(QDir::Files, QDir::Name),
            (QStringList { "a.jpg", "b.PNG", "note.txt" }));
    }
};

QTEST_GUILESS_MAIN(PicturesEndToEndTest)
#include "tst_e2e_pictures.moc"
