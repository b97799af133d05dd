/*
 * Shows the diary's data folder in a small window and lets the user move it elsewhere. A click on
 * the button runs path_change_button, which leaves the questions and the move to
 * path_select_button and then refills the entry from the diary handle, whose back_path is the
 * source of the path shown. Closing goes through 关闭_设置, which finds the window by
 * configure_mainWindow and its left report by the central widget, so both must be set up before
 * the close.
 */
#include "settings/settings_window.h"

#include "settings/folder_move.h"
#include "store/diary_handle.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "window_kit/top_level_window.h"

#include <QGridLayout>
#include <QVBoxLayout>

QPointer<QMainWindow> configure_mainWindow;

QMainWindow *设置窗口(const QSize &screen, QObject *owner)
{
    view::TopLevelWindow *w = view::makeTopLevelWindow(
        { QStringLiteral("configure_mainWindow"), QStringLiteral("数据路径设置"), QSize(800, 80), screen },
        [](QMainWindow *window) {
            // A late close of a window that configure_mainWindow no longer names must not take
            // down its successor.
            if (configure_mainWindow == window)
                关闭_设置();
        });
    configure_mainWindow = w;
    w->closeOnEscape(); // Escape leaves as the close box does
    view::goesWith(w, owner);
    return w;
}

设置窗口界面::设置窗口界面(
    QMainWindow *master_, store::DiaryHandle &diary, view::Dialogs &dialogs, SettingsWindowReports reports)
    : QFrame(master_)
    , master(master_)
    , m_diary(diary)
    , m_dialogs(dialogs)
    , m_reports(std::move(reports))
{
    setObjectName(QStringLiteral("设置窗口界面"));
    master->setCentralWidget(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    Frame_path = new QFrame(this);
    Frame_path->setObjectName(QStringLiteral("Frame_path"));
    auto *row = new QGridLayout(Frame_path);
    row->setContentsMargins(2, 2, 5, 2);
    row->setHorizontalSpacing(2 + 5);
    row->setColumnStretch(0, 1);

    data_path_entry = new QLineEdit(Frame_path);
    data_path_entry->setObjectName(QStringLiteral("data_path_entry"));
    data_path_entry->setAccessibleName(QStringLiteral("数据路径"));
    data_path_entry->setFont(view::fontOf(view::k宋体, 16));
    data_path_entry->setAlignment(Qt::AlignCenter);
    data_path_entry->setTextMargins(1, 1, 1, 1);
    data_path_entry->setText(m_diary.back_path());
    row->addWidget(data_path_entry, 0, 0);

    path_select = new QPushButton(QStringLiteral("新路径"), Frame_path);
    path_select->setObjectName(QStringLiteral("path_select"));
    view::setLook(path_select, view::kTButton);
    row->addWidget(path_select, 0, 1);

    column->addWidget(Frame_path);
    column->addStretch(1);

    QObject::connect(path_select, &QPushButton::clicked, this, [this] { path_change_button(); });
}

QString 设置窗口界面::data_path_entryV() const
{
    return data_path_entry->text();
}

void 设置窗口界面::path_change_button()
{
    path_select_button();
    data_path_entry->setText(m_diary.back_path());
}

bool 设置窗口界面::path_select_button()
{
    view::Dialogs &d = m_dialogs;
    if (!d.question(QStringLiteral("提醒"), QStringLiteral("是否更改路径？")))
        return false;
    // An empty or textually identical choice ends here; the same folder with a trailing separator
    // goes on to 更改数据路径, which answers with no error and changed false.
    const QString chosen = d.chooseFolder(QStringLiteral("选择新的数据路径"), m_diary.back_path());
    if (chosen.isEmpty() || chosen == m_diary.back_path())
        return false;

    // Copied before the move, because back_path names the new folder afterwards and the report
    // needs both.
    const QString oldFolder = m_diary.back_path();
    const settings::PathChange change = settings::更改数据路径(m_diary, chosen, m_reports.folderMoving);
    if (!change.ok()) {
        d.information(QStringLiteral("提醒"), QStringLiteral("数据路径没有更改。\n%1").arg(change.error));
        return false;
    }
    if (!change.changed)
        return false; // the same folder by another spelling
    if (m_reports.dataFolderMoved)
        m_reports.dataFolderMoved(oldFolder, m_diary.back_path());
    return true;
}

void 关闭_设置()
{
    // Copied out of the frame and called last, once configure_mainWindow is null, so a report that
    // opens a new settings window does not have it cleared again here.
    std::function<void()> left;
    if (QMainWindow *w = configure_mainWindow) {
        if (auto *frame = dynamic_cast<设置窗口界面 *>(w->centralWidget()))
            left = frame->reports().left;
        configure_mainWindow = nullptr;
        w->hide();
        // Deletion waits for the event loop because this can run inside the window's own close
        // handler.
        w->deleteLater();
    }
    if (left)
        left();
}
