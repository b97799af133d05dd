// The restore and settings windows report what happened and decide nothing
// themselves: here their reports only record, and the main window must stay
// exactly as it was whatever the windows did. Also the one helper that sets
// up the program's top-level windows.

#include "fixture.h"

#include "backup/history.h"
#include "store/diary_handle.h"
#include "store/unnamed_owner.h"
#include "window_kit/top_level_window.h"

using namespace fixture;

namespace {

const char *const kNow = R"({"张三": {"2024-11-18": {"标题": "现在", "内容": "现在\n"}}})";

} // namespace

class WindowReportsTest : public FixtureTest {
    Q_OBJECT

private:
    QStringList m_log; // the reports, in the order they came

    void snapshot(const char *json, const store::Moment &when)
    {
        fx.diary.replaceDiary(diary(json));
        fx.clock.set(when);
        QVERIFY(backup::备份数据(fx.diary).ok);
        fx.clock.set(at(12));
    }

    还原窗体类 *openRestoreWindow(QObject *owner)
    {
        QMainWindow *w = 还原窗体(QSize(1000, 800), owner);
        RestoreWindowReports reports;
        reports.restored = [this](const store::UnnamedKept &unnamed) {
            m_log << QStringLiteral("restored, %1 unnamed").arg(unnamed.entries);
        };
        reports.left = [this] { m_log << QStringLiteral("left"); };
        auto *frame = new 还原窗体类(w, fx.diary, fx.dialogs, reports);
        w->show();
        return frame;
    }

    设置窗口界面 *openSettingsWindow(QObject *owner)
    {
        QMainWindow *w = 设置窗口(QSize(1000, 800), owner);
        SettingsWindowReports reports;
        reports.dataFolderMoved = [this](const QString &from, const QString &to) {
            // The store's paths name the new folder by the time it is reported.
            m_log << QStringLiteral("moved %1 -> %2, data in %3")
                         .arg(from, to, QFileInfo(fx.diary.data_path()).absolutePath());
        };
        reports.left = [this] { m_log << QStringLiteral("left"); };
        auto *frame = new 设置窗口界面(w, fx.diary, fx.dialogs, reports);
        w->show();
        return frame;
    }

private slots:
    // The fixture's own set-up, then this test's.
    void init()
    {
        QVERIFY(fx.init());
        m_log.clear();
    }

    void restoreWindowReportsHowItWasLeft_data()
    {
        QTest::addColumn<QString>("how"); // "确定", "取消" or "close box"
        QTest::addColumn<QByteArray>("snapshot"); // the one snapshot; empty for none
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QByteArray>("diaryAfter");
        const QByteArray old(R"({"李四": {"2024-11-01": {"标题": "旧", "内容": "旧\n"}}})");
        const QByteArray withUnnamed(
            R"({"": {"2024-01-01": {"标题": "a", "内容": "b\n"}}, "李四": {"2024-11-01": {"标题": "旧", "内容": "旧\n"}}})");
        QTest::newRow("取消") << QStringLiteral("取消") << old << QStringList { "left" } << QByteArray(kNow);
        QTest::newRow("close box") << QStringLiteral("close box") << old << QStringList { "left" }
                                   << QByteArray(kNow);
        QTest::newRow("确定 restores")
            << QStringLiteral("确定") << old << QStringList { "restored, 0 unnamed", "left" } << old;
        QTest::newRow("确定 keeps unnamed entries aside")
            << QStringLiteral("确定") << withUnnamed << QStringList { "restored, 1 unnamed", "left" } << old;
        // Nothing was restored: only the leaving is reported.
        QTest::newRow("确定 without a snapshot")
            << QStringLiteral("确定") << QByteArray() << QStringList { "left" } << QByteArray(kNow);
    }

    void restoreWindowReportsHowItWasLeft()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, snapshot);
        QFETCH(QStringList, reports);
        QFETCH(QByteArray, diaryAfter);
        if (!snapshot.isEmpty())
            this->snapshot(snapshot.constData(), at(8));
        fx.diary.replaceDiary(diary(kNow));
        主界面 *v = fx.build();
        QVERIFY(v);
        const QPointer<QMainWindow> main = fx.mainWindow();
        const QPointer<主界面> view = fx.mainView();

        还原窗体类 *frame = openRestoreWindow(fx.mainWindow());
        const QPointer<QMainWindow> window = returnwindow;
        QVERIFY(window);
        if (how == QStringLiteral("close box"))
            QVERIFY(!window->close()); // the window itself decides, through 关闭_还原
        else
            QTest::mouseClick(
                how == QStringLiteral("确定") ? frame->确定_ok : frame->取消_ok, Qt::LeftButton);

        QCOMPARE(m_log, reports);
        QVERIFY(!returnwindow);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        // The window rebuilt nothing: that is left to whoever it reported to.
        QVERIFY(main && fx.mainWindow() == main);
        QVERIFY(view && fx.mainView() == view);
        QCOMPARE(fx.current(), text(diary(diaryAfter.constData())));
    }

    // The window goes with the window it belongs to, and that is no leaving
    // of its own to report.
    void restoreWindowGoesWithItsOwnerUnreported()
    {
        auto *owner = new QObject;
        openRestoreWindow(owner);
        const QPointer<QMainWindow> window = returnwindow;
        QVERIFY(window && window->isVisible());
        delete owner;
        QVERIFY(!window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(m_log.isEmpty());
    }

    void settingsWindowReportsAMovedFolderOnly_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("chosen"); // below the temporary work folder; "=" for back_path
        QTest::addColumn<bool>("moves");
        QTest::newRow("moved") << QList<bool> { true } << QStringLiteral("新文件夹") << true;
        QTest::newRow("declined") << QList<bool> { false } << QString() << false;
        QTest::newRow("folder dialog cancelled") << QList<bool> { true } << QString() << false;
        QTest::newRow("the same folder") << QList<bool> { true } << QStringLiteral("=") << false;
        QTest::newRow("a folder that cannot be made")
            << QList<bool> { true } << QStringLiteral("一个文件/里面") << false;
    }

    void settingsWindowReportsAMovedFolderOnly()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(QString, chosen);
        QFETCH(bool, moves);
        QVERIFY(files::write(fx.work->filePath(QStringLiteral("一个文件")), "x"));
        const QString oldFolder = fx.diary.back_path();
        const QString target = chosen == QStringLiteral("=") ? oldFolder
            : chosen.isEmpty()                               ? QString()
                                                             : fx.work->filePath(chosen);
        设置窗口界面 *frame = openSettingsWindow(nullptr);
        fx.dialogs.answers = answers;
        if (answers.value(0))
            fx.dialogs.folders = { target };

        QCOMPARE(frame->path_select_button(), moves);

        const QStringList expected = moves
            ? QStringList { QStringLiteral("moved %1 -> %2, data in %2").arg(oldFolder, target) }
            : QStringList {};
        QCOMPARE(m_log, expected);
        QCOMPARE(fx.diary.back_path(), moves ? target : oldFolder);
    }

    // The close box reports the leaving; bringing the main window back is
    // not the settings window's to do.
    void settingsWindowCloseBoxReportsLeft()
    {
        fx.diary.replaceDiary(diary(kNow));
        QVERIFY(fx.build());
        fx.mainWindow()->showMinimized();
        openSettingsWindow(fx.mainWindow());
        const QPointer<QMainWindow> window = configure_mainWindow;
        QVERIFY(window);

        QVERIFY(!window->close());

        QCOMPARE(m_log, QStringList { "left" });
        QVERIFY(!configure_mainWindow);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        QVERIFY(fx.mainWindow()->windowState() & Qt::WindowMinimized);
    }

    void topLevelWindowIsSetUpAndItsCloseBoxAsks()
    {
        QVERIFY(
            QFile::copy(QStringLiteral(DIARY_ASSETS "/tb.ico"), fx.work->filePath(QStringLiteral("tb.ico"))));
        QList<QMainWindow *> asked;
        std::unique_ptr<view::TopLevelWindow> w(view::makeTopLevelWindow(
            { QStringLiteral("aWindow"), QStringLiteral("一个窗口"), QSize(301, 201), QSize(1000, 801) },
            [&asked](QMainWindow *window) { asked << window; }));
        QCOMPARE(w->objectName(), QStringLiteral("aWindow"));
        QCOMPARE(w->windowTitle(), QStringLiteral("一个窗口"));
        QCOMPARE(w->size(), QSize(301, 201));
        QCOMPARE(w->pos(), QPoint(349, 300)); // (1000 − 301) / 2 and (801 − 201) / 2, cut
        QVERIFY(!w->windowIcon().availableSizes().isEmpty());
        w->show();

        QVERIFY(!w->close());
        QVERIFY(!w->close());

        QCOMPARE(asked, (QList<QMainWindow *> { w.get(), w.get() }));
        QVERIFY(w->isVisible()); // what goes is the function's to decide
    }
};

QTEST_MAIN(WindowReportsTest)
#include "tst_window_reports.moc"
