// Picture management on the real main view: folders of real image files
// added to a day, browsed, renamed and deleted, with scripted answers to the
// file dialog and the questions.

#include "fixture.h"

#include "store/picture_paths.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QImageWriter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>

using namespace fixture;

namespace {

// Compared word for word with the question that follows the file dialog. It speaks of the whole
// folder because the chosen file only tells which folder to import.
const QString kAddQuestion = QStringLiteral("将自动导入该文件夹中的所有图片，是否导入？");

// Watches the application for progress dialogs being shown and can cancel
// the one that shows.
class ProgressWatcher : public QObject {
public:
    // Counts over the watcher's whole life and is not reset between imports, so after two imports
    // that each show a dialog it stands at 2.
    int shown = 0;
    // Stays -1 until a progress dialog shows. It is read at that moment, so the dialog must have
    // its range set before it appears.
    int maximum = -1;
    // May be switched between imports while the watcher stays installed.
    bool cancelOnShow = false;

    // Installed on the application object, this sees events before their receivers do. It returns
    // false in every case, so the dialog still gets its Show event and appears as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Show events arrive for all sorts of widgets; the cast keeps the progress dialogs and
            // yields null for the rest.
            if (auto *dialog = qobject_cast<QProgressDialog *>(watched)) {
                ++shown;
                maximum = dialog->maximum();
                if (cancelOnShow)
                    dialog->cancel();
            }
        }
        return false;
    }
};

} // namespace

// Each test lays out files and entries through fx, builds the view, drives it with clicks and
// keys, and then compares three things: the files on disk, the view's own state and the boxes that
// were recorded. What the view should show from the start is written before fx.build(); files or
// entries that come later need a show_diary() before the view takes them up.
class PicturesTest : public FixtureTest {
    Q_OBJECT

public:
    PicturesTest()
        : FixtureTest(kViewSetup)
    {
    }

private:
    // One directory for the life of the test object, emptied by init() before each test. It lies
    // apart from the diary's data folder, so a source file and its copy are never the same file.
    QTemporaryDir m_camera; // where the person's photos come from

    // A camera folder: two JPG (one in capitals), a JPEG, a PNG, and files
    // that are no pictures of those kinds.
    QString cameraFolder(const QString &name = QStringLiteral("camera"))
    {
        const QString folder = m_camera.filePath(name);
        // b is written before A, so a list that starts with A.JPG owes its order to sorting and
        // not to the order of creation.
        writeImage(folder + "/b.jpg", Qt::red);
        writeImage(folder + "/A.JPG", Qt::green);
        writeImage(folder + "/c.jpeg", Qt::blue);
        writeImage(folder + "/d.PNG", Qt::yellow);
        files::write(folder + "/notes.txt", "no picture");
        writeImage(folder + "/e.bmp", Qt::black);
        // It has an accepted extension and is a real image, so only the leading dot can keep it
        // out of an import.
        writeImage(folder + "/.hidden.jpg", Qt::black);
        return folder;
    }

    // "图片+" with the given file chosen and the question answered yes.
    void addPictures(主界面 *v, const QString &chosenFile)
    {
        // Both replies are set before the click, because the dialogs come up while the click is
        // being handled. Only the folder of the chosen file matters: tests pass a JPG, a PNG or
        // even a text file and the import still looks at the whole folder.
        fx.dialogs.files = { chosenFile };
        fx.dialogs.answers = { true };
        click(v->add_pic_button);
    }

    // A day with the given pictures (name → colour), shown.
    主界面 *dayWithPictures(const QList<std::pair<QString, QColor>> &pictures)
    {
        // The picture folder of the day kTodayKey names. The images are written before the view is
        // built, so its first display of the day already lists them. With an empty list no image
        // is written here, and a test that wants the folder makes it itself.
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        for (const auto &[name, colour] : pictures)
            writeImage(folder + QLatin1Char('/') + name, colour);
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        return fx.build();
    }

    static bool isColour(const QColor &c, Qt::GlobalColor expected)
    {
        // JPEG compression and scaling shift colours a little, so each channel may be off by up to
        // 39. For Qt::green (0, 255, 0) a pixel of (10, 240, 5) passes, while red or blue miss by
        // 255 in two channels.
        const QColor e(expected);
        return qAbs(c.red() - e.red()) < 40 && qAbs(c.green() - e.green()) < 40
            && qAbs(c.blue() - e.blue()) < 40;
    }

private slots:
    // The fixture's own set-up, then this test's.
    void init()
    {
        // The test framework runs init() before each test and each data row, so every row starts
        // from a fresh fixture and an empty camera folder.
        QVERIFY(fx.init());
        QVERIFY(m_camera.isValid());
        // removeRecursively() deletes the directory itself too, hence the mkpath() after it.
        // Without the clearing, pictures of an earlier test would be imported along with those of
        // the next.
        QDir(m_camera.path()).removeRecursively();
        QDir().mkpath(m_camera.path());
    }

    // ---- 图片+ ----

    void addingAFolderToADayWithoutEntry()
    {
        // The owner exists but has no entry, so the import has to create one for the typed date.
        fx.diary.ensureOwner(QStringLiteral("张三"));
        const QString camera = cameraFolder();
        主界面 *v = fx.build();
        QVERIFY(focus(v->current_date));
        QVERIFY(typeInto(v->current_date, QStringLiteral("2024年3月5日")));
        addPictures(v, camera + "/b.jpg");

        const auto boxes = fx.dialogs.boxes;
        // Exactly two boxes, in this order: the file dialog, then the question. A failed QCOMPARE
        // leaves the test function, so the indexing below cannot run past the end.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].kind, ScriptedDialogs::Kind::OpenFile);
        QCOMPARE(boxes[0].text, QStringLiteral("JPG (*.jpg);;JPEG (*.jpeg);;PNG (*.png)"));
        QCOMPARE(boxes[1].title, QStringLiteral("提醒"));
        QCOMPARE(boxes[1].text, kAddQuestion);

        // The entry is made under the text as typed, at the end.
        QCOMPARE(fx.keysOf("张三"), QStringList { "2024年3月5日" });
        QCOMPARE(v->current_dateV(), QStringLiteral("2024年3月5日"));
        const QString target = fx.dataFolder(QStringLiteral("张三/2024年3月5日"));
        // The names keep their letter case, and the text file, the BMP and the hidden JPG stay
        // behind.
        QCOMPARE(files::namesIn(target), (QStringList { "A.JPG", "b.jpg", "c.jpeg", "d.PNG" }));
        // Equal bytes show that the picture was copied as a file and not decoded and saved again.
        QCOMPARE(files::read(target + "/c.jpeg"), files::read(camera + "/c.jpeg"));
        QCOMPARE(files::fileNames(v->pic_list), (QStringList { "A.JPG", "b.jpg", "c.jpeg", "d.PNG" }));
        QCOMPARE(v->pic_index, 0);
        // The title is the file name without its extension, then the number of pictures and the
        // position counted from 1: index 0 of four gives A(4-1).
        QCOMPARE(v->图片标题V(), QStringLiteral("A(4-1)"));
        QVERIFY(isColour(shownCentre(v), Qt::green));
        QVERIFY(fx.dialogs.informations().isEmpty());
        // The source is left as it was.
        QCOMPARE(files::namesIn(camera).size(), 7);
    }

    void addingTheSameFolderTwiceKeepsOneCopy()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        const QString camera = cameraFolder();
        主界面 *v = fx.build();
        // The two imports name different files of the same folder, which must make no difference
        // to the set that is copied.
        addPictures(v, camera + "/d.PNG");
        // The photo changed in the camera folder meanwhile: the second import replaces it.
        QVERIFY(writeImage(camera + "/b.jpg", Qt::magenta));
        addPictures(v, camera + "/A.JPG");
        const QString target = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QCOMPARE(files::namesIn(target), (QStringList { "A.JPG", "b.jpg", "c.jpeg", "d.PNG" }));
        // The source b.jpg is magenta by now, so equal bytes mean the second import overwrote the
        // red copy instead of skipping a name already present.
        QCOMPARE(files::read(target + "/b.jpg"), files::read(camera + "/b.jpg"));
        QCOMPARE(v->图片标题V(), QStringLiteral("A(4-1)"));
        QCOMPARE(fx.keysOf("张三"), QStringList { kTodayKey });
    }

    void addingToAnEntryThatExistsKeepsItsText()
    {
        // The key is written with dashes and zero padding, yet the pictures below are found in
        // 2024年3月5日: the folder follows from the day, not from the spelling of the key. The import
        // must also find this entry by its key and not add a second one.
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024-03-05"), QStringLiteral("t"),
            QStringLiteral("kept\n"));
        const QString camera = cameraFolder();
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024-03-05"));
        addPictures(v, camera + "/b.jpg");
        QCOMPARE(fx.keysOf("张三"), QStringList { "2024-03-05" });
        QCOMPARE(fx.storedField("张三", "2024-03-05", store::内容), QStringLiteral("kept\n"));
        QCOMPARE(v->日记内容->toPlainText(), QStringLiteral("kept\n"));
        QCOMPARE(files::namesIn(fx.dataFolder(QStringLiteral("张三/2024年3月5日"))).size(), 4);
    }

    void choosingAPictureInTheDaysOwnFolderCopiesNothing()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        const QString own = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QVERIFY(writeImage(own + "/p.jpg", Qt::red));
        QVERIFY(writeImage(own + "/q.png", Qt::blue));
        const QStringList before = files::treeOf(fx.diary.back_path());
        // Copying a file onto itself could leave the list of names unchanged, so the time of the
        // last write is compared as well.
        const QDateTime written = QFileInfo(own + "/p.jpg").lastModified();
        主界面 *v = fx.build();
        // Chosen through another spelling of the same folder.
        addPictures(v, own + "/../2024年11月18日/p.jpg");
        QCOMPARE(files::treeOf(fx.diary.back_path()), before);
        QCOMPARE(QFileInfo(own + "/p.jpg").lastModified(), written);
        // Only the entry may have been added.
        QCOMPARE(fx.keysOf("张三"), QStringList { kTodayKey });
        QCOMPARE(files::fileNames(v->pic_list), (QStringList { "p.jpg", "q.png" }));
        QVERIFY(fx.dialogs.informations().isEmpty());
    }

    void cancellingOrAnsweringNoChangesNothing()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        const QString camera = cameraFolder();
        主界面 *v = fx.build();
        // An empty file name plays the part of a cancelled file dialog. The question must then not
        // be asked at all.
        fx.dialogs.files = { QString() };
        click(v->add_pic_button);
        QCOMPARE(fx.dialogs.questions().size(), 0);
        fx.dialogs.files = { camera + "/b.jpg" };
        // This time a file is chosen and the question is answered no.
        fx.dialogs.answers = { false };
        click(v->add_pic_button);
        QVERIFY(fx.keysOf("张三").isEmpty());
        // Not even the owner's folder may appear, so folders must not be created before the answer
        // is yes.
        QVERIFY(!QFileInfo::exists(fx.dataFolder(QStringLiteral("张三"))));
        // Without pictures the title is that of the default picture and carries no counter.
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
    }

    void aFolderWithoutPicturesIsToldAndChangesNothing()
    {
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-01-01"), QStringLiteral("t"), QStringLiteral("x\n"));
        const QString folder = m_camera.filePath(QStringLiteral("documents"));
        // Each file fails for its own reason: a text file, an image of another kind, and a JPG
        // that is hidden.
        QVERIFY(files::write(folder + "/notes.txt", "text"));
        QVERIFY(writeImage(folder + "/scan.bmp", Qt::red));
        QVERIFY(writeImage(folder + "/.hidden.jpg", Qt::red));
        主界面 *v = fx.build();
        QVERIFY(focus(v->current_date));
        // No entry exists for this date. An import that finds no pictures must not create one, nor
        // reset the typed date or the entry's title.
        QVERIFY(typeInto(v->current_date, QStringLiteral("2024-06-01")));
        const QString titleBefore = v->日记标题V();
        // Taken after the typing, so that a difference later can only come from the import.
        const QStringList before = files::treeOf(fx.diary.back_path());

        addPictures(v, folder + "/notes.txt");
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QVERIFY2(infos[0].text.contains(QStringLiteral("没有JPG、JPEG或PNG图片")), qPrintable(infos[0].text));
        QCOMPARE(fx.keysOf("张三"), QStringList { "2024-01-01" });
        QCOMPARE(files::treeOf(fx.diary.back_path()), before);
        QCOMPARE(v->current_dateV(), QStringLiteral("2024-06-01"));
        QCOMPARE(v->日记标题V(), titleBefore);
    }

    // A file that cannot be copied stops the import: what came before it
    // stays, the person is told which file failed, and the day's pictures show.
    void aFailedCopyStopsAndTellsWhichFile()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        const QString camera = m_camera.filePath(QStringLiteral("camera"));
        QVERIFY(writeImage(camera + "/a.jpg", Qt::red));
        QVERIFY(writeImage(camera + "/b.jpg", Qt::green));
        QVERIFY(writeImage(camera + "/c.jpg", Qt::blue));
        // In the target a folder holds the name of the second picture.
        const QString target = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        // A folder that is not empty can neither be overwritten by a file nor removed like one, so
        // copying b.jpg fails whatever the user's permissions are.
        QVERIFY(QDir().mkpath(target + "/b.jpg/inside"));
        主界面 *v = fx.build();
        addPictures(v, camera + "/a.jpg");

        // b.jpg here is the blocking folder. That c.jpg is missing shows the import stopped at the
        // failure instead of going on with the next file.
        QCOMPARE(files::namesIn(target), (QStringList { "a.jpg", "b.jpg" }));
        QVERIFY(QFileInfo(target + "/b.jpg/inside").isDir());
        // A folder with a picture's name is not listed as a picture, so the counter reads 1-1.
        QCOMPARE(files::fileNames(v->pic_list), QStringList { "a.jpg" });
        QCOMPARE(v->图片标题V(), QStringLiteral("a(1-1)"));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        // The message names the source file, not the target, written with the separators of the
        // platform.
        QVERIFY2(
            infos[0].text.contains(QDir::toNativeSeparators(camera + "/b.jpg")), qPrintable(infos[0].text));
    }

    void aLongCopyShowsItsProgressAndCanBeCancelled()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        const QString camera = m_camera.filePath(QStringLiteral("camera"));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(writeImage(camera + QStringLiteral("/p%1.jpg").arg(i), Qt::red));
        主界面 *v = fx.build();
        // Four tiny files are copied in an instant; with no delay the dialog shows all the same.
        v->setPictureCopyProgressDelay(0);
        ProgressWatcher watcher;
        // On the application object the filter also catches a dialog that is created and gone
        // again within the click.
        qApp->installEventFilter(&watcher);
        addPictures(v, camera + "/p1.jpg");
        QCOMPARE(watcher.shown, 1);
        // One step for each of the four pictures.
        QCOMPARE(watcher.maximum, 4);
        QCOMPARE(files::namesIn(fx.dataFolder(QStringLiteral("张三/2024年11月18日"))).size(), 4);
        // The dialog must be deleted after the import, not just hidden, or each import would leave
        // another child on the main window.
        QVERIFY(fx.mainWindow()->findChildren<QProgressDialog *>().isEmpty());

        // Cancelled as soon as it shows (after the first file): what was
        // copied stays and is shown, and nothing is reported as failed.
        watcher.cancelOnShow = true;
        // A second day, whose folder starts out empty, so the files counted there come from the
        // cancelled import alone.
        const QString other = fx.dataFolder(QStringLiteral("张三/2024年1月1日"));
        fx.addEntry(
            QStringLiteral("张三"), QStringLiteral("2024-01-01"), QStringLiteral("t"), QStringLiteral("x\n"));
        // The entry was added after the view was built, so the view has to be sent to that day
        // before importing.
        v->show_diary(QStringLiteral("2024-01-01"));
        addPictures(v, camera + "/p1.jpg");
        qApp->removeEventFilter(&watcher);
        // One dialog from each import.
        QCOMPARE(watcher.shown, 2);
        QCOMPARE(files::namesIn(other), QStringList { "p1.jpg" });
        QCOMPARE(v->图片标题V(), QStringLiteral("p1(1-1)"));
        // The record covers both imports: neither the finished one nor the cancelled one may end
        // with a message.
        QVERIFY(fx.dialogs.informations().isEmpty());
    }

    // The dialog's filters name the extensions in lower case; Qt's own file
    // dialog matches them without regard to case, so photos named IMG_0001.JPG
    // can be chosen.
    void theFileDialogFiltersIgnoreLetterCase()
    {
        fx.diary.ensureOwner(QStringLiteral("张三"));
        主界面 *v = fx.build();
        fx.dialogs.files = { QString() };
        // The click serves only to record the filter text the view really passes; the empty file
        // name ends it there.
        click(v->add_pic_button);
        const QString filters = fx.dialogs.of(ScriptedDialogs::Kind::OpenFile).value(0).text;
        const QString folder = m_camera.filePath(QStringLiteral("dcim"));
        QVERIFY(writeImage(folder + "/IMG_0001.JPG", Qt::red));
        QVERIFY(writeImage(folder + "/IMG_0002.Jpeg", Qt::red));
        QVERIFY(writeImage(folder + "/IMG_0003.PNG", Qt::red));

        QFileDialog dialog(nullptr, QString(), folder, filters);
        // A native dialog has no file system model among its children, so findChild() below would
        // come back with null.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *model = dialog.findChild<QFileSystemModel *>();
        QVERIFY(model);
        // One file for each filter, in the order of the filters: the first, JPG (*.jpg), must let
        // through IMG_0001.JPG and nothing else.
        const QStringList expected { "IMG_0001.JPG", "IMG_0002.Jpeg", "IMG_0003.PNG" };
        const QStringList filterList = filters.split(QStringLiteral(";;"));
        // Returns the names a person could pick under the current filter. The root index is looked
        // up on each call because the model changes while it loads.
        const auto visible = [&] {
            QStringList names;
            const QModelIndex root = model->index(folder);
            // Names the filter rejects may stay in the model, disabled.
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, 0, root);
                if (model->flags(index) & Qt::ItemIsEnabled)
                    names << model->fileName(index);
            }
            return names;
        };
        QCOMPARE(filterList.size(), expected.size());
        for (qsizetype i = 0; i < filterList.size(); ++i) {
            dialog.selectNameFilter(filterList[i]);
            // QFileSystemModel reads folders in a thread of its own and filters later, so the
            // comparison is repeated while events are processed until it holds or times out.
            QTRY_COMPARE(visible(), QStringList { expected[i] });
        }
    }

    // ---- 前一张 / 后一张 ----

    void browsingStopsAtTheEndsWithAMessage()
    {
        主界面 *v = dayWithPictures({ { "a.jpg", Qt::red }, { "b.png", Qt::green }, { "c.jpeg", Qt::blue } });
        QCOMPARE(v->图片标题V(), QStringLiteral("a(3-1)"));
        click(v->前一张_button);
        // informations() returns all that was recorded so far in the test. The count therefore
        // grows from 1 to 2 at the other end, and the second message is at index 1.
        auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QCOMPARE(infos[0].text, QStringLiteral("已经到第一张图片了！"));
        QCOMPARE(v->pic_index, 0);
        QCOMPARE(v->图片标题V(), QStringLiteral("a(3-1)"));
        QVERIFY(isColour(shownCentre(v), Qt::red));

        click(v->后一张_button);
        QCOMPARE(v->图片标题V(), QStringLiteral("b(3-2)"));
        QVERIFY(isColour(shownCentre(v), Qt::green));
        click(v->后一张_button);
        QCOMPARE(v->图片标题V(), QStringLiteral("c(3-3)"));
        QVERIFY(isColour(shownCentre(v), Qt::blue));
        // The test image is scaled to the exact size of the picture area.
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
        // Still one: moving between pictures adds no message.
        QCOMPARE(fx.dialogs.informations().size(), 1);
        click(v->后一张_button);
        infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[1].text, QStringLiteral("已经到最后一张图片了！"));
        QCOMPARE(v->pic_index, 2);
        QCOMPARE(v->图片标题V(), QStringLiteral("c(3-3)"));
        // The message at the end leaves the index at 2, so a single step back reaches b.
        click(v->前一张_button);
        QCOMPARE(v->图片标题V(), QStringLiteral("b(3-2)"));
        QCOMPARE(fx.dialogs.informations().size(), 2);
    }

    void browsingWithoutPicturesDoesNothing()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        主界面 *v = fx.build();
        click(v->前一张_button);
        click(v->后一张_button);
        // With no pictures at all the buttons stay silent, unlike at the ends of a list.
        QVERIFY(fx.dialogs.boxes.isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
    }

    // A large photo is decoded at the size it is shown, in its own orientation.
    void aLargePhotoShowsAtTheAreaSize()
    {
        主界面 *v = dayWithPictures({ { "a.png", Qt::red } });
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        // 3000 by 2000 pixels, saved after the view was built. show_diary() makes the view list
        // the folder again, and only then does b.jpg count as 2-2.
        QImage photo(3000, 2000, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        QVERIFY(photo.save(folder + "/b.jpg", "JPG", 90));
        v->show_diary(kTodayKey);
        click(v->后一张_button);
        QCOMPARE(v->图片标题V(), QStringLiteral("b(2-2)"));
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
        QVERIFY(isColour(shownCentre(v), Qt::blue));
    }

    // A photo taken with the camera turned carries its orientation: it shows
    // upright, filling the area.
    void aTurnedPhotoShowsUpright()
    {
        主界面 *v = dayWithPictures({});
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        // With an empty list dayWithPictures() wrote no image, and the image writer does not
        // create folders.
        QVERIFY(QDir().mkpath(folder));
        QImage photo(1200, 800, QImage::Format_RGB32);
        photo.fill(Qt::blue);
        // The left half, x from 0 to 599, becomes red and the right half stays blue, so the turn
        // can be told from the colours.
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width() / 2; ++x)
                photo.setPixelColor(x, y, Qt::red);
        QImageWriter writer(folder + "/turned.jpg");
        // Without this support the file would carry no orientation, and the test would prove
        // nothing.
        QVERIFY(writer.supportsOption(QImageIOHandler::ImageTransformation));
        // The pixels are stored as painted and the turn is only noted in the file. A reader that
        // ignores the note would show red on the left instead of on top.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(photo));
        v->show_diary(kTodayKey);
        QCOMPARE(v->图片标题V(), QStringLiteral("turned(1-1)"));
        const QImage shown = shownPicture(v);
        QCOMPARE(shown.size(), QSize(v->pic_width, v->pic_height));
        // Turned a quarter clockwise, the left half (red) is on top.
        QVERIFY(isColour(shown.pixelColor(shown.width() / 2, shown.height() / 5), Qt::red));
        // The samples lie at one and four fifths of the height, well away from the border in the
        // middle: for a height of 500 they are at 100 and 400, the border at 250.
        QVERIFY(isColour(shown.pixelColor(shown.width() / 2, shown.height() * 4 / 5), Qt::blue));
    }

    // ---- Renaming ----

    void returnInThePictureTitleRenamesTheShownFile_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the title box as shown, counter included
        QTest::addColumn<QString>("newName");
        // The box shows lake(2-1), and the counter is taken as part of the name, so Return without
        // any typing gives lake(2-1).jpg.
        QTest::newRow("with the counter") << QString() << "lake(2-1).jpg";
        QTest::newRow("Chinese name") << "湖(5-2)"
                                      << "湖(5-2).jpg";
        // The dot in v1.2 does not start an extension: the old .jpg is added after the whole text.
        QTest::newRow("blanks and dots") << "my lake v1.2"
                                         << "my lake v1.2.jpg";
    }

    void returnInThePictureTitleRenamesTheShownFile()
    {
        QFETCH(QString, typed);
        QFETCH(QString, newName);
        主界面 *v = dayWithPictures({ { "lake.jpg", Qt::red }, { "sea.png", Qt::blue } });
        // A folder whose name holds the picture's name is no concern of a rename.
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QVERIFY(QDir().mkpath(folder + "/lake"));
        // Read before the rename, to prove afterwards that the file under the new name is the same
        // picture.
        const QByteArray bytes = files::read(folder + "/lake.jpg");
        QCOMPARE(v->图片标题V(), QStringLiteral("lake(2-1)"));
        // An empty value means that nothing is typed: the box only gets the focus and keeps its
        // text.
        if (!typed.isEmpty())
            QVERIFY(typeInto(v->图片标题_Entry, typed));
        else
            QVERIFY(input::clickInto(v->图片标题_Entry));
        input::key(Qt::Key_Return);

        QVERIFY(!QFileInfo::exists(folder + "/lake.jpg"));
        QCOMPARE(files::read(folder + QLatin1Char('/') + newName), bytes);
        QVERIFY(QFileInfo(folder + "/lake").isDir());
        // The list entry is replaced in place and the list is not sorted again, so the picture
        // keeps position 1 even under a name such as 湖(5-2), which sorts after sea.
        QCOMPARE(QFileInfo(v->pic_list.at(0)).fileName(), newName);
        QCOMPARE(v->pic_list.size(), 2);
        // The box is not refreshed, and the renamed picture is still the one shown.
        QCOMPARE(v->图片标题V(), typed.isEmpty() ? QStringLiteral("lake(2-1)") : typed);
        // Going forth and back builds the title anew from the file name. In the first row the name
        // lake(2-1).jpg gives lake(2-1)(2-1).
        click(v->后一张_button);
        click(v->前一张_button);
        QCOMPARE(v->图片标题V(), QFileInfo(newName).completeBaseName() + QStringLiteral("(2-1)"));
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void aRenameThatCannotBeDoneChangesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        // Both pictures are .jpg in this test, so the typed name leads to sea.jpg, which exists
        // and must not be overwritten.
        QTest::newRow("the name of another picture") << "sea";
        QTest::newRow("a folder separator") << "../lake";
        QTest::newRow("a backslash") << "..\\lake";
        // The hexadecimal escape ends before k, which is no hex digit, so the text holds the
        // single character 0x01 between la and ke.
        QTest::newRow("a control character") << QString("la\x01ke");
    }

    void aRenameThatCannotBeDoneChangesNothing()
    {
        QFETCH(QString, typed);
        // sea.jpg sorts after lake.jpg: lake is shown.
        主界面 *v = dayWithPictures({ { "lake.jpg", Qt::red }, { "sea.jpg", Qt::blue } });
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        const QByteArray lake = files::read(folder + "/lake.jpg");
        const QByteArray sea = files::read(folder + "/sea.jpg");
        // Starts one level above the data folder, so a file that a rename moved out of it would
        // show up too.
        const QStringList before = files::treeOf(QFileInfo(fx.diary.back_path()).absolutePath());
        QVERIFY(typeInto(v->图片标题_Entry, typed));
        input::key(Qt::Key_Return);
        QCOMPARE(files::read(folder + "/lake.jpg"), lake);
        QCOMPARE(files::read(folder + "/sea.jpg"), sea);
        QCOMPARE(files::treeOf(QFileInfo(fx.diary.back_path()).absolutePath()), before);
        QCOMPARE(files::fileNames(v->pic_list), (QStringList { "lake.jpg", "sea.jpg" }));
        // The rename is refused without any message.
        QVERIFY(fx.dialogs.boxes.isEmpty());
    }

    void renamingToNothingLeavesAHiddenFile()
    {
        主界面 *v = dayWithPictures({ { "lake.jpg", Qt::red }, { "sea.png", Qt::blue } });
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        QVERIFY(typeInto(v->图片标题_Entry, QString()));
        input::key(Qt::Key_Return);
        // An empty text leaves the extension alone, and a name that begins with a dot is a hidden
        // file.
        QVERIFY(QFileInfo::exists(folder + "/.jpg"));
        // Listing the day again passes over .jpg: the picture is still on disk but no longer among
        // those shown.
        v->show_diary(kTodayKey);
        QCOMPARE(files::fileNames(v->pic_list), QStringList { "sea.png" });
    }

    void renamingTheDefaultPictureDoesNothing()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        主界面 *v = fx.build();
        QVERIFY(typeInto(v->图片标题_Entry, QStringLiteral("other")));
        input::key(Qt::Key_Return);
        // The default picture lies in the working folder and belongs to no day, so the title box
        // must not rename it.
        QVERIFY(QFileInfo::exists(fx.work->filePath(QStringLiteral("Solvena.png"))));
        QCOMPARE(files::namesIn(fx.work->path()), QStringList { "Solvena.png" });
    }

    // ---- 图片- ----

    void deletingThePictureShownAsksAndTells()
    {
        主界面 *v = dayWithPictures({ { "a.jpg", Qt::red }, { "b.png", Qt::green }, { "c.jpeg", Qt::blue } });
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        // Moves to the middle picture, so a deletion that took the first or last file instead
        // would be noticed.
        click(v->后一张_button);
        fx.dialogs.answers = { false };
        click(v->del_pic_button);
        // The answer no leaves all three files.
        QCOMPARE(files::namesIn(folder).size(), 3);

        fx.dialogs.answers = { true };
        click(v->del_pic_button);
        const auto questions = fx.dialogs.questions();
        // Counts both clicks, the refused one included.
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[1].title, QStringLiteral("提醒"));
        QCOMPARE(questions[1].text, QStringLiteral("是否删除该日记的图片？"));
        QCOMPARE(files::namesIn(folder), (QStringList { "a.jpg", "c.jpeg" }));
        // After a deletion the view starts again at the first picture instead of staying at the
        // place of the deleted one.
        QCOMPARE(v->pic_index, 0);
        QCOMPARE(v->图片标题V(), QStringLiteral("a(2-1)"));
        const auto infos = fx.dialogs.informations();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].title, QStringLiteral("提醒"));
        QCOMPARE(infos[0].text, QStringLiteral("已经删除该日记的图片"));
        QCOMPARE(fx.keysOf("张三"), QStringList { kTodayKey });
    }

    void deletingTheLastPictureShowsTheDefaultPicture()
    {
        主界面 *v = dayWithPictures({ { "a.jpg", Qt::red } });
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        fx.dialogs.answers = { true };
        click(v->del_pic_button);
        QVERIFY(files::namesIn(folder).isEmpty());
        // Only the picture goes; the day's folder stays, empty.
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(v->pic_list.isEmpty());
        QCOMPARE(v->图片标题V(), QStringLiteral("Solvena"));
        QCOMPARE(shownPicture(v).size(), QSize(v->pic_width, v->pic_height));
        // The deleted picture must be gone from the screen too, not just from the list.
        QVERIFY(!isColour(shownCentre(v), Qt::red));
        QCOMPARE(fx.dialogs.informations().size(), 1);
    }

    void deletingWhileTheDefaultPictureShowsDoesNothing()
    {
        fx.addEntry(QStringLiteral("张三"), kTodayKey, QStringLiteral("t"), QStringLiteral("x\n"));
        主界面 *v = fx.build();
        const QStringList before = files::treeOf(fx.home->path());
        fx.dialogs.answers = { true };
        click(v->del_pic_button);
        // The question comes even though there is nothing to delete; the answer yes then changes
        // no file and brings no message.
        QCOMPARE(fx.dialogs.questions().size(), 1);
        QVERIFY(fx.dialogs.informations().isEmpty());
        QCOMPARE(files::treeOf(fx.home->path()), before);
        QVERIFY(QFileInfo::exists(fx.work->filePath(QStringLiteral("Solvena.png"))));
    }

    // The day is written in its picture-folder form with zero padding: the
    // folder listed after a deletion is the one the pictures were shown from.
    void deletingUnderAnotherFormOfTheDayListsTheShownFolder()
    {
        fx.addEntry(QStringLiteral("张三"), QStringLiteral("2024年03月05日"), QStringLiteral("t"),
            QStringLiteral("x\n"));
        // The key is 2024年03月05日 but the folder has no zero padding. Listing a folder named like
        // the key would find nothing and show the default picture instead of b(1-1).
        const QString folder = fx.dataFolder(QStringLiteral("张三/2024年3月5日"));
        QVERIFY(writeImage(folder + "/a.jpg", Qt::red));
        QVERIFY(writeImage(folder + "/b.jpg", Qt::green));
        主界面 *v = fx.build();
        v->show_diary(QStringLiteral("2024年03月05日"));
        QCOMPARE(v->pic_list.size(), 2);
        fx.dialogs.answers = { true };
        click(v->del_pic_button);
        QCOMPARE(files::namesIn(folder), QStringList { "b.jpg" });
        QCOMPARE(v->图片标题V(), QStringLiteral("b(1-1)"));
    }

    // ---- Hostile texts ----

    void hostileDateBoxTextsNeverReachOutside_data()
    {
        QTest::addColumn<QString>("dateText");
        // Each text holds 年. The first climbs two levels from the owner's folder and the second
        // replaces the path altogether, while ..年 is a plain folder name that merely starts with
        // two dots.
        QTest::newRow("parent folders") << "../../x年";
        QTest::newRow("absolute") << "/tmp/x年";
        QTest::newRow("dot-dot with a day") << "..年";
    }

    void hostileDateBoxTextsNeverReachOutside()
    {
        QFETCH(QString, dateText);
        主界面 *v = dayWithPictures({ { "a.jpg", Qt::red }, { "b.jpg", Qt::green } });
        const QString own = fx.dataFolder(QStringLiteral("张三/2024年11月18日"));
        // Decoys where the date text would lead as a path.
        const QString decoy = QDir::cleanPath(QDir(fx.dataFolder(QStringLiteral("张三"))).filePath(dateText));
        QVERIFY(writeImage(decoy + "/keep.jpg", Qt::blue));
        const QString homeDecoy = fx.home->filePath(QStringLiteral("x年"));
        QVERIFY(writeImage(homeDecoy + "/keep.jpg", Qt::blue));

        // "图片-" with the text typed over the date box.
        QVERIFY(focus(v->current_date));
        // The text is typed but no other day is shown, so the deletion must still act on the
        // folder the visible picture came from.
        QVERIFY(typeInto(v->current_date, dateText));
        fx.dialogs.answers = { true };
        click(v->del_pic_button);
        QCOMPARE(files::namesIn(own), QStringList { "b.jpg" });
        QVERIFY(QFileInfo::exists(decoy + "/keep.jpg"));
        QVERIFY(QFileInfo::exists(homeDecoy + "/keep.jpg"));

        // "图片+" under that text: the entry takes the text as its key, and
        // the pictures go to the picture folder of the day it names (today).
        const QString camera = cameraFolder();
        // Taken after the decoys and the deletion, so what is new later stems from the import
        // alone.
        const QStringList homeBefore = files::treeOf(fx.home->path());
        addPictures(v, camera + "/b.jpg");
        QVERIFY(fx.hasEntry("张三", dateText));
        QCOMPARE(files::namesIn(own), (QStringList { "A.JPG", "b.jpg", "c.jpeg", "d.PNG" }));
        QStringList added = files::treeOf(fx.home->path());
        // Removing each earlier path once leaves just the paths that the import added.
        for (const QString &p : homeBefore)
            added.removeOne(p);
        // The tree lists paths relative to the home folder, so the day's folder is made relative
        // as well before it is compared as a prefix.
        for (const QString &p : added)
            QVERIFY2(p.startsWith(QDir(fx.home->path()).relativeFilePath(own)), qPrintable(p));
        QVERIFY(QFileInfo::exists(decoy + "/keep.jpg"));
        QDir(QStringLiteral("/tmp/x年")).removeRecursively();
    }

    void hostileOwnerNamesKeepPicturesInsideTheDataFolder_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("parent") << "../x";
        QTest::newRow("dot-dot") << "..";
        QTest::newRow("backslash") << "..\\..\\x";
        QTest::newRow("absolute") << "/tmp/diary-victim";
    }

    void hostileOwnerNamesKeepPicturesInsideTheDataFolder()
    {
        QFETCH(QString, owner);
        fx.diary.ensureOwner(QStringLiteral("张三"));
        const QString camera = cameraFolder();
        主界面 *v = fx.build();
        QVERIFY(focus(v->主人姓名));
        QVERIFY(typeInto(v->主人姓名, owner));
        // Return makes the view take the typed owner. The snapshot comes after it, so files
        // written by that switch do not count as added by the import.
        input::key(Qt::Key_Return);
        const QStringList homeBefore = files::treeOf(fx.home->path());
        addPictures(v, camera + "/b.jpg");

        // The entry is stored under the owner's name exactly as typed; only the folder name may
        // differ from it.
        QVERIFY(fx.hasEntry(owner, kTodayKey));
        // The store is asked for the folder, since the typed name cannot simply be joined to the
        // data folder.
        const QString target = store::pictureFolder(fx.diary, owner, kTodayKey);
        QVERIFY(store::isInsideFolder(target, fx.diary.back_path()));
        // Two levels above the day's folder lies the data folder itself, so the owner's name
        // became one single folder name, even for ../x with its separator.
        QCOMPARE(QFileInfo(QFileInfo(target).absolutePath()).absolutePath(),
            QFileInfo(fx.diary.back_path()).absoluteFilePath());
        QCOMPARE(files::namesIn(target).size(), 4);
        QCOMPARE(v->图片标题V(), QStringLiteral("A(4-1)"));
        QStringList added = files::treeOf(fx.home->path());
        for (const QString &p : homeBefore)
            added.removeOne(p);
        for (const QString &p : added)
            QVERIFY2(store::isInsideFolder(fx.home->filePath(p), fx.diary.back_path()), qPrintable(p));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/diary-victim")));

        // Deleting a picture and renaming one stay in that folder too.
        fx.dialogs.answers = { true };
        // A.JPG is shown first and is the one deleted. b.jpg moves up, which is why the renamed
        // file ends in a lower-case .jpg.
        click(v->del_pic_button);
        QCOMPARE(files::namesIn(target).size(), 3);
        QVERIFY(typeInto(v->图片标题_Entry, QStringLiteral("renamed")));
        input::key(Qt::Key_Return);
        QVERIFY(QFileInfo::exists(target + "/renamed.jpg"));
    }
};

// Creates the application object that widgets need and runs the slots. The class with Q_OBJECT is
// defined in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
