// Every key, click and menu command of the main window, once each, on the
// built program in a real X server (Xvfb), through the server's XTEST
// extension as a keyboard's and a mouse's input arrive. One table: its rows
// run in order on one running program and share its state; each row drives
// one binding and checks its effect on the screen (captures, and what an
// input shows, read through the clipboard after Ctrl+A, Ctrl+C) and, where
// the binding changes the diary, in the files: the recovery journal beside
// the store at every change, the store and the backup history at the close.
//
// Where the widgets are: the program's widgets are not windows of their own
// for the X server, so this test builds the same main window from the same
// diary on Qt's offscreen platform in its own process (the layout twin), at
// the size of the program's window, and clicks where the twin has a widget.

#include "backup/restore_window.h"
#include "settings/settings_window.h"
#include "store/store_file.h"
#include "store/diary_handle.h"
#include "view/app.h"
#include "view/session.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "x_driver.h"
#include "silent_dialogs.h"
#include "x_session.h"

#include <optional>

using namespace e2e::keys;
using e2e::pixelsNear;

// The key of 是 in a question box (its mnemonic).
constexpr uint32_t kYes = 0x79;

namespace {

const QString kMainTitle = QStringLiteral("日记_Voranel");
const QString kRemind = QStringLiteral("提醒");
const QString kToDo = QStringLiteral("代办事项");

QDate today()
{
    return QDate::currentDate();
}
QString key(const QDate &d)
{
    return d.toString(Qt::ISODate);
}
QString pictureFolderName(const QDate &d)
{
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

// A JSON string in the store's form.
QString quoted(const QString &s)
{
    const QByteArray a = QJsonDocument(QJsonArray { s }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString entry(const QDate &d, const QString &title, const QString &text)
{
    return quoted(key(d)) + QStringLiteral(": {\"标题\": ") + quoted(title) + QStringLiteral(", \"内容\": ")
        + quoted(text) + QLatin1Char('}');
}

// The store at start, in stored order (which the buttons follow): 张三 with an
// old entry and a to-do in two days (the start-up reminder announces it);
// 李四 with two rainy days around a to-do in twenty days.
QByteArray storeText()
{
    const QDate t = today();
    return (QStringLiteral("{\"张三\": {")
        + entry(t.addDays(-30), QStringLiteral("旧事"), QStringLiteral("很久以前\n")) + QStringLiteral(", ")
        + entry(t.addDays(2), QStringLiteral("看牙医"), QStringLiteral("带上病历\n"))
        + QStringLiteral("}, \"李四\": {")
        + entry(t.addDays(-5), QStringLiteral("下雨"), QStringLiteral("今天下雨了\n")) + QStringLiteral(", ")
        + entry(t.addDays(20), QStringLiteral("体检"), QStringLiteral("早上空腹\n")) + QStringLiteral(", ")
        + entry(t.addDays(-1), QStringLiteral("雨停"), QStringLiteral("雨停了，出太阳\n"))
        + QStringLiteral("}}"))
        .toUtf8();
}

bool writePicture(const QString &path, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

int pixelsDiffering(const QImage &a, const QImage &b, const QRect &part)
{
    int n = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ++n;
        }
    }
    return n;
}

} // namespace

class BindingsEndToEndTest : public e2e::XTest {
    Q_OBJECT

public:
    using Step = void (BindingsEndToEndTest::*)();

private:
    QTemporaryDir m_temp;
    SilentDialogs m_silent;
    // The twin in this process: the same windows on a diary of its own.
    store::DiaryHandle m_twinDiary;
    std::unique_ptr<view::Session> m_twinSession;
    std::unique_ptr<view::Program> m_twinProgram;
    std::unique_ptr<ChildProcess> m_program;
    xcb_window_t m_main = XCB_WINDOW_NONE;
    主界面 *m_twin = nullptr;
    bool m_broken = false;
    QString m_contentBefore; // the typed entry's text before the typing
    QString m_dataFolder; // once moved by 设置

    QString home() const { return m_temp.filePath(QStringLiteral("home")); }
    // The default data folder keeps the backup history and the pointer to
    // the data folder, which holds the store, the journal and the pictures.
    QString defaultFolder() const { return home() + QStringLiteral("/Orvo_fold/日记_Voranel_data"); }
    QString dataFolder() const { return m_dataFolder.isEmpty() ? defaultFolder() : m_dataFolder; }
    QString storePath() const { return dataFolder() + QStringLiteral("/日记数据_dict.txt"); }
    QString historyPath() const { return defaultFolder() + QStringLiteral("/日记数据_dict(备份).txt"); }
    // The journal stays in the account's own default folder whatever the data folder is.
    QString journalPath() const { return defaultFolder() + QStringLiteral("/日记数据_dict.journal"); }
    QString picturesOf(const QDate &d) const
    {
        return dataFolder() + QStringLiteral("/李四/") + pictureFolderName(d);
    }
    QString newDataFolder() const { return m_temp.filePath(QStringLiteral("moved")); }
    QString photos() const { return m_temp.filePath(QStringLiteral("photos")); }
    QString sharePath() const { return m_temp.filePath(QStringLiteral("share.txt")); }
    QString openedLog() const { return m_temp.filePath(QStringLiteral("opened.log")); }

    // ---- The files ----

    // The diary as the program holds it: the store with the journal's
    // complete records applied.
    QJsonObject diaryNow() const
    {
        QJsonObject diary = e2e::readJson(storePath());
        for (const QByteArray &line : files::read(journalPath()).split('\n')) {
            const int a = line.indexOf(' ');
            const int b = line.indexOf(' ', a + 1);
            const int c = line.indexOf(' ', b + 1);
            if (a != 1 || b < 0 || c < 0)
                continue;
            const QByteArray payload = line.mid(c + 1);
            if (payload.size() != line.mid(a + 1, b - a - 1).toInt())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(payload).object();
            const char kind = line.at(0);
            if (kind == 'D') {
                diary = record;
                continue;
            }
            for (auto o = record.begin(); o != record.end(); ++o) {
                QJsonObject owner = diary.value(o.key()).toObject();
                const QJsonObject change = o.value().toObject();
                for (auto e = change.begin(); e != change.end(); ++e) {
                    if (kind == 'E')
                        owner.insert(e.key(), e.value());
                    else if (kind == 'R')
                        owner.remove(e.key());
                }
                diary.insert(o.key(), owner);
            }
        }
        return diary;
    }
    QJsonObject ownerNow(const QString &owner) const { return diaryNow().value(owner).toObject(); }
    QString fieldNow(const QString &owner, const QString &k, const QString &field) const
    {
        return ownerNow(owner).value(k).toObject().value(field).toString(QStringLiteral("<none>"));
    }

    // ---- The screen ----

    QPoint centreOf(const QWidget *w) const { return w->mapTo(m_twin->master, w->rect().center()); }
    QRect rectOf(const QWidget *w) const { return QRect(w->mapTo(m_twin->master, QPoint(0, 0)), w->size()); }

    void click(const QWidget *w)
    {
        const QPoint p = centreOf(w);
        m_x.click(m_main, p.x(), p.y());
        m_x.sync();
    }

    // Clicks a widget of a secondary window of the program, placed as in the
    // twin's window of the same kind at the real window's size.
    void clickIn(xcb_window_t window, QWidget *twinWindow, const QWidget *w)
    {
        twinWindow->resize(m_x.size(window));
        QCoreApplication::processEvents();
        const QPoint p = w->mapTo(twinWindow, w->rect().center());
        m_x.click(window, p.x(), p.y());
        m_x.sync();
    }
    void clickMenuIn(xcb_window_t window, QWidget *twinWindow, QMenuBar *bar, const QString &label)
    {
        twinWindow->resize(m_x.size(window));
        QCoreApplication::processEvents();
        for (QAction *a : bar->actions()) {
            if (a->text() == label) {
                const QPoint p = bar->mapTo(twinWindow, bar->actionGeometry(a).center());
                m_x.click(window, p.x(), p.y());
                m_x.sync();
            }
        }
    }
    // The twin's restore and settings windows (built once, never left: leaving
    // would rebuild the twin's main window).
    QMainWindow *twinRestoreWindow()
    {
        if (!returnwindow)
            m_twin->还原数据();
        return returnwindow;
    }
    QMainWindow *twinSettingsWindow()
    {
        if (!configure_mainWindow)
            m_twin->configure_button();
        return configure_mainWindow;
    }

    // After the restore window is left: the rebuilt main window, with its
    // start-up reminder. False when it does not come.
    bool rebuiltMainWindow()
    {
        const xcb_window_t old = m_main;
        if (!answer(kToDo))
            return false;
        m_main = m_x.waitForWindow(kMainTitle, 30000);
        m_x.focus(m_main);
        return m_main != XCB_WINDOW_NONE && m_main != old;
    }

    // Clicks a command of the menu bar.
    bool menu(const QString &label)
    {
        for (QAction *a : m_twin->mainmenubar->actions()) {
            if (a->text() == label) {
                const QPoint p = m_twin->mainmenubar->mapTo(
                    m_twin->master, m_twin->mainmenubar->actionGeometry(a).center());
                m_x.click(m_main, p.x(), p.y());
                m_x.sync();
                return true;
            }
        }
        return false;
    }

    // What the focused input shows: Ctrl+A, Ctrl+C, and the clipboard.
    QString copyFocused()
    {
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'a');
        m_x.chord({ kControl }, 'c');
        return m_x.clipboardAfterCopy().value_or(QStringLiteral("<nothing copied>"));
    }
    // What a one-line input shows, read after a click into it.
    QString shown(const QWidget *w)
    {
        click(w);
        return copyFocused();
    }

    // Waits for a box with this title, presses Return in it (its default
    // button: 是 or 确定) and waits until it is gone.
    // A question that deletes or discards has 否 as its default: `key` then
    // is Y, the mnemonic of 是.
    bool answer(const QString &title, uint32_t key = kReturn)
    {
        const xcb_window_t box = m_x.waitForWindow(title, 30000);
        if (box == XCB_WINDOW_NONE) {
            qWarning("no box titled %s", qPrintable(title));
            return false;
        }
        m_x.focus(box);
        m_x.key(key);
        const bool gone = m_x.waitForUnmap(box, 30000);
        m_x.focus(m_main);
        return gone;
    }

    // Opens a combo box's list with Alt+Down, moves in it with the keys, and
    // picks with Return.
    bool pick(const QWidget *box, std::initializer_list<uint32_t> moves)
    {
        click(box);
        m_x.forgetMappedWindows();
        m_x.chord({ kAlt }, kDown);
        const xcb_window_t popup = m_x.waitForAnyNewWindow();
        if (popup == XCB_WINDOW_NONE)
            return false;
        for (uint32_t k : moves)
            m_x.key(k);
        m_x.key(kReturn);
        return m_x.waitForUnmap(popup, 15000);
    }

    QRect partOf(const QWidget *w) const { return rectOf(w).adjusted(4, 4, -24, -4); }
    QImage shot() const { return m_x.capture(m_main); }
    bool pictureShows(const QColor &colour) const
    {
        const QRect r = rectOf(m_twin->pic_text);
        const QSize s = m_twin->master->size();
        return m_x.shows(m_main,
            QRectF(double(r.x()) / s.width(), double(r.y()) / s.height(), double(r.width()) / s.width(),
                double(r.height()) / s.height()),
            colour);
    }

    // The close box of a window other than the main one; the pointer moves
    // meanwhile (see XDriver::closeBoxAndWaitForEnd).
    bool closeAndWaitForUnmap(xcb_window_t window)
    {
        m_x.pointTo(window, 40, 4);
        m_x.closeBox(window);
        for (int step = 0; step < 100; ++step) {
            if (m_x.waitForUnmap(window, 300))
                return true;
            m_x.nudgePointer(step % 2 ? 1 : -1, 0);
        }
        return false;
    }

    bool startProgram(const QString &path)
    {
        m_program = std::make_unique<ChildProcess>();
        QProcessEnvironment env = m_x.environment(home());
        env.insert(QStringLiteral("PATH"),
            m_temp.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value("PATH"));
        if (!m_program->start(path, {}, env, QStringLiteral(DIARY_ASSETS)))
            return false;
        // The start-up reminder pass announces 张三's to-do in two days.
        if (!answer(kToDo))
            return false;
        m_main = m_x.waitForWindow(kMainTitle);
        if (m_main == XCB_WINDOW_NONE)
            return false;
        m_x.focus(m_main);
        return true;
    }

    // ---- The rows, in order ----

    void ownerReturnAddsOwner()
    {
        click(m_twin->主人姓名);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("王五")));
        m_x.key(kReturn);
        QTRY_VERIFY_WITH_TIMEOUT(diaryNow().contains(QStringLiteral("王五")), 15000);
        QCOMPARE(ownerNow(QStringLiteral("王五")), QJsonObject());
        // The focus is on the date box with its whole text selected: a copy
        // without selecting gives the whole text (today's date, shown first).
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'c');
        QCOMPARE(m_x.clipboardAfterCopy().value_or(QString()), key(today()));
    }

    void ownerKeypadEnter()
    {
        click(m_twin->主人姓名);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("孙七")));
        m_x.key(kKeypadEnter);
        QTRY_VERIFY_WITH_TIMEOUT(diaryNow().contains(QStringLiteral("孙七")), 15000);
        m_x.takeClipboard();
        m_x.chord({ kControl }, 'c');
        QCOMPARE(m_x.clipboardAfterCopy().value_or(QString()), key(today()));
    }

    void ownerListPick()
    {
        // The list holds the owners of the last display: 张三, 李四.
        QVERIFY(pick(m_twin->主人姓名, { kHome, kDown }));
        QCOMPARE(shown(m_twin->主人姓名), QStringLiteral("李四"));
        // Picked, the owner is shown: the counter reads 李四's three entries.
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("3"));
    }

    void dateReturnTypedDate()
    {
        click(m_twin->current_date);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("2024年1月5日")));
        m_x.key(kReturn);
        QTRY_VERIFY_WITH_TIMEOUT(
            ownerNow(QStringLiteral("李四")).contains(QStringLiteral("2024-01-05")), 15000);
        QCOMPARE(fieldNow(QStringLiteral("李四"), QStringLiteral("2024-01-05"), QStringLiteral("内容")),
            QString());
        QCOMPARE(shown(m_twin->current_date), QStringLiteral("2024-01-05"));
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("4"));
    }

    void dateKeypadEnter()
    {
        click(m_twin->current_date);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("2024.2.3")));
        m_x.key(kKeypadEnter);
        QTRY_VERIFY_WITH_TIMEOUT(
            ownerNow(QStringLiteral("李四")).contains(QStringLiteral("2024-02-03")), 15000);
        QCOMPARE(shown(m_twin->current_date), QStringLiteral("2024-02-03"));
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("5"));
    }

    void dateReturnEmpty()
    {
        click(m_twin->current_date);
        m_x.chord({ kControl }, 'a');
        m_x.key(kBackSpace);
        m_x.key(kReturn);
        QTRY_VERIFY_WITH_TIMEOUT(ownerNow(QStringLiteral("李四")).contains(key(today())), 15000);
        QCOMPARE(shown(m_twin->current_date), key(today()));
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("6"));
    }

    // The key the date list shows last: the oldest of 李四's keys of this year.
    QString oldestKeyThisYear() const
    {
        QString oldest;
        for (const QString &k : ownerNow(QStringLiteral("李四")).keys()) {
            if (k.startsWith(QString::number(today().year())) && (oldest.isEmpty() || k < oldest))
                oldest = k;
        }
        return oldest;
    }

    void dateListPick()
    {
        const QString expected = oldestKeyThisYear();
        QVERIFY(!expected.isEmpty());
        QVERIFY(pick(m_twin->current_date, { kEnd }));
        QCOMPARE(shown(m_twin->current_date), expected);
    }

    void titleTyping()
    {
        const QString k = oldestKeyThisYear();
        const QString before = fieldNow(QStringLiteral("李四"), k, QStringLiteral("标题"));
        click(m_twin->日记标题_Entry);
        m_x.key(kEnd);
        QVERIFY(m_x.type(QStringLiteral(" 晴ok")));
        QTRY_COMPARE_WITH_TIMEOUT(fieldNow(QStringLiteral("李四"), k, QStringLiteral("标题")),
            before + QStringLiteral(" 晴ok"), 15000);
    }

    void contentTyping()
    {
        const QString k = oldestKeyThisYear();
        const QString before = fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容"));
        click(m_twin->日记内容);
        m_x.chord({ kControl }, kEnd);
        QVERIFY(m_x.type(QStringLiteral("abc风")));
        QTRY_COMPARE_WITH_TIMEOUT(fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容")),
            before + QStringLiteral("abc风\n"), 15000);
        m_contentBefore = before;
    }

    void undoMenu()
    {
        const QString k = oldestKeyThisYear();
        const QString &before = m_contentBefore;
        QVERIFY(menu(QStringLiteral("撤销")));
        // The focus stayed in the content area: it shows the text without
        // the last key, which the next key release stores.
        QTRY_COMPARE_WITH_TIMEOUT(copyFocused(), before + QStringLiteral("abc"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容")),
            before + QStringLiteral("abc\n"), 15000);
        m_x.chord({ kControl }, kEnd);
    }

    void redoMenu()
    {
        const QString k = oldestKeyThisYear();
        const QString &before = m_contentBefore;
        QVERIFY(menu(QStringLiteral("恢复")));
        QTRY_COMPARE_WITH_TIMEOUT(copyFocused(), before + QStringLiteral("abc风"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容")),
            before + QStringLiteral("abc风\n"), 15000);
        m_x.chord({ kControl }, kEnd);
    }

    void markRed()
    {
        const QRect area = partOf(m_twin->日记内容);
        QCOMPARE(pixelsNear(shot(), area, QColor(0xff, 0, 0)), 0);
        m_x.chord({ kShift }, kHome);
        QVERIFY(menu(QStringLiteral("标红")));
        // Unselected again, the marked text shows on red.
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(shot(), area, QColor(0xff, 0, 0)) > 40, 15000);
    }

    void markWheat()
    {
        const QRect area = partOf(m_twin->日记内容);
        m_x.chord({ kShift }, kHome);
        QVERIFY(menu(QStringLiteral("取消标红")));
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(shot(), area, QColor(0xf5, 0xde, 0xb3)) > 40, 15000);
        QCOMPARE(pixelsNear(shot(), area, QColor(0xff, 0, 0)), 0);
    }

    void aboutMenu()
    {
        const QString k = oldestKeyThisYear();
        const QString stored = fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容"));
        const QRect area = partOf(m_twin->日记内容);
        const QImage entryShown = shot();
        QVERIFY(menu(QStringLiteral("关于")));
        // The About text fills the area in place of the entry (a caret's
        // blink changes a few pixels at most).
        QTRY_VERIFY_WITH_TIMEOUT(pixelsDiffering(entryShown, shot(), area) > 400, 15000);
        const QImage aboutShown = shot();
        // A key there brings the entry back, without its marks; the About
        // text is never stored. (The reloaded text shows the stored final
        // line feed as an empty line, which that key's release stores.)
        m_x.key(kEnd);
        QTRY_VERIFY_WITH_TIMEOUT(pixelsDiffering(aboutShown, shot(), area) > 400
                && pixelsNear(shot(), area, QColor(0xf5, 0xde, 0xb3)) == 0,
            15000);
        QCOMPARE(fieldNow(QStringLiteral("李四"), k, QStringLiteral("内容")), stored + QLatin1Char('\n'));
        QVERIFY(!files::read(journalPath()).contains("V2.0"));
    }

    void firstButton()
    {
        click(m_twin->first_diary_button);
        QCOMPARE(shown(m_twin->current_date), key(today().addDays(-5)));
    }

    void latestButton()
    {
        click(m_twin->update_diary_button);
        // The entry added last: today's, made by the empty date box's Return.
        QCOMPARE(shown(m_twin->current_date), key(today()));
    }

    void previousButton()
    {
        click(m_twin->前一天);
        QCOMPARE(shown(m_twin->current_date), QStringLiteral("2024-02-03"));
    }

    void nextButton()
    {
        click(m_twin->后一天);
        QCOMPARE(shown(m_twin->current_date), key(today()));
    }

    void deleteEntryButton()
    {
        click(m_twin->删除日记_button);
        QVERIFY(answer(kRemind, kYes));
        QTRY_VERIFY_WITH_TIMEOUT(!ownerNow(QStringLiteral("李四")).contains(key(today())), 15000);
        // The deleted entry was the last: the one before it is shown.
        QCOMPARE(shown(m_twin->current_date), QStringLiteral("2024-02-03"));
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("5"));
    }

    void newEntryButton()
    {
        click(m_twin->新日记_button);
        QTRY_VERIFY_WITH_TIMEOUT(ownerNow(QStringLiteral("李四")).contains(key(today())), 15000);
        QCOMPARE(shown(m_twin->current_date), key(today()));
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("6"));
    }

    void findButton()
    {
        click(m_twin->查找内容);
        QVERIFY(m_x.type(QStringLiteral("雨")));
        click(m_twin->查找);
        // 李四's entries with 雨, in stored order: five days ago, yesterday.
        QCOMPARE(shown(m_twin->current_date), key(today().addDays(-5)));
    }

    void findNextButton()
    {
        QVERIFY(!pictureShows(Qt::red));
        click(m_twin->下一个);
        QCOMPARE(shown(m_twin->current_date), key(today().addDays(-1)));
        // Yesterday has pictures: the first, red, shows.
        QTRY_VERIFY_WITH_TIMEOUT(pictureShows(Qt::red), 15000);
    }

    void nextPictureButton()
    {
        click(m_twin->后一张_button);
        QTRY_VERIFY_WITH_TIMEOUT(pictureShows(Qt::green), 15000);
    }

    void previousPictureButton()
    {
        click(m_twin->前一张_button);
        QTRY_VERIFY_WITH_TIMEOUT(pictureShows(Qt::red), 15000);
    }

    void pictureTitleReturn()
    {
        click(m_twin->图片标题_Entry);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("湖")));
        m_x.key(kReturn);
        const QString folder = picturesOf(today().addDays(-1));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files, QDir::Name),
            (QStringList { "b.png", "c.png", QStringLiteral("湖.png") }), 15000);
        QCOMPARE(QImage(folder + QStringLiteral("/湖.png")).pixelColor(5, 5), QColor(Qt::red));
    }

    void deletePictureButton()
    {
        click(m_twin->del_pic_button);
        QVERIFY(answer(kRemind, kYes)); // 是否删除该日记的图片？
        QVERIFY(answer(kRemind)); // 已经删除该日记的图片
        QCOMPARE(QDir(picturesOf(today().addDays(-1))).entryList(QDir::Files, QDir::Name),
            (QStringList { "b.png", "c.png" }));
        QTRY_VERIFY_WITH_TIMEOUT(pictureShows(Qt::green), 15000);
    }

    void addPictureButton()
    {
        click(m_twin->add_pic_button);
        const xcb_window_t dialog = m_x.waitForWindow(QStringLiteral("选择图片"), 30000);
        QVERIFY(dialog != XCB_WINDOW_NONE);
        m_x.focus(dialog);
        QVERIFY(m_x.type(photos() + QStringLiteral("/0.png")));
        m_x.key(kReturn);
        QVERIFY(answer(kRemind)); // 将自动导入该文件夹中的所有图片，是否导入？
        QTRY_COMPARE_WITH_TIMEOUT(QDir(picturesOf(today().addDays(-1))).entryList(QDir::Files, QDir::Name),
            (QStringList { "0.png", "b.png", "c.png" }), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pictureShows(Qt::yellow), 15000);
    }

    void toDoButton()
    {
        click(m_twin->提醒设置);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(QStringLiteral("30")));
        click(m_twin->提醒设置_button);
        // 李四's to-do in twenty days.
        QVERIFY(answer(kToDo));
        QVERIFY(!m_x.windowMappedMeanwhile(kToDo));
    }

    void reminderListPick()
    {
        QVERIFY(pick(m_twin->提醒设置, { kEnd }));
        QVERIFY(answer(kToDo));
        QCOMPARE(shown(m_twin->提醒设置), QStringLiteral("提前60天"));
    }

    void importMenu()
    {
        QVERIFY(menu(QStringLiteral("导入数据")));
        QVERIFY(answer(kRemind)); // 是否合并其他共享文件(.txt)的日记数据？
        const xcb_window_t dialog = m_x.waitForWindow(QStringLiteral("导入数据"), 30000);
        QVERIFY(dialog != XCB_WINDOW_NONE);
        m_x.focus(dialog);
        QVERIFY(m_x.type(sharePath()));
        m_x.key(kReturn);
        QTRY_COMPARE_WITH_TIMEOUT(
            fieldNow(QStringLiteral("赵六"), key(today().addDays(-2)), QStringLiteral("内容")),
            QStringLiteral("别人的\n"), 15000);
        QVERIFY(m_x.waitForUnmap(dialog, 15000));
        m_x.focus(m_main);
    }

    void backupMenu()
    {
        QVERIFY(!QFile::exists(historyPath()));
        QVERIFY(menu(QStringLiteral("备份数据")));
        QVERIFY(answer(kRemind)); // 完成数据备份
        const QJsonObject history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.begin().value().toObject(), diaryNow());
    }

    void clearMenu()
    {
        const QJsonObject before = diaryNow();
        QVERIFY(menu(QStringLiteral("清空数据")));
        QVERIFY(answer(kRemind, kYes)); // 是否情空日记数据？...
        QVERIFY(answer(kRemind)); // 已经清空日记数据！...
        // The owner of the owner box comes back, with no entries.
        QTRY_COMPARE_WITH_TIMEOUT(
            diaryNow(), (QJsonObject { { QStringLiteral("李四"), QJsonObject() } }), 15000);
        QCOMPARE(shown(m_twin->总日记数), QStringLiteral("0"));
        // What was emptied went into the backup history first.
        const QJsonObject history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.value(history.keys().last()).toObject(), before);
    }

    void restoreMenu()
    {
        // Two snapshots: 备份数据's, then 清空数据's; the older is selected.
        const QJsonObject history = e2e::readJson(historyPath());
        const QJsonObject snapshot = history.value(history.keys().first()).toObject();
        QVERIFY(menu(QStringLiteral("还原数据")));
        const xcb_window_t restore = m_x.waitForWindow(QStringLiteral("还原窗体"), 30000);
        QVERIFY(restore != XCB_WINDOW_NONE);
        m_x.focus(restore);
        QMainWindow *twin = twinRestoreWindow();
        QVERIFY(twin);
        clickIn(restore, twin, twin->findChild<QWidget *>(QStringLiteral("确定_ok")));
        QVERIFY(answer(QStringLiteral("还原数据")));
        // A new main window on the restored diary.
        QVERIFY(rebuiltMainWindow());
        QTRY_COMPARE_WITH_TIMEOUT(diaryNow(), snapshot, 15000);
        QCOMPARE(m_x.size(m_main), m_twin->master->size());
        // The rebuilt view shows the first owner again.
        QCOMPARE(shown(m_twin->主人姓名), QStringLiteral("张三"));
    }

    void restoreCancel()
    {
        const QJsonObject diary = diaryNow();
        const QByteArray history = files::read(historyPath());
        QVERIFY(menu(QStringLiteral("还原数据")));
        const xcb_window_t restore = m_x.waitForWindow(QStringLiteral("还原窗体"), 30000);
        QVERIFY(restore != XCB_WINDOW_NONE);
        m_x.focus(restore);
        QMainWindow *twin = twinRestoreWindow();
        clickIn(restore, twin, twin->findChild<QWidget *>(QStringLiteral("取消_ok")));
        QVERIFY(m_x.waitForUnmap(restore, 15000));
        QVERIFY(rebuiltMainWindow());
        QCOMPARE(diaryNow(), diary);
        QCOMPARE(files::read(historyPath()), history);
    }

    void restoreClearHistory()
    {
        const QJsonObject diary = diaryNow();
        QVERIFY(menu(QStringLiteral("还原数据")));
        const xcb_window_t restore = m_x.waitForWindow(QStringLiteral("还原窗体"), 30000);
        QVERIFY(restore != XCB_WINDOW_NONE);
        m_x.focus(restore);
        QMainWindow *twin = twinRestoreWindow();
        clickMenuIn(restore, twin, twin->findChild<QMenuBar *>(), QStringLiteral("清空备份"));
        QVERIFY(answer(kRemind, kYes)); // 是否清空备份数据？
        QVERIFY(answer(QStringLiteral("清空数据"))); // 备份数据已清空！
        QCOMPARE(files::read(historyPath()), QByteArray("{}"));
        // Its close box leaves it like 取消.
        QVERIFY(closeAndWaitForUnmap(restore));
        QVERIFY(rebuiltMainWindow());
        QCOMPARE(diaryNow(), diary);
    }

    void settingsMenu()
    {
        QVERIFY(QDir().mkpath(newDataFolder()));
        QVERIFY(menu(QStringLiteral("设置")));
        const xcb_window_t settings = m_x.waitForWindow(QStringLiteral("数据路径设置"), 30000);
        QVERIFY(settings != XCB_WINDOW_NONE);
        m_x.focus(settings);
        // "新路径": the question, then the folder dialog takes the typed path.
        QMainWindow *twin = twinSettingsWindow();
        QVERIFY(twin);
        clickIn(settings, twin, twin->findChild<QWidget *>(QStringLiteral("path_select")));
        QVERIFY(answer(kRemind)); // 是否更改路径？
        const xcb_window_t dialog = m_x.waitForWindow(QStringLiteral("选择新的数据路径"), 30000);
        QVERIFY(dialog != XCB_WINDOW_NONE);
        m_x.focus(dialog);
        m_x.chord({ kControl }, 'a');
        QVERIFY(m_x.type(newDataFolder()));
        m_x.key(kReturn);
        QVERIFY(m_x.waitForUnmap(dialog, 15000));
        // The owners' folders moved; the pointer names the new folder.
        const QString pictures = picturesOf(today().addDays(-1)).mid(defaultFolder().size());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(newDataFolder() + pictures).isDir(), 15000);
        // The pointer file is written once the folders and the journal moved:
        // after the pictures show up in the new folder, not with them.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(defaultFolder() + pictures), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            files::read(defaultFolder() + QStringLiteral("/back_path.txt")), newDataFolder().toUtf8(), 15000);
        m_dataFolder = newDataFolder();
        // The journal now names the store in the new folder.
        QTRY_VERIFY_WITH_TIMEOUT(
            files::read(journalPath()).contains(QFile::encodeName(newDataFolder())), 15000);
        // The window's entry shows the new folder.
        m_x.focus(settings);
        clickIn(settings, twin, twin->findChild<QWidget *>(QStringLiteral("data_path_entry")));
        QCOMPARE(copyFocused(), newDataFolder());
        // The close box of the settings window brings the main window back.
        QVERIFY(closeAndWaitForUnmap(settings));
        m_x.focus(m_main);
        QCOMPARE(shown(m_twin->主人姓名), QStringLiteral("张三"));
    }

    void helpMenu()
    {
        QVERIFY(!QFile::exists(openedLog()));
        QVERIFY(menu(QStringLiteral("帮助")));
        QTRY_VERIFY_WITH_TIMEOUT(files::read(openedLog()).contains("help.txt"), 15000);
        QVERIFY(files::read(openedLog()).contains(QStringLiteral(DIARY_ASSETS).toUtf8()));
    }

    void closeBox()
    {
        const QJsonObject diary = diaryNow();
        QVERIFY2(
            m_x.closeBoxAndWaitForEnd(m_main, *m_program), "the program did not end after the close box");
        QVERIFY(m_program->exitedNormally());
        QCOMPARE(e2e::readJson(storePath()), diary);
        const QJsonObject history = e2e::readJson(historyPath());
        QCOMPARE(history.size(), 1); // the close, after 清空备份
        QCOMPARE(history.value(history.keys().last()).toObject(), diary);
        QVERIFY(!QFile::exists(journalPath()));
    }

    void quitMenu()
    {
        const QByteArray store = files::read(storePath());
        QVERIFY(startProgram(QStringLiteral(DIARY_PROGRAM)));
        // The focus arriving in the content area creates today's entry.
        QVERIFY(!ownerNow(QStringLiteral("张三")).contains(key(today())));
        click(m_twin->日记内容);
        QTRY_COMPARE_WITH_TIMEOUT(
            fieldNow(QStringLiteral("张三"), key(today()), QStringLiteral("内容")), QString(), 15000);
        QVERIFY(m_x.type(QStringLiteral("quit")));
        QTRY_VERIFY_WITH_TIMEOUT(files::read(journalPath()).contains("quit"), 15000);
        QVERIFY(menu(QStringLiteral("退出")));
        QVERIFY2(m_program->waitForEnd(60000), "the program did not end after 退出");
        QVERIFY(m_program->exitedNormally());
        QCOMPARE(files::read(storePath()), store);
        QVERIFY(!QFile::exists(journalPath()));
    }

public:
    static const std::vector<std::pair<const char *, Step>> &steps()
    {
        static const std::vector<std::pair<const char *, Step>> all {
            { "主人姓名 Return: new owner, focus on the date box",
                &BindingsEndToEndTest::ownerReturnAddsOwner },
            { "主人姓名 keypad Enter", &BindingsEndToEndTest::ownerKeypadEnter },
            { "主人姓名 list pick", &BindingsEndToEndTest::ownerListPick },
            { "current_date Return: 2024年1月5日", &BindingsEndToEndTest::dateReturnTypedDate },
            { "current_date keypad Enter: 2024.2.3", &BindingsEndToEndTest::dateKeypadEnter },
            { "current_date Return: empty", &BindingsEndToEndTest::dateReturnEmpty },
            { "current_date list pick", &BindingsEndToEndTest::dateListPick },
            { "日记标题 typing", &BindingsEndToEndTest::titleTyping },
            { "日记内容 typing", &BindingsEndToEndTest::contentTyping },
            { "menu 撤销", &BindingsEndToEndTest::undoMenu },
            { "menu 恢复", &BindingsEndToEndTest::redoMenu },
            { "menu 标红", &BindingsEndToEndTest::markRed },
            { "menu 取消标红", &BindingsEndToEndTest::markWheat },
            { "menu 关于", &BindingsEndToEndTest::aboutMenu },
            { "第一篇", &BindingsEndToEndTest::firstButton },
            { "最新篇", &BindingsEndToEndTest::latestButton },
            { "前一篇", &BindingsEndToEndTest::previousButton },
            { "后一篇", &BindingsEndToEndTest::nextButton },
            { "日记-", &BindingsEndToEndTest::deleteEntryButton },
            { "日记+", &BindingsEndToEndTest::newEntryButton },
            { "查找内容 + 查找", &BindingsEndToEndTest::findButton },
            { "下一个", &BindingsEndToEndTest::findNextButton },
            { "后一张", &BindingsEndToEndTest::nextPictureButton },
            { "前一张", &BindingsEndToEndTest::previousPictureButton },
            { "图片标题 Return: rename", &BindingsEndToEndTest::pictureTitleReturn },
            { "图片-", &BindingsEndToEndTest::deletePictureButton },
            { "图片+", &BindingsEndToEndTest::addPictureButton },
            { "提醒设置 + 待办事项", &BindingsEndToEndTest::toDoButton },
            { "提醒设置 list pick", &BindingsEndToEndTest::reminderListPick },
            { "menu 导入数据", &BindingsEndToEndTest::importMenu },
            { "menu 备份数据", &BindingsEndToEndTest::backupMenu },
            { "menu 清空数据", &BindingsEndToEndTest::clearMenu },
            { "menu 还原数据: 确定", &BindingsEndToEndTest::restoreMenu },
            { "menu 还原数据: 取消", &BindingsEndToEndTest::restoreCancel },
            { "menu 还原数据: 清空备份, close box", &BindingsEndToEndTest::restoreClearHistory },
            { "menu 设置: 新路径, close box", &BindingsEndToEndTest::settingsMenu },
            { "menu 帮助", &BindingsEndToEndTest::helpMenu },
            { "close box", &BindingsEndToEndTest::closeBox },
            { "menu 退出 (a second start)", &BindingsEndToEndTest::quitMenu },
        };
        return all;
    }

protected:
    // Once the X server runs (see e2e::XTest).
    void prepare() override
    {
        QVERIFY(m_temp.isValid());

        // The program's home and the twin's copy of it.
        const QString twinHome = m_temp.filePath(QStringLiteral("twin"));
        for (const QString &h : { home(), twinHome })
            QVERIFY(files::write(
                h + QStringLiteral("/Orvo_fold/日记_Voranel_data/日记数据_dict.txt"), storeText()));
        const QString yesterday = picturesOf(today().addDays(-1));
        QVERIFY(writePicture(yesterday + "/a.png", Qt::red));
        QVERIFY(writePicture(yesterday + "/b.png", Qt::green));
        QVERIFY(writePicture(yesterday + "/c.png", Qt::blue));
        QVERIFY(writePicture(photos() + "/0.png", Qt::yellow));
        QVERIFY(files::write(sharePath(),
            (QStringLiteral("{\"赵六\": {")
                + entry(today().addDays(-2), QStringLiteral("共享"), QStringLiteral("别人的\n"))
                + QStringLiteral("}}"))
                .toUtf8()));
        // The desktop's opener: it notes what it was asked to open.
        const QString opener = m_temp.filePath(QStringLiteral("bin/xdg-open"));
        QVERIFY(files::write(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + openedLog().toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QVERIFY(startProgram(QStringLiteral(DIARY_PROGRAM)));

        // The twin, at the size of the program's window.
        view::applyLooks(*qApp);
        设置背景色();
        view::setDialogs(&m_silent);
        store::loadAtStartup(m_twinDiary, twinHome);
        m_twinSession = std::make_unique<view::Session>(m_twinDiary, m_silent);
        m_twinProgram = std::make_unique<view::Program>(m_twinDiary, *m_twinSession, m_silent);
        m_twin = m_twinProgram->buildMainWindowAndView();
        QVERIFY(m_twin);
        const QSize size = m_x.size(m_main);
        m_twin->master->resize(size);
        QTRY_COMPARE(m_twin->master->size(), size);
        QCoreApplication::processEvents();
    }

private slots:
    void cleanupTestCase()
    {
        if (m_program && !m_program->ended()) {
            m_program->terminate();
            m_program->waitForEnd(30000);
        }
        // The twin's windows go without saving anything.
        delete returnwindow.data();
        delete configure_mainWindow.data();
        m_twinProgram.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_twinSession.reset();
        view::setDialogs(nullptr);
    }

    void init()
    {
        if (m_broken)
            QSKIP("an earlier row failed; the rows share the program's state");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            m_broken = true;
            const QString kept = QDir::temp().filePath(
                QStringLiteral("diary-e2e-bindings-%1.png").arg(QCoreApplication::applicationPid()));
            if (m_main != XCB_WINDOW_NONE && m_x.capture(m_main).save(kept))
                qWarning("the main window is kept in %s", qPrintable(kept));
        }
    }

    void bindings_data()
    {
        QTest::addColumn<int>("step");
        for (size_t i = 0; i < steps().size(); ++i)
            QTest::newRow(steps()[i].first) << int(i);
    }

    void bindings()
    {
        QFETCH(int, step);
        (this->*steps()[size_t(step)].second)();
    }
};

QTEST_MAIN(BindingsEndToEndTest)
#include "tst_e2e_bindings.moc"
