// The main window's close box and 退出: the snapshot and the store written,
// a store that cannot be written, and the rebuild of the window.

#include "fixture.h"

#include "backup/history.h"

using namespace fixture;

// Drives a real main window through its ways of ending and checks what is left in memory, on
// screen and on disk. A test fills the diary, lets the fixture build the view, queues the scripted
// answers, and only then triggers the close, since the questions are met while that call runs.
// Closing writes the store and a snapshot and can be held back by a failed write, whereas 退出
// leaves the disk alone and may ask about unsaved writing. A window counts as gone in two stages:
// the fixture no longer reports it, and later the widget itself is destroyed.
class ViewCloseTest : public FixtureTest {
    Q_OBJECT

public:
    ViewCloseTest()
        : FixtureTest({ .defaultPicture = true })
    {
    }

private slots:
    // ---- Close and quit ----

    void closeBoxTakesASnapshotAndWritesTheStore()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        fx.build();
        // QPointer turns null when the widget is destroyed, so it can be tested after the close,
        // where a plain pointer would dangle.
        QPointer<QMainWindow> w = fx.mainWindow();
        // Either sign of success is enough here: close() reports acceptance, or the program has
        // already let go of the window. The next check then insists on the second.
        QVERIFY(w->close() || !fx.mainWindow());
        QVERIFY(!fx.mainWindow());
        // Destruction may come only after control returns to the event loop, so this polls with
        // events running instead of checking once.
        QTRY_VERIFY(w.isNull());
        QVERIFY(fx.dialogs.questions().isEmpty());
        QVERIFY(QFileInfo(fx.diary.data_path()).isFile());
        QCOMPARE(backup::listSnapshots(fx.diary).keys.size(), 1);
    }

    void closeBoxWorksWhileTheContentAreaHasTheFocus()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QPointer<QMainWindow> w = fx.mainWindow();
        // The native window handle is null until the widget has a native window, and the next line
        // dereferences it.
        QVERIFY(w->windowHandle());
        // Closing through the QWindow takes the window-system route rather than calling
        // QWidget::close() directly, here with an editor holding the focus.
        w->windowHandle()->close();
        QVERIFY(!fx.mainWindow());
        QTRY_VERIFY(w.isNull());
    }

    void closeWhenTheStoreCannotBeWrittenKeepsTheWindow()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        fx.build();
        // The data folder is a file now: nothing can be written inside it.
        const QString blocked = fx.home->filePath(QStringLiteral("blocked"));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Set only after build(), so the view starts with a usable folder and the failure first
        // appears at closing time.
        fx.diary.setDataFolder(blocked);

        // A single no answers the first question, and the close must then report false and leave
        // the window standing.
        fx.dialogs.answers = { false };
        QVERIFY(!fx.program->关闭_mainwindow());
        QVERIFY(fx.mainWindow());
        auto questions = fx.dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QVERIFY(questions[0].text.contains(QStringLiteral("日记没有保存成功")));
        QVERIFY(questions[0].text.contains(QDir::toNativeSeparators(fx.diary.data_path())));
        QVERIFY(questions[0].defaultNo); // a Return by habit keeps the program and the diary

        // Leaving without saving takes a second yes.
        fx.dialogs.answers = { true, false };
        // Yes to the first question and no to the second still cancels. Only the pair of yeses
        // queued below lets the close go through with the store unwritten.
        QVERIFY(!fx.program->关闭_mainwindow());
        QVERIFY(fx.mainWindow());
        fx.dialogs.answers = { true, true };
        QPointer<QMainWindow> w = fx.mainWindow();
        QVERIFY(fx.program->关闭_mainwindow());
        QVERIFY(!fx.mainWindow());
        QTRY_VERIFY(w.isNull());
    }

    void quitWritesNothing()
    {
        QDir().mkpath(fx.diary.back_path());
        QFile existing(fx.diary.data_path());
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // A recognisable content that differs from the diary in memory: if 退出 wrote the store, the
        // entry added below would replace these two bytes.
        existing.write("{}");
        existing.close();
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QPointer<QMainWindow> w = fx.mainWindow();
        QAction *quit = v->mainmenubar->findChild<QAction *>(QStringLiteral("退出"));
        QVERIFY(quit);
        quit->trigger();
        QVERIFY(!fx.mainWindow());
        QTRY_VERIFY(w.isNull());
        QFile after(fx.diary.data_path());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("{}"));
        QVERIFY(!QFileInfo::exists(backup::historyFilePath(fx.diary)));
    }

    // "退出" chosen by a key on the menu bar (F10, the arrows, Return) asks
    // first when writing since the last save would be lost, with 否 as the
    // default; 否 keeps the program and the text. A click leaves at once, and
    // so does a key when nothing would be lost.
    void quitByKeyAsksWhenWritingWouldBeLost_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::newRow("key, typed, 否") << true << true << false << true;
        QTest::newRow("key, typed, 是") << true << true << true << true;
        // The answer column has no effect in rows where no question is expected; it is there
        // because the test fetches it for every row.
        QTest::newRow("key, nothing typed") << false << true << false << false;
        QTest::newRow("click, typed") << true << false << false << false;
    }

    void quitByKeyAsksWhenWritingWouldBeLost()
    {
        QFETCH(bool, typed);
        QFETCH(bool, byKey);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QDir().mkpath(fx.diary.back_path());
        const QByteArray stored = R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}}})";
        QVERIFY(files::write(fx.diary.data_path(), stored));
        // Loading the diary from the file just written makes memory and disk agree, so the typed
        // "y" is the only writing that could be lost. An entry added directly to the diary would
        // blur that difference.
        store::loadAtStartup(fx.diary, fx.home->path());
        主界面 *v = fx.build();
        QVERIFY(QTest::qWaitForWindowActive(v->master));
        QPointer<QMainWindow> w = fx.mainWindow();
        QString written = QStringLiteral("x\n");
        if (typed) {
            QVERIFY(focus(v->日记内容));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("y"));
            written = fx.storedField("张三", kTodayKey, store::内容);
            // Only the presence of "y" is checked, so the test does not depend on where the cursor
            // stood when the area took the focus.
            QVERIFY(written.contains(u'y'));
        }
        QAction *quit = v->mainmenubar->findChild<QAction *>(QStringLiteral("退出"));
        QVERIFY(quit);
        fx.dialogs.answers = { answer };
        if (byKey) {
            // With nothing focused there is no widget to send F10 to, so the main widget receives
            // it instead.
            QWidget *before = QApplication::focusWidget();
            QTest::keyClick(before ? before : v->master, Qt::Key_F10);
            QCOMPARE(QApplication::focusWidget(), v->mainmenubar);
            // Steps right until 退出 is the active action, wherever it sits in the bar. The limit of
            // 20 turns an unreachable action into a failed comparison below instead of an endless
            // loop.
            for (int i = 0; i < 20 && v->mainmenubar->activeAction() != quit; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QCOMPARE(v->mainmenubar->activeAction(), quit);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QTest::mouseClick(
                v->mainmenubar, Qt::LeftButton, {}, v->mainmenubar->actionGeometry(quit).center());
        }
        const auto questions = fx.dialogs.questions();
        QCOMPARE(questions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(questions[0].title, QStringLiteral("提醒"));
            QVERIFY(questions[0].text.contains(QStringLiteral("是否不保存就退出？")));
            QVERIFY(questions[0].defaultNo);
        }
        if (asked && !answer) {
            // After 否 it must be the very same window, still visible, with the typed text both in
            // the area and in the diary; a rebuilt window would fail here.
            QCOMPARE(fx.mainWindow(), w.data());
            QVERIFY(w->isVisible());
            QVERIFY(v->日记内容->toPlainText().contains(u'y'));
            QCOMPARE(fx.storedField("张三", kTodayKey, store::内容), written);
        } else {
            QVERIFY(!fx.mainWindow());
            QTRY_VERIFY(w.isNull());
        }
        // 退出 never writes the store.
        QCOMPARE(files::read(fx.diary.data_path()), stored);
    }

    void rebuildReplacesTheWindowOnTheSameDiary()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QPointer<QMainWindow> old = fx.mainWindow();
        QVERIFY(focus(v->日记内容));
        // The typed "y" reaches the diary before the rebuild, so the new window can show it
        // although it shares no widget with the old one.
        QTest::keyClicks(v->日记内容, QStringLiteral("y"));
        主界面 *fresh = fx.program->rebuildMainWindow();
        QVERIFY(fresh && fresh != v);
        QVERIFY(fx.mainWindow() && fx.mainWindow() != old);
        QTRY_VERIFY(old.isNull());
        QCOMPARE(fresh->日记内容->toPlainText(), fx.storedField("张三", kTodayKey, store::内容));
        // In the old window, taking the focus in the content area gave sig a value. The new view
        // must start with it empty rather than inherit it.
        QVERIFY(fresh->sig.isEmpty());
    }
};

QTEST_MAIN(ViewCloseTest)
#include "tst_view_close.moc"
