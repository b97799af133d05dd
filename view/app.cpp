#include "view/app.h"

#include "backup/history.h"
#include "backup/history_freeing.h"
#include "backup/restore_window.h"
#include "settings/folder_move.h"
#include "settings/settings_window.h"
#include "store/conflict_copies.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/startup_load.h"
#include "store/store_file.h"
#include "store/unnamed_owner.h"
#include "window_kit/dialogs.h"
#include "window_kit/looks.h"
#include "window_kit/nested_loop.h"
#include "search/text_search.h"
#include "store/dates.h"
#include "store/queries.h"
#include "view/calendar_window.h"
#include "view/statistics_window.h"
#include "stats/words.h"
#include "view/main_view.h"
#include "view/search_results.h"
#include "view/session.h"
#include "view/store_changes.h"
#include "window_kit/top_level_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

#include <algorithm>

int screenwidth = 0;
int screenheight = 0;
QStringList 背景色;

void 设置背景色()
{
    背景色 = { QStringLiteral("wheat"), QStringLiteral("white"), QStringLiteral("lightgreen"),
        QStringLiteral("yellow") };
}

namespace view {

namespace {
// The remembered choice: the calendar window was open when the program ended.
const QString kCalendarOpen = QStringLiteral("日历");
// The remembered choice: 查找 matches with 简繁通用.
const QString kVariantsMatching = QStringLiteral("简繁通用");
} // namespace

Program::Program(store::DiaryHandle &diary, Session &session, Dialogs &dialogs)
    : m_diary(diary)
    , m_session(session)
    , m_dialogs(dialogs)
{
}

Program::~Program()
{
    // Every nested event loop has returned by now: nothing runs in the
    // windows any more.
    delete m_calendarWindow.data();
    // Before the word cache its worker reads.
    delete m_statisticsWindow.data();
    delete m_searchResultsWindow.data();
    delete m_mainWindow.data();
}

主界面 *Program::mainView() const
{
    return m_mainView;
}

// The event loop goes on as long as a main window exists once the handler
// that destroyed one has returned (a rebuild replaces it within the handler).
void Program::quitWhenNoMainWindow()
{
    QMetaObject::invokeMethod(
        &m_guard,
        [this] {
            if (!m_mainWindow)
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void Program::destroyMainWindow()
{
    QMainWindow *w = m_mainWindow;
    if (!w)
        return;
    m_mainWindow = nullptr;
    w->hide();
    w->deleteLater();
    // The calendar goes with the program, still remembered as open.
    if (QMainWindow *c = m_calendarWindow) {
        m_calendarWindow = nullptr;
        c->hide();
        c->deleteLater();
    }
    closeStatisticsWindow();
    closeSearchResultsWindow();
    // The diary is written (or left on purpose): an old history the close
    // replaced is freed now, while the window goes; the process waits for it
    // before it exits (runDiary).
    backup::startFreeing();
    quitWhenNoMainWindow();
}

QMainWindow *Program::主窗口()
{
    // The close box runs 关闭_mainwindow; the window stays when that declines.
    QMainWindow *w = makeTopLevelWindow(
        { QStringLiteral("mainWindow"), QStringLiteral("日记_Voranel"), QSize(), QSize() },
        [this](QMainWindow *window) {
            // A second click on the close box while this window is already on
            // its way out saves nothing twice.
            if (m_mainWindow == window)
                关闭_mainwindow();
        });
    m_mainWindow = w;
    qtDialogs().setParentWindow(w);
    // White, with the text colours that read on it whatever the desktop's
    // colour scheme; the view and its inputs take them over.
    w->setPalette(whitePalette());
    w->setAutoFillBackground(true);

    QSize max;
    if (QScreen *screen = w->screen()) {
        max = screen->availableGeometry().size();
        if (max.isEmpty())
            max = screen->size();
    }
    if (max.isEmpty())
        max = QSize(1024, 768);
    screenwidth = max.width();
    screenheight = max.height();
    placeCentred(
        w, QSize(static_cast<int>(0.6 * screenwidth), static_cast<int>(0.6 * screenheight)), max);
    return w;
}

bool Program::关闭_mainwindow()
{
    // The end of the desktop session or a termination signal saved already.
    if (m_session.savedForTheEnd()) {
        destroyMainWindow();
        return true;
    }
    const SaveOutcome saved = m_session.saveDiary();
    if (saved.stored) {
        tellMerge(m_dialogs, saved.merge, {});
        destroyMainWindow();
        return true;
    }
    const QString &error = saved.error;
    const backup::BackupResult &snapshot = saved.snapshot;

    // The diary lives only in memory now: never let it go without the person
    // knowing, and give them the chance to move the data folder and try again.
    QString text = QStringLiteral("日记没有保存成功！\n无法写入日记数据文件：\n%1")
                       .arg(QDir::toNativeSeparators(m_diary.data_path()));
    if (!error.isEmpty())
        text += QStringLiteral("\n（%1）").arg(error);
    if (snapshot.ok)
        text += QStringLiteral("\n\n关闭前的日记已存入备份历史，可以用菜单栏的“还原数据”找回。");
    text += QStringLiteral("\n\n选择“否”留在程序中：可以在菜单栏的“设置”中更换数据路径，然后再关闭窗口保存。"
                           "\n是否不保存就退出？");
    Dialogs &d = m_dialogs;
    if (!d.questionDefaultNo(QStringLiteral("提醒"), text))
        return false;
    if (!d.questionDefaultNo(QStringLiteral("提醒"),
            QStringLiteral("确定不保存就退出吗？\n本次写下和修改的日记将不会保存到日记数据文件中"
                           "（它们留在恢复记录里，下次启动时仍可恢复）。")))
        return false;
    destroyMainWindow();
    return true;
}

void Program::退出()
{
    m_session.discardJournal();
    destroyMainWindow();
}

bool installChineseTranslation(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

主界面 *Program::buildMainWindowAndView(const store::LoadReport *report)
{
    QMainWindow *w = 主窗口();
    MainViewRequests requests;
    requests.showRestoreWindow = [this] { showRestoreWindow(); };
    requests.showSettingsWindow = [this] { showSettingsWindow(); };
    requests.quit = [this] { 退出(); };
    requests.showCalendarWindow = [this] { showCalendarWindow(); };
    requests.showStatisticsWindow = [this] { showStatisticsWindow(); };
    requests.dayShown = [this](const QString &owner, const QString &dateText) {
        if (CalendarPanel *panel = calendarPanel())
            panel->showDay(owner, dateText);
    };
    requests.findEntries = [this](const QString &owner, const QString &needle) -> std::optional<QStringList> {
        if (!variantsMatching())
            return std::nullopt;
        QStringList keys;
        for (const search::Match &m : searcher().find(owner, needle, true))
            keys.append(m.key);
        return keys;
    };
    requests.searched = [this](const QString &owner, const QString &needle) { showSearchResults(owner, needle); };
    auto *v = new 主界面(w, m_diary, m_session, m_dialogs, std::move(requests), report);
    m_mainView = v;
    return v;
}

void Program::runPendingWork()
{
    if (NestedLoop::active() || m_session.endingBySignal())
        return;
    if (m_rebuildPending)
        rebuildMainWindow();
    if (m_mergePending)
        mergeChangesFromElsewhere();
}

主界面 *Program::rebuildMainWindow()
{
    if (NestedLoop::active()) {
        m_rebuildPending = true;
        NestedLoop::whenAllReturned([this] { runPendingWork(); });
        return nullptr;
    }
    m_rebuildPending = false;
    if (QMainWindow *old = m_mainWindow) {
        m_mainWindow = nullptr;
        old->hide();
        old->deleteLater();
    }
    return buildMainWindowAndView(nullptr);
}

void Program::mergeChangesFromElsewhere()
{
    if (m_merging || !m_mainView || m_session.endingBySignal())
        return;
    // Never under a command that waits in a box or a dialog: once the last
    // one returned.
    if (NestedLoop::active()) {
        m_mergePending = true;
        NestedLoop::whenAllReturned([this] { runPendingWork(); });
        return;
    }
    m_mergePending = false;
    m_merging = true;
    const store::ConflictCopiesMerge copies = store::mergeConflictCopies(m_diary, m_diary.back_path());
    const store::DiskMerge merge = m_session.mergeStoreFromDisk();
    if (copies.diaryChanged || merge.diaryChanged)
        m_mainView->diaryMergedFromDisk();
    tellMerge(m_dialogs, merge, copies);
    m_merging = false;
}

RestoreWindowReports Program::restoreWindowReports()
{
    RestoreWindowReports reports;
    reports.restored = [this](const store::UnnamedKept &unnamed) { tellUnnamedEntries(m_dialogs, unnamed); };
    reports.left = [this] { rebuildMainWindow(); };
    return reports;
}

SettingsWindowReports Program::settingsWindowReports()
{
    SettingsWindowReports reports;
    reports.dataFolderMoved = [this](const QString &from, const QString &) {
        m_session.dataFolderMoved(); // the data folder's lock
        if (m_mainView)
            m_mainView->dataFolderMoved(from);
    };
    reports.folderMoving = [this](const QString &storePath, QString *error) {
        return m_session.journalFollowsStoreTo(storePath, error);
    };
    reports.left = [this] {
        if (QMainWindow *m = m_mainWindow) {
            m->setWindowState(m->windowState() & ~Qt::WindowMinimized);
            m->show();
            m->raise();
            m->activateWindow();
        }
    };
    return reports;
}

namespace {

void showNormalAndActive(QWidget *w)
{
    w->showNormal();
    w->raise();
    w->activateWindow();
}

} // namespace

void Program::showRestoreWindow()
{
    if (returnwindow) {
        showNormalAndActive(returnwindow);
        return;
    }
    // The restore window is centred on the screen itself.
    const QSize screen = screenSizeNear(m_mainWindow);
    screenwidth = screen.width();
    screenheight = screen.height();
    QMainWindow *w = 还原窗体(screen, m_mainWindow);
    auto *frame = new 还原窗体类(w, m_diary, m_dialogs, restoreWindowReports());
    showNormalAndActive(w);
    frame->tellListingProblem();
}

void Program::showSettingsWindow()
{
    if (configure_mainWindow) {
        showNormalAndActive(configure_mainWindow);
        return;
    }
    QMainWindow *w = 设置窗口(QSize(screenwidth, screenheight), m_mainWindow);
    new 设置窗口界面(w, m_diary, m_dialogs, settingsWindowReports());
    showNormalAndActive(w);
}

stats::WordCache &Program::wordCache()
{
    if (!m_wordCache)
        m_wordCache = std::make_unique<stats::WordCache>(m_diary);
    return *m_wordCache;
}

StatisticsPanel *Program::statisticsPanel() const
{
    return m_statisticsWindow ? dynamic_cast<StatisticsPanel *>(m_statisticsWindow->centralWidget()) : nullptr;
}

void Program::showStatisticsWindow()
{
    if (!m_statisticsWindow) {
        QMainWindow *w = makeStatisticsWindow(screenSizeNear(m_mainWindow), [this](QMainWindow *) {
            closeStatisticsWindow();
        });
        StatisticsWindowReports reports;
        // A word chosen: the main view searches for it (查找内容, 查找) in
        // the owner counted, and comes forward to show what it found.
        reports.wordChosen = [this](const QString &word, const QString &owner) {
            主界面 *v = m_mainView;
            if (!v)
                return;
            if (!owner.isEmpty() && owner != v->当前主人())
                v->set主人姓名V(owner);
            v->查找内容->setText(word);
            v->find_text();
            if (m_mainWindow)
                m_mainWindow->raise();
        };
        reports.left = [this] { closeStatisticsWindow(); };
        new StatisticsPanel(w, m_diary, wordCache(), m_mainView ? m_mainView->当前主人() : QString(),
            std::move(reports));
        m_statisticsWindow = w;
    }
    showNormalAndActive(m_statisticsWindow);
}

void Program::closeStatisticsWindow()
{
    QMainWindow *w = m_statisticsWindow;
    if (!w)
        return;
    m_statisticsWindow = nullptr;
    w->hide();
    w->deleteLater();
}

CalendarPanel *Program::calendarPanel() const
{
    return m_calendarWindow ? dynamic_cast<CalendarPanel *>(m_calendarWindow->centralWidget()) : nullptr;
}

void Program::showCalendarWindow(bool activate)
{
    if (!m_calendarWindow) {
        QMainWindow *w = makeCalendarWindow(screenSizeNear(m_mainWindow), [this](QMainWindow *) {
            closeCalendarWindow();
        });
        CalendarWindowReports reports;
        reports.dayChosen = [this](QDate day) {
            if (m_mainView)
                m_mainView->showChosenDay(day);
        };
        reports.left = [this] { closeCalendarWindow(); };
        auto *panel = new CalendarPanel(w, m_diary, std::move(reports));
        m_calendarWindow = w;
        if (m_mainView)
            panel->showDay(m_mainView->当前主人(), m_mainView->current_dateV());
    }
    QString error;
    if (!m_preferences.setFlag(kCalendarOpen, true, &error) && !error.isEmpty())
        qWarning("%s", qPrintable(error));
    if (!activate) {
        m_calendarWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        m_calendarWindow->show();
        m_calendarWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
        // Behind the main window whatever the window manager does with a
        // window it is not asked to activate (none at all: on top).
        if (m_mainWindow)
            m_mainWindow->raise();
        return;
    }
    showNormalAndActive(m_calendarWindow);
}

void Program::closeCalendarWindow()
{
    QMainWindow *w = m_calendarWindow;
    if (!w)
        return;
    m_calendarWindow = nullptr;
    w->hide();
    w->deleteLater();
    QString error;
    if (!m_preferences.setFlag(kCalendarOpen, false, &error) && !error.isEmpty())
        qWarning("%s", qPrintable(error));
}

search::Searcher &Program::searcher()
{
    if (!m_searcher)
        m_searcher = std::make_unique<search::Searcher>(m_diary);
    return *m_searcher;
}

bool Program::variantsMatching() const
{
    return m_preferences.flag(kVariantsMatching);
}

SearchResultsPanel *Program::searchResultsPanel() const
{
    return m_searchResultsWindow ? dynamic_cast<SearchResultsPanel *>(m_searchResultsWindow->centralWidget())
                                 : nullptr;
}

void Program::showSearchResults(const QString &owner, const QString &needle)
{
    if (!m_searchResultsWindow) {
        QMainWindow *w = makeSearchResultsWindow(screenSizeNear(m_mainWindow), [this](QMainWindow *) {
            closeSearchResultsWindow();
        });
        SearchResultsReports reports;
        reports.entryChosen = [this](const QString &o, const QString &key, const QStringList &keys, int place) {
            searchResultChosen(o, key, keys, place);
        };
        reports.variantsChanged = [this](bool on) { variantsMatchingChanged(on); };
        reports.left = [this] { closeSearchResultsWindow(); };
        new SearchResultsPanel(w, m_diary, searcher(), variantsMatching(), std::move(reports));
        m_searchResultsWindow = w;
    }
    searchResultsPanel()->showResults(owner, needle);
    // Beside the main window, on the side with more room, and below it where
    // they overlap: the person goes on typing or pressing 下一个 there.
    if (!m_searchResultsWindow->isVisible()) {
        if (QMainWindow *m = m_mainWindow; m && m->screen()) {
            const QRect main = m->frameGeometry();
            const QRect screen = m->screen()->availableGeometry();
            const int right = screen.right() - main.right();
            const int left = main.left() - screen.left();
            const int width = std::clamp(std::max(left, right), 360, 640);
            const int x = right >= left ? main.right() + 1 : main.left() - width;
            m_searchResultsWindow->resize(width, std::max(main.height(), 400));
            m_searchResultsWindow->move(std::clamp(x, screen.left(), std::max(screen.left(), screen.right() - width)),
                main.top());
        }
        m_searchResultsWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        m_searchResultsWindow->show();
        m_searchResultsWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (QMainWindow *m = m_mainWindow)
        m->raise();
}

void Program::closeSearchResultsWindow()
{
    QMainWindow *w = m_searchResultsWindow;
    if (!w)
        return;
    m_searchResultsWindow = nullptr;
    w->hide();
    w->deleteLater();
}

// A row of the results: the main view shows the entry as a pick of its day
// does, under its owner, and 下一个 goes on from that row.
void Program::searchResultChosen(const QString &owner, const QString &key, const QStringList &ownerKeys, int place)
{
    主界面 *v = m_mainView;
    if (!v)
        return;
    if (owner != v->当前主人())
        v->set主人姓名V(owner);
    v->find_list = ownerKeys;
    v->find_index = place;
    const std::optional<QDate> day = store::readDateText(key);
    if (day && store::isoDate(*day) == key)
        v->showChosenDay(*day);
    else
        v->show_diary(key);
}

// 查找's list follows the option at once; 下一个 goes on from the shown entry
// when the new list holds it, else from the beginning.
void Program::variantsMatchingChanged(bool on)
{
    QString error;
    if (!m_preferences.setFlag(kVariantsMatching, on, &error) && !error.isEmpty())
        qWarning("%s", qPrintable(error));
    主界面 *v = m_mainView;
    SearchResultsPanel *panel = searchResultsPanel();
    if (!v || !panel || !v->find_list || panel->needle().isEmpty())
        return;
    QStringList keys;
    for (const search::Match &m : searcher().find(panel->owner(), panel->needle(), on))
        keys.append(m.key);
    v->find_index = static_cast<int>(keys.indexOf(v->current_dateV()));
    v->find_list = std::move(keys);
}

namespace {

// The nearest folder that is there on the way up to `path`: where the folder
// dialog opens.
QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            return {};
        path = up;
    }
    return path;
}

// The data folder the pointer file names is not there. Nothing is made or
// written until the person chose: the load runs again (the drive is back), a
// folder chosen becomes the data folder as the settings' choice makes it (the
// pointer file names it, and its store is loaded), or the program ends. False
// for the end.
} // namespace

bool Program::settleMissingDataFolder(store::LoadReport &report, const QString &homeFolder)
{
    Dialogs &d = m_dialogs;
    while (!report.missingDataFolder.isEmpty()) {
        const QString missing = report.missingDataFolder;
        const int chosen = d.choice(QStringLiteral("提醒"),
            QStringLiteral("找不到日记数据文件夹：\n%1\n\n"
                           "它也许在没有连接的移动硬盘、U盘或网络共享上，也许被移动或删除了。"
                           "为免日记写到别处，程序不会新建这个文件夹。\n\n"
                           "连接好之后请选择“重试”；也可以重新选择数据文件夹，或者退出。")
                .arg(QDir::toNativeSeparators(missing)),
            { QStringLiteral("重试"), QStringLiteral("重新选择文件夹…"), QStringLiteral("退出") });
        if (m_session.endingBySignal())
            return false;
        if (chosen == 1) {
            QString folder = d.chooseFolder(QStringLiteral("选择数据路径"), nearestExistingFolder(missing));
            while (folder.size() > 1 && folder.endsWith(u'/'))
                folder.chop(1);
            if (folder.isEmpty())
                continue; // cancelled: the question again
            QString why;
            if (!store::writePointerFile(m_diary.back_file_path(), folder, &why)) {
                d.information(QStringLiteral("提醒"),
                    QStringLiteral("无法写入数据路径文件：\n%1\n（%2）")
                        .arg(QDir::toNativeSeparators(m_diary.back_file_path()), why));
                continue;
            }
        } else if (chosen != 0) {
            return false;
        }
        report = store::loadAtStartup(m_diary, homeFolder);
    }
    return true;
}

// A move of the data folder that was cut off part-way (the program killed,
// the power cut) left the pictures partly in each folder: it is finished
// before the first window, with the diary as loaded and recovered, and the
// person is told where the pictures are.
void Program::finishInterruptedFolderMove()
{
    const settings::InterruptedMove move = settings::finishInterruptedMove(m_diary);
    if (!move.found)
        return;
    const QString from = QDir::toNativeSeparators(move.from);
    const QString to = QDir::toNativeSeparators(move.to);
    if (move.finished) {
        m_session.dataFolderMoved(); // the journal and the data folder's lock follow
        m_dialogs.information(QStringLiteral("提醒"),
            QStringLiteral("上次更改数据路径时程序意外中断，只移动了一部分图片。\n"
                           "现在已经完成移动，数据路径已更改为：\n%2\n\n原来的数据路径：\n%1")
                .arg(from, to));
        return;
    }
    m_dialogs.information(QStringLiteral("提醒"),
        QStringLiteral(
            "上次更改数据路径时程序意外中断，只移动了一部分图片，现在也无法完成移动：\n%3\n\n"
            "图片都没有丢失：一部分仍在原来的数据路径中：\n%1\n另一部分已在新的数据路径中：\n%2\n\n"
            "本次仍使用原来的数据路径，下次启动时会再试一次。")
            .arg(from, to, move.error));
}

bool Program::start(QApplication &app, const QString &homeFolder, store::StartupLoad *early)
{
    applyLooks(app);
    installChineseTranslation(app);
    app.setQuitOnLastWindowClosed(false);
    设置背景色();
    Session &life = m_session;
    // A termination signal is noticed in the first event loop that runs (a
    // box of the start); each step below stops once one came.
    life.watchForSignals();
    store::LoadReport report;
    if (early) {
        // Taken over whatever comes next: the load is waited for before the
        // handle is touched, even when the program ends here.
        store::LoadReport loaded = early->finish();
        if (!life.keepInstanceLock(early->takeLock(), early->lockOutcome(), homeFolder)
            || life.endingBySignal())
            return false;
        report = std::move(loaded);
    } else {
        if (!life.takeInstanceLock(homeFolder) || life.endingBySignal())
            return false;
        report = store::loadAtStartup(m_diary, homeFolder);
    }
    // Old histories of a run killed while it freed them; the start does not wait.
    backup::freeLeftovers(m_diary.back_path_default());
    if (!settleMissingDataFolder(report, homeFolder))
        return false;
    life.takeDataFolderLock();
    life.startRecovery();
    if (life.endingBySignal())
        return false;
    finishInterruptedFolderMove();
    m_preferences = store::Preferences(QDir(m_diary.back_path_default()).filePath(store::kPreferencesFileName));
    buildMainWindowAndView(&report);
    if (!m_mainWindow || life.endingBySignal())
        return false;
    // Conflict copies a sync program left beside the store.
    mergeChangesFromElsewhere();
    // The calendar was open when the program last ended: open again, behind
    // the main window, where the person writes.
    if (m_preferences.flag(kCalendarOpen))
        showCalendarWindow(false);
    // Back in the program: what was written elsewhere meanwhile comes in at once.
    life.watchForTheEnd(app, [this] { mergeChangesFromElsewhere(); });
    return true;
}

int runDiary(QApplication &app, const QString &homeFolder, store::DiaryHandle &diary, store::StartupLoad *early)
{
    int code = 1;
    bool ending = false;
    {
        Session session(diary, dialogs());
        {
            Program program(diary, session, dialogs());
            if (program.start(app, homeFolder, early))
                code = app.exec();
            ending = session.endingBySignal();
            // The program object destroys the main window here.
        }
        // The session ends: stops journalling, restores the signals and frees
        // the locks.
    }
    if (ending)
        code = 0;
    // After the locks are free: a new start need not wait for this one.
    backup::finishFreeing();
    return code;
}

} // namespace view
