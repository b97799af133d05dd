#pragma once

#include "store/diary.h"
#include "window_kit/undo_history.h"

#include <QByteArray>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHelpEvent;

namespace store {
class DiaryHandle;
struct LoadReport;
} // namespace store
namespace view {
class Dialogs;
class LineEntry;
class Session;
class TextArea;

// What the main view asks of the program above it (view/app.h), which
// builds the other windows and ends the program.
struct MainViewRequests {
    std::function<void()> showRestoreWindow; // "还原数据"
    std::function<void()> showSettingsWindow; // "设置"
    std::function<void()> quit; // "退出": the program ends without saving
    std::function<void()> showCalendarWindow; // "日历"
    std::function<void()> showStatisticsWindow; // "统计"
    // The view now shows `dateText` of `owner` (or the day's pictures
    // changed): the calendar follows it. Empty: nobody follows.
    std::function<void(const QString &owner, const QString &dateText)> dayShown;
    // "查找" for `needle` in `owner`'s entries: the keys found when the
    // person chose 简繁通用; nothing when 查找 matches exactly.
    std::function<std::optional<QStringList>(const QString &owner, const QString &needle)> findEntries;
    // "查找" ran: the results list shows what it found.
    std::function<void(const QString &owner, const QString &needle)> searched;
};
} // namespace view

// The program's one view, on the main window: the menu bar, the counter grid,
// the two button rows, the title row, the content area and the picture area,
// and every operation the person runs on them.
//
// The view keeps no current entry of its own: the owner is the owner box text
// and the day is the date box text, and every operation reads them again.
//
// The handlers are split over files by group: main_view.cpp (construction,
// looks, event wiring), display.cpp (showing an entry), editing.cpp (the focus
// reload, storing typed text, undo, highlight), navigation.cpp (moving between
// entries), pictures.cpp, search.cpp and menu_commands.cpp.
//
// No Q_OBJECT: moc skips classes with non-ASCII names, so events are wired
// with lambdas and an event filter.
class 主界面 : public QWidget {
public:
    // Builds every widget on `master`, shows it (which draws the first display
    // at the picture area's first size event), tells the person about a
    // problem of the start-up load (`report`, once; nullptr when none), and
    // runs the start-up reminder pass. The view works on `diary`, whose
    // changes `session` journals; its boxes go to `dialogs`.
    主界面(QMainWindow *master, store::DiaryHandle &diary, view::Session &session, view::Dialogs &dialogs,
        view::MainViewRequests requests, const store::LoadReport *report = nullptr);
    ~主界面() override;

    // ---- Widgets (object names are these member names) ----
    QMainWindow *master;
    QMenuBar *mainmenubar;
    QLabel *title_soft; // banner
    QFrame *separator;
    QFrame *parameter; // counter grid
    QLabel *主人姓名_label;
    QComboBox *主人姓名; // owner box
    QLabel *总日记数_label;
    QLineEdit *总日记数;
    QLabel *当年日记数_label;
    QLineEdit *当年日记数;
    QLabel *查找内容_label;
    QLineEdit *查找内容; // search box
    QPushButton *查找;
    QPushButton *下一个;
    QPushButton *提醒设置_button;
    QComboBox *提醒设置; // reminder box
    QFrame *button_文字;
    QPushButton *first_diary_button;
    QPushButton *update_diary_button;
    QPushButton *新日记_button;
    QPushButton *删除日记_button;
    QPushButton *add_pic_button;
    QPushButton *del_pic_button;
    QPushButton *前一天; // "前一篇"
    QComboBox *current_date; // date box
    QPushButton *后一天; // "后一篇"
    QPushButton *前一张_button; // object name 前一张 (the handler carries the name in code)
    QPushButton *后一张_button; // object name 后一张
    QFrame *show_标题;
    view::LineEntry *日记标题_Entry; // title box
    view::LineEntry *图片标题_Entry; // picture title box
    QFrame *show_日记;
    view::TextArea *日记内容; // content area
    view::TextArea *pic_text; // picture area

    // ---- State ----
    QByteArray sig; // MD5 of the content text at the last reload; empty before one
    int pic_index = 0; // position of the shown picture in pic_list
    QStringList pic_list; // the shown day's pictures
    std::optional<QStringList> find_list; // the last search's date keys; none before a search
    int find_index = 0;
    int pic_width = 0; // picture area size, set by its size events
    int pic_height = 0;
    // How long a copy of pictures runs before its progress shows (ms).
    void setPictureCopyProgressDelay(int ms) { m_pictureCopyProgressDelay = ms; }

    // ---- Bound texts of the inputs ----
    QString 主人姓名V() const;
    void set主人姓名V(const QString &text);
    QString current_dateV() const;
    void setcurrent_dateV(const QString &text);
    QString 日记标题V() const;
    QString 图片标题V() const;
    QString 查找内容V() const;
    QString 提醒设置V() const;
    // The content text: the area's text, exactly as stored and edited,
    // followed by one line feed.
    QString contentText() const;

    // ---- Entry display (display.cpp) ----
    // The name the owner box stands for: its text, or the first owner when it
    // is empty and the diary has owners.
    QString 当前主人() const;
    const store::OwnerEntries &获取主人日记();
    void 更新日记汇总信息(const QString &dateText);
    void show_diary(const QString &dateText = QString());
    void Show_Img(const QString &path = QString());
    void picture_resize();
    // The diary took in what another computer or program wrote (see
    // view/store_changes.h): counters and lists follow, and the shown entry
    // is redrawn when it changed, in place while the person writes in it.
    void diaryMergedFromDisk();

    // ---- Editing, undo and highlight (editing.cpp) ----
    void 日记_focusin();
    void 标题_focusin();
    void 内容_focusin();
    void 更新标题();
    void 更新日记();
    static QByteArray get_sig(const QString &text);
    void undo();
    void redo();
    void font_red();
    void font_black();

    // ---- Moving between entries and entry commands (navigation.cpp) ----
    void first_diary();
    void last_diary();
    void 前一篇();
    void 后一篇();
    void date_find();
    void 主人_select();
    void 显示创建日记();
    void enter_主人();
    void 新日记();
    void 添加空白日记(const QString &dateText);
    void 删除日记();
    // A day chosen in the calendar: shown as a pick in the date box's list
    // shows it, with or without an entry; nothing is stored by looking.
    void showChosenDay(QDate day);

    // ---- Pictures (pictures.cpp) ----
    void add_pic();
    void del_pic();
    void 前一张();
    void 后一张();
    void 更新图片标题();

    // ---- Search and reminder controls (search.cpp) ----
    void find_text();
    void show_next();
    void show_future_thing();
    void remind_day_num();
    // The reminder pass: one modal "代办事项" box per entry of `owner` dated
    // after today and at most `days` ahead, in stored order.
    void remind(const QString &owner, int days);

    // ---- Menu commands (menu_commands.cpp) ----
    void 导入数据();
    // "导出" and "打印" open the export window (view/export_window.h).
    void 导出();
    void 打印();
    void 备份数据();
    void 还原数据();
    void 清空数据();
    void configure_button();
    void 日历();
    void 统计();
    void helptext();
    void about();
    void 退出();
    // The data folder moved away from `oldFolder` (settings window): the
    // picture list follows the shown picture to where it now is.
    void dataFolderMoved(const QString &oldFolder);

    store::DiaryHandle &diary() const { return m_diary; }
    view::Dialogs &dialogs() const { return m_dialogs; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    void buildCounterGrid(QWidget *parent);
    void buildButtonRows(QWidget *parent);
    void buildTitleRow(QWidget *parent);
    void buildAreas(QWidget *parent);
    void wireEvents();
    void tellLoadProblems(const store::LoadReport &report);

    // Editing helpers (editing.cpp).
    bool editFilter(QObject *watched, QEvent *event);
    void focusLeftField(QObject *field, Qt::FocusReason reason);
    bool focusBackFromMenu(QObject *field, Qt::FocusReason reason);
    void windowDeactivated();
    bool editCommandKey(const QKeySequence &keys) const;
    bool menuBarToolTip(QHelpEvent *event);
    bool beforeTextEdit(QObject *watched, bool asksForOwner);
    bool ensureNamedOwner();
    bool ownerBeforeWriting();
    bool keepShownEntry();
    bool storeShownField(const QString &field, const QString &text);
    void contentChanged();
    void titleEdited();
    void setContentProgrammatically(const QString &text);
    void replaceContentKeepingPlace(const QString &text);
    void clearMark();
    void markSelection(const QColor &foreground, const QColor &background);
    void startFreshHistory();

    // Entry commands (navigation.cpp).
    bool ownerForNewEntry();
    bool askOwnerName();

    // Display helpers (display.cpp).
    void applyContentLook();
    void showNonEntryContent(const QString &title, const QString &content);
    void describeShownDay(const QString &dateText, bool hasEntry);
    void tellDayShown();

    store::DiaryHandle &m_diary;
    view::Session &m_session;
    view::Dialogs &m_dialogs;
    view::MainViewRequests m_requests;
    view::UndoHistory m_history;
    int m_pictureCopyProgressDelay = 400;
    int m_programmatic = 0; // > 0 while the program itself changes the content area
    bool m_needsReload = false; // the title box or content area may show text that is not the entry's
    bool m_settingTitle = false;
    bool m_askingOwner = false; // the owner question is open
    QObject *m_fieldLeftForMenu = nullptr; // the field the menu bar or a popup took the focus from
    QString m_lastSeenText; // the content area's exact text at its last change
};
