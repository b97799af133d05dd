// The restore window on the offscreen platform: its list of snapshots, restore,
// cancel, its close box, "清空备份", and the main window built anew afterwards.
// Real history files in a temporary home folder, scripted answers.

#include "fixture.h"

#include "backup/history.h"
#include "store/picture_paths.h"

#include <QAction>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>

using Kind = ScriptedDialogs::Kind;
using namespace fixture;

namespace {

const char *const kOld = R"({"李四": {"2024-11-18": {"标题": "旧", "内容": "old\n"}}, "张三": {}})";
const char *const kNewer = R"({"张三": {"2024-11-18": {"标题": "新", "内容": "newer\n"}}})";
const char *const kNow = R"({"王五": {"2024-11-18": {"标题": "", "内容": "now\n"}},)"
                         R"( "李四": {"2024-03-01": {"标题": "春", "内容": "x\n"}}})";

QStringList valuesOf(const QComboBox *box)
{
    QStringList values;
    for (int i = 0; i < box->count(); ++i)
        values << box->itemText(i);
    return values;
}

还原窗体类 *restoreFrame()
{
    return returnwindow ? dynamic_cast<还原窗体类 *>(returnwindow->centralWidget()) : nullptr;
}

QList<QWidget *> restoreWindowsOnScreen()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("还原窗体") && w->isVisible())
            found << w;
    return found;
}

} // namespace

class RestoreWindowTest : public FixtureTest {
    Q_OBJECT

private:
    // A snapshot of `json` taken at `when`.
    void snapshot(const char *json, const store::Moment &when)
    {
        fx.diary.replaceDiary(diary(json));
        fx.clock.set(when);
        QVERIFY(backup::备份数据(fx.diary).ok);
        fx.clock.set(at(12));
    }

    // The main view on kNow, with the history holding kOld then kNewer.
    主界面 *buildWithTwoSnapshots()
    {
        snapshot(kOld, at(8));
        snapshot(kNewer, at(9, 30, 15, 250));
        fx.diary.replaceDiary(diary(kNow));
        return fx.build();
    }

    还原窗体类 *open(主界面 *v)
    {
        QAction *action = v->mainmenubar->findChild<QAction *>(QStringLiteral("还原数据"));
        if (!action)
            return nullptr;
        action->trigger();
        return restoreFrame();
    }

private slots:

    // ---- The window and its list ----

    void listHoldsTheKeysInFileOrderWithTheFirstSelected_data()
    {
        QTest::addColumn<QByteArray>("history"); // the file; "-" for none
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("no history file") << QByteArray("-") << QStringList {};
        QTest::newRow("empty history") << QByteArray("{}") << QStringList {};
        QTest::newRow("oldest first")
            << QByteArray(R"({"2024-11-17T08:00:00": {}, "2024-11-18T09:30:15.000250": {"a": {}},)"
                          R"( "2024-11-18T11:00:00": {}})")
            << QStringList { "2024-11-17T08:00:00", "2024-11-18T09:30:15.000250", "2024-11-18T11:00:00" };
        // File order, as the snapshots were taken; never sorted.
        QTest::newRow("file order kept")
            << QByteArray(R"({"2024-11-18T12:00:00": {}, "2023-01-01T00:00:00": {}})")
            << QStringList { "2024-11-18T12:00:00", "2023-01-01T00:00:00" };
    }

    void listHoldsTheKeysInFileOrderWithTheFirstSelected()
    {
        QFETCH(QByteArray, history);
        QFETCH(QStringList, keys);
        if (history != "-")
            QVERIFY(files::write(backup::historyFilePath(fx.diary), history));
        主界面 *v = fx.build();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QCOMPARE(valuesOf(frame->备份历史), keys);
        QCOMPARE(frame->备份历史V(), keys.value(0));
        QCOMPARE(frame->备份历史->currentIndex(), keys.isEmpty() ? -1 : 0);
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void windowIsSmallCentredAndCarriesItsWidgets()
    {
        QVERIFY(
            QFile::copy(QStringLiteral(DIARY_ASSETS "/tb.ico"), fx.work->filePath(QStringLiteral("tb.ico"))));
        主界面 *v = buildWithTwoSnapshots();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QMainWindow *w = returnwindow;
        QCOMPARE(w->windowTitle(), QStringLiteral("还原窗体"));
        QVERIFY(!w->windowIcon().availableSizes().isEmpty());

        const QSize screen = w->screen()->size();
        QCOMPARE(screenwidth, screen.width());
        QCOMPARE(screenheight, screen.height());
        QCOMPARE(w->maximumSize(), screen);
        // 0.3 × 0.15 of the screen, never smaller than the widgets need.
        const QSize least = w->minimumSizeHint();
        const QSize size(std::max(static_cast<int>(0.3 * screen.width()), least.width()),
            std::max(static_cast<int>(0.15 * screen.height()), least.height()));
        QCOMPARE(w->size(), size);
        QCOMPARE(
            w->pos(), QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2));

        QStringList commands;
        for (QAction *a : frame->mainmenubar->actions())
            commands << a->text();
        QCOMPARE(commands, QStringList { QStringLiteral("清空备份") });
        QCOMPARE(frame->mainmenubar, w->menuBar());

        QCOMPARE(frame->备份历史_label->text(), QStringLiteral("备份历史"));
        QCOMPARE(frame->备份历史_label->property(view::kLookProperty).toString(), view::kTLabel);
        QVERIFY(frame->备份历史->isEditable());
        QCOMPARE(frame->备份历史->font().family(), view::k宋体);
        QCOMPARE(frame->备份历史->font().pointSize(), 28);
        QCOMPARE(frame->备份历史->lineEdit()->font().family(), view::k宋体);
        QCOMPARE(frame->备份历史->lineEdit()->font().pointSize(), 28);
        QCOMPARE(frame->备份历史->lineEdit()->alignment(), Qt::AlignCenter);
        QCOMPARE(frame->确定_ok->text(), QStringLiteral("确定"));
        QCOMPARE(frame->取消_ok->text(), QStringLiteral("取消"));
        QCOMPARE(frame->确定_ok->property(view::kLookProperty).toString(), view::kTButton);
        QCOMPARE(frame->取消_ok->property(view::kLookProperty).toString(), view::kTButton);

        // Label on top, the list across the width below it, the buttons at the
        // bottom: "确定" at the left edge, "取消" at the right edge.
        const QRect label = frame->备份历史_label->geometry();
        const QRect list = frame->备份历史->geometry();
        const QRect ok = frame->确定_ok->geometry();
        const QRect cancel = frame->取消_ok->geometry();
        QVERIFY(label.bottom() < list.top());
        QVERIFY(list.bottom() < ok.top());
        QCOMPARE(ok.top(), cancel.top());
        QVERIFY(list.width() > frame->width() - 40);
        QVERIFY(ok.left() < 20);
        QVERIFY(cancel.right() > frame->width() - 20);
        QCOMPARE(ok.size(), frame->确定_ok->sizeHint());
        QVERIFY(qAbs(label.center().x() - frame->width() / 2) <= 1);
    }

    // The main window goes out of the way; "还原数据" again brings back the
    // open restore window (its list as it was) instead of a second one.
    void oneRestoreWindowAtATime()
    {
        主界面 *v = buildWithTwoSnapshots();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QVERIFY(fx.mainWindow()->isMinimized());
        QPointer<QMainWindow> first = returnwindow;
        QVERIFY(first->isVisible());

        first->showMinimized();
        fx.mainWindow()->showNormal();
        fx.clock.set(at(13));
        QVERIFY(backup::备份数据(fx.diary).ok);
        QCOMPARE(open(v), frame);
        QCOMPARE(returnwindow.data(), first.data());
        QVERIFY(!first->isMinimized());
        QVERIFY(!first->isMaximized());
        QVERIFY(first->isVisible());
        QVERIFY(fx.mainWindow()->isMinimized());
        QCOMPARE(frame->备份历史->count(), 2);
        QCOMPARE(restoreWindowsOnScreen().size(), 1);
    }

    // ---- Leaving the window ----

    // Whichever snapshot is restored, the new view shows the first owner of
    // the restored diary and today, and nothing is written to disk.
    void confirmRestoresTheChosenSnapshotAndRebuilds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("restored");
        QTest::addColumn<QString>("firstOwner");
        QTest::newRow("oldest") << 0 << QByteArray(kOld) << QStringLiteral("李四");
        QTest::newRow("newest") << 1 << QByteArray(kNewer) << QStringLiteral("张三");
    }

    void confirmRestoresTheChosenSnapshotAndRebuilds()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, restored);
        QFETCH(QString, firstOwner);
        主界面 *v = buildWithTwoSnapshots();
        v->set主人姓名V(QStringLiteral("李四"));
        v->show_diary(QStringLiteral("2024-03-01"));
        const QByteArray historyBefore = files::read(backup::historyFilePath(fx.diary));
        QPointer<QMainWindow> oldMain = fx.mainWindow();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QPointer<QMainWindow> window = returnwindow;
        frame->备份历史->setCurrentIndex(index);
        QTest::mouseClick(frame->确定_ok, Qt::LeftButton);

        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("还原数据"));
        QCOMPARE(infos[0].text, QStringLiteral("已完成数据还原！"));
        QCOMPARE(fx.current(), text(diary(restored.constData())));

        QVERIFY(!returnwindow);
        QVERIFY(fx.mainWindow() && fx.mainWindow() != oldMain);
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY(oldMain.isNull());
        QVERIFY(fx.mainWindow()->isVisible() && !fx.mainWindow()->isMinimized());
        QCOMPARE(fx.mainView()->主人姓名V(), firstOwner);
        QCOMPARE(fx.mainView()->current_dateV(), kTodayKey);
        QCOMPARE(fx.mainView()->日记标题V(),
            firstOwner == QStringLiteral("李四") ? QStringLiteral("旧") : QStringLiteral("新"));

        QVERIFY(!QFileInfo::exists(fx.diary.data_path()));
        QCOMPARE(files::read(backup::historyFilePath(fx.diary)), historyBefore);
    }

    // A snapshot with entries under the empty owner name (an older version
    // wrote those): they are written aside, the person is told where, and the
    // restored diary holds the rest.
    void restoreKeepsUnnamedEntriesAside()
    {
        snapshot(
            R"({"": {"2024-01-01": {"标题": "a", "内容": "b\n"}}, "张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}}})",
            at(8));
        fx.diary.replaceDiary(diary(kNow));
        主界面 *v = fx.build();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QTest::mouseClick(frame->确定_ok, Qt::LeftButton);

        const QString kept
            = QDir(fx.diary.back_path()).filePath(QStringLiteral("未命名主人的日记-20241118-120000.txt"));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[0].text, QStringLiteral("已完成数据还原！"));
        QVERIFY(
            infos[1].text.startsWith(QStringLiteral("有1篇日记没有主人姓名，已经另存到：\n%1\n").arg(kept)));
        QCOMPARE(fx.current(), text(diary(R"({"张三": {"2024-11-18": {"标题": "t", "内容": "x\n"}}})")));
        QCOMPARE(files::read(kept), text(diary(R"({"": {"2024-01-01": {"标题": "a", "内容": "b\n"}}})")));
        QTRY_VERIFY(fx.mainView() && fx.mainView()->主人姓名V() == QStringLiteral("张三"));
    }

    // A restore that restores nothing never says it did.
    void confirmWithoutASnapshotRestoresNothingAndSaysSo_data()
    {
        QTest::addColumn<bool>("withHistory");
        QTest::addColumn<QString>("typed"); // typed into the list; "-" to leave it
        QTest::addColumn<QString>("message");
        QTest::newRow("no history, empty list")
            << false << QStringLiteral("-") << QStringLiteral("没有选择备份，日记数据没有还原。");
        QTest::newRow("text wiped") << true << QString()
                                    << QStringLiteral("没有选择备份，日记数据没有还原。");
        QTest::newRow("a key the history does not hold")
            << true << QStringLiteral("2020-01-01T00:00:00")
            << QStringLiteral("备份历史中没有“2020-01-01T00:00:00”的备份，日记数据没有还原。");
    }

    void confirmWithoutASnapshotRestoresNothingAndSaysSo()
    {
        QFETCH(bool, withHistory);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        if (!withHistory)
            fx.diary.replaceDiary(diary(kNow));
        主界面 *v = withHistory ? buildWithTwoSnapshots() : fx.build();
        QPointer<QMainWindow> oldMain = fx.mainWindow();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        if (typed != QStringLiteral("-")) {
            QVERIFY(input::typeInto(frame->备份历史, typed));
        }
        QTest::mouseClick(frame->确定_ok, Qt::LeftButton);

        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("还原数据"));
        QCOMPARE(infos[0].text, message);
        QCOMPARE(fx.current(), text(diary(kNow)));
        QVERIFY(!returnwindow);
        QVERIFY(fx.mainWindow() && fx.mainWindow() != oldMain);
        QCOMPARE(fx.mainView()->主人姓名V(), QStringLiteral("王五"));
    }

    // "取消", the close box and Escape leave the diary alone, build the main
    // window anew (which shows the first owner and runs the reminders again),
    // and take no snapshot and write no store.
    void leavingRebuildsAndRemindsAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("取消") << QStringLiteral("取消");
        QTest::newRow("close box") << QStringLiteral("close box");
        QTest::newRow("Escape") << QStringLiteral("Escape");
    }

    void leavingRebuildsAndRemindsAgain()
    {
        QFETCH(QString, how);
        const char *const soon = R"({"张三": {"2024-11-20": {"标题": "", "内容": "看牙医\n"}}, "李四": {}})";
        fx.diary.replaceDiary(diary(soon));
        主界面 *v = fx.build();
        QCOMPARE(fx.dialogs.of(Kind::Information).size(), 1);
        QCOMPARE(fx.dialogs.boxes[0].title, QStringLiteral("代办事项"));
        v->set主人姓名V(QStringLiteral("李四"));
        v->show_diary(QStringLiteral("2024-01-01"));
        QPointer<QMainWindow> oldMain = fx.mainWindow();

        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QPointer<QMainWindow> window = returnwindow;
        if (how == QStringLiteral("close box")) {
            QVERIFY(!window->close()); // the window handles its own leaving
        } else if (how == QStringLiteral("Escape")) {
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(frame->取消_ok, Qt::LeftButton);
        }

        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY(oldMain.isNull());
        QVERIFY(fx.mainWindow());
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[1].title, QStringLiteral("代办事项"));
        QCOMPARE(infos[1].text, infos[0].text);
        QCOMPARE(fx.current(), text(diary(soon)));
        QCOMPARE(fx.mainView()->主人姓名V(), QStringLiteral("张三"));
        QCOMPARE(fx.mainView()->current_dateV(), kTodayKey);
        QCOMPARE(fx.mainView()->日记标题V(), kWelcomeTitle);
        QVERIFY(!QFileInfo::exists(fx.diary.data_path()));
        QVERIFY(!QFileInfo::exists(backup::historyFilePath(fx.diary)));
    }

    // Closing the main window through its close box saves as usual, and the
    // restore window goes with it.
    void restoreWindowGoesWithTheMainWindow()
    {
        主界面 *v = buildWithTwoSnapshots();
        QVERIFY(open(v));
        QPointer<QMainWindow> window = returnwindow;
        QVERIFY(fx.program->关闭_mainwindow());
        QTRY_VERIFY(window.isNull());
        QCOMPARE(files::read(fx.diary.data_path()), text(diary(kNow)));
    }

    // ---- 清空备份 ----

    void clearBackupLeavesAnEmptyHistoryAndList()
    {
        主界面 *v = buildWithTwoSnapshots();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QAction *clear = frame->mainmenubar->findChild<QAction *>(QStringLiteral("清空备份"));
        QVERIFY(clear);
        const QByteArray before = files::read(backup::historyFilePath(fx.diary));

        fx.dialogs.answers = { false };
        clear->trigger();
        QCOMPARE(files::read(backup::historyFilePath(fx.diary)), before);
        QCOMPARE(frame->备份历史->count(), 2);

        fx.dialogs.answers = { true };
        clear->trigger();
        const auto questions = fx.dialogs.questions();
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[1].title, QStringLiteral("提醒"));
        QCOMPARE(questions[1].text, QStringLiteral("是否清空备份数据？"));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("清空数据"));
        QCOMPARE(infos[0].text, QStringLiteral("备份数据已清空！"));
        QCOMPARE(files::read(backup::historyFilePath(fx.diary)), QByteArray("{}"));
        QCOMPARE(frame->备份历史->count(), 0);
        QCOMPARE(frame->备份历史V(), QString());
        // The window stays open.
        QVERIFY(returnwindow && returnwindow->isVisible());
    }

    // A folder in the place of the history file: it can be neither read nor
    // written, and the person is told both times, with the path.
    void historyThatCannotBeReadOrWrittenIsTold()
    {
        QVERIFY(QDir().mkpath(backup::historyFilePath(fx.diary)));
        fx.diary.replaceDiary(diary(kNow));
        主界面 *v = fx.build();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QCOMPARE(frame->备份历史->count(), 0);
        auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QVERIFY(infos[0].text.startsWith(QStringLiteral("备份历史无法读取")));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(backup::historyFilePath(fx.diary))));

        fx.dialogs.answers = { true };
        frame->清空备份();
        infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[1].title, QStringLiteral("清空数据"));
        QVERIFY(infos[1].text.startsWith(QStringLiteral("备份数据没有清空！")));
        QVERIFY(infos[1].text.contains(QDir::toNativeSeparators(backup::historyFilePath(fx.diary))));
        QVERIFY(QFileInfo(backup::historyFilePath(fx.diary)).isDir());
    }

    // An unparsable history gives an empty list; the person learns where the
    // file was kept, untouched.
    void unparsableHistoryIsKeptAndTold()
    {
        const QByteArray broken("{\"2024-11-17T08:00:00\": {\"张三\": {\"2024");
        QVERIFY(files::write(backup::historyFilePath(fx.diary), broken));
        fx.diary.replaceDiary(diary(kNow));
        主界面 *v = fx.build();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        QCOMPARE(frame->备份历史->count(), 0);
        QCOMPARE(frame->备份历史V(), QString());

        const QStringList kept
            = QDir(fx.diary.back_path_default()).entryList({ QStringLiteral("*.unreadable-*") }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = QDir(fx.diary.back_path_default()).filePath(kept[0]);
        QCOMPARE(files::read(keptPath), broken);
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY(infos[0].text.contains(QStringLiteral("备份历史无法读取")));
        QVERIFY(infos[0].text.contains(QDir::toNativeSeparators(keptPath)));

        QTest::mouseClick(frame->确定_ok, Qt::LeftButton);
        QCOMPARE(fx.dialogs.informations().last().text, QStringLiteral("没有选择备份，日记数据没有还原。"));
        QCOMPARE(fx.current(), text(diary(kNow)));
        QCOMPARE(files::read(keptPath), broken);
    }

    // ---- A command still running in the main window ----

    // A copy of pictures long enough to show its progress. A person cannot
    // use the restore window meanwhile (the progress is modal for the whole
    // program); a leave that comes all the same waits until the copy has
    // returned, so the main window and view it runs in stay until then.
    void leavingDuringAPictureCopyWaitsForTheCopy()
    {
        主界面 *v = buildWithTwoSnapshots();
        还原窗体类 *frame = open(v);
        QVERIFY(frame);
        const QStringList pictures = writePictures(fx.work->filePath(QStringLiteral("photos")), 40);
        QCOMPARE(pictures.size(), 40);
        v->setPictureCopyProgressDelay(0);
        fx.dialogs.files = { pictures.first() };
        fx.dialogs.answers = { true };
        QPointer<QMainWindow> oldMain = fx.mainWindow();
        QPointer<主界面> oldView = v;

        bool left = false;
        bool mainKeptWhileCopying = false;
        Qt::WindowModality modality = Qt::NonModal;
        qsizetype copiedWhenLeft = -1;
        const QString day = store::pictureFolder(fx.diary, QStringLiteral("王五"), kTodayKey);
        QTimer::singleShot(0, frame, [&] {
            if (auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                modality = progress->windowModality();
            copiedWhenLeft = files::fileNamesIn(day).size();
            frame->确定_ok->click();
            left = true;
            mainKeptWhileCopying = fx.mainWindow() == oldMain && !oldView.isNull();
        });
        v->add_pic();

        QVERIFY(left);
        QCOMPARE(modality, Qt::ApplicationModal);
        QVERIFY(copiedWhenLeft >= 0 && copiedWhenLeft < pictures.size());
        QVERIFY(mainKeptWhileCopying);
        QVERIFY(!oldView.isNull());
        QVERIFY(!returnwindow);
        QCOMPARE(files::fileNamesIn(day).size(), pictures.size());
        QCOMPARE(v->pic_list.size(), pictures.size());
        // Once the copy returned, the main window is built anew on the restored diary.
        QTRY_VERIFY(fx.mainWindow() && fx.mainWindow() != oldMain);
        QTRY_VERIFY(oldMain.isNull());
        QCOMPARE(fx.current(), text(diary(kOld)));
    }
};

QTEST_MAIN(RestoreWindowTest)
#include "tst_restore_window.moc"
