#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QString>

// The restore window: the snapshots of the backup history in a list, oldest
// first. The person restores one ("确定"), leaves ("取消", the close box) or
// empties the history ("清空备份"). However the window is left, the main window
// is built anew on the diary as it then stands.

// The restore window while one is open; at most one exists at a time.
extern QPointer<QMainWindow> returnwindow;

// Builds the restore window (title "还原窗体", 0.3 × 0.15 of the screen,
// centred, at most the screen, "tb.ico" when present, see view::workFile)
// and stores it in returnwindow. Not shown yet. Sets screenwidth and
// screenheight to the screen's size. The window goes when the main window
// goes; its close box runs 关闭_还原.
QMainWindow *还原窗体();

// The widgets of the restore window and their handlers. No Q_OBJECT: moc
// skips classes with non-ASCII names; the events are wired with lambdas.
class 还原窗体类 : public QFrame {
public:
    // Builds the menu bar and widgets on `master` (the restore window) and
    // fills the list from the backup history. An unreadable history gives an
    // empty list; the person is told once the window is shown.
    explicit 还原窗体类(QMainWindow *master);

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

private:
    QString m_listingProblem;
};

// Leaves the restore window (also its close box): the restore window and the
// main window go, and a new main window and view are built on the diary as it
// now stands. No snapshot is taken and the store is not written.
void 关闭_还原();
