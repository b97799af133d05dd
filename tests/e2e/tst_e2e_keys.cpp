// The built program in a real X server (Xvfb), with the keyboard alone:
// into the content area and out of it with Ctrl+Tab and Ctrl+Shift+Tab,
// typing, the edit commands chosen from the menu bar with Alt, the arrow keys
// and Return, and their own keys; the store read after the close box holds
// exactly the text typed. Keys go through the server's XTEST extension, as a
// keyboard's do.
//
// Where the commands are on the menu bar: a twin of the main window, built on
// Qt's offscreen platform in this process, tells their order.

#include "store/store_file.h"
#include "store/diary_handle.h"
#include "view/app.h"
#include "view/session.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "view/main_view.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "silent_dialogs.h"
#include "x_session.h"

using namespace e2e::keys;
using e2e::pixelsNear;

namespace {

const QString kOwner = QStringLiteral("Tester");

} // namespace

class KeysEndToEndTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    SilentDialogs m_silent;
    // The twin in this process: the same windows on a diary of its own.
    store::DiaryHandle m_twinDiary;
    std::unique_ptr<view::Session> m_twinSession;
    std::unique_ptr<view::Program> m_twinProgram;
    QStringList m_commands; // the menu bar's commands, in order

    QString home() const { return m_temp.filePath(QStringLiteral("home")); }

    QString storedText() const { return e2e::todaysStoredText(home(), kOwner); }

    // Alt, then Right until the command, then Return.
    bool chooseFromMenuBar(const QString &label)
    {
        const qsizetype index = m_commands.indexOf(label);
        if (index < 0)
            return false;
        m_x.key(kAlt);
        for (qsizetype i = 0; i < index; ++i)
            m_x.key(kRight);
        m_x.key(kReturn);
        m_x.sync();
        return true;
    }

    // What the content area shows: Ctrl+A, Ctrl+C and the clipboard; then
    // Ctrl+End, back to the end without a selection.
    QString copyContent()
    {
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'a');
        m_x.chord({ kControl }, 'c');
        const QString text = m_x.clipboardAfterCopy().value_or(QStringLiteral("<nothing copied>"));
        m_x.chord({ kControl }, kEnd);
        return text;
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_temp.isValid());
        const QString twinHome = m_temp.filePath(QStringLiteral("twin"));
        for (const QString &h : { home(), twinHome })
            QVERIFY(files::write(e2e::storeIn(h), e2e::kOneOldEntry));

        view::applyLooks(*qApp);
        设置背景色();
        view::setDialogs(&m_silent);
        store::loadAtStartup(m_twinDiary, twinHome);
        m_twinSession = std::make_unique<view::Session>(m_twinDiary, m_silent);
        m_twinProgram = std::make_unique<view::Program>(m_twinDiary, *m_twinSession, m_silent);
        主界面 *twin = m_twinProgram->buildMainWindowAndView();
        QVERIFY(twin);
        for (QAction *a : twin->mainmenubar->actions())
            m_commands << a->text();
    }

private slots:
    void cleanupTestCase()
    {
        m_twinProgram.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_twinSession.reset();
        view::setDialogs(nullptr);
    }

    void keyboardAlone()
    {
        ChildProcess program;
        const xcb_window_t window = startAndShow(program, m_x.environment(home()));
        QVERIFY2(window != XCB_WINDOW_NONE, "the main window did not appear or was not drawn");
        const QString journal = e2e::journalIn(home());

        // No input has the focus at first: Shift+Tab goes to the last one,
        // the picture area; Ctrl+Shift+Tab from there to the content area,
        // which makes today's entry.
        m_x.chord({ kShift }, kTab);
        m_x.chord({ kControl, kShift }, kTab);
        QVERIFY(m_x.type(QStringLiteral("Hello keys")));
        QTRY_VERIFY_WITH_TIMEOUT(files::read(journal).contains("Hello keys\\n"), 30000);
        QCOMPARE(copyContent(), QStringLiteral("Hello keys"));

        // 撤销 from the menu bar takes the last key back; the focus is back
        // in the content area, where the next keys go.
        QVERIFY(chooseFromMenuBar(QStringLiteral("撤销")));
        QCOMPARE(copyContent(), QStringLiteral("Hello key"));

        // 标红 on the selected line (Shift+Home), then End to unselect: the
        // marked text shows on red.
        const QRectF area = contentAreaOfWindow();
        QCOMPARE(pixelsNear(m_x.capture(window), area, QColor(0xff, 0, 0)), 0);
        m_x.chord({ kShift }, kHome);
        QVERIFY(chooseFromMenuBar(QStringLiteral("标红")));
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(m_x.capture(window), area, QColor(0xff, 0, 0)) > 40, 15000);

        // Ctrl+Z takes a typed key back, as 撤销 does.
        QVERIFY(m_x.type(QStringLiteral("!")));
        QCOMPARE(copyContent(), QStringLiteral("Hello key!"));
        m_x.chord({ kControl }, 'z');
        QCOMPARE(copyContent(), QStringLiteral("Hello key"));
        // Ctrl+Y and Ctrl+Shift+Z bring it back, as 恢复 does.
        m_x.chord({ kControl }, 'y');
        QCOMPARE(copyContent(), QStringLiteral("Hello key!"));
        m_x.chord({ kControl }, 'z');
        QCOMPARE(copyContent(), QStringLiteral("Hello key"));
        m_x.chord({ kControl, kShift }, 'z');
        QCOMPARE(copyContent(), QStringLiteral("Hello key!"));
        m_x.chord({ kControl }, 'z');
        QCOMPARE(copyContent(), QStringLiteral("Hello key"));

        // Ctrl+Shift+R takes the red off the selected line, Ctrl+R puts it back.
        m_x.chord({ kShift }, kHome);
        m_x.chord({ kControl, kShift }, 'r');
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(m_x.capture(window), area, QColor(0xff, 0, 0)) == 0, 15000);
        m_x.chord({ kShift }, kHome);
        m_x.chord({ kControl }, 'r');
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(m_x.capture(window), area, QColor(0xff, 0, 0)) > 40, 15000);

        // Out with Ctrl+Tab, and closed: the store holds the text shown.
        m_x.chord({ kControl }, kTab);
        QVERIFY(m_x.closeBoxAndWaitForEnd(window, program));
        QVERIFY(program.exitedNormally());
        QCOMPARE(storedText(), QStringLiteral("Hello key\n"));
    }
};

QTEST_MAIN(KeysEndToEndTest)
#include "tst_e2e_keys.moc"
