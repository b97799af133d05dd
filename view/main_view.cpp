#include "view/main_view.h"

#include "store/diary.h"
#include "store/queries.h"
#include "store/store_file.h"
#include "store/unnamed_owner.h"
#include "view/app.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "view/store_changes.h"
#include "window_kit/top_level_window.h"
#include "window_kit/widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QString &look)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    view::setLook(label, look);
    label->setContentsMargins(1, 1, 1, 1);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    view::setLook(button, view::kTButton);
    // Like the buttons of the original toolkit: a click does not take the
    // keyboard focus away from the text the person is writing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void nameInput(QWidget *w, const QString &objectName, const QString &accessibleName)
{
    w->setObjectName(objectName);
    w->setAccessibleName(accessibleName);
}

QLineEdit *makeCounterEntry(QWidget *parent, const QString &name)
{
    auto *entry = new QLineEdit(parent);
    nameInput(entry, name, name);
    entry->setFont(view::fontOf(view::k宋体, 18));
    entry->setAlignment(Qt::AlignCenter);
    entry->setTextMargins(1, 1, 1, 1);
    return entry;
}

// An editable box whose typed text never becomes one of its values; Return is
// handled by the view's event filter, not by the box.
QComboBox *makeComboBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->setFont(view::fontOf(view::k宋体, 18));
    box->lineEdit()->setFont(box->font()); // not passed on under the style sheet
    box->lineEdit()->setAlignment(Qt::AlignCenter);
    box->lineEdit()->setTextMargins(1, 1, 1, 1);
    return box;
}

bool isReturn(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

主界面::主界面(QMainWindow *master_, store::DiaryHandle &diary, view::Session &session, view::Dialogs &dialogs,
    view::MainViewRequests requests, const store::LoadReport *report)
    : QWidget(master_)
    , master(master_)
    , m_diary(diary)
    , m_session(session)
    , m_dialogs(dialogs)
    , m_requests(std::move(requests))
{
    setObjectName(QStringLiteral("主界面"));
    master->setCentralWidget(this);
    buildMenu();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_soft = new QLabel(this);
    title_soft->setObjectName(QStringLiteral("title_soft"));
    title_soft->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column->addWidget(title_soft);

    separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::NoFrame);
    separator->setFixedHeight(2);
    view::setLook(separator, view::kRedSeparator);
    column->addWidget(separator);

    parameter = new QFrame(this);
    parameter->setObjectName(QStringLiteral("parameter"));
    buildCounterGrid(parameter);
    column->addWidget(parameter);

    button_文字 = new QFrame(this);
    button_文字->setObjectName(QStringLiteral("button_文字"));
    buildButtonRows(button_文字);
    column->addWidget(button_文字);

    show_标题 = new QFrame(this);
    show_标题->setObjectName(QStringLiteral("show_标题"));
    buildTitleRow(show_标题);
    column->addWidget(show_标题);

    show_日记 = new QFrame(this);
    show_日记->setObjectName(QStringLiteral("show_日记"));
    buildAreas(show_日记);
    column->addWidget(show_日记, 1);

    wireEvents();
    // White on any desktop, like the main window itself (主窗口).
    view::keepWhite(master);

    // No input holds the keyboard focus when the window first appears (Qt
    // would give it to the first input): the view itself takes it, and an
    // entry is created only when the person enters the title box or the
    // content area.
    setFocusPolicy(Qt::NoFocus);
    setFocus(Qt::OtherFocusReason);

    master->show();
    if (report)
        tellLoadProblems(*report);
    remind(主人姓名V(), 7);
}

主界面::~主界面()
{
    // The areas go with the view; stop hearing their events first.
    日记内容->removeEventFilter(this);
    日记内容->viewport()->removeEventFilter(this);
    pic_text->viewport()->removeEventFilter(this);
    日记标题_Entry->removeEventFilter(this);
    日记内容->onInputMethodCommit = nullptr;
    日记标题_Entry->onInputMethodCommit = nullptr;
}

void 主界面::buildMenu()
{
    mainmenubar = master->menuBar();
    mainmenubar->setObjectName(QStringLiteral("mainmenubar"));
    mainmenubar->setNativeMenuBar(false);
    const std::pair<QString, void (主界面::*)()> commands[] = {
        { QStringLiteral("导入数据"), &主界面::导入数据 },
        { QStringLiteral("导出"), &主界面::导出 },
        { QStringLiteral("打印"), &主界面::打印 },
        { QStringLiteral("备份数据"), &主界面::备份数据 },
        { QStringLiteral("还原数据"), &主界面::还原数据 },
        { QStringLiteral("清空数据"), &主界面::清空数据 },
        { QStringLiteral("撤销"), &主界面::undo },
        { QStringLiteral("恢复"), &主界面::redo },
        { QStringLiteral("标红"), &主界面::font_red },
        { QStringLiteral("取消标红"), &主界面::font_black },
        { QStringLiteral("日历"), &主界面::日历 },
        { QStringLiteral("统计"), &主界面::统计 },
        { QStringLiteral("设置"), &主界面::configure_button },
        { QStringLiteral("帮助"), &主界面::helptext },
        { QStringLiteral("关于"), &主界面::about },
        { QStringLiteral("退出"), &主界面::退出 },
    };
    for (const auto &[label, handler] : commands) {
        QAction *action = mainmenubar->addAction(label);
        action->setObjectName(label);
        QObject::connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
    }

    // The edit commands have keys of their own, anywhere in the window. The
    // menu bar draws no keys beside its commands, so each one names its keys
    // in its tooltip (see menuBarToolTip), its status tip and its What's This
    // text; a screen reader reads the first key as the command's shortcut.
    const std::pair<QString, QList<QKeySequence>> keys[] = {
        { QStringLiteral("撤销"), { QKeySequence(Qt::CTRL | Qt::Key_Z) } },
        { QStringLiteral("恢复"),
            { QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) } },
        { QStringLiteral("标红"), { QKeySequence(Qt::CTRL | Qt::Key_R) } },
        { QStringLiteral("取消标红"), { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) } },
    };
    for (const auto &[label, sequences] : keys) {
        QAction *action = mainmenubar->findChild<QAction *>(label, Qt::FindDirectChildrenOnly);
        if (!action)
            continue;
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WindowShortcut);
        QStringList names;
        for (const QKeySequence &k : sequences)
            names << k.toString(QKeySequence::NativeText);
        const QString tip
            = label + QStringLiteral("（") + names.join(QStringLiteral("，")) + QStringLiteral("）");
        action->setToolTip(tip);
        action->setStatusTip(tip);
        action->setWhatsThis(tip);
    }
    mainmenubar->installEventFilter(this);
}

// The menu bar shows the tooltip of the command under the pointer (Qt's
// menu bar shows none of its own).
bool 主界面::menuBarToolTip(QHelpEvent *event)
{
    QAction *action = mainmenubar->actionAt(event->pos());
    if (!action || action->toolTip() == action->text()) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(
        event->globalPos(), action->toolTip(), mainmenubar, mainmenubar->actionGeometry(action));
    return true;
}

bool 主界面::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        windowDeactivated();
    return QWidget::event(event);
}

void 主界面::buildCounterGrid(QWidget *parent)
{
    auto *grid = new QGridLayout(parent);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int c = 0; c <= 5; ++c) {
        grid->setColumnMinimumWidth(c, 100);
        grid->setColumnStretch(c, 1);
    }
    grid->setColumnStretch(6, 0);

    主人姓名_label
        = makeLabel(parent, QStringLiteral("主人姓名_label"), QStringLiteral("主人姓名"), view::k16TLabel);
    主人姓名 = makeComboBox(parent);
    nameInput(主人姓名, QStringLiteral("主人姓名"), QStringLiteral("主人姓名"));
    // The owner box starts with the first owner; its values come with the first display.
    if (!m_diary.日记_dict().empty())
        主人姓名->setEditText(m_diary.日记_dict().begin()->first);
    总日记数_label
        = makeLabel(parent, QStringLiteral("总日记数_label"), QStringLiteral("总日记数"), view::k16TLabel);
    总日记数 = makeCounterEntry(parent, QStringLiteral("总日记数"));
    当年日记数_label = makeLabel(
        parent, QStringLiteral("当年日记数_label"), QStringLiteral("当年日记数"), view::k16TLabel);
    当年日记数 = makeCounterEntry(parent, QStringLiteral("当年日记数"));
    查找内容_label
        = makeLabel(parent, QStringLiteral("查找内容_label"), QStringLiteral("查找内容"), view::k16TLabel);
    查找内容 = makeCounterEntry(parent, QStringLiteral("查找内容"));
    查找 = makeButton(parent, QStringLiteral("查找"), QStringLiteral("查找"));
    下一个 = makeButton(parent, QStringLiteral("下一个"), QStringLiteral("下一个"));
    提醒设置_button = makeButton(parent, QStringLiteral("提醒设置_button"), QStringLiteral("待办事项"));
    提醒设置 = makeComboBox(parent);
    nameInput(提醒设置, QStringLiteral("提醒设置"), QStringLiteral("提醒设置"));
    提醒设置->setMinimumContentsLength(10);
    提醒设置->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    提醒设置->addItems({ QStringLiteral("提前1天"), QStringLiteral("提前3天"), QStringLiteral("提前7天"),
        QStringLiteral("提前30天"), QStringLiteral("提前60天") });
    提醒设置->setCurrentIndex(2);

    // Each label names the input below it to a screen reader.
    主人姓名_label->setBuddy(主人姓名);
    总日记数_label->setBuddy(总日记数);
    当年日记数_label->setBuddy(当年日记数);
    查找内容_label->setBuddy(查找内容);
    // The reminder box has no label of its own; a hidden one names it.
    view::hiddenLabelFor(提醒设置, QStringLiteral("提醒设置"));
    提醒设置->setAccessibleDescription(QStringLiteral("待办事项提前几天提醒"));

    const auto centred = Qt::AlignCenter;
    grid->addWidget(主人姓名_label, 0, 0, centred);
    grid->addWidget(主人姓名, 1, 0);
    grid->addWidget(总日记数_label, 0, 1, centred);
    grid->addWidget(总日记数, 1, 1);
    grid->addWidget(当年日记数_label, 0, 2, centred);
    grid->addWidget(当年日记数, 1, 2);
    grid->addWidget(查找内容_label, 0, 3, 1, 2, centred);
    grid->addWidget(查找内容, 1, 3, 1, 2);
    grid->addWidget(查找, 0, 5);
    grid->addWidget(下一个, 1, 5);
    grid->addWidget(提醒设置_button, 0, 6, centred);
    grid->addWidget(提醒设置, 1, 6, centred);
}

void 主界面::buildButtonRows(QWidget *parent)
{
    auto *grid = new QGridLayout(parent);
    grid->setContentsMargins(3, 2, 3, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    for (int c = 0; c < 6; ++c)
        grid->setColumnStretch(c, 1);

    first_diary_button = makeButton(parent, QStringLiteral("first_diary_button"), QStringLiteral("第一篇"));
    update_diary_button = makeButton(parent, QStringLiteral("update_diary_button"), QStringLiteral("最新篇"));
    新日记_button = makeButton(parent, QStringLiteral("新日记_button"), QStringLiteral("日记+"));
    删除日记_button = makeButton(parent, QStringLiteral("删除日记_button"), QStringLiteral("日记-"));
    add_pic_button = makeButton(parent, QStringLiteral("add_pic_button"), QStringLiteral("图片+"));
    del_pic_button = makeButton(parent, QStringLiteral("del_pic_button"), QStringLiteral("图片-"));
    前一天 = makeButton(parent, QStringLiteral("前一天"), QStringLiteral("前一篇"));
    current_date = makeComboBox(parent);
    nameInput(current_date, QStringLiteral("current_date"), QStringLiteral("日期"));
    view::hiddenLabelFor(current_date, QStringLiteral("日期")); // no visible label in the grid
    后一天 = makeButton(parent, QStringLiteral("后一天"), QStringLiteral("后一篇"));
    前一张_button = makeButton(parent, QStringLiteral("前一张"), QStringLiteral("前一张"));
    后一张_button = makeButton(parent, QStringLiteral("后一张"), QStringLiteral("后一张"));

    const auto centred = Qt::AlignCenter;
    grid->addWidget(first_diary_button, 0, 0, centred);
    grid->addWidget(update_diary_button, 0, 1, centred);
    grid->addWidget(新日记_button, 0, 2, centred);
    grid->addWidget(删除日记_button, 0, 3, centred);
    grid->addWidget(add_pic_button, 0, 4, centred);
    grid->addWidget(del_pic_button, 0, 5, centred);
    grid->addWidget(前一天, 1, 0, centred);
    grid->addWidget(current_date, 1, 1, 1, 2);
    grid->addWidget(后一天, 1, 3, centred);
    grid->addWidget(前一张_button, 1, 4, centred);
    grid->addWidget(后一张_button, 1, 5, centred);
}

void 主界面::buildTitleRow(QWidget *parent)
{
    auto *row = new QGridLayout(parent);
    row->setContentsMargins(0, 2, 0, 2);
    row->setHorizontalSpacing(0);
    row->setColumnStretch(0, 1);
    row->setColumnStretch(1, 1);
    日记标题_Entry = new view::LineEntry(parent);
    nameInput(日记标题_Entry, QStringLiteral("日记标题_Entry"), QStringLiteral("日记标题"));
    图片标题_Entry = new view::LineEntry(parent);
    nameInput(图片标题_Entry, QStringLiteral("图片标题_Entry"), QStringLiteral("图片标题"));
    for (view::LineEntry *entry : { 日记标题_Entry, 图片标题_Entry }) {
        entry->setFont(view::fontOf(view::k华文黑体, 16));
        entry->setAlignment(Qt::AlignCenter);
    }
    row->addWidget(日记标题_Entry, 0, 0);
    row->addWidget(图片标题_Entry, 0, 1);
}

void 主界面::buildAreas(QWidget *parent)
{
    auto *row = new view::TwoAreaRow(parent);
    row->setContentsMargins(0, 0, 0, 0);

    日记内容 = new view::TextArea(parent);
    nameInput(日记内容, QStringLiteral("日记内容"), QStringLiteral("日记内容"));
    日记内容->setAcceptRichText(false);
    日记内容->setLineWrapMode(QTextEdit::WidgetWidth);
    日记内容->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    日记内容->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    日记内容->setTabChangesFocus(false);
    // White, with black text and a dark selection, on any desktop.
    日记内容->setPalette(view::whitePalette());
    // The view keeps the undo history itself (steps end after key releases).
    日记内容->setUndoRedoEnabled(false);
    applyContentLook();

    pic_text = new view::TextArea(parent);
    nameInput(pic_text, QStringLiteral("pic_text"), QStringLiteral("图片"));
    pic_text->setAcceptRichText(false);
    pic_text->setLineWrapMode(QTextEdit::WidgetWidth);
    pic_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    pic_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pic_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pic_text->setRequestedChars(80);
    // The picture fills the area exactly: no margin around the document.
    pic_text->document()->setDocumentMargin(0);

    row->addWidget(日记内容);
    row->addWidget(pic_text);
}

void 主界面::wireEvents()
{
    // Return in the two boxes runs the view's handler only (the filter takes
    // the key from the box); a pick from the list is `activated`. The filter
    // sits on the combo box itself: it has the keyboard focus (its line edit
    // has it as focus proxy) and hands keys to the line edit by a direct call
    // that no filter on the line edit would see.
    主人姓名->installEventFilter(this);
    current_date->installEventFilter(this);
    // Qt's combo box also reports a pick when its line edit loses the focus
    // with a text that names a value of the list; here a value is picked only
    // from the list itself (or with the arrow keys).
    for (QComboBox *box : { 主人姓名, current_date, 提醒设置 })
        QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    QObject::connect(主人姓名, &QComboBox::activated, this, [this] { 主人_select(); });
    QObject::connect(current_date, &QComboBox::activated, this, [this] { date_find(); });
    QObject::connect(提醒设置, &QComboBox::activated, this, [this] { remind_day_num(); });

    QObject::connect(查找, &QPushButton::clicked, this, [this] { find_text(); });
    QObject::connect(下一个, &QPushButton::clicked, this, [this] { show_next(); });
    QObject::connect(提醒设置_button, &QPushButton::clicked, this, [this] { show_future_thing(); });
    QObject::connect(first_diary_button, &QPushButton::clicked, this, [this] { first_diary(); });
    QObject::connect(update_diary_button, &QPushButton::clicked, this, [this] { last_diary(); });
    QObject::connect(新日记_button, &QPushButton::clicked, this, [this] { 新日记(); });
    QObject::connect(删除日记_button, &QPushButton::clicked, this, [this] { 删除日记(); });
    QObject::connect(add_pic_button, &QPushButton::clicked, this, [this] { add_pic(); });
    QObject::connect(del_pic_button, &QPushButton::clicked, this, [this] { del_pic(); });
    QObject::connect(前一天, &QPushButton::clicked, this, [this] { 前一篇(); });
    QObject::connect(后一天, &QPushButton::clicked, this, [this] { 后一篇(); });
    QObject::connect(前一张_button, &QPushButton::clicked, this, [this] { 前一张(); });
    QObject::connect(后一张_button, &QPushButton::clicked, this, [this] { 后一张(); });

    图片标题_Entry->installEventFilter(this);

    // Title box and content area: focus arrivals, key presses and releases,
    // mouse and drop events (editing.cpp).
    日记标题_Entry->installEventFilter(this);
    日记内容->installEventFilter(this);
    日记内容->viewport()->installEventFilter(this);
    QObject::connect(日记标题_Entry, &QLineEdit::textEdited, this, [this] { titleEdited(); });
    日记标题_Entry->onInputMethodCommit = [this] { 更新标题(); };
    QObject::connect(日记内容, &QTextEdit::textChanged, this, [this] { contentChanged(); });
    日记内容->onInputMethodCommit = [this] { 更新日记(); };

    // The picture area's size events bring every display.
    pic_text->viewport()->installEventFilter(this);
}

bool 主界面::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == 主人姓名 && isReturn(event)) {
        enter_主人();
        return true;
    }
    if (watched == current_date && isReturn(event)) {
        显示创建日记();
        return true;
    }
    if (watched == 图片标题_Entry && isReturn(event)) {
        更新图片标题();
        return true;
    }
    if (watched == mainmenubar && event->type() == QEvent::ToolTip)
        return menuBarToolTip(static_cast<QHelpEvent *>(event));
    if (watched == pic_text->viewport() && event->type() == QEvent::Resize) {
        picture_resize();
        return false;
    }
    if (editFilter(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

void 主界面::tellLoadProblems(const store::LoadReport &report)
{
    if (!report.unreadableStoreKeptAt.isEmpty()) {
        m_dialogs.information(QStringLiteral("提醒"),
            QStringLiteral(
                "日记数据文件无法读取，已原样移到：\n%1\n\n本次从空白日记开始；原来的文件不会被覆盖或删除。")
                .arg(QDir::toNativeSeparators(report.unreadableStoreKeptAt)));
    }
    if (!report.storeProblem.isEmpty()) {
        m_dialogs.information(QStringLiteral("提醒"),
            QStringLiteral("日记数据文件无法读取：\n%1\n（%2）\n\n本次从空白日记开始；为了不覆盖原来的文件，"
                           "关闭窗口时不能保存到这个文件，可以在“设置”中更换数据路径。")
                .arg(QDir::toNativeSeparators(m_diary.data_path()), report.storeProblem));
    }
    view::tellUnnamedEntries(m_dialogs, { report.unnamedEntries, report.unnamedKeptAt, report.unnamedProblem });
    if (!report.pointerFolderProblem.isEmpty()) {
        m_dialogs.information(QStringLiteral("提醒"),
            QStringLiteral("数据路径无法使用：\n%1\n\n本次使用默认的数据文件夹：\n%2")
                .arg(report.pointerFolderProblem, QDir::toNativeSeparators(m_diary.back_path())));
    }
}

QString 主界面::主人姓名V() const
{
    return 主人姓名->currentText();
}

void 主界面::set主人姓名V(const QString &text)
{
    主人姓名->setEditText(text);
}

QString 主界面::current_dateV() const
{
    return current_date->currentText();
}

void 主界面::setcurrent_dateV(const QString &text)
{
    current_date->setEditText(text);
}

QString 主界面::日记标题V() const
{
    return 日记标题_Entry->text();
}

QString 主界面::图片标题V() const
{
    return 图片标题_Entry->text();
}

QString 主界面::查找内容V() const
{
    return 查找内容->text();
}

QString 主界面::提醒设置V() const
{
    return 提醒设置->currentText();
}

QString 主界面::contentText() const
{
    return 日记内容->exactText() + QLatin1Char('\n');
}

// A click on "退出" leaves at once. Chosen by a key on the menu bar (Return
// or Space on the highlighted item, after Alt or F10), where a key meant for
// the text can land by mistake, it first asks when the diary holds writing
// that the last save did not take (否 is the default).
void 主界面::退出()
{
    const view::MenuBar *bar = view::menuBarOf(master);
    if (bar && bar->triggeredByKey() && m_diary.differsFromKnownStore()
        && !m_dialogs.questionDefaultNo(QStringLiteral("提醒"),
            QStringLiteral("上次保存之后写下和修改的日记还没有保存。\n是否不保存就退出？")))
        return;
    m_requests.quit();
}

void 主界面::remind(const QString &owner, int days)
{
    for (const store::Reminder &r : store::remind(m_diary.日记_dict(), owner, days))
        m_dialogs.information(QStringLiteral("代办事项"), r.message);
}
