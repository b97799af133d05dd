#pragma once

#include "store/preferences.h"
#include "window_kit/program_files.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QApplication;
class 主界面;
struct RestoreWindowReports;
struct SettingsWindowReports;

namespace store {
class DiaryHandle;
struct LoadReport;
class StartupLoad;
}
namespace stats {
class WordCache;
}
namespace search {
class Searcher;
}

namespace view {
class CalendarPanel;
class Dialogs;
class StatisticsPanel;
class SearchResultsPanel;
class Session;
} // namespace view

// Values the windows share across the process.
extern int screenwidth; // the main window's maximum size as the window
extern int screenheight; // system reports it when the window is built
extern QStringList 背景色; // highlight backgrounds; the first, wheat, is 取消标红's

// (screenwidth and screenheight hold the screen's own size once the restore
// window opened: see Program::showRestoreWindow.)

// Sets 背景色.
void 设置背景色();

namespace view {

// Loads Qt's own Chinese texts (是/否, 确定, 取消, the dialogs' and context
// menus' words). False when the translation is not installed.
bool installChineseTranslation(QApplication &app);

// The program's windows and its start and end, on one diary and its session:
// builds the main window and its view, the restore and settings windows with
// what they report wired to what follows, and drives the session
// (view/session.h), which never calls back into this part except through the
// functions handed to it. The program's start (runDiary) makes one; a test
// makes its own on its own diary.
class Program {
public:
    Program(store::DiaryHandle &diary, Session &session, Dialogs &dialogs);
    // Destroys the main window (and the windows that belong to it) at once.
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    store::DiaryHandle &diary() const { return m_diary; }
    Session &session() const { return m_session; }
    Dialogs &dialogs() const { return m_dialogs; }

    // The main window and the main view on it; null while there is none
    // (replaced when the window is rebuilt).
    QMainWindow *mainWindow() const { return m_mainWindow; }
    主界面 *mainView() const;

    // Builds the main window (title, white, 0.6 × the screen, centred,
    // "tb.ico" when present, see workFile). Not shown yet: the main view
    // shows it once its widgets are in place.
    QMainWindow *主窗口();

    // Builds the main window and the main view on it, which shows the window,
    // draws the first display and runs the start-up reminders. `report` is
    // the start-up load's outcome, told to the person once (nullptr on a
    // rebuild).
    主界面 *buildMainWindowAndView(const store::LoadReport *report = nullptr);

    // Destroys the main window (and the windows that belong to it) without
    // saving and builds a new main window and view on the diary as it now
    // stands. Safe to call from a handler of a window that belongs to the old
    // main window: the old windows go when control returns to the event loop.
    // While a command waits in a nested event loop (see NestedLoop) the
    // rebuild waits until the last such command returned, and nullptr is
    // returned here.
    主界面 *rebuildMainWindow();

    // The close box of the main window: a backup snapshot, then the store
    // write, then the window goes and the program ends. When the store cannot
    // be written the person is told where, and the window stays open unless
    // they confirm, twice, that they want to leave without saving. True when
    // the window went.
    bool 关闭_mainwindow();

    // Destroys the main window at once: no snapshot, no store write ("退出").
    void 退出();

    // At start and whenever the program becomes active again: merges the
    // conflict copies and a store file changed on disk into the diary, redraws
    // the main view (keeping what is being typed and the caret), and tells the
    // person once what came in and which entries now hold two versions. While a
    // command waits in a box or a dialog (see NestedLoop) it waits too, and runs
    // once the last such command returned.
    void mergeChangesFromElsewhere();

    // "还原数据": the open restore window is shown again (its list is not read
    // again); else one is built on the screen's size (kept in screenwidth and
    // screenheight from now on), wired to restoreWindowReports and shown, and a
    // history that could not be listed is told.
    void showRestoreWindow();

    // "设置": the open settings window is shown again; else one is built,
    // centred on screenwidth × screenheight, wired to settingsWindowReports and
    // shown. One settings window at a time.
    void showSettingsWindow();

    // "日历": the open calendar window is shown again; else one is built,
    // centred on the screen, following the main view's shown day and owner,
    // wired to calendarWindowReports and shown. It stays open across a
    // rebuild of the main window, and the next start opens it again when it
    // was open at the end of this one. With `activate` false it opens behind
    // the main window (the start).
    void showCalendarWindow(bool activate = true);
    // The calendar window and its panel; null while none is open.
    QMainWindow *calendarWindow() const { return m_calendarWindow; }
    CalendarPanel *calendarPanel() const;
    // The person's remembered choices (which windows were open); the start
    // reads them from the default data folder. Without a start they are kept
    // for this program object only.
    store::Preferences &preferences() { return m_preferences; }

    // "统计": the open statistics window is shown again; else one is built,
    // centred on the screen, for the owner in the main view's owner box, and
    // shown. A word chosen in it is searched for in the main view. The words
    // of each entry are remembered across openings (wordCache).
    void showStatisticsWindow();
    // The statistics window and its panel; null while none is open.
    QMainWindow *statisticsWindow() const { return m_statisticsWindow; }
    StatisticsPanel *statisticsPanel() const;
    stats::WordCache &wordCache();

    // "查找" ran in the main view: the results window ("查找结果") lists what
    // it found for `needle`, opened beside the main window without taking
    // the keyboard from it. It stays open across a rebuild of the main window.
    void showSearchResults(const QString &owner, const QString &needle);
    // The results window and its panel; null while none is open.
    QMainWindow *searchResultsWindow() const { return m_searchResultsWindow; }
    SearchResultsPanel *searchResultsPanel() const;
    // 简繁通用: 查找, 下一个 and the results list match simplified and
    // traditional characters, full-width and half-width forms and either case
    // alike. Remembered across starts.
    bool variantsMatching() const;
    // The searches of the diary, kept by the program so that 简繁通用's copy
    // of the texts is built once.
    search::Searcher &searcher();

    // What the restore window reports, wired to what follows: entries under the
    // empty owner name that a restore kept aside are told; once the window went,
    // the main window is built anew on the diary as it then stands.
    RestoreWindowReports restoreWindowReports();

    // What the settings window reports, wired to what follows: a moved data
    // folder moves the journal (the session) and the main view's picture list;
    // once the window went, the main window comes back from minimised.
    SettingsWindowReports settingsWindowReports();

    // Everything before the event loop: looks, translation, the session (one
    // running program per home folder, the question about a run that did not
    // end cleanly), the start-up load (a data folder that is missing is asked
    // about: load again, choose another, or quit), main window and view, the
    // watch for the end of the desktop session and for termination signals.
    // False when the program must end at once (another one runs, or the
    // person quit). With `early`, the instance lock and the load were begun
    // before the application (store/startup_load.h): they are taken over
    // from it instead.
    bool start(QApplication &app, const QString &homeFolder, store::StartupLoad *early = nullptr);

private:
    void destroyMainWindow();
    void quitWhenNoMainWindow();
    void runPendingWork();
    bool settleMissingDataFolder(store::LoadReport &report, const QString &homeFolder);
    void finishInterruptedFolderMove();
    void closeCalendarWindow();
    void closeStatisticsWindow();
    void closeSearchResultsWindow();
    void searchResultChosen(const QString &owner, const QString &key, const QStringList &ownerKeys, int place);
    void variantsMatchingChanged(bool on);

    store::DiaryHandle &m_diary;
    Session &m_session;
    Dialogs &m_dialogs;
    QPointer<QMainWindow> m_mainWindow;
    QPointer<主界面> m_mainView;
    QPointer<QMainWindow> m_calendarWindow;
    QPointer<QMainWindow> m_statisticsWindow;
    std::unique_ptr<stats::WordCache> m_wordCache;
    QPointer<QMainWindow> m_searchResultsWindow;
    std::unique_ptr<search::Searcher> m_searcher;
    store::Preferences m_preferences;
    bool m_rebuildPending = false;
    bool m_mergePending = false; // the program became active again while a command waited
    bool m_merging = false; // its own boxes make the program inactive and active again
    // The context of calls queued for later: they are dropped when the
    // program object goes first.
    QObject m_guard;
};

// The whole program on `diary`: its session and its windows (Program::start),
// then the event loop, then the end. Returns the exit code.
int runDiary(QApplication &app, const QString &homeFolder, store::DiaryHandle &diary,
    store::StartupLoad *early = nullptr);

} // namespace view
