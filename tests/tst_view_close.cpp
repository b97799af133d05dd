// The main window's close box and 退出: the snapshot and the store written,
// a store that cannot be written, and the rebuild of the window.

#include "fixture.h"

#include "backup/history.h"

using namespace fixture;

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
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        fx.build();
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(w->close() || !mainWindow);
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
        QVERIFY(fx.dialogs.questions().isEmpty());
        QVERIFY(QFileInfo(store::data_path).isFile());
        QCOMPARE(backup::listSnapshots(store::theDiary()).keys.size(), 1);
    }

    void closeBoxWorksWhileTheContentAreaHasTheFocus()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
        QVERIFY(focus(v->日记内容));
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(w->windowHandle());
        w->windowHandle()->close();
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
    }

    void closeWhenTheStoreCannotBeWrittenKeepsTheWindow()
    {
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        fx.build();
        // The data folder is a file now: nothing can be written inside it.
        const QString blocked = fx.home->filePath(QStringLiteral("blocked"));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        store::back_path = blocked;
        store::data_path = blocked + QStringLiteral("/日记数据_dict.txt");

        fx.dialogs.answers = { false };
        QVERIFY(!关闭_mainwindow());
        QVERIFY(mainWindow);
        auto questions = fx.dialogs.questions();
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].title, QStringLiteral("提醒"));
        QVERIFY(questions[0].text.contains(QStringLiteral("日记没有保存成功")));
        QVERIFY(questions[0].text.contains(QDir::toNativeSeparators(store::data_path)));

        // Leaving without saving takes a second yes.
        fx.dialogs.answers = { true, false };
        QVERIFY(!关闭_mainwindow());
        QVERIFY(mainWindow);
        fx.dialogs.answers = { true, true };
        QPointer<QMainWindow> w = mainWindow;
        QVERIFY(关闭_mainwindow());
        QVERIFY(!mainWindow);
        QTRY_VERIFY(w.isNull());
    }

    void quitWritesNothing()
    {
        QDir().mkpath(store::back_path);
        QFile existing(store::data_path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("{}");
        existing.close();
        addEntry(QStringLiteral("张三"), kTodayKey, "t", "x\n");
        主界面 *v = fx.build();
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
        主界面 *v = fx.build();
        QPointer<QMainWindow> old = mainWindow;
        QVERIFY(focus(v->日记内容));
        QTest::keyClicks(v->日记内容, QStringLiteral("y"));
        主界面 *fresh = view::rebuildMainWindow();
        QVERIFY(fresh && fresh != v);
        QVERIFY(mainWindow && mainWindow != old);
        QTRY_VERIFY(old.isNull());
        QCOMPARE(fresh->日记内容->toPlainText(), storedField("张三", kTodayKey, store::内容));
        QVERIFY(fresh->sig.isEmpty());
    }
};

QTEST_MAIN(ViewCloseTest)
#include "tst_view_close.moc"
