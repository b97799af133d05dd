#include "view/app.h"

#include "backup/history.h"
#include "backup/restore_window.h"
#include "settings/settings_window.h"
#include "store/conflict_copies.h"
#include "store/diary.h"
#include "store/store_file.h"
#include "store/unnamed_owner.h"
#include "view/dialogs.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/session.h"
#include "view/store_changes.h"
#include "view/top_level_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

QPointer<QMainWindow> mainWindow;
QPointer<主界面> mainView;
int screenwidth = 0;
int screenheight = 0;
QStringList 背景色;

namespace {

// The event loop goes on as long as a main window exists once the handler
// that destroyed one has returned (a rebuild replaces it within the handler).
void quitWhenNoMainWindow()
{
    QMetaObject::invokeMethod(
        qApp,
        [] {
            if (!mainWindow)
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void destroyMainWindow()
{
    QMainWindow *w = mainWindow;
    if (!w)
        return;
    mainWindow = nullptr;
    w->hide();
    w->deleteLater();
    quitWhenNoMainWindow();
}

} // namespace

void 设置背景色()
{
    背景色 = { QStringLiteral("wheat"), QStringLiteral("white"), QStringLiteral("lightgreen"),
        QStringLiteral("yellow") };
}

QMainWindow *主窗口()
{
    // The close box runs 关闭_mainwindow; the window stays when that declines.
    QMainWindow *w = view::makeTopLevelWindow(
        { QStringLiteral("mainWindow"), QStringLiteral("日记_Voranel"), QSize(), QSize() },
        [](QMainWindow *window) {
            // A second click on the close box while this window is already on
            // its way out saves nothing twice.
            if (mainWindow == window)
                关闭_mainwindow();
        });
    mainWindow = w;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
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
    view::placeCentred(
        w, QSize(static_cast<int>(0.6 * screenwidth), static_cast<int>(0.6 * screenheight)), max);
    return w;
}

bool 关闭_mainwindow()
{
    // The end of the desktop session or a termination signal saved already.
    if (view::savedForTheEnd()) {
        destroyMainWindow();
        return true;
    }
    const view::SaveOutcome saved = view::saveDiary();
    if (saved.stored) {
        view::tellMerge(saved.merge, {});
        destroyMainWindow();
        return true;
    }
    const QString &error = saved.error;
    const backup::BackupResult &snapshot = saved.snapshot;

    // The diary lives only in memory now: never let it go without the person
    // knowing, and give them the chance to move the data folder and try again.
    QString text = QStringLiteral("日记没有保存成功！\n无法写入日记数据文件：\n%1")
                       .arg(QDir::toNativeSeparators(store::data_path));
    if (!error.isEmpty())
        text += QStringLiteral("\n（%1）").arg(error);
    if (snapshot.ok)
        text += QStringLiteral("\n\n关闭前的日记已存入备份历史，可以用菜单栏的“还原数据”找回。");
    text += QStringLiteral("\n\n选择“否”留在程序中：可以在菜单栏的“设置”中更换数据路径，然后再关闭窗口保存。"
                           "\n是否不保存就退出？");
    view::Dialogs &d = view::dialogs();
    if (!d.question(QStringLiteral("提醒"), text))
        return false;
    if (!d.question(QStringLiteral("提醒"),
            QStringLiteral("确定不保存就退出吗？\n本次写下和修改的日记将不会保存到日记数据文件中"
                           "（它们留在恢复记录里，下次启动时仍可恢复）。")))
        return false;
    destroyMainWindow();
    return true;
}

void 退出()
{
    view::discardJournal();
    destroyMainWindow();
}

namespace view {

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

主界面 *buildMainWindowAndView(const store::LoadReport *report)
{
    QMainWindow *w = 主窗口();
    auto *v = new 主界面(w, dialogs(), report);
    mainView = v;
    return v;
}

namespace {

int nestedLoops = 0;
bool rebuildPending = false;

void runPendingRebuild()
{
    if (rebuildPending && nestedLoops == 0 && !endingBySignal())
        rebuildMainWindow();
}

} // namespace

NestedLoop::NestedLoop()
{
    ++nestedLoops;
}

NestedLoop::~NestedLoop()
{
    // Once the command's handler has returned to the event loop.
    if (--nestedLoops == 0 && rebuildPending)
        QMetaObject::invokeMethod(
            qApp, [] { runPendingRebuild(); }, Qt::QueuedConnection);
}

bool NestedLoop::active()
{
    return nestedLoops > 0;
}

主界面 *rebuildMainWindow()
{
    if (nestedLoops > 0) {
        rebuildPending = true;
        return nullptr;
    }
    rebuildPending = false;
    if (QMainWindow *old = mainWindow) {
        mainWindow = nullptr;
        old->hide();
        old->deleteLater();
    }
    return buildMainWindowAndView(nullptr);
}

void mergeChangesFromElsewhere()
{
    // Its own boxes make the program inactive and active again.
    static bool running = false;
    if (running || !mainView || NestedLoop::active() || endingBySignal())
        return;
    running = true;
    const store::ConflictCopiesMerge copies = store::mergeConflictCopies(store::theDiary(), store::back_path);
    const store::DiskMerge merge = mergeStoreFromDisk();
    if (copies.diaryChanged || merge.diaryChanged)
        mainView->diaryMergedFromDisk();
    tellMerge(merge, copies);
    running = false;
}

RestoreWindowReports restoreWindowReports()
{
    RestoreWindowReports reports;
    reports.restored = [](const store::UnnamedKept &unnamed) { tellUnnamedEntries(unnamed); };
    reports.left = [] { rebuildMainWindow(); };
    return reports;
}

SettingsWindowReports settingsWindowReports()
{
    SettingsWindowReports reports;
    reports.folderMoved = [](const QString &from, const QString &) {
        dataFolderMoved(); // the data folder's lock
        if (mainView)
            mainView->数据路径已更改(from);
    };
    reports.folderMoving
        = [](const QString &storePath, QString *error) { return journalFollowsStoreTo(storePath, error); };
    reports.left = [] {
        if (QMainWindow *m = mainWindow) {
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

void showRestoreWindow()
{
    if (returnwindow) {
        showNormalAndActive(returnwindow);
        return;
    }
    // The restore window is centred on the screen itself.
    const QSize screen = screenSizeNear(mainWindow);
    screenwidth = screen.width();
    screenheight = screen.height();
    QMainWindow *w = 还原窗体(screen, mainWindow);
    auto *frame = new 还原窗体类(w, store::theDiary(), restoreWindowReports());
    showNormalAndActive(w);
    frame->tellListingProblem();
}

void showSettingsWindow()
{
    if (configure_mainWindow) {
        showNormalAndActive(configure_mainWindow);
        return;
    }
    QMainWindow *w = 设置窗口(QSize(screenwidth, screenheight), mainWindow);
    new 设置窗口界面(w, store::theDiary(), settingsWindowReports());
    showNormalAndActive(w);
}

bool startDiary(QApplication &app, const QString &homeFolder)
{
    applyLooks(app);
    installChineseTranslation(app);
    app.setQuitOnLastWindowClosed(false);
    设置背景色();
    Session &life = session();
    // A termination signal is noticed in the first event loop that runs (a
    // box of the start); each step below stops once one came.
    life.watchForSignals();
    if (!life.takeInstanceLock(homeFolder) || life.endingBySignal())
        return false;
    const store::LoadReport report = store::启动加载(store::theDiary(), homeFolder);
    life.takeDataFolderLock();
    life.startRecovery();
    if (life.endingBySignal())
        return false;
    buildMainWindowAndView(&report);
    if (!mainWindow || life.endingBySignal())
        return false;
    // Conflict copies a sync program left beside the store.
    mergeChangesFromElsewhere();
    // Back in the program: what was written elsewhere meanwhile comes in at once.
    life.watchForTheEnd(app, [] { mergeChangesFromElsewhere(); });
    return true;
}

int runDiary(QApplication &app, const QString &homeFolder)
{
    int code = 1;
    if (startDiary(app, homeFolder))
        code = app.exec();
    if (endingBySignal())
        code = 0;
    // Every nested event loop has returned by now: nothing runs in the
    // windows any more.
    delete mainWindow.data();
    finishRecovery();
    return code;
}

} // namespace view
