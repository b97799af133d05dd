// Picture management: "图片+", "图片-", "前一张", "后一张" and renaming a
// picture from the picture title box.
//
// The pictures of a day are plain files in its picture folder (data folder /
// owner / day); the diary does not list them. Folder names are built by the
// store, which turns owner names and day texts into safe single names, and
// deleting checks that the file lies inside the owner's folder.

#include "store/dates.h"
#include "store/picture_paths.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"
#include "view/session.h"
#include "window_kit/nested_loop.h"
#include "window_kit/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

const QString kRemind = QStringLiteral("提醒");

// The folder the person last took pictures from; the next "图片+" starts there.
QString lastPictureFolder;

QString shownOrDefault(const QStringList &pictures)
{
    return pictures.isEmpty() ? QString() : pictures.first();
}

} // namespace

void 主界面::add_pic()
{
    const QString startFolder = lastPictureFolder.isEmpty() || !QFileInfo(lastPictureFolder).isDir()
        ? QDir::homePath()
        : lastPictureFolder;
    const QString chosen = m_dialogs.openFile(
        QStringLiteral("选择图片"), startFolder, QStringLiteral("JPG (*.jpg);;JPEG (*.jpeg);;PNG (*.png)"));
    if (chosen.isEmpty())
        return;
    if (!m_dialogs.question(kRemind, QStringLiteral("将自动导入该文件夹中的所有图片，是否导入？")))
        return;

    const QString sourceFolder = QFileInfo(chosen).absolutePath();
    lastPictureFolder = sourceFolder;
    const QStringList files = store::collectFolderPictures(sourceFolder);
    if (files.isEmpty()) {
        m_dialogs.information(kRemind,
            QStringLiteral("所选文件夹中没有JPG、JPEG或PNG图片，没有导入任何图片。\n%1")
                .arg(QDir::toNativeSeparators(sourceFolder)));
        return;
    }

    // The pictures belong to the day of the date box text; an empty box means today.
    QString dateText = current_dateV();
    if (dateText.isEmpty())
        dateText = store::isoDate(store::today());
    if (!ownerForNewEntry())
        return;
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.find(dateText) == entries.end())
        添加空白日记(dateText);

    const QString owner = 主人姓名V();
    const QString target = store::pictureFolder(m_diary, owner, dateText);
    // Pictures chosen from the day's own folder are there already.
    if (store::canonicalPath(sourceFolder) == store::canonicalPath(target))
        return;

    // Modal for the whole program: while the copy runs, neither the restore
    // window nor the settings window can replace or move what it works on.
    const view::NestedLoop waiting;
    QProgressDialog progress(
        QStringLiteral("正在导入图片……"), QStringLiteral("取消"), 0, static_cast<int>(files.size()), master);
    progress.setObjectName(QStringLiteral("图片导入进度"));
    progress.setWindowTitle(QStringLiteral("导入图片"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(m_pictureCopyProgressDelay);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    QString failedFile;
    QString error;
    store::copyPictures(
        files, [this, &owner, &dateText] { return store::pictureFolder(m_diary, owner, dateText); },
        [this, &progress](qsizetype done, qsizetype total) {
            progress.setLabelText(QStringLiteral("正在导入图片：%1 / %2").arg(done).arg(total));
            progress.setValue(static_cast<int>(done));
            return !progress.wasCanceled() && !m_session.endingBySignal();
        },
        &failedFile, &error);
    progress.close();

    // Listed where the pictures now are (the data folder may have moved).
    pic_list = store::listPictures(store::pictureFolder(m_diary, owner, dateText));
    pic_index = 0;
    Show_Img(shownOrDefault(pic_list));
    tellDayShown();

    if (!failedFile.isEmpty()) {
        m_dialogs.information(kRemind,
            QStringLiteral("图片“%1”没有导入成功，导入在这里停止：\n%2\n\n"
                           "在它之前的图片已经导入。")
                .arg(QDir::toNativeSeparators(failedFile), error));
    }
}

void 主界面::del_pic()
{
    if (!m_dialogs.questionDefaultNo(kRemind, QStringLiteral("是否删除该日记的图片？")))
        return;
    if (pic_list.isEmpty())
        return; // the default picture is shown: nothing to delete

    const QString shown = pic_list.value(pic_index);
    // Listed afresh from the folder the picture was shown from, which is the
    // day's folder however the date box text is written.
    const QString folder = QFileInfo(shown).absolutePath();
    pic_list.removeAll(shown);
    QString error;
    const bool removed
        = store::removePicture(shown, store::ownerPictureFolder(m_diary.back_path(), 主人姓名V()), &error);

    pic_list = store::listPictures(folder);
    pic_index = 0;
    Show_Img(shownOrDefault(pic_list));
    tellDayShown();

    if (removed)
        m_dialogs.information(kRemind, QStringLiteral("已经删除该日记的图片"));
    else
        m_dialogs.information(kRemind, QStringLiteral("图片没有删除：%1").arg(error));
}

void 主界面::前一张()
{
    if (pic_list.isEmpty())
        return;
    --pic_index;
    if (pic_index < 0) {
        pic_index = 0;
        m_dialogs.information(kRemind, QStringLiteral("已经到第一张图片了！"));
    }
    Show_Img(pic_list.at(pic_index));
}

void 主界面::后一张()
{
    if (pic_list.isEmpty())
        return;
    ++pic_index;
    const int last = static_cast<int>(pic_list.size()) - 1;
    if (pic_index > last) {
        pic_index = last;
        m_dialogs.information(kRemind, QStringLiteral("已经到最后一张图片了！"));
    }
    Show_Img(pic_list.at(pic_index));
}

// Return in the picture title box: the shown file takes the box's text as its
// name, with its own extension. A name that is taken or cannot be a file name
// changes nothing; the box keeps what the person typed.
void 主界面::更新图片标题()
{
    if (pic_list.isEmpty() || pic_index < 0 || pic_index >= pic_list.size())
        return;
    QString renamed;
    if (store::renamePicture(pic_list.at(pic_index), 图片标题V(), &renamed)) {
        pic_list[pic_index] = renamed;
        view::describe(pic_text, store::pictureTitle(renamed, pic_list.size(), pic_index + 1));
    }
}
