#pragma once

// What the real-X tests share: the X server's start, the built program's
// start and first display, and the files the program wrote.

#include "files.h"
#include "x_driver.h"

#include <QColor>
#include <QObject>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace e2e {

// X keysyms of the keys the tests press.
namespace keys {
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kBackSpace = 0xff08;
inline constexpr uint32_t kTab = 0xff09;
inline constexpr uint32_t kReturn = 0xff0d;
inline constexpr uint32_t kEscape = 0xff1b;
inline constexpr uint32_t kHome = 0xff50;
inline constexpr uint32_t kRight = 0xff53;
inline constexpr uint32_t kDown = 0xff54;
inline constexpr uint32_t kEnd = 0xff57;
inline constexpr uint32_t kKeypadEnter = 0xff8d;
inline constexpr uint32_t kShift = 0xffe1;
inline constexpr uint32_t kControl = 0xffe3;
inline constexpr uint32_t kAlt = 0xffe9;
} // namespace keys

// The program's data folder in a home folder (its default place) and the
// files in it.
QString dataFolderIn(const QString &home);
QString storeIn(const QString &home);
QString historyIn(const QString &home);
QString journalIn(const QString &home);

// A store of one owner, "Tester", with one entry of long ago and none for today.
inline constexpr char kOneOldEntry[]
    = R"({"Tester": {"2020-01-01": {"\u6807\u9898": "old", "\u5185\u5bb9": "old\n"}}})";

// The JSON object a file holds (empty when it holds none).
QJsonObject readJson(const QString &path);
// The text of the owner's entry of today in the store of `home`, or
// "<none>" when there is none.
QString todaysStoredText(const QString &home, const QString &owner);

// Pixels of a part of a capture within 12 of a colour in each channel; the
// part in pixels, or in fractions of the capture's size.
int pixelsNear(const QImage &shot, const QRect &part, const QColor &colour);
int pixelsNear(const QImage &shot, const QRectF &fraction, const QColor &colour);

// Starts the built program shown by `env` in the folder of its assets, as the
// installed program runs.
bool startProgram(ChildProcess &program, const QProcessEnvironment &env, const QStringList &args = {});

// Waits for the program's main window, gives it the keyboard focus and waits
// for its first display (the content area drawn); XCB_WINDOW_NONE when the
// window did not appear or was not drawn.
xcb_window_t showMainWindow(XDriver &x);

// The base of the real-X test classes: the X server the built program is
// shown on, started before the first test function (all of them are skipped
// when Xvfb is not installed) and ended with the test object, and the
// program's start and end. A test class puts its own set-up in prepare(),
// which runs once the server is up.
class XTest : public QObject {
    Q_OBJECT

protected:
    XDriver m_x;

    // The test class's own set-up, once the X server runs.
    virtual void prepare() { }

    // Starts the built program on `env` (see startProgram) and waits for its
    // main window's first display; XCB_WINDOW_NONE when it did not start or
    // did not show.
    xcb_window_t startAndShow(ChildProcess &program, const QProcessEnvironment &env, const QStringList &args = {});

    // The person ends the program by the main window's close box; true once
    // it ended, by itself and cleanly, within a minute.
    bool closeAndWaitForEnd(ChildProcess &program, xcb_window_t window);

private slots:
    void initTestCase();
};

} // namespace e2e

// In a test function: starts the driver's X server, or skips when Xvfb is not
// installed.
#define E2E_START_X(driver)                                                                                  \
    do {                                                                                                     \
        const QString xvfb_ = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));                        \
        if (xvfb_.isEmpty())                                                                                 \
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");                                   \
        QString error_;                                                                                      \
        QVERIFY2((driver).start(xvfb_, &error_), qPrintable(error_));                                        \
    } while (false)
