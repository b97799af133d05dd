// The main window at its start: title, size, icon, menu bar, the widgets'
// texts and names, fonts and translation, the start-up reminders and a load
// problem told once.

#include "fixture.h"

using namespace fixture;

// Tests that need stored entries, an icon file or a load report put them in place before
// fx.build(), since they check the state and the boxes that building the window leaves behind.
class ViewStartupTest : public FixtureTest {
    Q_OBJECT

public:
    ViewStartupTest()
        : FixtureTest({ .defaultPicture = true })
    {
    }

private slots:
    // ---- Main window and layout ----

    void mainWindowIsTitledWhiteAndCentred()
    {
        主界面 *v = fx.build();
        QVERIFY(v);
        QCOMPARE(fx.mainWindow()->windowTitle(), QStringLiteral("日记_Voranel"));
        QCOMPARE(fx.mainWindow()->palette().color(QPalette::Window), QColor(Qt::white));
        // With a screen size of zero the 0.6 share would be 0, and the comparisons below would
        // only test the minimum size hint.
        QVERIFY(screenwidth > 0 && screenheight > 0);
        // 0.6 × the screen, never narrower than the widgets need.
        const QSize least = fx.mainWindow()->minimumSizeHint();
        // The cast drops the fraction: a screen 1366 wide gives 819.6, so 819 is expected unless
        // the widgets need more.
        QCOMPARE(fx.mainWindow()->width(), std::max(static_cast<int>(0.6 * screenwidth), least.width()));
        QCOMPARE(fx.mainWindow()->height(), std::max(static_cast<int>(0.6 * screenheight), least.height()));
        QCOMPARE(fx.mainView(), v);
        QVERIFY(fx.mainWindow()->isVisible());
    }

    void windowIconComesFromTheWorkingFolder()
    {
        fx.build();
        // A window without an icon of its own reports the application's icon, so an equal cache
        // key counts as "none set", just as a null icon does.
        QVERIFY(fx.mainWindow()->windowIcon().isNull()
            || fx.mainWindow()->windowIcon().cacheKey() == qApp->windowIcon().cacheKey());
        // The first window goes before the file appears, so the icon checked at the end belongs to
        // the second build.
        delete fx.mainWindow();
        // QFile::copy never overwrites, so this also fails if tb.ico was in the folder already,
        // which would make the check above meaningless.
        QVERIFY(
            QFile::copy(QStringLiteral(DIARY_ASSETS "/tb.ico"), fx.work->filePath(QStringLiteral("tb.ico"))));
        fx.build();
        // A QIcon made from an unreadable file can still be non-null; having available sizes shows
        // that the image was really loaded.
        QVERIFY(!fx.mainWindow()->windowIcon().availableSizes().isEmpty());
    }

    // The twelve commands, with "导出" and "打印" beside "导入数据".
    void menuBarHoldsItsCommandsInOrder()
    {
        主界面 *v = fx.build();
        QStringList labels;
        for (QAction *a : v->mainmenubar->actions()) {
            // An action that owns a menu would open a list instead of running a command.
            QVERIFY(!a->menu());
            labels << a->text();
        }
        QCOMPARE(labels,
            (QStringList { "导入数据", "导出", "打印", "备份数据", "还原数据", "清空数据", "撤销", "恢复",
                "标红", "取消标红", "日历", "统计", "设置", "帮助", "关于", "退出" }));
    }

    // A row gives no widget type, because the test finds that out itself. Object name and text may
    // differ: "提醒设置_button" shows "待办事项".
    void widgetsCarryTheirTextsAndNames_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("text"); // label or button text; accessible name for inputs
        QTest::newRow("owner label") << "主人姓名_label"
                                     << "主人姓名";
        QTest::newRow("total label") << "总日记数_label"
                                     << "总日记数";
        QTest::newRow("year label") << "当年日记数_label"
                                    << "当年日记数";
        QTest::newRow("search label") << "查找内容_label"
                                      << "查找内容";
        QTest::newRow("find") << "查找"
                              << "查找";
        QTest::newRow("next") << "下一个"
                              << "下一个";
        QTest::newRow("to-do") << "提醒设置_button"
                               << "待办事项";
        QTest::newRow("first") << "first_diary_button"
                               << "第一篇";
        QTest::newRow("latest") << "update_diary_button"
                                << "最新篇";
        QTest::newRow("new") << "新日记_button"
                             << "日记+";
        QTest::newRow("delete") << "删除日记_button"
                                << "日记-";
        QTest::newRow("add picture") << "add_pic_button"
                                     << "图片+";
        QTest::newRow("delete picture") << "del_pic_button"
                                        << "图片-";
        QTest::newRow("previous entry") << "前一天"
                                        << "前一篇";
        QTest::newRow("next entry") << "后一天"
                                    << "后一篇";
        QTest::newRow("previous picture") << "前一张"
                                          << "前一张";
        QTest::newRow("next picture") << "后一张"
                                      << "后一张";
        QTest::newRow("owner box") << "主人姓名"
                                   << "主人姓名";
        QTest::newRow("total") << "总日记数"
                               << "总日记数";
        QTest::newRow("year") << "当年日记数"
                              << "当年日记数";
        QTest::newRow("search box") << "查找内容"
                                    << "查找内容";
        QTest::newRow("reminder box") << "提醒设置"
                                      << "提醒设置";
        QTest::newRow("date box") << "current_date"
                                  << "日期";
        QTest::newRow("title box") << "日记标题_Entry"
                                   << "日记标题";
        QTest::newRow("picture title box") << "图片标题_Entry"
                                           << "图片标题";
        QTest::newRow("content area") << "日记内容"
                                      << "日记内容";
        QTest::newRow("picture area") << "pic_text"
                                      << "图片";
    }

    // Runs once for each row, with a window built each time. The type of the widget found picks
    // the check: labels and push buttons must show the text, anything else must carry it as its
    // accessible name.
    void widgetsCarryTheirTextsAndNames()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, text);
        fx.build();
        // Searches all descendants for the exact object name, so renaming a widget makes its row
        // fail here with that name as the message.
        auto *w = fx.mainWindow()->findChild<QWidget *>(objectName);
        QVERIFY2(w, qPrintable(objectName));
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QCOMPARE(label->text(), text);
            // A property that was never set reads as an empty string, so a label without its look
            // fails here.
            QCOMPARE(label->property(view::kLookProperty).toString(), view::k16TLabel);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->property(view::kLookProperty).toString(), view::kTButton);
            QCOMPARE(button->font().family(), view::k黑体);
            QVERIFY(button->font().bold());
            // pointSize() is -1 for a font sized in pixels, so the size must be set in points.
            QCOMPARE(button->font().pointSize(), 16);
        } else {
            QCOMPARE(w->accessibleName(), text);
        }
    }

    void reminderBoxOffersDayCountsWithSevenSelected()
    {
        主界面 *v = fx.build();
        QStringList values;
        for (int i = 0; i < v->提醒设置->count(); ++i)
            values << v->提醒设置->itemText(i);
        QCOMPARE(values, (QStringList { "提前1天", "提前3天", "提前7天", "提前30天", "提前60天" }));
        QCOMPARE(v->提醒设置V(), QStringLiteral("提前7天"));
    }

    void cjkFontsAreSubstituted()
    {
        // QFontInfo tells which font is really used, whereas QFont only repeats the family asked
        // for. The test therefore needs an installed font with "CJK" in its family name.
        for (const QString &family : { view::k宋体, view::k黑体, view::k华文黑体, view::k微软雅黑 }) {
            const QFontInfo info(QFont(family, 16));
            QVERIFY2(
                info.family().contains(QLatin1String("CJK")), qPrintable(family + " -> " + info.family()));
        }
    }

    void chineseTranslationGivesChineseButtons()
    {
        QVERIFY(view::installChineseTranslation(*qobject_cast<QApplication *>(QCoreApplication::instance())));
        // translate() returns the source text when no translation is found, so a missing
        // translator would give "&Yes" back. The check uses contains() because the translated
        // label may also hold a shortcut letter.
        const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
        QVERIFY2(yes.contains(QStringLiteral("是")), qPrintable(yes));
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "OK") != QLatin1String("OK"));
    }

    void noInputHasTheFocusAndNoEntryIsCreatedAtStart()
    {
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-01-01"), QStringLiteral("t"), QStringLiteral("x\n"));
        主界面 *v = fx.build();
        // Until the window is active focusWidget() may be null, and the check below would then
        // pass without testing anything.
        QVERIFY(QTest::qWaitForWindowActive(fx.mainWindow()));
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(!focused || focused == v, focused ? qPrintable(focused->objectName()) : "");
        QCOMPARE(fx.diary.日记_dict().size(), size_t(1));
        // The seeded entry has another date, so an entry under today's key could only come from
        // the start itself.
        QVERIFY(!fx.hasEntry(QStringLiteral("张三"), kTodayKey));
    }

    // With 2024-11-18 as today, days 1 to 7 ahead are announced: the 19th and the 25th are in,
    // today and the 26th (8 days) are out. The 25th, added before the 19th, is told first, so the
    // boxes don't go by ascending date.
    void startupRemindersAnnounceTheNextSevenDaysInOrder()
    {
        const QString owner = QStringLiteral("张三");
        fx.addEntry(owner, QStringLiteral("2024-11-18"), QString(), QStringLiteral("today\n"));
        fx.addEntry(owner, QStringLiteral("2024-11-25"), QString(), QStringLiteral("seven\n"));
        fx.addEntry(owner, QStringLiteral("2024-11-26"), QString(), QStringLiteral("eight\n"));
        fx.addEntry(owner, QStringLiteral("2024-11-19"), QString(), QStringLiteral("one\n"));
        // Two days ahead and so within the range: only its owner keeps this entry out.
        fx.addEntry(
            QStringLiteral("李四"), QStringLiteral("2024-11-20"), QString(), QStringLiteral("other owner\n"));
        fx.build();
        const auto boxes = fx.dialogs.informations();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].title, QStringLiteral("代办事项"));
        QCOMPARE(boxes[0].text, QStringLiteral("2024-11-25：seven\n"));
        QCOMPARE(boxes[1].text, QStringLiteral("2024-11-19：one\n"));
    }

    void loadProblemIsToldOnceAtTheFirstDisplay()
    {
        store::LoadReport report;
        report.unreadableStoreKeptAt = fx.home->filePath(QStringLiteral("日记数据_dict.txt.unreadable"));
        fx.build(&report);
        auto boxes = fx.dialogs.informations();
        // No entries were added, so no reminder box can mix with the one about the load problem.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("提醒"));
        QVERIFY(boxes[0].text.contains(report.unreadableStoreKeptAt));
        // The rebuilt window displays again, and the count must stay at 1: the report is not told
        // a second time.
        fx.program->rebuildMainWindow();
        QCOMPARE(fx.dialogs.informations().size(), 1);
    }
};

// Creates the application object the widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(ViewStartupTest)
#include "tst_view_startup.moc"
