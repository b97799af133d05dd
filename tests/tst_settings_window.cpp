// The settings window on the offscreen platform: its looks, one window at a
// time, and moving the data folder through it, with real folders and pictures
// in a temporary home folder and scripted answers.

#include "fixture.h"

#include "store/picture_paths.h"

#include <QAction>
#include <QDirIterator>
#include <QImage>
#include <QMap>
#include <QScopeGuard>
#include <QTimer>

using Kind = ScriptedDialogs::Kind;
using namespace fixture;

namespace {

// initMain() could give this process mount points of its own (a read-only file
// system is mounted only there).
bool privateMounts = false;

const char *const kDiary = R"({"张三": {"2024-11-18": {"标题": "今天", "内容": "x\n"}}, "李四": {}})";

设置窗口界面 *settingsFrame()
{
    return configure_mainWindow ? dynamic_cast<设置窗口界面 *>(configure_mainWindow->centralWidget())
                                : nullptr;
}

// Every file and folder below root with its content ("<dir>" for folders).
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        out.insert(rel, it.fileInfo().isDir() ? QByteArray("<dir>") : files::read(it.filePath()));
    }
    return out;
}

} // namespace

class SettingsWindowTest : public FixtureTest {
    Q_OBJECT

private:
    设置窗口界面 *open(主界面 *v)
    {
        QAction *action = v->mainmenubar->findChild<QAction *>(QStringLiteral("设置"));
        if (!action)
            return nullptr;
        action->trigger();
        return settingsFrame();
    }

    // The data folder holds the store file, the two owners' picture folders,
    // and things that are not owners' folders.
    void fillDataFolder()
    {
        fx.diary.replaceDiary(diary(kDiary));
        QVERIFY(store::writeStoreFile(fx.diary));
        QVERIFY(writeImage(
            fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日/a.png"), Qt::red, QSize(40, 30)));
        QVERIFY(writeImage(
            fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日/b.png"), Qt::green, QSize(40, 30)));
        QVERIFY(writeImage(
            fx.diary.back_path() + QStringLiteral("/李四/2024年1月1日/c.png"), Qt::blue, QSize(40, 30)));
        QVERIFY(files::write(fx.diary.back_path() + QStringLiteral("/王五/2024年1月1日/d.png"), "not an owner"));
        QVERIFY(files::write(fx.diary.back_path() + QStringLiteral("/notes.txt"), "notes"));
    }

    QString target(const QString &name = QStringLiteral("新数据")) const { return fx.home->filePath(name); }

public:
    // Before the application and its threads: the read-only file system is
    // mounted in this process's own mount namespace.
    static void initMain() { privateMounts = files::enterPrivateMounts(); }

private slots:

    void windowShowsTheDataFolder()
    {
        QVERIFY(
            QFile::copy(QStringLiteral(DIARY_ASSETS "/tb.ico"), fx.work->filePath(QStringLiteral("tb.ico"))));
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        QVERIFY(frame);
        QMainWindow *w = configure_mainWindow;
        QVERIFY(fx.mainWindow()->isMinimized());
        QVERIFY(w->isVisible() && !w->isMinimized());
        QCOMPARE(w->windowTitle(), QStringLiteral("数据路径设置"));
        QVERIFY(!w->windowIcon().availableSizes().isEmpty());
        const QSize size(
            std::max(800, w->minimumSizeHint().width()), std::max(80, w->minimumSizeHint().height()));
        QCOMPARE(w->size(), size);
        QCOMPARE(w->pos(), QPoint((screenwidth - 800) / 2, (screenheight - 80) / 2));

        QCOMPARE(frame->data_path_entryV(), fx.diary.back_path());
        QCOMPARE(frame->data_path_entry->font().family(), view::k宋体);
        QCOMPARE(frame->data_path_entry->font().pointSize(), 16);
        QCOMPARE(frame->data_path_entry->alignment(), Qt::AlignCenter);
        QCOMPARE(frame->path_select->text(), QStringLiteral("新路径"));
        QCOMPARE(frame->path_select->property(view::kLookProperty).toString(), view::kTButton);
        // One row at the top: the entry takes the spare width, the button its own.
        QVERIFY(frame->data_path_entry->geometry().right() < frame->path_select->geometry().left());
        QVERIFY(frame->data_path_entry->width() > 800 - frame->path_select->width() - 30);
        QVERIFY(frame->Frame_path->geometry().top() <= 2);
    }

    // "设置" while the window is open shows that one again; its close box
    // brings the main window back.
    void oneSettingsWindowAtATime()
    {
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        QVERIFY(frame);
        QPointer<QMainWindow> first = configure_mainWindow;
        first->showMinimized();
        fx.mainWindow()->showNormal();
        QCOMPARE(open(v), frame);
        QCOMPARE(configure_mainWindow.data(), first.data());
        QVERIFY(!first->isMinimized() && first->isVisible());
        QVERIFY(fx.mainWindow()->isMinimized());
        int open = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            open += w->windowTitle() == QStringLiteral("数据路径设置") && w->isVisible();
        QCOMPARE(open, 1);

        QVERIFY(!first->close()); // the window handles its own leaving
        QVERIFY(!configure_mainWindow);
        QTRY_VERIFY(first.isNull());
        QVERIFY(!fx.mainWindow()->isMinimized());
        QVERIFY(fx.mainWindow()->isVisible());
    }

    // Escape leaves as the close box does: the main window comes back, and
    // nothing is asked or changed.
    void escapeLeavesAsTheCloseBoxDoes()
    {
        主界面 *v = fx.build();
        const QString folder = fx.diary.back_path();
        QVERIFY(open(v));
        QPointer<QMainWindow> window = configure_mainWindow;
        QVERIFY(fx.mainWindow()->isMinimized());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!configure_mainWindow);
        QTRY_VERIFY(window.isNull());
        QVERIFY(!fx.mainWindow()->isMinimized());
        QVERIFY(fx.mainWindow()->isVisible());
        QVERIFY(fx.dialogs.of(Kind::Question).isEmpty());
        QCOMPARE(fx.diary.back_path(), folder);
    }

    void settingsWindowGoesWithTheMainWindow()
    {
        主界面 *v = fx.build();
        QVERIFY(open(v));
        QPointer<QMainWindow> window = configure_mainWindow;
        fx.program->rebuildMainWindow();
        QTRY_VERIFY(window.isNull());
    }

    // Only the owners' folders move; the store file and everything else
    // stay. The pointer file names the new folder (no line feed), the entry
    // shows it, and the next start loads the store from there once the close
    // wrote it.
    void movingTheDataFolder()
    {
        fillDataFolder();
        const QString oldFolder = fx.diary.back_path();
        const QByteArray oldStore = files::read(fx.diary.data_path());
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        QVERIFY(frame);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { target() };
        QTest::mouseClick(frame->path_select, Qt::LeftButton);

        QCOMPARE(fx.dialogs.boxes.size(), 2);
        QCOMPARE(fx.dialogs.boxes[0].title, QStringLiteral("提醒"));
        QCOMPARE(fx.dialogs.boxes[0].text, QStringLiteral("是否更改路径？"));
        QCOMPARE(fx.dialogs.boxes[1].kind, Kind::ChooseFolder);
        QCOMPARE(fx.dialogs.boxes[1].text, oldFolder); // the dialog starts at the data folder

        QCOMPARE(fx.diary.back_path(), target());
        QCOMPARE(fx.diary.data_path(), target() + QStringLiteral("/日记数据_dict.txt"));
        QCOMPARE(files::read(fx.diary.back_file_path()), target().toUtf8());
        QCOMPARE(frame->data_path_entryV(), target());

        const auto moved = tree(target());
        QCOMPARE(moved.keys(),
            (QStringList { "张三", "张三/2024年11月18日", "张三/2024年11月18日/a.png",
                "张三/2024年11月18日/b.png", "李四", "李四/2024年1月1日", "李四/2024年1月1日/c.png" }));
        const auto stayed = tree(oldFolder);
        // The default data folder keeps the pointer file too, and the record
        // of the store left behind here.
        QCOMPARE(stayed.keys(),
            (QStringList { "back_path.txt", "notes.txt", "日记数据_dict.left-behind", "日记数据_dict.txt",
                "王五", "王五/2024年1月1日", "王五/2024年1月1日/d.png" }));
        QCOMPARE(stayed.value(QStringLiteral("日记数据_dict.txt")), oldStore);
        QVERIFY(QFileInfo::exists(fx.diary.back_file_path()));
        QCOMPARE(QFileInfo(fx.diary.back_file_path()).absolutePath(), fx.diary.back_path_default());

        // The close writes the store in the new folder; the next start reads it.
        QVERIFY(fx.program->关闭_mainwindow());
        QCOMPARE(files::read(fx.diary.data_path()), text(diary(kDiary)));
        fx.diary.clearDiary();
        store::loadAtStartup(fx.diary, fx.home->path());
        QCOMPARE(fx.diary.back_path(), target());
        QCOMPARE(fx.current(), text(diary(kDiary)));
    }

    // A folder in which nothing can be written (a read-only file system; root
    // writes through permissions) is refused and told before anything moves:
    // the data folder stays, and the close saves there as before.
    void readOnlyFolderIsRefused()
    {
        if (!privateMounts)
            QSKIP("no private mount namespace here (needs root): cannot mount a read-only file system");
        // Owners without pictures: nothing would move to show the problem.
        fx.diary.replaceDiary(diary(kDiary));
        QVERIFY(store::writeStoreFile(fx.diary));
        QVERIFY(store::writePointerFile(fx.diary.back_file_path(), fx.diary.back_path()));
        const QString before = fx.diary.back_path();
        const QByteArray pointerBefore = files::read(fx.diary.back_file_path());
        QVERIFY(files::mountReadOnly(target()));
        const auto unmountAtEnd = qScopeGuard([this] { files::unmount(target()); });

        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        QVERIFY(frame);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { target() };
        frame->path_change_button();

        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY2(infos[0].text.startsWith(QStringLiteral("数据路径没有更改。\n")), qPrintable(infos[0].text));
        QVERIFY2(infos[0].text.contains(QStringLiteral("无法写入")) && infos[0].text.contains(target()),
            qPrintable(infos[0].text));
        QCOMPARE(fx.diary.back_path(), before);
        QCOMPARE(files::read(fx.diary.back_file_path()), pointerBefore);
        QCOMPARE(frame->data_path_entryV(), before);

        fx.diary.setField(
            QStringLiteral("张三"), QStringLiteral("2024-11-18"), store::内容, QStringLiteral("改过\n"));
        const QByteArray expected = text(fx.diary.日记_dict());
        QVERIFY(fx.program->关闭_mainwindow());
        QCOMPARE(files::read(before + QStringLiteral("/日记数据_dict.txt")), expected);
    }

    // A target that already holds an owner's folder: the two are merged, a
    // picture whose name is taken keeps its content under another name.
    void movingIntoAFolderThatHoldsTheOwnersFolder()
    {
        fillDataFolder();
        QVERIFY(
            writeImage(target() + QStringLiteral("/张三/2024年11月18日/b.png"), Qt::yellow, QSize(40, 30)));
        QVERIFY(writeImage(target() + QStringLiteral("/张三/2023年5月1日/e.png"), Qt::black, QSize(40, 30)));
        const QByteArray incomingB
            = files::read(fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日/b.png"));
        const QByteArray existingB = files::read(target() + QStringLiteral("/张三/2024年11月18日/b.png"));
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { target() };
        frame->path_change_button();
        QCOMPARE(fx.diary.back_path(), target());

        const QString day = target() + QStringLiteral("/张三/2024年11月18日");
        const QStringList pictures = QDir(day).entryList(QDir::Files, QDir::Name);
        QCOMPARE(pictures.size(), 3);
        QVERIFY(pictures.contains(QStringLiteral("a.png")));
        QCOMPARE(files::read(day + QStringLiteral("/b.png")), existingB);
        QStringList others = pictures;
        others.removeAll(QStringLiteral("a.png"));
        others.removeAll(QStringLiteral("b.png"));
        QCOMPARE(files::read(day + QLatin1Char('/') + others.value(0)), incomingB);
        QVERIFY(QFileInfo::exists(target() + QStringLiteral("/张三/2023年5月1日/e.png")));
        QVERIFY(!QFileInfo::exists(target() + QStringLiteral("/张三/张三")));
    }

    // Nothing is asked after "否", a cancelled dialog or the same folder
    // changes nothing.
    void noChange_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("folder"); // "" cancels; "=" the current folder; "=/" with a trailing slash
        QTest::newRow("answered no") << QList<bool> { false } << QStringLiteral("unused");
        QTest::newRow("dialog cancelled") << QList<bool> { true } << QString();
        QTest::newRow("same folder") << QList<bool> { true } << QStringLiteral("=");
        QTest::newRow("same folder, trailing slash") << QList<bool> { true } << QStringLiteral("=/");
    }

    void noChange()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(QString, folder);
        fillDataFolder();
        QVERIFY(store::writePointerFile(fx.diary.back_file_path(), fx.diary.back_path()));
        const QString before = fx.diary.back_path();
        const auto treeBefore = tree(fx.home->path());
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        frame->data_path_entry->setText(QStringLiteral("typed, no effect"));
        fx.dialogs.answers = answers;
        if (answers.value(0))
            fx.dialogs.folders = { folder == QStringLiteral("=") ? before
                    : folder == QStringLiteral("=/")             ? before + QLatin1Char('/')
                                                                 : folder };
        frame->path_change_button();
        QCOMPARE(fx.diary.back_path(), before);
        QCOMPARE(frame->data_path_entryV(), before);
        QCOMPARE(tree(fx.home->path()), treeBefore);
        QVERIFY(fx.dialogs.informations().isEmpty());
    }

    // A move that cannot be done is told in Chinese and changes nothing:
    // every picture where it was, the pointer file and the paths as before.
    void failedMoveIsToldAndChangesNothing_data()
    {
        QTest::addColumn<QString>("inTheWay"); // a file created below the target
        QTest::addColumn<QString>("chosen"); // relative to the target
        QTest::newRow("a file named like an owner") << QStringLiteral("张三") << QString();
        QTest::newRow("the target is a file") << QStringLiteral("") << QString();
        QTest::newRow("inside an owner's folder") << QString() << QStringLiteral("<inside>");
    }

    void failedMoveIsToldAndChangesNothing()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QString, chosen);
        fillDataFolder();
        QVERIFY(store::writePointerFile(fx.diary.back_file_path(), fx.diary.back_path()));
        QString folder = target();
        if (chosen == QStringLiteral("<inside>"))
            folder = fx.diary.back_path() + QStringLiteral("/张三/2024年11月18日/新");
        else if (inTheWay.isEmpty())
            QVERIFY(files::write(folder, "a file, not a folder"));
        else
            QVERIFY(files::write(folder + QLatin1Char('/') + inTheWay, "in the way"));
        const QString before = fx.diary.back_path();
        const QString dataBefore = fx.diary.data_path();
        const QByteArray pointerBefore = files::read(fx.diary.back_file_path());
        const auto oldTree = tree(before);

        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { folder };
        frame->path_change_button();

        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY2(infos[0].text.startsWith(QStringLiteral("数据路径没有更改。\n")), qPrintable(infos[0].text));
        QVERIFY(infos[0].text.size() > QStringLiteral("数据路径没有更改。\n").size());
        QCOMPARE(fx.diary.back_path(), before);
        QCOMPARE(fx.diary.data_path(), dataBefore);
        QCOMPARE(files::read(fx.diary.back_file_path()), pointerBefore);
        QCOMPARE(frame->data_path_entryV(), before);
        QCOMPARE(tree(before), oldTree);
    }

    // After the move, the shown picture is the one in the new folder: its
    // place in the list stays, and deleting or renaming works on that file.
    void shownPictureFollowsTheMove_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("only shown") << QString();
        QTest::newRow("deleted") << QStringLiteral("图片-");
        QTest::newRow("renamed") << QStringLiteral("湖");
    }

    void shownPictureFollowsTheMove()
    {
        QFETCH(QString, then);
        fillDataFolder();
        主界面 *v = fx.build();
        QCOMPARE(v->pic_list.size(), 2);
        QTest::mouseClick(v->后一张_button, Qt::LeftButton);
        QCOMPARE(v->图片标题V(), QStringLiteral("b(2-2)"));

        设置窗口界面 *frame = open(v);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { target() };
        frame->path_change_button();
        QCOMPARE(fx.diary.back_path(), target());

        const QString day = target() + QStringLiteral("/张三/2024年11月18日");
        QCOMPARE(v->pic_list.size(), 2);
        for (const QString &p : v->pic_list)
            QVERIFY2(store::isInsideFolder(p, day), qPrintable(p));
        QCOMPARE(v->pic_index, 1);
        QCOMPARE(QFileInfo(v->pic_list[1]).fileName(), QStringLiteral("b.png"));
        QVERIFY(QFileInfo::exists(v->pic_list[1]));
        QCOMPARE(v->图片标题V(), QStringLiteral("b(2-2)"));

        if (then == QStringLiteral("图片-")) {
            fx.dialogs.answers = { true };
            v->del_pic();
            QCOMPARE(fx.dialogs.informations().last().text, QStringLiteral("已经删除该日记的图片"));
            QCOMPARE(QDir(day).entryList(QDir::Files), QStringList { QStringLiteral("a.png") });
        } else if (!then.isEmpty()) {
            // Back in the main window, the person types the new name. Bringing
            // the window back may redraw it (a size event), which shows the
            // first picture again: the person then goes on to b.
            v->master->showNormal();
            QVERIFY(input::clickInto(v->图片标题_Entry));
            if (v->图片标题V() != QStringLiteral("b(2-2)"))
                QTest::mouseClick(v->后一张_button, Qt::LeftButton);
            QCOMPARE(v->图片标题V(), QStringLiteral("b(2-2)"));
            QVERIFY(input::typeInto(v->图片标题_Entry, then));
            input::key(Qt::Key_Return);
            QCOMPARE(QDir(day).entryList(QDir::Files, QDir::Name),
                (QStringList { QStringLiteral("a.png"), QStringLiteral("湖.png") }));
        }
    }

    // The default picture has nothing listed, and nothing is listed after
    // the move either.
    void defaultPictureStaysAfterTheMove()
    {
        fillDataFolder();
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-02-02"));
        QVERIFY(v->pic_list.isEmpty());
        设置窗口界面 *frame = open(v);
        fx.dialogs.answers = { true };
        fx.dialogs.folders = { target() };
        frame->path_change_button();
        QCOMPARE(fx.diary.back_path(), target());
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
    }

    // The data folder moved while a copy of pictures runs (a person cannot:
    // the copy's progress is modal for the whole program): the files copied
    // before move with the owner's folder, and the rest follow to the new
    // folder; none is left in the old one.
    void movingTheDataFolderDuringAPictureCopy()
    {
        fx.diary.replaceDiary(diary(kDiary));
        主界面 *v = fx.build();
        设置窗口界面 *frame = open(v);
        QVERIFY(frame);
        const QString oldFolder = fx.diary.back_path();
        const QStringList pictures = writePictures(fx.work->filePath(QStringLiteral("photos")), 40);
        QCOMPARE(pictures.size(), 40);
        v->setPictureCopyProgressDelay(0);
        fx.dialogs.files = { pictures.first() };
        fx.dialogs.answers = { true, true }; // import the folder; change the data folder
        fx.dialogs.folders = { target() };

        qsizetype copiedWhenMoved = -1;
        QTimer::singleShot(0, frame, [&] {
            copiedWhenMoved = files::fileNamesIn(oldFolder + QStringLiteral("/张三/2024年11月18日")).size();
            frame->path_select->click();
        });
        v->add_pic();

        QCOMPARE(fx.diary.back_path(), target());
        QVERIFY(copiedWhenMoved > 0 && copiedWhenMoved < pictures.size());
        QVERIFY(!QFileInfo::exists(oldFolder + QStringLiteral("/张三")));
        const QString day = target() + QStringLiteral("/张三/2024年11月18日");
        QCOMPARE(files::fileNamesIn(day).size(), pictures.size());
        QCOMPARE(v->pic_list.size(), pictures.size());
        QVERIFY(v->pic_list.first().startsWith(day + QLatin1Char('/')));
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
