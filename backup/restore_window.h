#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>

#include <functional>

namespace store {
class DiaryHandle;
struct UnnamedKept;
} // namespace store

// The restore window: the snapshots of the backup history in a list, oldest
// first. The person restores one ("确定"), leaves ("取消", the close box) or
// empties the history ("清空备份"). The window reports what happened
// (RestoreWindowReports); the program that opened it decides what follows
// (it builds the main window anew on the diary as it then stands).

// The restore window while one is open; at most one exists at a time.
extern QPointer<QMainWindow> returnwindow;

// Builds the restore window (title "还原窗体", 0.3 × 0.15 of `screen`, centred
// on it, at most `screen`, "tb.ico" when present) and stores it in
// returnwindow. Not shown yet. The window goes when `owner` (the main window)
// goes; its close box runs 关闭_还原.
QMainWindow *还原窗体(const QSize &screen, QObject *owner);

// What the restore window tells the program that opened it.
struct RestoreWindowReports {
    // "确定" restored a snapshot (and said so): the diary is another one now.
    // Entries under the empty owner name that the snapshot held were kept
    // aside as `unnamed` says.
    std::function<void(const store::UnnamedKept &unnamed)> restored;
    // The window went ("确定", "取消" or its close box).
    std::function<void()> left;
};

// The widgets of the restore window and their handlers. No Q_OBJECT: moc
// skips classes with non-ASCII names; the events are wired with lambdas.
namespace view {
class Dialogs;
}

class 还原窗体类 : public QFrame {
public:
    // Builds the menu bar and widgets on `master` (the restore window, centred
    // on a screen of its maximum size) and fills the list from the backup
    // history of `diary`, which a restore replaces. An unreadable history
    // gives an empty list; the person is told once the window is shown.
    还原窗体类(QMainWindow *master, store::DiaryHandle &diary,
        view::Dialogs &dialogs, RestoreWindowReports reports = {});

    QMainWindow *master;
    QMenuBar *mainmenubar;
    QLabel *备份历史_label;
    QComboBox *备份历史; // the snapshot keys; editable
    QPushButton *确定_ok;
    QPushButton *取消_ok;

    QString 备份历史V() const;

    // "清空备份": after a yes, the history becomes "{}" and the list empties.
    void 清空备份();
    // "确定": restores the snapshot named by the list's text, then 关闭_还原.
    void 确定();
    // "取消": 关闭_还原.
    void 取消();

    // What listing the history found wrong, for the person; empty when the
    // history was read (or there is none).
    QString listingProblem() const { return m_listingProblem; }
    // Tells the person about listingProblem(), if any (once the window shows).
    void tellListingProblem();

    // What the window reports.
    const RestoreWindowReports &reports() const { return m_reports; }

private:
    store::DiaryHandle &m_diary;
    view::Dialogs &m_dialogs;
    RestoreWindowReports m_reports;
    QString m_listingProblem;
};

// Leaves the restore window (also its close box): the window goes and its
// `left` report runs (the program builds a new main window and view on the
// diary as it now stands). No snapshot is taken and the store is not written.
void 关闭_还原();
