// Moving between entries and the entry commands: the owner box, the date box,
// "第一篇", "最新篇", "前一篇", "后一篇", "日记+" and "日记-".
//
// Every one of them walks the owner's entries in the order they were added;
// the diary is never sorted.

#include "store/dates.h"
#include "store/diary_handle.h"
#include "store/picture_paths.h"
#include "window_kit/dialogs.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

namespace {

QString todayKey()
{
    return store::isoDate(store::today());
}

// The position of the date box text among the keys, or the last position when
// the text is not a key. The entries must not be empty.
qsizetype shownPosition(const store::OwnerEntries &entries, const QString &dateText)
{
    const auto it = entries.find(dateText);
    if (it == entries.end())
        return static_cast<qsizetype>(entries.size()) - 1;
    return it - entries.begin();
}

QString keyAt(const store::OwnerEntries &entries, qsizetype position)
{
    return entries.nth(static_cast<size_t>(position))->first;
}

// The picture folder of (box owner, date text) belongs to the entry under that
// date text alone when no other entry of the owner leads to the same folder
// (2024-01-05 and 2024年1月5日 share one, and a key that is no date leads to
// today's), and, for the empty owner box, when the day folder is not also the
// folder of an owner (with an empty owner box, day folders lie directly in the
// data folder, beside the owners' folders).
bool folderIsTheEntrysOwn(const store::Diary &diary, const store::OwnerEntries &entries, const QString &boxOwner,
    const QString &dateText)
{
    const QString dayName = store::pictureFolderName(dateText);
    for (const auto &[key, entry] : entries) {
        if (key != dateText && store::pictureFolderName(key) == dayName)
            return false;
    }
    if (boxOwner.isEmpty()) {
        for (const auto &[owner, ownersEntries] : diary) {
            if (store::safePathComponent(owner) == dayName)
                return false;
        }
    }
    return true;
}

} // namespace

// Commands that create an entry need a named owner: an entry under the empty
// name would be dropped by the next start-up. With an empty diary and an empty
// owner box the person is asked for a name first (as when typing starts).
bool 主界面::ownerForNewEntry()
{
    return !当前主人().isEmpty() || askOwnerName();
}

// Asks for an owner name and makes it the owner box text and an owner of the
// diary; false when the person gives none.
bool 主界面::askOwnerName()
{
    const std::optional<QString> answer = m_dialogs.prompt(
        QStringLiteral("主人姓名"), QStringLiteral("请先输入主人姓名，日记将记在这个名字下："));
    const QString owner = answer ? answer->trimmed() : QString();
    if (owner.isEmpty())
        return false;
    // A display may have added the empty name without entries; it must not
    // stay the first owner, which a rebuilt view would show.
    const auto unnamed = m_diary.日记_dict().find(QString());
    if (unnamed != m_diary.日记_dict().end() && unnamed->second.empty()) {
        store::Diary rest = m_diary.日记_dict();
        rest.erase(QString());
        m_diary.replaceDiary(std::move(rest));
    }
    set主人姓名V(owner);
    m_diary.ensureOwner(owner);
    return true;
}

void 主界面::first_diary()
{
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.empty())
        return;
    show_diary(keyAt(entries, 0));
}

// The latest entry is the one added last, whatever its date.
void 主界面::last_diary()
{
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.empty())
        return;
    show_diary(keyAt(entries, static_cast<qsizetype>(entries.size()) - 1));
}

// One entry back; from the first entry on to the last (wraps around).
void 主界面::前一篇()
{
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.empty()) {
        show_diary(todayKey());
        return;
    }
    const qsizetype count = static_cast<qsizetype>(entries.size());
    const qsizetype position = shownPosition(entries, current_dateV());
    show_diary(keyAt(entries, position == 0 ? count - 1 : position - 1));
}

// One entry on; the last entry stays (no wrap-around).
void 主界面::后一篇()
{
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.empty()) {
        show_diary(todayKey());
        return;
    }
    const qsizetype count = static_cast<qsizetype>(entries.size());
    const qsizetype position = shownPosition(entries, current_dateV());
    show_diary(keyAt(entries, std::min(position + 1, count - 1)));
}

void 主界面::date_find()
{
    show_diary(current_dateV());
}

void 主界面::showChosenDay(QDate day)
{
    if (!day.isValid())
        return;
    setcurrent_dateV(store::isoDate(day));
    date_find();
    // Chosen in another window, the day is only looked at: the return to
    // this window is no arrival in the title box or the content area,
    // which would make the day's entry.
    if (QWidget *f = master->focusWidget(); f == 日记内容 || f == 日记标题_Entry)
        current_date->setFocus(Qt::OtherFocusReason);
}

void 主界面::主人_select()
{
    show_diary(current_dateV());
}

// Return in the date box: whatever form the day was typed in, the entry is
// kept under its ISO key.
void 主界面::显示创建日记()
{
    const QString key = store::dateKey(current_dateV());
    if (!ownerForNewEntry()) {
        show_diary(key);
        return;
    }
    m_diary.ensureEntry(当前主人(), key);
    show_diary(key);
}

// Return in the owner box: a new name becomes an owner without entries, and
// the person goes on to the day.
void 主界面::enter_主人()
{
    const QString owner = 主人姓名V();
    if (owner.isEmpty()) {
        主人姓名->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_diary.ensureOwner(owner);
    current_date->setFocus(Qt::OtherFocusReason);
    current_date->lineEdit()->selectAll();
}

void 主界面::新日记()
{
    添加空白日记(todayKey());
}

// Adds an empty entry under the date text exactly as given (at the end of the
// owner's entries) when there is none, and shows it. An empty text means today.
void 主界面::添加空白日记(const QString &dateText_)
{
    const QString dateText = dateText_.isEmpty() ? todayKey() : dateText_;
    if (ownerForNewEntry())
        m_diary.ensureEntry(当前主人(), dateText);
    show_diary(dateText);
}

void 主界面::删除日记()
{
    if (!m_dialogs.questionDefaultNo(QStringLiteral("提醒"), QStringLiteral("是否删除本条日记？")))
        return;
    const QString dateText = current_dateV();
    const QString boxOwner = 主人姓名V();
    const QString owner = 当前主人();
    const store::OwnerEntries &entries = 获取主人日记();
    if (entries.find(dateText) == entries.end())
        return;

    const QString folder = store::pictureFolder(m_diary, boxOwner, dateText);
    const QFileInfo folderInfo(folder);
    if ((folderInfo.exists() || folderInfo.isSymLink())
        && folderIsTheEntrysOwn(m_diary.日记_dict(), entries, boxOwner, dateText)) {
        QString error;
        if (!store::removePictureFolder(
                folder, store::ownerPictureFolder(m_diary.back_path(), boxOwner), &error)) {
            m_dialogs.information(QStringLiteral("提醒"),
                QStringLiteral("这篇日记的图片文件夹没有完全删除：\n%1\n\n%2")
                    .arg(QDir::toNativeSeparators(folder), error));
        }
    }

    const qsizetype position = shownPosition(entries, dateText);
    m_diary.removeEntry(owner, dateText);

    const store::OwnerEntries &rest = 获取主人日记();
    QString next;
    if (!rest.empty()) {
        const qsizetype count = static_cast<qsizetype>(rest.size());
        next = keyAt(rest, std::min(position, count - 1));
    } else {
        setContentProgrammatically(QString());
        next = todayKey();
    }
    show_diary(next);
    更新日记汇总信息(next);
}
