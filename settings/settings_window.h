#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QString>

#include <functional>

namespace store {
class DiaryHandle;
}

// The settings window: the data folder, and the button that moves it. The
// window reports what happened (SettingsWindowReports); the program that
// opened it decides what follows.

// The settings window while one is open; at most one exists at a time.
extern QPointer<QMainWindow> configure_mainWindow;

// Builds the settings window (title "数据路径设置", 800 × 80, centred on a
// screen of size `screen` (the program's screenwidth × screenheight),
// "tb.ico" when present) and stores it in configure_mainWindow. Not shown yet.
// The window goes when `owner` (the main window) goes; its close box runs
// 关闭_设置.
QMainWindow *设置窗口(const QSize &screen, QObject *owner);

// What the settings window tells the program that opened it.
struct SettingsWindowReports {
    // The data folder moved from `from` to `to`: the diary's back_path and
    // data_path name the new folder already, and the pointer file too.
    std::function<void(const QString &from, const QString &to)> dataFolderMoved;
    // The data folder is about to move (the pictures moved, the pointer file
    // not yet): what follows the store file goes to `storePath` first. False
    // (with `error`) undoes the move.
    std::function<bool(const QString &storePath, QString *error)> folderMoving;
    // The window went (its close box).
    std::function<void()> left;
};

// The widgets of the settings window and their handlers. No Q_OBJECT: moc
// skips classes with non-ASCII names; the events are wired with lambdas.
namespace view {
class Dialogs;
}

class 设置窗口界面 : public QFrame {
public:
    // The data folder of `diary` is the one shown and moved.
    设置窗口界面(QMainWindow *master, store::DiaryHandle &diary,
        view::Dialogs &dialogs, SettingsWindowReports reports = {});

    QMainWindow *master;
    QFrame *Frame_path;
    QLineEdit *data_path_entry; // shows back_path; what is typed there has no effect
    QPushButton *path_select; // "新路径"

    QString data_path_entryV() const;

    // "新路径": path_select_button, then the entry shows back_path again.
    void path_change_button();
    // After a yes and a chosen folder, moves the data folder there and reports
    // it. A failure is told and changes nothing. True when the data folder
    // changed.
    bool path_select_button();

    // What the window reports.
    const SettingsWindowReports &reports() const { return m_reports; }

private:
    store::DiaryHandle &m_diary;
    view::Dialogs &m_dialogs;
    SettingsWindowReports m_reports;
};

// The close box of the settings window: the window goes and its `left`
// report runs (the program brings the main window back from minimised).
void 关闭_设置();
