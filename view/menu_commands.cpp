// The menu commands that belong to no other group: import, backup, restore,
// clear, settings, help and about.

#include "backup/history.h"
#include "backup/history_freeing.h"
#include "store/atomic_file.h"
#include "store/dates.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/json_reader.h"
#include "store/merge.h"
#include "store/picture_paths.h"
#include "store/unnamed_owner.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kRemind = QStringLiteral("提醒");

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A backup history that could not be parsed was moved aside by the snapshot;
// the person learns where it went (it is never overwritten or deleted).
void tellUnreadableHistory(view::Dialogs &d, const QString &keptAt)
{
    if (keptAt.isEmpty())
        return;
    d.information(kRemind,
        QStringLiteral("原来的备份历史文件无法读取，已原样移到：\n%1\n（这个文件不会被覆盖或删除。）"
                       "\n备份历史从这次备份重新开始。")
            .arg(nativePath(keptAt)));
}

} // namespace

// Merges a diary file someone shared. A file that is not a diary (not JSON,
// not an object, or any owner, entry or field of the wrong kind) is checked
// whole before anything is merged, so it brings in nothing at all. The diary's
// own store and backup history, and files in the history's form or with
// entries of neither title nor text, are refused and the person is told why:
// they read like a diary and would bring in owners named after snapshot
// times. Entries the file holds under the empty owner name (nobody could
// choose that owner) come in under a name the person gives; without one
// nothing is merged.
void 主界面::导入数据()
{
    if (!m_dialogs.question(kRemind, QStringLiteral("是否合并其他共享文件(.txt)的日记数据？")))
        return;
    const QString path
        = m_dialogs.openFile(QStringLiteral("导入数据"), QString(), QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    const QString history = backup::historyFilePath(m_diary);
    if (store::isOneOfFiles(path, { m_diary.data_path() })) {
        m_dialogs.information(kRemind,
            QStringLiteral("没有导入：\n%1\n是本程序正在使用的日记数据文件，其中的日记都已经在程序中。")
                .arg(nativePath(path)));
        return;
    }
    if (store::isOneOfFiles(path, { history })) {
        m_dialogs.information(kRemind,
            QStringLiteral("没有导入：\n%1\n是本程序的备份历史文件，不是共享的日记文件。"
                           "要找回备份中的日记，请用菜单栏的“还原数据”。")
                .arg(nativePath(path)));
        return;
    }
    QByteArray text;
    if (!store::readWholeFile(path, text))
        return;
    store::SharedDiary other = store::readSharedDiary(text);
    text = QByteArray();
    switch (other.kind) {
    case store::SharedDiaryKind::Mergeable:
        break;
    case store::SharedDiaryKind::Unreadable:
    case store::SharedDiaryKind::WrongShape:
        return;
    case store::SharedDiaryKind::BackupHistory:
        m_dialogs.information(kRemind,
            QStringLiteral(
                "没有导入：\n%1\n是日记的备份历史（其中每一项是一次备份的时间），不是共享的日记文件。"
                "要找回备份中的日记，请用菜单栏的“还原数据”。")
                .arg(nativePath(path)));
        return;
    case store::SharedDiaryKind::NotEntries:
        m_dialogs.information(kRemind,
            QStringLiteral("没有导入：\n%1\n不是日记文件：其中有的日记既没有标题也没有内容。")
                .arg(nativePath(path)));
        return;
    }
    if (const int unnamed = store::unnamedEntryCount(other.diary); unnamed > 0) {
        const std::optional<QString> answer = m_dialogs.prompt(QStringLiteral("主人姓名"),
            QStringLiteral("导入的文件中有%1篇日记没有主人姓名，请输入这些日记的主人姓名：").arg(unnamed));
        const QString owner = answer ? answer->trimmed() : QString();
        if (owner.isEmpty())
            return;
        store::nameUnnamedOwner(other.diary, owner);
    } else {
        other.diary.erase(QString()); // an unnamed owner without entries brings nothing
    }
    m_diary.mergeDiary(other.diary);
    更新日记汇总信息(store::dateKey(current_dateV()));
}

void 主界面::备份数据()
{
    const backup::BackupResult result = backup::备份数据(m_diary);
    // A history that started afresh: the old one is freed while the person goes on.
    backup::startFreeing();
    if (!result.ok) {
        m_dialogs.information(kRemind,
            QStringLiteral("数据备份没有完成！\n无法写入备份历史文件：\n%1\n（%2）")
                .arg(nativePath(backup::historyFilePath(m_diary)), result.error));
        return;
    }
    tellUnreadableHistory(m_dialogs, result.unreadableHistoryKeptAt);
    m_dialogs.information(kRemind, QStringLiteral("完成数据备份"));
}

void 主界面::还原数据()
{
    master->showMinimized();
    m_requests.showRestoreWindow();
}

// Empties the diary. The message promises that "还原数据" brings it back, so
// the diary as it stands goes into the backup history first: what was written
// since the last snapshot would otherwise be gone for good. When that snapshot
// cannot be written, nothing is emptied.
void 主界面::清空数据()
{
    if (!m_dialogs.questionDefaultNo(
            kRemind, QStringLiteral("是否情空日记数据？，如果选择是，所有的日记内容将被删除。")))
        return;
    if (!m_diary.日记_dict().empty()) {
        const backup::BackupResult snapshot = backup::备份数据(m_diary);
        backup::startFreeing();
        if (!snapshot.ok) {
            m_dialogs.information(kRemind,
                QStringLiteral(
                    "日记数据没有清空！\n清空之前要先备份日记数据，但无法写入备份历史文件：\n%1\n（%2）")
                    .arg(nativePath(backup::historyFilePath(m_diary)), snapshot.error));
            return;
        }
        tellUnreadableHistory(m_dialogs, snapshot.unreadableHistoryKeptAt);
    }
    m_diary.clearDiary();
    show_diary(current_dateV());
    m_dialogs.information(
        kRemind, QStringLiteral("已经清空日记数据！\n可以单击菜单栏的“还原数据”按钮还原。"));
}

void 主界面::configure_button()
{
    master->showMinimized();
    m_requests.showSettingsWindow();
}

void 主界面::日历()
{
    if (m_requests.showCalendarWindow)
        m_requests.showCalendarWindow();
}

void 主界面::统计()
{
    if (m_requests.showStatisticsWindow)
        m_requests.showStatisticsWindow();
}

void 主界面::helptext()
{
    const QString path = view::workFile(QStringLiteral("help.txt"));
    if (!QFileInfo(path).isFile())
        return;
    m_dialogs.openDocument(path);
}

// The About text in the content area; it is no entry, so the next focus
// arrival or typed key brings the stored entry back first.
void 主界面::about()
{
    const QString indent(8, QLatin1Char(' '));
    QString text = QStringLiteral("\n");
    for (const QString &line :
        { QStringLiteral("软件名称：Voranel日记软件"), QStringLiteral("简   称：日记_Voranel"),
            QStringLiteral("版本号：V2.0"), QStringLiteral("完成时间：2024年11月18日"),
            QStringLiteral("制   作：Voranel日记软件开发组"), QStringLiteral("界   面：Qt 6 图形界面库"),
            QStringLiteral("字   体：思源（Noto CJK）中文字体") })
        text += indent + line + QLatin1Char('\n');
    text += indent;
    setContentProgrammatically(text);
    m_needsReload = true;
    startFreshHistory();
}

// The pictures of the shown day moved with the data folder: the list is read
// again where the shown picture now is, and that picture is shown again from
// there, so that "图片-" and a rename work on the file on screen.
void 主界面::dataFolderMoved(const QString &oldFolder)
{
    if (pic_list.isEmpty())
        return; // the default picture: nothing of the day is listed
    const QString shown = pic_list.value(pic_index);
    if (QFileInfo::exists(shown))
        return; // it did not move (the pictures of an owner without a name stay)
    const QString dayFolder = QFileInfo(shown).absolutePath();
    const QString relative = QDir(oldFolder).relativeFilePath(dayFolder);
    const QString folder = relative.startsWith(QLatin1String(".."))
        ? store::pictureFolder(m_diary, 主人姓名V(), current_dateV())
        : QDir(m_diary.back_path()).filePath(relative);
    pic_list = store::listPictures(folder);
    if (pic_list.isEmpty()) {
        Show_Img();
        return;
    }
    const QString name = QFileInfo(shown).fileName();
    pic_index = 0;
    for (int i = 0; i < pic_list.size(); ++i) {
        if (QFileInfo(pic_list.at(i)).fileName() == name) {
            pic_index = i;
            break;
        }
    }
    Show_Img(pic_list.at(pic_index));
}
