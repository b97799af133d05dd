#pragma once

#include "export/book.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QThread;
class QTimer;

namespace store {
class DiaryHandle;
}

namespace view {

class Dialogs;

// The window of "导出" and "打印": which owner, which days (all, a year, or
// from one day to another in any form the date box reads), in which order,
// with or without pictures, and for an export the format and the target.
//
// An export runs on a thread of its own behind a progress dialog with
// "取消"; the diary window stays responsive. A print shows Qt's print dialog
// with a preview of the same book.
class ExportWindow : public QWidget {
    Q_OBJECT

public:
    enum class Purpose { Export, Print };

    // A book of `diary`. `owner`: the owner chosen at first (the owner
    // box's); `shownDay`: the day the main view shows, whose year is chosen
    // at first (none when invalid).
    ExportWindow(QWidget *parent, const store::DiaryHandle &diary, Dialogs &dialogs, const QString &owner,
        const QDate &shownDay, Purpose purpose);
    ~ExportWindow() override;

    Purpose purpose() const { return m_purpose; }
    // Whether an export is running.
    bool busy() const;
    // The choices as a book (nullopt with a message to the person when a
    // date cannot be read).
    std::optional<book::Book> chosenBook();

    // ---- Widgets (object names are these member names) ----
    QComboBox *主人;
    QRadioButton *全部;
    QRadioButton *年份_button;
    QComboBox *年份;
    QRadioButton *日期范围;
    QLineEdit *从;
    QLineEdit *到;
    QComboBox *顺序;
    QComboBox *格式;
    QCheckBox *图片;
    QCheckBox *年度回顾; // a review page before each year (PDF, HTML, print)
    QPushButton *确定; // "导出…" or "打印…"
    QPushButton *取消;
    // The progress dialog while an export runs; null otherwise.
    QProgressDialog *progress() const { return m_progress; }

    // How long an export runs before its progress dialog shows (ms).
    void setProgressDelay(int ms) { m_progressDelay = ms; }

signals:
    // An export ended: done, cancelled, or failed (with its message).
    void exportEnded(bool ok, bool cancelled);

private:
    void ownerChanged();
    void go();
    void startExport(const book::Book &book, book::Format format, const QString &target);
    void exportFinished();
    void print(const book::Book &book);

    QProgressDialog *m_progress = nullptr;
    int m_progressDelay = 400;
    const store::DiaryHandle &m_diary;
    Dialogs &m_dialogs;
    QDate m_shownDay;
    Purpose m_purpose;
    struct Run;
    std::unique_ptr<Run> m_run;
};

} // namespace view
