/*
 * Lets a person choose part of the diary, then writes it to a file or folder or sends it to a
 * printer. go() turns the widgets into a book through chosenBook(), then either prints it directly
 * or asks for a target and calls startExport(). An export works on a worker thread that shares one
 * Run with the window: the thread reports through atomics, a timer copies the count to the
 * progress dialog, and exportFinished() joins the thread before it reads the result. The window
 * deletes itself on close, so the two menu commands at the end keep no pointer to it.
 */
#include "view/export_window.h"

#include "stats/year_review.h"
#include "store/diary_handle.h"
#include "export/own_files.h"
#include "export/pdf_book.h"
#include "store/dates.h"
#include "store/diary.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "window_kit/top_level_window.h"
#include "window_kit/widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace view {
namespace {

// One row of the format box: what the person reads, what the writer is told, and how the save
// dialog and the file name are set up. An empty suffix means the target is a folder and its name
// is left as typed.
struct FormatChoice {
    QString label;
    book::Format format;
    QString suffix; // added to the chosen name when it lacks it
    QString filter;
};

// The row order is part of the logic: the index in the 格式 box is used directly as the index here,
// and the review page is offered for indexes 0 and 1. A new format with no review page must come
// after those two.
const FormatChoice kFormats[] = {
    { QStringLiteral("PDF 书"), book::Format::Pdf, QStringLiteral(".pdf"),
        QStringLiteral("PDF 文件 (*.pdf)") },
    { QStringLiteral("网页（HTML 文件夹）"), book::Format::Html, QString(),
        QStringLiteral("网页文件夹 (*)") },
    { QStringLiteral("纯文本（UTF-8）"), book::Format::Text, QStringLiteral(".txt"),
        QStringLiteral("文本文件 (*.txt)") },
    { QStringLiteral("Markdown"), book::Format::Markdown, QStringLiteral(".md"),
        QStringLiteral("Markdown 文件 (*.md)") },
};

// A label that names `buddy` to a screen reader.
QLabel *label(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, parent);
    // The application style sheet selects on a property that setLook() stores. setLook() also
    // repolishes the widget, so the matching rule applies to a widget that already exists.
    setLook(l, kTLabel);
    l->setBuddy(buddy);
    return l;
}

// The window is a dialog to assistive tools, as it is to the person: its own
// box of choices above the diary window, with its buttons.
QAccessibleInterface *exportWindowAccessible(const QString &className, QObject *object)
{
    // Qt asks an installed factory about objects of other classes too; a null return leaves those
    // to the other factories and Qt's defaults.
    if (className != QLatin1String(ExportWindow::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    setLook(b, kTButton);
    return b;
}

} // namespace

// Everything one export shares between the window and its thread. While the thread runs, it alone
// uses book and result; done and cancel are the two fields both sides touch, which is why they are
// atomic. The window must keep the Run alive until the thread has been joined.
struct ExportWindow::Run {
    book::Book book;
    book::Format format = book::Format::Pdf;
    QString target;
    std::atomic<qsizetype> done { 0 };
    std::atomic<bool> cancel { false };
    book::Result result;
    QThread *thread = nullptr;
    QTimer timer;
};

ExportWindow::ExportWindow(QWidget *parent, const store::DiaryHandle &diary, Dialogs &dialogs,
    const QString &owner, const QDate &shownDay, Purpose purpose)
    : QWidget(parent, Qt::Window)
    , m_diary(diary)
    , m_dialogs(dialogs)
    , m_shownDay(shownDay)
    , m_purpose(purpose)
{
    const bool exporting = purpose == Purpose::Export;
    setObjectName(exporting ? QStringLiteral("导出窗口") : QStringLiteral("打印窗口"));
    setWindowTitle(exporting ? QStringLiteral("导出") : QStringLiteral("打印"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // A function-local static is initialised once, so opening more windows does not install the
    // factory again. The comma expression just gives the static a value to hold.
    static const bool dialogRole = (QAccessible::installFactory(exportWindowAccessible), true);
    Q_UNUSED(dialogRole);

    auto *form = new QFormLayout;
    主人 = new QComboBox(this);
    主人->setObjectName(QStringLiteral("主人"));
    for (const auto &[name, entries] : m_diary.日记_dict())
        主人->addItem(name);
    // findText() gives -1 for an owner who is not in the list, and qMax turns that into the first
    // row.
    主人->setCurrentIndex(qMax(0, 主人->findText(owner)));
    form->addRow(label(this, QStringLiteral("主人："), 主人), 主人);

    // The range: all, a year, or from one day to another.
    auto *range = new QVBoxLayout;
    // The three range buttons exclude one another because they have the same parent, this window;
    // the separate row layouts do not split them into groups.
    全部 = new QRadioButton(QStringLiteral("全部日记"), this);
    全部->setObjectName(QStringLiteral("全部"));
    全部->setChecked(true);
    range->addWidget(全部);
    auto *yearRow = new QHBoxLayout;
    年份_button = new QRadioButton(QStringLiteral("一年："), this);
    年份_button->setObjectName(QStringLiteral("年份_button"));
    年份 = new QComboBox(this);
    年份->setObjectName(QStringLiteral("年份"));
    hiddenLabelFor(年份, QStringLiteral("一年")); // its radio button is what shows beside it
    yearRow->addWidget(年份_button);
    yearRow->addWidget(年份, 1);
    range->addLayout(yearRow);
    auto *daysRow = new QHBoxLayout;
    日期范围 = new QRadioButton(QStringLiteral("从"), this);
    日期范围->setObjectName(QStringLiteral("日期范围"));
    从 = new QLineEdit(this);
    从->setObjectName(QStringLiteral("从"));
    从->setPlaceholderText(QStringLiteral("2024-01-01"));
    从->setAccessibleName(QStringLiteral("从"));
    从->setAccessibleDescription(QStringLiteral("起始日期"));
    到 = new QLineEdit(this);
    到->setObjectName(QStringLiteral("到"));
    到->setPlaceholderText(QStringLiteral("2024年12月31日"));
    到->setAccessibleDescription(QStringLiteral("结束日期"));
    daysRow->addWidget(日期范围);
    daysRow->addWidget(从, 1);
    auto *到_label = new QLabel(QStringLiteral("到"), this);
    到_label->setBuddy(到);
    daysRow->addWidget(到_label);
    daysRow->addWidget(到, 1);
    range->addLayout(daysRow);
    form->addRow(label(this, QStringLiteral("范围："), 全部), range);
    // Choosing a year or typing a day chooses that kind of range.
    connect(年份, &QComboBox::activated, this, [this] { 年份_button->setChecked(true); });
    // textEdited, like activated on the year box, fires for the person's own input and not for
    // changes made by code. So ownerChanged() can refill the years without switching the range
    // away from "全部日记".
    connect(从, &QLineEdit::textEdited, this, [this] { 日期范围->setChecked(true); });
    connect(到, &QLineEdit::textEdited, this, [this] { 日期范围->setChecked(true); });

    顺序 = new QComboBox(this);
    顺序->setObjectName(QStringLiteral("顺序"));
    顺序->addItems({ QStringLiteral("按日期"), QStringLiteral("按存储顺序") });
    form->addRow(label(this, QStringLiteral("顺序："), 顺序), 顺序);

    格式 = new QComboBox(this);
    格式->setObjectName(QStringLiteral("格式"));
    for (const FormatChoice &f : kFormats)
        格式->addItem(f.label);
    // The box exists for a print too, because the review check below reads it; there it is hidden
    // and stays at its first row.
    if (exporting)
        form->addRow(label(this, QStringLiteral("格式："), 格式), 格式);
    else
        格式->hide();

    图片 = new QCheckBox(QStringLiteral("包含图片"), this);
    图片->setObjectName(QStringLiteral("图片"));
    图片->setChecked(true);
    form->addRow(QString(), 图片);

    年度回顾 = new QCheckBox(QStringLiteral("每年前加一页年度回顾"), this);
    年度回顾->setObjectName(QStringLiteral("年度回顾"));
    年度回顾->setToolTip(QStringLiteral("日记篇数、字数、最长连续天数和最常用的词（PDF、网页和打印）"));
    form->addRow(QString(), 年度回顾);
    // Plain text and Markdown have no such page.
    const auto reviewsPossible = [this] {
        const int f = 格式->currentIndex();
        // A hidden format box means a print, which can have review pages. Otherwise the index
        // decides: 0 (PDF) and 1 (HTML) enable the box, 2 (text) and 3 (Markdown) grey it out but
        // leave its tick as it was.
        年度回顾->setEnabled(格式->isHidden() || f <= 1);
    };
    connect(格式, &QComboBox::currentIndexChanged, this, reviewsPossible);
    reviewsPossible();

    确定
        = button(this, QStringLiteral("确定"), exporting ? QStringLiteral("导出…") : QStringLiteral("打印…"));
    确定->setDefault(true);
    取消 = button(this, QStringLiteral("取消"), QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(确定);
    buttons->addWidget(取消);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addLayout(buttons);

    connect(主人, &QComboBox::currentIndexChanged, this, [this] { ownerChanged(); });
    connect(确定, &QPushButton::clicked, this, [this] { go(); });
    connect(取消, &QPushButton::clicked, this, &QWidget::close);
    // Escape leaves as the close box and "取消" do.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // The first owner was selected before the signal was connected, so the year list has to be
    // filled here once by hand.
    ownerChanged();
    确定->setFocus();
}

ExportWindow::~ExportWindow()
{
    // Closing the window in the middle of an export ends up here. The thread still uses the Run,
    // so it is told to stop and joined before m_run is destroyed. The wait blocks until the writer
    // next calls its progress callback and sees the flag, or finishes.
    if (m_run && m_run->thread) {
        m_run->cancel = true;
        m_run->thread->wait();
        delete m_run->thread;
    }
}

bool ExportWindow::busy() const
{
    return m_run && m_run->thread;
}

// The owner's years, newest first; the shown day's year chosen.
void ExportWindow::ownerChanged()
{
    // A sorted set drops repeated years and its order puts the newest first. Keys that do not read
    // as a date add no year.
    std::set<int, std::greater<int>> years;
    const auto owner = m_diary.日记_dict().find(主人->currentText());
    if (owner != m_diary.日记_dict().end()) {
        for (const auto &[key, entry] : owner->second) {
            if (const auto date = store::readDateText(key))
                years.insert(date->year());
        }
    }
    年份->clear();
    for (int y : years)
        年份->addItem(QString::number(y));
    // Filling an empty box selects its first row, the newest year, and that stays when the shown
    // year is not listed. With entries from 2024, 2023 and 2021 and a shown day in 2023, row 1 is
    // chosen; with a shown day in 2022, row 0 remains.
    if (m_shownDay.isValid()) {
        const int shown = 年份->findText(QString::number(m_shownDay.year()));
        if (shown >= 0)
            年份->setCurrentIndex(shown);
    }
    年份_button->setEnabled(!years.empty());
    年份->setEnabled(!years.empty());
}

std::optional<book::Book> ExportWindow::chosenBook()
{
    const QString title = windowTitle();
    book::Options options;
    options.owner = 主人->currentText();
    if (!m_diary.日记_dict().contains(options.owner)) {
        m_dialogs.information(title, QStringLiteral("还没有可以导出的日记。"));
        return std::nullopt;
    }
    if (年份_button->isChecked()) {
        const int year = 年份->currentText().toInt();
        options.from = QDate(year, 1, 1);
        options.to = QDate(year, 12, 31);
    } else if (日期范围->isChecked()) {
        // Both fields go through the same steps, each writing to its own end of the range. A blank
        // field leaves its end unset, so "2024-01-01" with nothing in 到 sets from alone. Text that
        // cannot be read stops everything and puts the focus back in that field.
        for (auto [edit, day] : { std::pair { 从, &options.from }, std::pair { 到, &options.to } }) {
            const QString text = edit->text().trimmed();
            if (text.isEmpty())
                continue;
            *day = store::readDateText(text);
            if (!*day) {
                m_dialogs.information(title,
                    QStringLiteral("无法识别的日期：%1\n请写成 2024-01-05 或 2024年1月5日 "
                                   "这样的年、月、日。")
                        .arg(text));
                edit->setFocus();
                return std::nullopt;
            }
        }
        // Compared only when both ends are given. Equal days pass, which makes a range of one day.
        if (options.from && options.to && *options.from > *options.to) {
            m_dialogs.information(title, QStringLiteral("开始的日期在结束的日期之后。"));
            return std::nullopt;
        }
    }
    options.order = 顺序->currentIndex() == 1 ? book::Order::AsStored : book::Order::ByDate;
    options.pictures = 图片->isChecked();
    // The tick survives a switch to text or Markdown, so the enabled state must be tested as well;
    // otherwise a greyed-out tick would still ask for reviews.
    options.yearReviews = 年度回顾->isChecked() && 年度回顾->isEnabled();
    options.pictureBase = m_diary.back_path();
    book::Book b = book::selectEntries(m_diary.日记_dict(), options);
    if (b.entries.empty()) {
        m_dialogs.information(title, QStringLiteral("所选的范围里没有日记。"));
        return std::nullopt;
    }
    return b;
}

void ExportWindow::go()
{
    // A second export would replace m_run while the first thread still uses it.
    if (busy())
        return;
    std::optional<book::Book> b = chosenBook();
    if (!b)
        return;
    if (m_purpose == Purpose::Print) {
        print(*b);
        return;
    }
    // The bounds keep the index inside the table even when the box has no current row: -1 becomes
    // 0, and the highest index is 3.
    const FormatChoice &choice = kFormats[qBound(0, 格式->currentIndex(), int(std::size(kFormats)) - 1)];
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString proposed = QDir(folder).filePath(book::bookTitle(*b) + choice.suffix);
    QString target = m_dialogs.saveFile(QStringLiteral("导出到"), proposed, choice.filter);
    if (target.isEmpty())
        return;
    // The comparison ignores case: for PDF, "a.PDF" stays as it is, "a" becomes "a.pdf" and
    // "a.txt" becomes "a.txt.pdf".
    if (!choice.suffix.isEmpty() && !target.endsWith(choice.suffix, Qt::CaseInsensitive))
        target += choice.suffix;
    // Checked and asked for the name that is written, the extension added.
    const QString refusal
        = book::ownFilesRefusal(target, choice.format, { m_diary.back_path(), m_diary.back_path_default() });
    // Refusal comes before the question about replacing, so nobody is asked to confirm a target
    // that would then be turned down.
    if (!refusal.isEmpty()) {
        m_dialogs.information(QStringLiteral("导出"), refusal);
        return;
    }
    if (QFileInfo::exists(target)
        && !m_dialogs.questionDefaultNo(QStringLiteral("导出"),
            QStringLiteral("“%1”已经存在。要替换它吗？").arg(QDir::toNativeSeparators(target))))
        return;
    startExport(*b, choice.format, target);
}

void ExportWindow::startExport(const book::Book &b, book::Format format, const QString &target)
{
    m_run = std::make_unique<Run>();
    Run *run = m_run.get();
    // The thread gets its own copy of the book, since the caller's is a local of go() that is gone
    // long before the export ends.
    run->book = b;
    run->format = format;
    run->target = target;
    const qsizetype total = qsizetype(b.entries.size());

    m_progress = new QProgressDialog(
        QStringLiteral("正在导出%1……").arg(book::bookTitle(b)), QStringLiteral("取消"), 0, int(total), this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setWindowTitle(QStringLiteral("正在导出"));
    m_progress->setWindowModality(Qt::WindowModal);
    // Without these two, reaching the maximum would reset and hide the dialog while the writer may
    // still be finishing. exportFinished() removes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(m_progressDelay);
    // The raw run pointer held here and in the timer's lambda is good as long as the Run lives;
    // exportFinished() stops the timer and deletes the dialog before it lets the Run go.
    connect(m_progress, &QProgressDialog::canceled, this, [run] { run->cancel = true; });
    m_progress->setValue(0);
    connect(&run->timer, &QTimer::timeout, this, [this, run] {
        if (m_progress)
            m_progress->setValue(int(run->done.load()));
    });
    run->timer.start(100);
    确定->setEnabled(false);

    // Read on the window's thread and passed by value, so the reviews are all reckoned from the
    // day the export began.
    const QDate today = store::today();
    run->thread = QThread::create([run, today] {
        if (run->book.options.yearReviews)
            stats::fillYearReviews(run->book, today);
        // The callback does two jobs: it publishes how many entries are done, and its return value
        // tells the writer whether to go on. Cancelling therefore takes effect between callbacks,
        // and not during the review pages filled in above.
        run->result = book::writeBook(run->book, run->format, run->target, [run](qsizetype done, qsizetype) {
            run->done = done;
            return !run->cancel.load();
        });
    });
    // The window is the receiver, so the call is queued to its thread and exportFinished() may
    // touch widgets. Connecting before start() means even a very short export is not missed.
    connect(run->thread, &QThread::finished, this, [this] { exportFinished(); });
    run->thread->start();
}

void ExportWindow::exportFinished()
{
    // Taking the Run out of m_run makes busy() false at once, while the local pointer keeps the
    // result alive through the message boxes below.
    std::unique_ptr<Run> run = std::move(m_run);
    // finished is emitted shortly before the thread has really ended, and destroying a QThread
    // that is still running aborts the program. After the join, result can be read without a lock.
    run->thread->wait();
    delete run->thread;
    run->thread = nullptr;
    run->timer.stop();
    // Gone before any box that follows: a progress dialog only hidden could
    // still show itself (its delay runs out) over the question.
    delete m_progress;
    m_progress = nullptr;
    确定->setEnabled(true);
    const book::Result &result = run->result;
    if (result.ok) {
        const QString shown = QDir::toNativeSeparators(run->target);
        if (m_dialogs.question(
                QStringLiteral("导出"), QStringLiteral("已导出到：\n%1\n\n是否现在打开？").arg(shown))) {
            // An HTML export's target is a folder, so its index page is what gets opened.
            m_dialogs.openDocument(run->format == book::Format::Html
                    ? QDir(run->target).filePath(QStringLiteral("index.html"))
                    : run->target);
        }
        // Listeners hear of the end while the window is still open. Closing follows on success
        // alone; after a failure or a cancel the window stays with its choices, ready for another
        // try.
        emit exportEnded(true, false);
        close();
        return;
    }
    if (!result.cancelled)
        m_dialogs.information(QStringLiteral("导出"), QStringLiteral("导出失败：\n%1").arg(result.error));
    emit exportEnded(false, result.cancelled);
}

void ExportWindow::print(const book::Book &chosen)
{
    // Review pages are filled into a copy, because the book handed in is const. Unlike an export,
    // this work is done on the window's own thread.
    book::Book b = chosen;
    if (b.options.yearReviews)
        stats::fillYearReviews(b, store::today());
    // The callback refers to the local b, so it may be called only until this method returns.
    m_dialogs.print(QStringLiteral("打印"), [&b](QPrinter &printer) {
        // "Print to file" as PDF: the export's PDF, whose text reads back right.
        if (printer.outputFormat() == QPrinter::PdfFormat && printer.paintEngine()
            && printer.paintEngine()->type() == QPaintEngine::Pdf && !printer.outputFileName().isEmpty()) {
            // This route needs a PDF format, a real PDF engine and a file name together. A preview
            // is recorded through a different paint engine, so it fails the engine test and is
            // drawn by BookPainter below, as paper printing is.
            book::writeBook(b, book::Format::Pdf, printer.outputFileName());
            return;
        }
        book::BookPainter painter(printer);
        bool cancelled = false;
        QString error;
        painter.paint(b, {}, &cancelled, &error);
    });
}

} // namespace view

// ---- The menu commands ----

void 主界面::导出()
{
    // The owner and day now shown in the main view become the starting choices. The new window is
    // freed by its own close, not by this command.
    auto *w = new view::ExportWindow(master, m_diary, m_dialogs, 当前主人(), store::日期处理(current_dateV()),
        view::ExportWindow::Purpose::Export);
    view::placeOver(w, master);
    w->show();
}

void 主界面::打印()
{
    auto *w = new view::ExportWindow(master, m_diary, m_dialogs, 当前主人(), store::日期处理(current_dateV()),
        view::ExportWindow::Purpose::Print);
    view::placeOver(w, master);
    w->show();
}
