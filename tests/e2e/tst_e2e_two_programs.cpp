// Two programs of two home folders (two accounts) on one data folder, in a
// real X server: the second is told that the first uses the folder and goes
// on; each types into today's entry; both close through the close box. The
// store then holds what both typed: the first close wrote its diary, the
// second merged it with its own instead of overwriting it (both versions of
// the entry kept, and the person told which entry that is). A window that
// becomes active again shows at once what the other program wrote meanwhile.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "x_session.h"

using namespace e2e::keys;

namespace {

const QString kOwner = QStringLiteral("Tester");

} // namespace

class TwoProgramsTest : public e2e::XTest {
    Q_OBJECT

private:
    QTemporaryDir m_tmp;

    QString m_sharedName = QStringLiteral("Sync/diary");

    QString shared() const { return m_tmp.filePath(m_sharedName); }
    QString home(const char *name) const { return m_tmp.filePath(QString::fromLatin1(name)); }
    QString storePath() const { return shared() + QStringLiteral("/日记数据_dict.txt"); }

    // A home whose pointer file names the shared data folder.
    bool makeHome(const char *name)
    {
        const QString folder = home(name) + QStringLiteral("/Orvo_fold/日记_Voranel_data");
        QFile pointer(folder + QStringLiteral("/back_path.txt"));
        return QDir().mkpath(folder) && pointer.open(QIODevice::WriteOnly)
            && pointer.write(shared().toUtf8()) > 0;
    }

    // The shared data folder with a store of one old entry.
    bool makeShared() { return files::write(storePath(), e2e::kOneOldEntry); }

    // Clicks into the content area of the window and types.
    void typeInto(xcb_window_t window, const QString &text)
    {
        m_x.focus(window);
        const QSize size = m_x.size(window);
        m_x.click(window, size.width() / 5, size.height() - 30);
        QVERIFY(m_x.type(text));
    }

    // Waits for a box with the title and closes it with Return (its default button).
    void answerBox(const QString &title)
    {
        const xcb_window_t box = m_x.waitForWindow(title);
        QVERIFY2(box != XCB_WINDOW_NONE, qPrintable(title + QStringLiteral(" did not appear")));
        m_x.focus(box);
        QVERIFY(m_x.waitForDrawing(box));
        QVERIFY(m_x.key(kReturn));
        QVERIFY(m_x.waitForUnmap(box));
    }

    // Starts the program of a home and waits for its main window, drawn. A
    // program that comes second is first told that another uses the folder;
    // it goes on.
    void startOn(ChildProcess &program, const char *name, bool second, xcb_window_t *window)
    {
        *window = XCB_WINDOW_NONE;
        QVERIFY(e2e::startProgram(program, m_x.environment(home(name))));
        if (second)
            answerBox(QStringLiteral("提醒"));
        const xcb_window_t shown = m_x.waitForWindow(QStringLiteral("日记_Voranel"));
        QVERIFY2(shown != XCB_WINDOW_NONE, name);
        QVERIFY(m_x.watchDrawing(shown));
        QVERIFY(m_x.waitForDrawing(shown, contentAreaOfWindow()));
        *window = shown;
    }

    // Types into the content area of a window, and waits until the journal of
    // its home holds the text.
    void typeAndJournal(xcb_window_t window, const char *name, const QString &text)
    {
        typeInto(window, text);
        QTRY_VERIFY_WITH_TIMEOUT(files::read(e2e::journalIn(home(name))).contains(text.toUtf8()), 30000);
    }

    // Today's text in the store.
    QString todayInTheStore() const
    {
        return e2e::readJson(storePath())
            .value(kOwner)
            .toObject()
            .value(QDate::currentDate().toString(Qt::ISODate))
            .toObject()
            .value(QStringLiteral("内容"))
            .toString();
    }

    // Waits until what a part of the window (fractions of its size) shows
    // changes against `before`, a capture of the window taken earlier: more
    // pixels turned from light to dark or back than a caret or a focus frame
    // change.
    bool waitForChangeIn(xcb_window_t window, const QRectF &part, const QImage &before)
    {
        QDeadlineTimer deadline(60000);
        for (;;) {
            const QImage shot = m_x.capture(window);
            int changed = 0;
            if (shot.size() == before.size()) {
                const QRect r(int(part.left() * shot.width()), int(part.top() * shot.height()),
                    int(part.width() * shot.width()), int(part.height() * shot.height()));
                for (int y = r.top(); y < r.bottom(); ++y) {
                    for (int x = r.left(); x < r.right(); ++x) {
                        if (qAbs(qGray(shot.pixel(x, y)) - qGray(before.pixel(x, y))) > 100)
                            ++changed;
                    }
                }
            }
            if (changed > 300)
                return true;
            if (deadline.hasExpired())
                return false;
            m_x.waitForQuiet(100);
        }
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(makeShared());
        QVERIFY(makeHome("a"));
        QVERIFY(makeHome("b"));
    }

private slots:
    void bothProgramsWritingIsKept()
    {
        ChildProcess first;
        xcb_window_t a = XCB_WINDOW_NONE;
        startOn(first, "a", false, &a);
        if (a == XCB_WINDOW_NONE)
            return;
        // Typed before the second window covers the first (there is no
        // window manager to raise one or the other).
        typeAndJournal(a, "a", QStringLiteral("written on a"));

        ChildProcess second;
        xcb_window_t b = XCB_WINDOW_NONE;
        startOn(second, "b", true, &b);
        if (b == XCB_WINDOW_NONE)
            return;
        typeAndJournal(b, "b", QStringLiteral("written on b"));

        QVERIFY2(closeAndWaitForEnd(first, a), "the first program did not end after the close box, or not cleanly");
        // The second merges at its close and names the entry that holds both.
        m_x.closeBox(b);
        answerBox(QStringLiteral("提醒"));
        QVERIFY2(second.waitForEnd(60000), "the second program did not end after the close box");
        QVERIFY(second.exitedNormally());

        const QString today = todayInTheStore();
        QVERIFY2(today.contains(QStringLiteral("written on a")), qPrintable(today));
        QVERIFY2(today.contains(QStringLiteral("written on b")), qPrintable(today));
        QVERIFY(today.contains(QStringLiteral("——— 另一台电脑上的版本 ———")));
        QVERIFY(e2e::readJson(storePath()).value(kOwner).toObject().contains(QStringLiteral("2020-01-01")));
    }

    // Both windows are closed at the same moment: whichever writes second
    // takes in what the first wrote, and the store keeps both.
    void bothClosedAtTheSameMomentKeepBoth()
    {
        m_sharedName = QStringLiteral("Sync/together");
        QVERIFY(makeShared());
        QVERIFY(makeHome("e"));
        QVERIFY(makeHome("f"));

        ChildProcess first;
        xcb_window_t a = XCB_WINDOW_NONE;
        startOn(first, "e", false, &a);
        if (a == XCB_WINDOW_NONE)
            return;
        typeAndJournal(a, "e", QStringLiteral("written on e"));
        ChildProcess second;
        xcb_window_t b = XCB_WINDOW_NONE;
        startOn(second, "f", true, &b);
        if (b == XCB_WINDOW_NONE)
            return;
        typeAndJournal(b, "f", QStringLiteral("written on f"));

        m_x.closeBox(a);
        m_x.closeBox(b);
        // The one that wrote second names the entry that holds both versions.
        answerBox(QStringLiteral("提醒"));
        QVERIFY2(first.waitForEnd(60000), "the first program did not end after the close box");
        QVERIFY2(second.waitForEnd(60000), "the second program did not end after the close box");
        QVERIFY(first.exitedNormally());
        QVERIFY(second.exitedNormally());

        const QString today = todayInTheStore();
        QVERIFY2(today.contains(QStringLiteral("written on e")), qPrintable(today));
        QVERIFY2(today.contains(QStringLiteral("written on f")), qPrintable(today));
        QVERIFY(e2e::readJson(storePath()).value(kOwner).toObject().contains(QStringLiteral("2020-01-01")));
    }

    // The window that becomes active again takes in at once what the other
    // program wrote meanwhile, and shows it.
    void activationTakesInWhatTheOtherWrote()
    {
        m_sharedName = QStringLiteral("Sync/second");
        QVERIFY(makeShared());
        QVERIFY(makeHome("c"));
        QVERIFY(makeHome("d"));

        ChildProcess first;
        xcb_window_t a = XCB_WINDOW_NONE;
        startOn(first, "c", false, &a);
        if (a == XCB_WINDOW_NONE)
            return;
        typeAndJournal(a, "c", QStringLiteral("written on c"));

        ChildProcess second;
        xcb_window_t b = XCB_WINDOW_NONE;
        startOn(second, "d", true, &b);
        if (b == XCB_WINDOW_NONE)
            return;
        QVERIFY(!files::read(e2e::journalIn(home("d"))).contains("written on c"));

        // The person looks at the second window, goes back to the first and
        // closes it (the store now holds its entry); the second waits in the
        // background meanwhile.
        m_x.focus(b);
        m_x.waitForQuiet(500);
        m_x.focus(a);
        m_x.waitForQuiet(500);
        QVERIFY(m_x.closeBoxAndWaitForEnd(a, first));
        QVERIFY(first.exitedNormally());
        QVERIFY(files::read(storePath()).contains("written on c"));

        // The second window, shown alone now, becomes active: the text comes
        // into its content area without a click (a click on an empty day
        // would make an entry of its own before the merge came in).
        m_x.waitForQuiet(500);
        const QImage beforeTheMerge = m_x.capture(b);
        m_x.focus(b);
        QVERIFY2(
            waitForChangeIn(b, contentAreaOfWindow(), beforeTheMerge), "nothing came into the content area");
        typeInto(b, QString());
        m_x.takeClipboard();
        QVERIFY(m_x.chord({ kControl }, 'a'));
        QVERIFY(m_x.chord({ kControl }, 'c'));
        const QString shown = m_x.clipboardAfterCopy().value_or(QStringLiteral("<nothing copied>"));
        QVERIFY2(shown.contains(QStringLiteral("written on c")), qPrintable(shown));

        QVERIFY(m_x.closeBoxAndWaitForEnd(b, second));
        QVERIFY(second.exitedNormally());
        const QString today = todayInTheStore();
        QVERIFY2(today.contains(QStringLiteral("written on c")), qPrintable(today));
        QVERIFY(!today.contains(QStringLiteral("——— 另一台电脑上的版本 ———")));
    }
};

QTEST_GUILESS_MAIN(TwoProgramsTest)
#include "tst_e2e_two_programs.moc"
