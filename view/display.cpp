// Showing the shown owner's entry for the shown day, with its first picture.

#include "store/dates.h"
#include "store/diary_handle.h"
#include "store/picture_paths.h"
#include "store/queries.h"
#include "view/app.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "window_kit/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

const QString kWelcomeTitle = QStringLiteral(" 欢迎使用《Voranel日记软件》 ");
const QString kTitlePlaceholder = QStringLiteral("日记标题");
const QString kContentPlaceholder = QStringLiteral("请输入日记内容");
const QUrl kPictureUrl(QStringLiteral("diary-picture:shown"));
const QString kNoPicture = QStringLiteral("没有图片");

QString welcomeText()
{
    return QStringLiteral("\n\n") + QLatin1Char('\n') + QString(30, QLatin1Char(' ')) + QLatin1Char('\n')
        + QString(4, QLatin1Char(' ')) + QStringLiteral("单击菜单栏的“帮助”按钮查看详细使用说明。")
        + QStringLiteral("\n\n") + QString(12, QLatin1Char(' '));
}

// Replaces a combo box's values without touching the text in it.
void setValues(QComboBox *box, const QStringList &values)
{
    const QSignalBlocker block(box);
    const QString text = box->currentText();
    box->clear();
    box->addItems(values);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

} // namespace

QString 主界面::当前主人() const
{
    const QString owner = 主人姓名V();
    if (owner.isEmpty() && !m_diary.日记_dict().empty())
        return m_diary.日记_dict().begin()->first;
    return owner;
}

const store::OwnerEntries &主界面::获取主人日记()
{
    return m_diary.ensureOwner(当前主人());
}

void 主界面::更新日记汇总信息(const QString &dateText)
{
    const store::DiarySummary s = store::diary_num(m_diary.日记_dict(), 主人姓名V(), dateText);
    总日记数->setText(QString::number(s.total));
    当年日记数->setText(QString::number(s.yearCount));
    setValues(主人姓名, s.owners);
    setValues(current_date, s.yearKeys);
}

void 主界面::applyContentLook()
{
    const QFont font = view::fontOf(view::k宋体, 16);
    if (日记内容->font() != font)
        日记内容->setFont(font);
    日记内容->setRequestedChars(40);
}

void 主界面::showNonEntryContent(const QString &title, const QString &content)
{
    m_settingTitle = true;
    日记标题_Entry->setText(title);
    m_settingTitle = false;
    setContentProgrammatically(content);
}

void 主界面::describeShownDay(const QString &dateText, bool hasEntry)
{
    // The date box only shows the day; the title box and the content area,
    // where the person reads and writes, tell a screen reader which day it
    // is.
    const std::optional<QDate> date = store::readDateText(dateText);
    const QString day = date ? store::YMD(*date) : dateText;
    const QString description
        = hasEntry ? QStringLiteral("%1的日记").arg(day) : QStringLiteral("%1，没有日记").arg(day);
    view::describe(日记标题_Entry, description);
    view::describe(日记内容, description);
}

void 主界面::show_diary(const QString &dateText_)
{
    const QString dateText = dateText_.isEmpty() ? store::isoDate(store::today()) : dateText_;
    setcurrent_dateV(dateText);
    const store::OwnerEntries &entries = 获取主人日记();

    applyContentLook();
    日记标题_Entry->setRequestedChars(8);

    const auto it = entries.find(dateText);
    if (it == entries.end()) {
        showNonEntryContent(kWelcomeTitle, welcomeText());
    } else {
        const QString title = store::fieldText(it->second, store::标题);
        const QString text = store::fieldText(it->second, store::内容);
        showNonEntryContent(
            title.isEmpty() ? kTitlePlaceholder : title, text.isEmpty() ? kContentPlaceholder : text);
    }
    describeShownDay(dateText, it != entries.end());
    // What shows now may be a placeholder or the welcome screen; the next
    // focus arrival or typed key reloads the stored entry first.
    m_needsReload = true;
    startFreshHistory();

    更新日记汇总信息(dateText);

    pic_index = 0;
    const QString folder = store::pictureFolder(m_diary, 主人姓名V(), dateText);
    if (!QFileInfo(folder).isDir()) {
        pic_list.clear();
        Show_Img();
    } else {
        pic_list = store::listPictures(folder);
        // An empty picture folder shows the default picture, like a day without one.
        Show_Img(pic_list.isEmpty() ? QString() : pic_list.first());
    }
    tellDayShown();
}

void 主界面::tellDayShown()
{
    if (m_requests.dayShown)
        m_requests.dayShown(当前主人(), current_dateV());
}

void 主界面::Show_Img(const QString &path_)
{
    QString path = path_;
    if (path.isEmpty()) {
        pic_list.clear();
        path = view::workFile(QStringLiteral("Solvena.png"));
    }
    const QString title = store::pictureTitle(path, pic_list.size(), pic_index + 1);
    图片标题_Entry->setText(title);
    // The picture itself reads as one object character: a screen reader
    // says its title instead.
    view::describe(pic_text, pic_list.isEmpty() ? kNoPicture : title);

    if (!QFileInfo(path).isFile() || pic_width <= 0 || pic_height <= 0)
        return;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Decoded straight at the shown size (a JPEG at a fraction of its own), so
    // a large photo shows without a wait; the size is asked before the turn
    // the photo's orientation calls for.
    const QSize shownSize(pic_width, pic_height);
    reader.setScaledSize(reader.transformation() & QImageIOHandler::TransformationRotate90
            ? shownSize.transposed()
            : shownSize);
    QImage scaled = reader.read();
    if (scaled.isNull())
        return; // not a readable image: the area keeps what it showed
    if (scaled.size() != shownSize)
        scaled = scaled.scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QTextDocument *doc = pic_text->document();
    doc->clear();
    doc->addResource(QTextDocument::ImageResource, kPictureUrl, scaled);
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(block);
    // The picture's line is exactly as tall as the picture: it sits on the
    // baseline, and a one-pixel font leaves no descent below it. So the
    // picture never makes the area scroll.
    QTextImageFormat format;
    QFont tiny = pic_text->font();
    tiny.setPixelSize(1);
    format.setFont(tiny);
    format.setName(kPictureUrl.toString());
    format.setWidth(scaled.width());
    format.setHeight(scaled.height());
    cursor.insertImage(format);
    pic_text->verticalScrollBar()->setValue(0);
}

void 主界面::picture_resize()
{
    const QSize size = pic_text->viewport()->size();
    pic_width = size.width();
    pic_height = size.height();

    const int points = static_cast<int>(36.0 * pic_width / 1152.0);
    const QFont banner = view::fontOf(view::k微软雅黑, points, true);
    if (title_soft->font() != banner)
        title_soft->setFont(banner);
    title_soft->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    if (title_soft->text() != QLatin1String("Voranel"))
        title_soft->setText(QStringLiteral("Voranel"));

    show_diary(current_dateV());
}

void 主界面::diaryMergedFromDisk()
{
    更新日记汇总信息(current_dateV());
    const bool writing = !m_needsReload && (日记内容->hasFocus() || 日记标题_Entry->hasFocus());
    if (!writing) {
        show_diary(current_dateV());
        return;
    }
    const QString owner = 当前主人();
    if (owner.isEmpty())
        return;
    const auto ownerIt = m_diary.日记_dict().find(owner);
    if (ownerIt == m_diary.日记_dict().end() || !ownerIt->second.contains(current_dateV())) {
        // Removed elsewhere while the person writes in it: what is on screen
        // stays in the diary, as a removal never wins over a change.
        if (keepShownEntry())
            更新日记汇总信息(current_dateV());
        return;
    }
    const auto it = ownerIt->second.find(current_dateV());
    // The reload keeps the caret and the scroll position where it can.
    if (store::fieldText(it->second, store::内容) != contentText()
        || store::fieldText(it->second, store::标题) != 日记标题V())
        日记_focusin();
}
