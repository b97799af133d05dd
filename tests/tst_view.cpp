// The main window and the main view on the offscreen platform: real widgets,
// real files in a temporary home and working folder, a fixed clock and
// scripted dialogs.

#include "input.h"
#include "scripted_dialogs.h"

#include "backup/history.h"
#include "store/clock.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/app.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

using Kind = ScriptedDialogs::Kind;

namespace {

// The day the fixed clock reports. kTodayKey spells the same day as a diary key, so the two have
// to be changed together, along with the dates written out in the tests.
const QDate kToday(2024, 11, 18);
const QString kTodayKey = QStringLiteral("2024-11-18");
// The spaces at both ends belong to the title; the welcome test compares it whole.
const QString kWelcomeTitle = QStringLiteral(" 欢迎使用《Voranel日记软件》 ");

// Reads the global diary and not the widgets, so a test can tell what is stored from what is
// shown. The two marker texts keep a missing owner, a missing entry and an empty field apart in a
// failed comparison.
QString storedField(const QString &owner, const QString &key, const QString &field)
{
    const auto o = store::日记_dict.find(owner);
    if (o == store::日记_dict.end())
        return QStringLiteral("<no owner>");
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return QStringLiteral("<no entry>");
    return store::fieldText(e->second, field);
}

// Puts an entry straight into the diary, past the view. Tests mostly call it before build(), so
// the first display already finds it; a view that is open shows it only after a redraw.
void addEntry(const QString &owner, const QString &key, const QString &title, const QString &text)
{
    store::theDiary().ensureEntry(owner, key);
    store::theDiary().setField(owner, key, store::标题, title);
    store::theDiary().setField(owner, key, store::内容, text);
}

// The owner is checked first, because the end iterator must not be followed to its entries.
bool hasEntry(const QString &owner, const QString &key)
{
    const auto o = store::日记_dict.find(owner);
    return o != store::日记_dict.end() && o->second.find(key) != o->second.end();
}

// A failed QVERIFY returns from this helper only: the calling test is marked as failed but runs
// on.
void writeImage(const QString &path, const QColor &colour, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// Fetches the image from the document's resources under the URL the view shows its picture by, so
// it is the picture as prepared for the area and not the file on disk. The result is a null image
// if there is none.
QImage shownPicture(const 主界面 *v)
{
    return v->pic_text->document()
        ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("diary-picture:shown")))
        .value<QImage>();
}

}  // namespace

// The tests share global state: mainWindow, mainView, the diary, the clock and the dialogs.
// initTestCase() installs what lasts for the run, while init() and cleanup() give each test and
// each data row empty folders, an empty diary and no window. A test therefore stores its entries
// first, then calls build(), drives the widgets and compares the widgets with storedField().
class ViewTest : public QObject {
    Q_OBJECT

private:
    // The home folder the diary is loaded from. init() replaces it, which deletes the folder of
    // the test before.
    std::unique_ptr<QTemporaryDir> m_home;
    // Becomes the current folder during a test; the default picture Solvena.png and the icon
    // tb.ico are looked for there.
    std::unique_ptr<QTemporaryDir> m_work;
    // The folder the run was started in. cleanup() goes back to it, so no temporary folder is the
    // current one when it is deleted.
    QString m_startFolder;
    // Its address is handed to the view once, so init() assigns a fresh value to this object and
    // does not create another.
    ScriptedDialogs m_dialogs;
    // Stands at 10:00 on kToday, so today's key and the reminder days do not depend on when the
    // tests run.
    store::FixedClock m_clock{store::Moment{kToday, 10, 0, 0, 0}};

    // Shows the view for the diary as it stands. The window is activated because the tests that
    // move the focus or send keys need an active window. cleanup() deletes the window, so tests
    // need not do it.
    主界面 *build(const store::LoadReport *report = nullptr)
    {
        主界面 *v = view::buildMainWindowAndView(report);
        if (v)
            v->master->activateWindow();
        return v;
    }

    static bool focus(QWidget *w) { return input::focus(w); }

    // The folder name is written as 2024年11月18日, unlike the entry key 2024-11-18. mkpath creates
    // the owner's folder on the way, so the call works before the owner has an entry.
    QString picturesOf(const QString &owner, const QString &folderName)
    {
        const QString path = store::back_path + QLatin1Char('/') + owner + QLatin1Char('/') + folderName;
        QDir().mkpath(path);
        return path;
    }

private slots:
    // Runs once before the first test. Looks, clock and dialogs are in place before a window is
    // built, so no real dialog waits for an answer and no test sees the real date.
    void initTestCase()
    {
        view::applyLooks(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        设置背景色();
        store::setClock(&m_clock);
        view::setDialogs(&m_dialogs);
        // Has to be noted here, since init() changes the current folder from the first test on.
        m_startFolder = QDir::currentPath();
    }

    // Runs before each test and, for tests with data, before each row.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_work->isValid());
        // The default picture is copied in for each test, so a test may delete it without harm to
        // the next.
        QVERIFY(QFile::copy(QStringLiteral(DIARY_ASSETS "/Solvena.png"), m_work->filePath(QStringLiteral("Solvena.png"))));
        QVERIFY(QDir::setCurrent(m_work->path()));
        // Drops the answers and the recorded boxes of the last test, so the counts of boxes start
        // at zero.
        m_dialogs = ScriptedDialogs();
        // Loads from a folder that was created just now, so the diary starts without owners.
        store::启动加载(store::theDiary(), m_home->path());
    }

    // Qt Test calls this after a failed test too. The window goes first, while the diary it shows
    // is still filled; if the test has closed it already, the pointer is null and delete does
    // nothing.
    void cleanup()
    {
        delete mainWindow.data();
        QDir::setCurrent(m_startFolder);
        store::theDiary().reset();
    }

    // Takes back the pointers to members of this object before the object itself goes.
    void cleanupTestCase()
    {
        view::setDialogs(nullptr);
        store::setClock(nullptr);
    }

    // ---- Main window and layout ----

    void mainWindowIsTitledWhiteAndCentred()
    {
        主界面 *v = build();
        QVERIFY(v);
        QCOMPARE(mainWindow->windowTitle(), QStringLiteral("日记_Voranel"));
        QCOMPARE(mainWindow->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(screenwidth > 0 && screenheight > 0);
        // 0.6 × the screen, never narrower than the widgets need.
        const QSize least = mainWindow->minimumSizeHint();
        // The cast cuts off the fraction. On a screen of 1920 × 1080 the product gives 1152 × 648,
        // unless the minimum size hint is larger.
        QCOMPARE(mainWindow->width(), std::max(static_cast<int>(0.6 * screenwidth), least.width()));
        QCOMPARE(mainWindow->height(), std::max(static_cast<int>(0.6 * screenheight), least.height()));
        QCOMPARE(mainView.data(), v);
        QVERIFY(mainWindow->isVisible());
    }

    void windowIconComesFromTheWorkingFolder()
    {
        build();
        // Without tb.ico the window has no icon of its own. QWidget then reports the application's
        // icon, so either that one or a null icon is right.
        QVERIFY(mainWindow->windowIcon().isNull() || mainWindow->windowIcon().cacheKey() == qApp->windowIcon().cacheKey());
        // The icon is read when a window is built, so the file can only show its effect in a
        // second window.
        delete mainWindow.data();
        QVERIFY(QFile::copy(QStringLiteral(DIARY_ASSETS "/tb.ico"), m_work->filePath(QStringLiteral("tb.ico"))));
        build();
        QVERIFY(!mainWindow->windowIcon().availableSizes().isEmpty());
    }

    // The twelve commands, with "导出" and "打印" beside "导入数据".
    void menuBarHoldsItsCommandsInOrder()
    {
        主界面 *v = build();
        QStringList labels;
        for (QAction *a : v->mainmenubar->actions()) {
            // Each command sits on the bar itself and opens no drop-down menu.
            QVERIFY(!a->menu());
            labels << a->text();
        }
        QCOMPARE(labels, (QStringList{"导入数据", "导出", "打印", "备份数据", "还原数据", "清空数据", "撤销", "恢复", "标红",
                                      "取消标红", "设置", "帮助", "关于", "退出"}));
    }

    void widgetsCarryTheirTextsAndNames_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("text");  // label or button text; accessible name for inputs
        QTest::newRow("owner label") << "主人姓名_label" << "主人姓名";
        QTest::newRow("total label") << "总日记数_label" << "总日记数";
        QTest::newRow("year label") << "当年日记数_label" << "当年日记数";
        QTest::newRow("search label") << "查找内容_label" << "查找内容";
        QTest::newRow("find") << "查找" << "查找";
        QTest::newRow("next") << "下一个" << "下一个";
        QTest::newRow("to-do") << "提醒设置_button" << "待办事项";
        QTest::newRow("first") << "first_diary_button" << "第一篇";
        QTest::newRow("latest") << "update_diary_button" << "最新篇";
        QTest::newRow("new") << "新日记_button" << "日记+";
        QTest::newRow("delete") << "删除日记_button" << "日记-";
        QTest::newRow("add picture") << "add_pic_button" << "图片+";
        QTest::newRow("delete picture") << "del_pic_button" << "图片-";
        QTest::newRow("previous entry") << "前一天" << "前一篇";
        QTest::newRow("next entry") << "后一天" << "后一篇";
        QTest::newRow("previous picture") << "前一张" << "前一张";
        QTest::newRow("next picture") << "后一张" << "后一张";
        QTest::newRow("owner box") << "主人姓名" << "主人姓名";
        QTest::newRow("total") << "总日记数" << "总日记数";
        QTest::newRow("year") << "当年日记数" << "当年日记数";
        QTest::newRow("search box") << "查找内容" << "查找内容";
        QTest::newRow("reminder box") << "提醒设置" << "提醒设置";
        QTest::newRow("date box") << "current_date" << "日期";
        QTest::newRow("title box") << "日记标题_Entry" << "日记标题";
        QTest::newRow("picture title box") << "图片标题_Entry" << "图片标题";
        QTest::newRow("content area") << "日记内容" << "日记内容";
        QTest::newRow("picture area") << "pic_text" << "图片";
    }

    // Looks each widget up by its object name and checks it by kind. Labels and buttons show fixed
    // texts, which are compared together with their look property; inputs and areas change their
    // content, so their accessible name is compared instead.
    void widgetsCarryTheirTextsAndNames()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, text);
        build();
        auto *w = mainWindow->findChild<QWidget *>(objectName);
        // Stops with the missing name in the message, before the null pointer is used.
        QVERIFY2(w, qPrintable(objectName));
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->property(view::kLookProperty).toString(), view::k16TLabel);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->property(view::kLookProperty).toString(), view::kTButton);
            QCOMPARE(button->font().family(), view::k黑体);
            QVERIFY(button->font().bold());
            QCOMPARE(button->font().pointSize(), 16);
        } else {
            QCOMPARE(w->accessibleName(), text);
        }
    }

    void reminderBoxOffersDayCountsWithSevenSelected()
    {
        主界面 *v = build();
        QStringList values;
        for (int i = 0; i < v->提醒设置->count(); ++i)
            values << v->提醒设置->itemText(i);
        QCOMPARE(values, (QStringList{"提前1天", "提前3天", "提前7天", "提前30天", "提前60天"}));
        // The third value is selected from the start, not the first one in the list.
        QCOMPARE(v->提醒设置V(), QStringLiteral("提前7天"));
    }

    void cjkFontsAreSubstituted()
    {
        for (const QString &family : {view::k宋体, view::k黑体, view::k华文黑体, view::k微软雅黑}) {
            // QFontInfo tells the font that is really used, while QFont would only repeat the
            // family asked for. The test therefore needs a font with CJK in its family name on the
            // machine.
            const QFontInfo info(QFont(family, 16));
            QVERIFY2(info.family().contains(QLatin1String("CJK")), qPrintable(family + " -> " + info.family()));
        }
    }

    void chineseTranslationGivesChineseButtons()
    {
        QVERIFY(view::installChineseTranslation(*qobject_cast<QApplication *>(QCoreApplication::instance())));
        // Asks for the text in the context the platform theme uses for its standard dialog
        // buttons, so no dialog has to be opened.
        const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
        QVERIFY2(yes.contains(QStringLiteral("是")), qPrintable(yes));
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "OK") != QLatin1String("OK"));
    }

    void noInputHasTheFocusAndNoEntryIsCreatedAtStart()
    {
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-01"), QStringLiteral("t"), QStringLiteral("x\n"));
        主界面 *v = build();
        // Until the window is active there is no focus widget, and the check below would pass
        // without proving anything.
        QVERIFY(QTest::qWaitForWindowActive(mainWindow));
        QWidget *focused = QApplication::focusWidget();
        // The focus may rest on the view itself but not on an input: entering the content area or
        // the title box creates the day's entry, so a start there would add an empty entry for
        // today.
        QVERIFY2(!focused || focused == v, focused ? qPrintable(focused->objectName()) : "");
        QCOMPARE(store::日记_dict.size(), size_t(1));
        QVERIFY(!hasEntry(QStringLiteral("张三"), kTodayKey));
    }

    // From 2024-11-18 on, the 19th is one day ahead and the 25th seven, so both are announced. The
    // 26th is eight days ahead, today itself is left out, and so are entries of an owner who is
    // not shown. The boxes follow the order of storing, which is why the 25th comes before the
    // 19th.
    void startupRemindersAnnounceTheNextSevenDaysInOrder()
    {
        const QString owner = QStringLiteral("张三");
        addEntry(owner, QStringLiteral("2024-11-18"), QString(), QStringLiteral("today\n"));
        addEntry(owner, QStringLiteral("2024-11-25"), QString(), QStringLiteral("seven\n"));
        addEntry(owner, QStringLiteral("2024-11-26"), QString(), QStringLiteral("eight\n"));
        addEntry(owner, QStringLiteral("2024-11-19"), QString(), QStringLiteral("one\n"));
        addEntry(QStringLiteral("李四"), QStringLiteral("2024-11-20"), QString(), QStringLiteral("other owner\n"));
        build();
        const auto boxes = m_dialogs.informations();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("代办事项"));
        QCOMPARE(boxes[0].text, QStringLiteral("2024-11-25：seven\n"));
        QCOMPARE(boxes[1].text, QStringLiteral("2024-11-19：one\n"));
    }

    void loadProblemIsToldOnceAtTheFirstDisplay()
    {
        // The report stands for a load that found an unreadable store; init() itself has loaded an
        // empty folder.
        store::LoadReport report;
        report.unreadableStoreKeptAt = m_home->filePath(QStringLiteral("日记数据_dict.txt.unreadable"));
        build(&report);
        auto boxes = m_dialogs.informations();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提醒"));
        QVERIFY(boxes[0].text.contains(report.unreadableStoreKeptAt));
        // The rebuilt window gets no report, and the count of boxes must stay at one.
        view::rebuildMainWindow();
        QCOMPARE(m_dialogs.informations().size(), 1);
    }

    // ---- Display ----

    void welcomeScreenForADayWithoutEntry()
    {
        主界面 *v = build();
        QCOMPARE(v->current_dateV(), kTodayKey);
        QCOMPARE(v->日记标题V(), kWelcomeTitle);
        QCOMPARE(v->日记内容->toPlainText(),
                 QStringLiteral("\n\n\n") + QString(30, ' ') + "\n" + QString(4, ' ')
                     + QStringLiteral("单击菜单栏的“帮助”按钮查看详细使用说明。\n\n") + QString(12, ' '));
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        // The default picture is shown but not listed, so an empty list does not mean an empty
        // area.
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
        QCOMPARE(v->总日记数->text(), QStringLiteral("0"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("0"));
        QVERIFY(v->主人姓名V().isEmpty());
    }

    void entryWithEmptyFieldsShowsPlaceholders()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, QString(), QString());
        主界面 *v = build();
        QCOMPARE(v->主人姓名V(), QStringLiteral("张三"));
        QCOMPARE(v->日记标题V(), QStringLiteral("日记标题"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("请输入日记内容"));
        // The placeholders are only drawn: the entry keeps its empty text.
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QString());
    }

    void countersAndDropDownListsFollowOwnerAndYear()
    {
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-03-01"), "a", "a\n");
        addEntry(QStringLiteral("张三"), QStringLiteral("2023-12-31"), "b", "b\n");
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-18"), "c", "c\n");
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-01-05"), "d", "d\n");
        addEntry(QStringLiteral("李四"), QStringLiteral("2024-01-01"), "e", "e\n");
        主界面 *v = build();
        QCOMPARE(v->日记标题V(), QStringLiteral("c"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("c\n"));
        // The total counts 张三's four entries of both years, the year counter only the three of
        // 2024; 李四's entry is in neither.
        QCOMPARE(v->总日记数->text(), QStringLiteral("4"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("3"));
        QStringList owners, dates;
        for (int i = 0; i < v->主人姓名->count(); ++i)
            owners << v->主人姓名->itemText(i);
        for (int i = 0; i < v->current_date->count(); ++i)
            dates << v->current_date->itemText(i);
        QCOMPARE(owners, (QStringList{"张三", "李四"}));
        // The list holds the dates of the shown year only, newest first, although the entries were
        // stored in another order.
        QCOMPARE(dates, (QStringList{"2024-11-18", "2024-03-01", "2024-01-05"}));
        // Filling the lists leaves the boxes' texts alone.
        QCOMPARE(v->主人姓名V(), QStringLiteral("张三"));
        QCOMPARE(v->current_dateV(), kTodayKey);

        // Another year changes the year counter and the date list: 2023 has a single entry.
        v->show_diary(QStringLiteral("2023-12-31"));
        QCOMPARE(v->当年日记数->text(), QStringLiteral("1"));
        QCOMPARE(v->current_date->count(), 1);
        QCOMPARE(v->日记标题V(), QStringLiteral("b"));
    }

    void picturesAreListedByNameWithACounter()
    {
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        writeImage(folder + "/sea.png", Qt::blue);
        writeImage(folder + "/lake.jpg", Qt::red);
        writeImage(folder + "/lake10.png", Qt::green);
        writeImage(folder + "/lake9.png", Qt::green);
        // A hidden file and one without an extension; neither may be listed, so four of the six
        // files remain.
        QFile(folder + "/.hidden.png").open(QIODevice::WriteOnly);
        QFile(folder + "/noext").open(QIODevice::WriteOnly);
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        QCOMPARE(v->pic_list.size(), 4);
        QStringList names;
        for (const QString &p : v->pic_list)
            names << QFileInfo(p).fileName();
        // Numbers in the names are compared as numbers, so lake9 comes before lake10, which a
        // plain comparison of characters would turn round.
        QCOMPARE(names, (QStringList{"lake.jpg", "lake9.png", "lake10.png", "sea.png"}));
        // The title is the file name without its extension, then the number of pictures and the
        // place of the shown one: four pictures, the first shown.
        QCOMPARE(v->图片标题V(), QStringLiteral("lake(4-1)"));
        const QImage shown = shownPicture(v);
        QCOMPARE(shown.size(), QSize(v->pic_width, v->pic_height));
        // The red file is first in the list, so a red centre proves that title and picture belong
        // together. The limits leave room for the losses of JPEG.
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QVERIFY2(centre.red() > 200 && centre.blue() < 60, qPrintable(centre.name()));
    }

    // The shapes differ strongly from the area, so a picture that kept its proportions would leave
    // a gap or be cut off.
    void pictureFillsTheAreaExactlyWithoutScrolling_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::newRow("wide") << QSize(400, 50);
        QTest::newRow("tall") << QSize(30, 500);
        QTest::newRow("large") << QSize(3000, 2000);
    }

    void pictureFillsTheAreaExactlyWithoutScrolling()
    {
        QFETCH(QSize, imageSize);
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        // Red above, blue below: the drawn area shows both halves whole.
        QImage picture(imageSize, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // Paints the lower half pixel by pixel: for a height of 50 that is the rows 25 to 49.
        for (int y = imageSize.height() / 2; y < imageSize.height(); ++y)
            for (int x = 0; x < imageSize.width(); ++x)
                picture.setPixelColor(x, y, Qt::blue);
        QVERIFY(picture.save(folder + "/p.png"));
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        // Several sizes in one window, so the picture must follow each resize and not just fit
        // when it is first shown.
        for (const QSize windowSize : {QSize(900, 600), QSize(1200, 700), QSize(700, 500)}) {
            mainWindow->resize(windowSize);
            // Lets the resize reach the view before its sizes are read.
            QCoreApplication::processEvents();
            const QSize viewport = v->pic_text->viewport()->size();
            QCOMPARE(QSize(v->pic_width, v->pic_height), viewport);
            QCOMPARE(shownPicture(v).size(), viewport);
            // A maximum of 0 means there is nothing to scroll to; a picture one pixel too large
            // would raise it.
            QCOMPARE(v->pic_text->verticalScrollBar()->maximum(), 0);
            QCOMPARE(v->pic_text->horizontalScrollBar()->maximum(), 0);
            // On a screen with scaling the grabbed image has more pixels than the viewport has
            // units. Scaling it back lets the points below be given in viewport units.
            const QImage drawn = v->pic_text->viewport()->grab().toImage().scaled(viewport);
            // Both upper corners and a point three pixels above the middle must be red. A shifted
            // picture fails at the corners, and a wrongly stretched one at the middle.
            for (const QPoint p : {QPoint(1, 1), QPoint(viewport.width() - 2, 1), QPoint(viewport.width() / 2, viewport.height() / 2 - 3)})
                QVERIFY2(drawn.pixelColor(p).red() > 200 && drawn.pixelColor(p).blue() < 60, qPrintable(QString("%1,%2 %3").arg(p.x()).arg(p.y()).arg(drawn.pixelColor(p).name())));
            // The lower corners must be blue, so the picture reaches the bottom edge and no
            // background shows there.
            for (const QPoint p : {QPoint(1, viewport.height() - 2), QPoint(viewport.width() - 2, viewport.height() - 2)})
                QVERIFY2(drawn.pixelColor(p).blue() > 200 && drawn.pixelColor(p).red() < 60, qPrintable(QString("%1,%2 %3").arg(p.x()).arg(p.y()).arg(drawn.pixelColor(p).name())));
        }
    }

    // Guards against a loop in which the redrawn picture changes the viewport, which asks for a
    // redraw again.
    void layoutSettlesAfterAResize()
    {
        主界面 *v = build();
        // Counts the resize events of the viewport from outside. Returning false passes each event
        // on, so the layout works as usual. The counter is gone before the window is, and Qt drops
        // a filter that has been destroyed.
        struct Counter : QObject {
            int resizes = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Resize)
                    ++resizes;
                return false;
            }
        } counter;
        v->pic_text->viewport()->installEventFilter(&counter);
        mainWindow->resize(1000, 640);
        // A resize may need several rounds of events to settle; those are let through and counted.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const int afterResize = counter.resizes;
        QVERIFY(afterResize >= 1);
        // Twenty more rounds must add no resize, or the layout is still moving.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(counter.resizes, afterResize);
    }

    void emptyPictureFolderShowsTheDefaultPicture()
    {
        picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        // A folder without pictures counts the same as no folder.
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
    }

    void unreadablePictureKeepsTheAreaAndNeverCrashes()
    {
        const QString folder = picturesOf(QStringLiteral("张三"), QStringLiteral("2024年11月18日"));
        QFile broken(folder + "/broken.jpg");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The extension says picture but the bytes cannot be decoded, so the file is listed and
        // fails only when it is drawn.
        broken.write("not a picture at all");
        broken.close();
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), "t", "x\n");
        主界面 *v = build();
        QCOMPARE(v->图片标题V(), QStringLiteral("broken(1-1)"));
        // That day has no picture folder. The view has a readable image to keep before it comes
        // back to the broken one.
        v->show_diary(QStringLiteral("2024-11-17"));  // the default picture
        const QImage before = shownPicture(v);
        QVERIFY(!before.isNull());
        v->show_diary(kTodayKey);
        QCOMPARE(v->图片标题V(), QStringLiteral("broken(1-1)"));
        // The area keeps the image shown before, while the title already names the broken file.
        QCOMPARE(shownPicture(v), before);
    }

    void withoutTheDefaultPictureTheTitleStillReadsSolvena()
    {
        QVERIFY(QFile::remove(m_work->filePath(QStringLiteral("Solvena.png"))));
        主界面 *v = build();
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        // There is nothing to draw, so the document holds no image, yet the title is set all the
        // same.
        QVERIFY(shownPicture(v).isNull());
    }

    void bannerFontFollowsThePictureAreaWidth()
    {
        主界面 *v = build();
        for (const int width : {1400, 900, 640}) {
            mainWindow->resize(width, 600);
            QCoreApplication::processEvents();
            // The cast cuts off the fraction: an area 640 wide gives 20 points, and one below 32
            // gives 0.
            const int expected = static_cast<int>(36.0 * v->pic_width / 1152.0);
            QCOMPARE(v->title_soft->text(), QStringLiteral("Voranel"));
            QVERIFY(v->title_soft->font().bold());
            QCOMPARE(v->title_soft->font().family(), view::k微软雅黑);
            // QFont takes no point size of 0, so for a very narrow area the application's size is
            // expected.
            if (expected > 0)
                QCOMPARE(v->title_soft->font().pointSize(), expected);
            else
                QCOMPARE(v->title_soft->font().pointSize(), QApplication::font().pointSize());
            QCOMPARE(v->title_soft->alignment(), Qt::AlignTop | Qt::AlignHCenter);
        }
    }

    // At 1000 the content needs 800 and the other 200 are halved, giving 400 and 600. An odd rest
    // goes to the second area: 801 gives 300 and 501. Below 800 only the second shrinks, down to
    // 0, and then the first takes the whole width. In each row the two results add up to the
    // width.
    void areasShareExtraWidthAndThePictureGivesWayFirst_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("expectedFirst");
        QTest::addColumn<int>("expectedSecond");
        QTest::newRow("wide") << 1000 << 300 << 500 << 400 << 600;
        QTest::newRow("odd extra") << 801 << 300 << 500 << 300 << 501;
        QTest::newRow("narrow") << 600 << 300 << 500 << 300 << 300;
        QTest::newRow("narrower than the content") << 200 << 300 << 500 << 200 << 0;
    }

    void areasShareExtraWidthAndThePictureGivesWayFirst()
    {
        QFETCH(int, width);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, expectedFirst);
        QFETCH(int, expectedSecond);
        const auto [a, b] = view::TwoAreaRow::split(width, first, second);
        QCOMPARE(a, expectedFirst);
        QCOMPARE(b, expectedSecond);
    }

    void resizeRedrawsTheEntryFromTheDiary()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "stored\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        v->日记内容->selectAll();
        // Leaves a mark on the text, so the test can see that the redraw removes it.
        v->font_red();
        QCOMPARE(v->日记内容->extraSelections().size(), 1);
        // Changes the diary without telling the view, so the new text can only come from a fresh
        // read.
        store::theDiary().setField(QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("changed\n"));
        // The size has to differ from the present one, or no resize event would be sent.
        mainWindow->resize(mainWindow->width() + 50, mainWindow->height());
        QCoreApplication::processEvents();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("changed\n"));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
    }

    // ---- Editing ----

    void enteringTheContentAreaCreatesAndReloadsTodaysEntry()
    {
        // An entry belongs to an owner, so one without entries is stored first; without an owner
        // the view would ask for a name.
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(!hasEntry("张三", kTodayKey));
        QVERIFY(focus(v->日记内容));
        QVERIFY(hasEntry("张三", kTodayKey));
        QCOMPARE(storedField("张三", kTodayKey, store::标题), QString());
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QCOMPARE(v->日记标题V(), QString());
        // The signature is taken over the area's text plus one line feed, the form in which the
        // text is stored. For an empty area that is the line feed alone.
        QCOMPARE(v->sig, 主界面::get_sig(QStringLiteral("\n")));
    }

    void typedTextIsStoredWithOneLineFeed()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("abc"));
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("abc\n"));
        // Shown again, the line feed is a trailing empty line; the next key
        // stores it with a second one.
        v->show_diary(kTodayKey);
        // Leaving for the title box and coming back makes the content area load the entry again.
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(focus(v->日记内容));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("abc\n"));
        // Shift changes no text, but its release stores the area as it stands: abc with its line
        // feed, plus the one added on storing.
        QTest::keyClick(v->日记内容, Qt::Key_Shift);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("abc\n\n"));
    }

    void titleKeysAreStored()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(focus(v->日记标题_Entry));
        QCOMPARE(v->日记标题V(), QString());
        QTest::keyClicks(v->日记标题_Entry, QStringLiteral("Rain"));
        // Unlike the content, a title is stored without a line feed.
        QCOMPARE(storedField("张三", kTodayKey, store::标题), QStringLiteral("Rain"));
    }

    void dateTextThatIsNotAKeyStoresNothing()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        // The text names a day but is not written as a key. Entering the area still finds the day
        // and creates its entry under 2024-01-05, while typing stores nothing as long as the box
        // does not hold a key.
        v->setcurrent_dateV(QStringLiteral("2024年1月5日"));
        QVERIFY(focus(v->日记内容));
        QVERIFY(hasEntry("张三", "2024-01-05"));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QCOMPARE(storedField("张三", "2024-01-05", store::内容), QString());
        QVERIFY(!hasEntry("张三", "2024年1月5日"));
    }

    void keyTypedOverANonEntryTextReloadsFirst_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("placeholders") << "placeholders";
        QTest::newRow("about") << "about";
        QTest::newRow("welcome") << "welcome";
    }

    // Placeholder, about text and welcome text must never become part of an entry. Each is drawn
    // while the focus is already in the area, so no focus change reloads the entry and the key
    // itself has to do it before it is typed.
    void keyTypedOverANonEntryTextReloadsFirst()
    {
        QFETCH(QString, what);
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), QString(), QString());
        addEntry(QStringLiteral("张三"), kTodayKey, QString(), QString());
        主界面 *v = build();
        // 2024-11-16 has no entry, so the welcome text is shown and the key has to create the
        // entry as well.
        QVERIFY(focus(v->日记内容));
        // Redrawn while the focus stays in the area.
        if (what == QLatin1String("placeholders"))
            v->show_diary(kTodayKey);
        else if (what == QLatin1String("about"))
            v->about();
        else
            v->show_diary(QStringLiteral("2024-11-16"));
        QVERIFY(v->日记内容->hasFocus());
        const QString key = what == QLatin1String("welcome") ? QStringLiteral("2024-11-16") : kTodayKey;
        QVERIFY(v->日记内容->toPlainText() != QString());
        QTest::keyClicks(v->日记内容, QStringLiteral("z"));
        // Only the typed letter is stored, and nothing of the text that was on the screen.
        QCOMPARE(storedField("张三", key, store::内容), QStringLiteral("z\n"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("z"));

        v->show_diary(key);
        v->show_diary(QStringLiteral("2024-11-17"));  // placeholders again
        QVERIFY(v->日记标题_Entry->text() == QStringLiteral("日记标题"));
        QVERIFY(focus(v->日记标题_Entry));
        // Entering the title box has cleared its placeholder; drawing the entry again brings it
        // back under the focus, so the T must replace it and not follow it.
        v->show_diary(QStringLiteral("2024-11-17"));
        QTest::keyClicks(v->日记标题_Entry, QStringLiteral("T"));
        QCOMPARE(storedField("张三", "2024-11-17", store::标题), QStringLiteral("T"));
    }

    void aboutTextShowsAndIsNeverStored()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "mine\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        const QString titleBefore = v->日记标题V();
        v->about();
        const QString about = v->日记内容->toPlainText();
        QVERIFY(about.startsWith(QStringLiteral("\n        软件名称：Voranel日记软件\n        简   称：日记_Voranel\n")));
        QVERIFY(about.contains(QStringLiteral("\n        版本号：V2.0\n        完成时间：2024年11月18日\n")));
        QVERIFY(about.endsWith(QStringLiteral("\n        ")));
        // Only the content area is changed; the title still belongs to the entry.
        QCOMPARE(v->日记标题V(), titleBefore);
        QTest::keyClick(v->日记内容, Qt::Key_Shift);  // a release without a change
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("mine\n"));
        // Undo must not bring the about text into the entry either.
        v->undo();
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("mine\n"));
    }

    void inputMethodCommitIsStoredAndEndsAStep()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        // The text still being composed is shown in the area but is not part of the document, so
        // nothing may be stored yet.
        QInputMethodEvent preedit(QStringLiteral("ri"), {});
        QCoreApplication::sendEvent(v->日记内容, &preedit);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QString());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日记"));
        QCoreApplication::sendEvent(v->日记内容, &commit);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("日记\n"));
        QInputMethodEvent commit2;
        commit2.setCommitString(QStringLiteral("很好"));
        // No key release follows a commit here, so storing has to come from the change itself.
        QCoreApplication::sendEvent(v->日记内容, &commit2);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("日记很好\n"));
        // Takes back the second commit only; had both gone into one step, the area would be empty.
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("日记"));

        // The title box stores a commit too.
        QVERIFY(focus(v->日记标题_Entry));
        QInputMethodEvent titleCommit;
        titleCommit.setCommitString(QStringLiteral("晴"));
        QCoreApplication::sendEvent(v->日记标题_Entry, &titleCommit);
        QCOMPARE(storedField("张三", kTodayKey, store::标题), QStringLiteral("晴"));
    }

    void textChangedWithoutAKeyIsStoredAtOnce()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("ab"));
        QApplication::clipboard()->setText(QStringLiteral("粘贴"));
        v->日记内容->paste();  // as from the context menu or a middle click
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("ab粘贴\n"));
        QTextCursor pasted = v->日记内容->textCursor();
        // The letters ab take the positions 0 to 2, so 2 to 4 selects exactly what was pasted.
        pasted.setPosition(2);
        pasted.setPosition(4, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(pasted);
        v->日记内容->cut();
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\n"));
        v->undo();  // the cut was its own step
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("ab粘贴"));
    }

    void undoIsGuarded()
    {
        addEntry(QStringLiteral("张三"), QStringLiteral("2024-11-17"), "old", "previous entry\n");
        主界面 *v = build();
        v->show_diary(QStringLiteral("2024-11-17"));
        QVERIFY(focus(v->日记内容));
        // Gives the area a text and undo steps of another entry, which must not be reachable after
        // the day changes.
        QTest::keyClicks(v->日记内容, QStringLiteral("q"));

        v->show_diary(kTodayKey);
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(focus(v->日记内容));
        // Right after entering: nothing to undo.
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        // Each key release ends a step, so the two letters are undone one by one.
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QTest::keyClicks(v->日记内容, QStringLiteral("b"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift);  // a modifier release adds no step
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("a"));
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        // Never past the text as loaded: the previous entry's text stays away.
        v->undo();
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QVERIFY(!v->日记内容->toPlainText().contains(QStringLiteral("previous")));
        // The undos that had nothing left to undo must not disturb the redo steps: the first redo
        // brings a, the next ab, and the third finds nothing.
        v->redo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("a"));
        v->redo();
        v->redo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("ab"));
        // Undo does not store; the next key release does.
        v->undo();
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("ab\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Shift);
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("a\n"));
    }

    // The signature is empty until the area is entered for the first time. Up to then an undo
    // could only take back the drawing of the entry, so it has to leave the text alone.
    void undoBeforeAnyReloadDoesNothing()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "text\n");
        主界面 *v = build();
        QVERIFY(v->sig.isEmpty());
        v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("text\n"));
    }

    // Of 60 steps the last 50 can be undone, which leaves 10 letters. The 70 calls are more than
    // there are letters, so without a limit the area would end up empty.
    void undoKeepsAtMostFiftySteps()
    {
        store::theDiary().ensureOwner(QStringLiteral("张三"));
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        for (int i = 0; i < 60; ++i)
            QTest::keyClick(v->日记内容, Qt::Key_A);
        for (int i = 0; i < 70; ++i)
            v->undo();
        QCOMPARE(v->日记内容->toPlainText(), QString(10, QLatin1Char('a')));
    }

    // Key and modifiers travel as int and are cast back where the key is sent.
    void keyboardUndoAndRedoRunTheGuardedCommands_data()
    {
        QTest::addColumn<int>("redoKey");
        QTest::addColumn<int>("redoModifiers");
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }

    void keyboardUndoAndRedoRunTheGuardedCommands()
    {
        QFETCH(int, redoKey);
        QFETCH(int, redoModifiers);
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "loaded\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        // Puts the x behind the loaded line feed, which gives the text expected after the redo.
        v->日记内容->moveCursor(QTextCursor::End);
        // Nothing has been typed, so the shortcut must not undo the loading of the entry. The
        // built-in undo of the text area would know no such limit.
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClicks(v->日记内容, QStringLiteral("x"));
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClick(v->日记内容, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\n"));
        QTest::keyClick(v->日记内容, Qt::Key(redoKey), Qt::KeyboardModifiers(redoModifiers));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("loaded\nx"));
        // Redo itself does not store; the release of the shortcut key does, and so the x is in the
        // diary again.
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("loaded\nx\n"));
    }

    void highlightMarksTheSelectionOnScreenOnly()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "hello world\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        QTextCursor c = v->日记内容->textCursor();
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(c);
        v->font_red();
        auto marks = v->日记内容->extraSelections();
        // The marks are extra selections laid over the text and not part of the document, so they
        // cannot get into the diary.
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("hello"));
        QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::yellow));
        QCOMPARE(marks[0].format.background().color(), QColor(Qt::red));

        // Marking world with the other command replaces the mark on hello: one mark remains, not
        // two.
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        v->日记内容->setTextCursor(c);
        v->font_black();
        marks = v->日记内容->extraSelections();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("world"));
        QCOMPARE(marks[0].format.foreground().color(), QColor(Qt::black));
        QCOMPARE(marks[0].format.background().color(), QColor(QStringLiteral("wheat")));

        // Without a selection the mark goes and none comes.
        c.clearSelection();
        v->日记内容->setTextCursor(c);
        v->font_red();
        QVERIFY(v->日记内容->extraSelections().isEmpty());
        QCOMPARE(storedField("张三", kTodayKey, store::内容), QStringLiteral("hello world\n"));

        // A reload takes a mark away.
        v->日记内容->selectAll();
        v->font_red();
        QVERIFY(focus(v->日记标题_Entry));
        QVERIFY(v->日记内容->extraSelections().isEmpty());
    }

    void focusComingBackReloadsTheEntry()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "first\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        // The entry changes behind the area (e.g. through another window).
        store::theDiary().setField(QStringLiteral("张三"), kTodayKey, store::内容, QStringLiteral("second\n"));
        // The area has the focus already, so setting it again would send nothing. The event is
        // made by hand, with the reason Qt gives when a window becomes active again.
        QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(v->日记内容, &back);
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("second\n"));
        // The area shows the stored line feed as part of its text, and the signature adds another
        // one.
        QCOMPARE(v->sig, 主界面::get_sig(QStringLiteral("second\n\n")));
    }

    void firstKeyWithoutAnOwnerAsksForAName()
    {
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        QCOMPARE(v->日记内容->toPlainText(), QString());
        // An empty optional answers the prompt as cancelled. The key is then dropped and no entry
        // is made under an empty name.
        m_dialogs.promptAnswers = {std::nullopt};
        QTest::keyClicks(v->日记内容, QStringLiteral("a"));
        QCOMPARE(m_dialogs.of(Kind::Prompt).size(), 1);
        QCOMPARE(v->日记内容->toPlainText(), QString());
        QVERIFY(!hasEntry(QString(), kTodayKey));

        // The name is trimmed before it is used. The key that raised the prompt is kept this time,
        // so both letters are stored, and the second letter asks no more.
        m_dialogs.promptAnswers = {QStringLiteral(" 王五 ")};
        QTest::keyClicks(v->日记内容, QStringLiteral("bc"));
        QCOMPARE(m_dialogs.of(Kind::Prompt).size(), 2);
        QCOMPARE(v->主人姓名V(), QStringLiteral("王五"));
        QCOMPARE(storedField("王五", kTodayKey, store::内容), QStringLiteral("bc\n"));
        QVERIFY(store::日记_dict.find(QString()) == store::日记_dict.end());
        QCOMPARE(store::日记_dict.begin()->first, QStringLiteral("王五"));
    }

    // ---- Combo boxes ----

    void returnInTheBoxesAddsNoValueAndPicksNothing()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        // An editable QComboBox by default adds a typed text to its list on Return; neither box
        // may do so, nor report a value as picked.
        for (QComboBox *box : {v->主人姓名, v->current_date}) {
            QSignalSpy picked(box, &QComboBox::activated);
            QVERIFY(input::typeInto(box, QStringLiteral("Neu")));
            int values = box->count();
            input::key(Qt::Key_Return);
            QCOMPARE(box->count(), values);
            // The keypad's Enter too (Return in the owner box moved the focus on).
            QVERIFY(input::clickInto(box));
            // Counted afresh, because Return may have redrawn the view and filled the lists again.
            values = box->count();
            input::key(Qt::Key_Enter, Qt::KeypadModifier);
            QCOMPARE(box->count(), values);
            QCOMPARE(picked.count(), 0);
            // Return in the date box shows the day the text names (today here) under its key.
            QCOMPARE(box->currentText(), box == v->current_date ? kTodayKey : QStringLiteral("Neu"));
        }
    }

    // ---- Close and quit ----

    void closeBoxTakesASnapshotAndWritesTheStore()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        build();
        // Follows the window itself, since mainWindow is cleared before the window is destroyed.
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(w->close() || !mainWindow);
        QVERIFY(!mainWindow);
        // The window is deleted later by the event loop, so the test waits for it instead of
        // checking at once.
        QTRY_VERIFY(w.isNull());
        QVERIFY(m_dialogs.questions().isEmpty());
        QVERIFY(QFileInfo(store::data_path).isFile());
        // Closing leaves two results: the store file and one snapshot in the history.
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);
    }

    void closeBoxWorksWhileTheContentAreaHasTheFocus()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        QVERIFY(focus(v->日记内容));
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(w->windowHandle());
        // Closes through the native window handle and not by QWidget::close(), with the focus
        // still in the content area.
        w->windowHandle()->close();
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
    }

    void closeWhenTheStoreCannotBeWrittenKeepsTheWindow()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        build();
        // The data folder is a file now: nothing can be written inside it.
        const QString blocked = m_home->filePath(QStringLiteral("blocked"));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Points both paths into a place where no folder can exist, so writing the store fails on
        // each platform alike.
        store::back_path = blocked;
        store::data_path = blocked + QStringLiteral("/日记数据_dict.txt");

        // One no at the first question is enough to stay: the call returns false and the window
        // remains.
        m_dialogs.answers = {false};
        QVERIFY(!关闭_mainwindow());
        QVERIFY(mainWindow);
        auto questions = m_dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QVERIFY(questions[0].text.contains(QStringLiteral("日记没有保存成功")));
        QVERIFY(questions[0].text.contains(QDir::toNativeSeparators(store::data_path)));

        // Leaving without saving takes a second yes.
        m_dialogs.answers = {true, false};
        QVERIFY(!关闭_mainwindow());
        QVERIFY(mainWindow);
        m_dialogs.answers = {true, true};
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(关闭_mainwindow());
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
    }

    // Quitting leaves the disk as it was. The store file gets a known content first, so a write
    // would show even if the file existed before, and the history file must not appear.
    void quitWritesNothing()
    {
        QDir().mkpath(store::back_path);
        QFile existing(store::data_path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("{}");
        existing.close();
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        QPointer<QMainWindow> w = mainWindow;
        QAction *quit = v->mainmenubar->findChild<QAction *>(QStringLiteral("退出"));
        QVERIFY(quit);
        quit->trigger();
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
        QFile after(store::data_path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("{}"));
        QVERIFY(!QFileInfo::exists(backup::historyFilePath(store::theDiary())));
    }

    void rebuildReplacesTheWindowOnTheSameDiary()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = build();
        QPointer<QMainWindow> old = mainWindow;
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("y"));
        // The typed letter is already stored, so the new view can show it without taking over
        // anything from the old one.
        主界面 *fresh = view::rebuildMainWindow();
        QVERIFY(fresh && fresh != v);
        QVERIFY(mainWindow && mainWindow != old);
        // The old window may outlive the call for a moment, which is why the two are compared
        // before it is gone.
        QTRY_VERIFY(old.isNull());
        QCOMPARE(fresh->日记内容->toPlainText(), storedField("张三", kTodayKey, store::内容));
        // A new view has not been entered yet, so there is no signature and undo has nothing to
        // work on.
        QVERIFY(fresh->sig.isEmpty());
    }
};

// Creates a QApplication, which the widgets need and which initTestCase() casts to. The moc output
// follows because ViewTest is declared in this .cpp.
QTEST_MAIN(ViewTest)
#include "tst_view.moc"
