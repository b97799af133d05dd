/*
 * Runs the window in which a person picks a backup snapshot and restores it. 还原窗体 makes the bare
 * top-level window and keeps it in returnwindow; 还原窗体类 then becomes its central widget, fills the
 * list from the history and wires the buttons. The handlers pass the diary to the backup
 * functions, tell the person the outcome through the dialogs, and the ways out meet in 关闭_还原. That
 * function reaches the reports through returnwindow's central widget, so both must be in place
 * before the window can be left properly.
 */
#include "backup/restore_window.h"

#include "backup/history.h"
#include "store/diary_handle.h"
#include "store/unnamed_owner.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "window_kit/top_level_window.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

// A QPointer turns null by itself when the window is destroyed elsewhere, for example along with
// its owner, so no dangling pointer stays here.
QPointer<QMainWindow> returnwindow;

namespace {

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString keptAtNote(const QString &keptAt)
{
    return QStringLiteral("无法读取的备份历史文件已原样移到：\n%1\n（这个文件不会被覆盖或删除。）")
        .arg(nativePath(keptAt));
}

// Deletion waits for the event loop: the call can come from a click handler of a button inside
// this very window, which must still exist when the handler returns.
void dropWindow(QMainWindow *w)
{
    w->hide();
    w->deleteLater();
}

} // namespace

QMainWindow *还原窗体(const QSize &screen, QObject *owner)
{
    // The casts drop the fraction: a 1366 × 768 screen gives 409.8 × 115.2, so 409 × 115.
    const QSize size(static_cast<int>(0.3 * screen.width()), static_cast<int>(0.15 * screen.height()));
    // The close box leaves the window the way "取消" does.
    view::TopLevelWindow *w = view::makeTopLevelWindow(
        { QStringLiteral("returnwindow"), QStringLiteral("还原窗体"), size, screen },
        [](QMainWindow *window) {
            // 关闭_还原 clears returnwindow before it drops the window, so a late close event of a
            // dropped window fails this test and the left report does not run twice.
            if (returnwindow == window)
                关闭_还原();
        });
    returnwindow = w;
    w->closeOnEscape(); // Escape leaves as the close box does
    w->setMaximumSize(screen);
    view::goesWith(w, owner);
    return w;
}

// The diary and the dialogs are held by reference and must outlive this widget. The history is
// listed once, here; snapshots added later do not appear in the list.
还原窗体类::还原窗体类(
    QMainWindow *master_, store::DiaryHandle &diary, view::Dialogs &dialogs, RestoreWindowReports reports)
    : QFrame(master_)
    , master(master_)
    , m_diary(diary)
    , m_dialogs(dialogs)
    , m_reports(std::move(reports))
{
    setObjectName(QStringLiteral("还原窗体类"));
    master->setCentralWidget(this);

    mainmenubar = master->menuBar();
    mainmenubar->setObjectName(QStringLiteral("mainmenubar"));
    // Keeps the menu inside the window on desktops that would otherwise move it to a shared bar.
    mainmenubar->setNativeMenuBar(false);
    QAction *clear = mainmenubar->addAction(QStringLiteral("清空备份"));
    clear->setObjectName(QStringLiteral("清空备份"));
    QObject::connect(clear, &QAction::triggered, this, [this] { 清空备份(); });

    auto *column = new QVBoxLayout(this);

    备份历史_label = new QLabel(QStringLiteral("备份历史"), this);
    备份历史_label->setObjectName(QStringLiteral("备份历史_label"));
    view::setLook(备份历史_label, view::kTLabel);
    column->addWidget(备份历史_label, 0, Qt::AlignCenter);

    备份历史 = new QComboBox(this);
    备份历史->setObjectName(QStringLiteral("备份历史"));
    备份历史->setAccessibleName(QStringLiteral("备份历史"));
    // The text may be typed as well as chosen. NoInsert keeps typed text from becoming a list
    // item, and without a completer a partly typed key is not filled up to a listed one.
    备份历史->setEditable(true);
    备份历史->setInsertPolicy(QComboBox::NoInsert);
    备份历史->setCompleter(nullptr);
    // The box's line edit does not take the box's font under the program's
    // style sheet: it gets it too.
    备份历史->setFont(view::fontOf(view::k宋体, 28));
    备份历史->lineEdit()->setFont(备份历史->font());
    备份历史->lineEdit()->setAlignment(Qt::AlignCenter);
    column->addWidget(备份历史, 1, Qt::AlignVCenter);
    备份历史_label->setBuddy(备份历史); // the label names the list to a screen reader

    auto *row = new QHBoxLayout;
    确定_ok = new QPushButton(QStringLiteral("确定"), this);
    确定_ok->setObjectName(QStringLiteral("确定_ok"));
    view::setLook(确定_ok, view::kTButton);
    取消_ok = new QPushButton(QStringLiteral("取消"), this);
    取消_ok->setObjectName(QStringLiteral("取消_ok"));
    view::setLook(取消_ok, view::kTButton);
    row->addWidget(确定_ok);
    row->addStretch(1);
    row->addWidget(取消_ok);
    column->addLayout(row);

    QObject::connect(确定_ok, &QPushButton::clicked, this, [this] { 确定(); });
    QObject::connect(取消_ok, &QPushButton::clicked, this, [this] { 取消(); });

    // Centred as it will show: the widgets may need more than the share of
    // the screen asked for.
    view::placeCentred(master, master->size().expandedTo(master->minimumSizeHint()), master->maximumSize());

    const backup::HistoryListing listing = backup::listSnapshots(m_diary);
    备份历史->addItems(listing.keys);
    if (!listing.keys.isEmpty())
        备份历史->setCurrentIndex(0);
    else
        备份历史->setEditText(QString());

    // A history that was moved aside is reported with its new place; one that is unreadable where
    // it lies, with its own path and the error. With neither, m_listingProblem stays empty and
    // tellListingProblem stays silent.
    if (!listing.unreadableHistoryKeptAt.isEmpty()) {
        m_listingProblem = QStringLiteral("备份历史无法读取，列表是空的。\n")
            + keptAtNote(listing.unreadableHistoryKeptAt);
    } else if (!listing.readable) {
        m_listingProblem = QStringLiteral("备份历史无法读取，列表是空的：\n%1\n（%2）")
                               .arg(nativePath(backup::historyFilePath(m_diary)), listing.error);
    }
}

QString 还原窗体类::备份历史V() const
{
    return 备份历史->currentText();
}

void 还原窗体类::tellListingProblem()
{
    if (!m_listingProblem.isEmpty())
        m_dialogs.information(QStringLiteral("提醒"), m_listingProblem);
}

void 还原窗体类::清空备份()
{
    view::Dialogs &d = m_dialogs;
    if (!d.questionDefaultNo(QStringLiteral("提醒"), QStringLiteral("是否清空备份数据？")))
        return;
    QString error;
    QString keptAt;
    // On failure the list keeps its keys, since the return comes before it is cleared.
    if (!backup::清空备份(m_diary, &error, &keptAt)) {
        d.information(QStringLiteral("清空数据"),
            QStringLiteral("备份数据没有清空！\n无法写入备份历史文件：\n%1\n（%2）")
                .arg(nativePath(backup::historyFilePath(m_diary)), error));
        return;
    }
    d.information(QStringLiteral("清空数据"), QStringLiteral("备份数据已清空！"));
    if (!keptAt.isEmpty())
        d.information(QStringLiteral("清空数据"), keptAtNote(keptAt));
    备份历史->clear();
    // 备份历史V reads this text, not the selected item, so a key left here would still be looked up by
    // 确定.
    备份历史->setEditText(QString());
}

void 还原窗体类::确定()
{
    const QString key = 备份历史V();
    QString keptAt;
    store::UnnamedKept unnamed;
    // The key is whatever the box shows, possibly empty or typed by hand, so NotFound is an
    // ordinary outcome with a message for each of the two cases.
    const backup::RestoreOutcome outcome = backup::数据还原(m_diary, key, &keptAt, &unnamed);
    QString message;
    switch (outcome) {
    case backup::RestoreOutcome::Restored:
        message = QStringLiteral("已完成数据还原！");
        break;
    case backup::RestoreOutcome::NotFound:
        message = key.isEmpty() ? QStringLiteral("没有选择备份，日记数据没有还原。")
                                : QStringLiteral("备份历史中没有“%1”的备份，日记数据没有还原。").arg(key);
        break;
    case backup::RestoreOutcome::Unreadable:
        message = QStringLiteral("备份历史无法读取，日记数据没有还原。");
        if (!keptAt.isEmpty())
            message += QLatin1Char('\n') + keptAtNote(keptAt);
        break;
    }
    m_dialogs.information(QStringLiteral("还原数据"), message);
    // The reports default to empty functions, and calling an empty std::function throws, hence the
    // test. The restored report runs before 关闭_还原 runs the left one; the window closes after a
    // failed restore too.
    if (outcome == backup::RestoreOutcome::Restored && m_reports.restored)
        m_reports.restored(unnamed);
    关闭_还原();
}

void 还原窗体类::取消()
{
    关闭_还原();
}

void 关闭_还原()
{
    // The report is copied out because the widget holding it goes with the window. It runs last,
    // when returnwindow is already null, so it may open new windows. With no window open, nothing
    // happens.
    std::function<void()> left;
    if (QMainWindow *w = returnwindow) {
        // A dynamic_cast, as qobject_cast needs the Q_OBJECT macro this class does without.
        if (auto *frame = dynamic_cast<还原窗体类 *>(w->centralWidget()))
            left = frame->reports().left;
        returnwindow = nullptr;
        dropWindow(w);
    }
    if (left)
        left();
}
