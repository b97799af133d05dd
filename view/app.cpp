#include "view/app.h"

#include "backup/history.h"
#include "store/diary.h"
#include "store/store_file.h"
#include "store/unnamed_owner.h"
#include "view/dialogs.h"
#include "view/looks.h"
#include "view/main_view.h"
#include "view/recovery.h"
#include "view/store_changes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

QPointer<QMainWindow> mainWindow;
QPointer<主界面> mainView;
int screenwidth = 0;
int screenheight = 0;
QStringList 背景色;

namespace {

// The close box runs 关闭_mainwindow; the window stays when that declines.
class DiaryMainWindow : public QMainWindow {
protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        // A second click on the close box while this window is already on
        // its way out saves nothing twice.
        if (mainWindow == this)
            关闭_mainwindow();
    }
};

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

}  // namespace

void 设置背景色()
{
    背景色 = {QStringLiteral("wheat"), QStringLiteral("white"), QStringLiteral("lightgreen"),
              QStringLiteral("yellow")};
}

QMainWindow *主窗口()
{
    auto *w = new DiaryMainWindow;
    mainWindow = w;
    w->setObjectName(QStringLiteral("mainWindow"));
    w->setWindowTitle(QStringLiteral("日记_Voranel"));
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

    const int width = static_cast<int>(0.6 * screenwidth);
    const int height = static_cast<int>(0.6 * screenheight);
    w->resize(width, height);
    w->move((screenwidth - width) / 2, (screenheight - height) / 2);

    const QString icon = view::workFile(QStringLiteral("tb.ico"));
    if (QFileInfo(icon).isFile())
        w->setWindowIcon(QIcon(icon));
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
    if (!d.question(QStringLiteral("提醒"), QStringLiteral("确定不保存就退出吗？\n本次写下和修改的日记将不会保存到日记数据文件中"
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

QString installedDataFolder()
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(DIARY_SHARE_FROM_BIN));
}

QString workFile(const QString &name)
{
    const QString here = QDir::current().filePath(name);
    if (QFileInfo(here).isFile())
        return here;
    const QString installed = QDir(installedDataFolder()).filePath(name);
    return QFileInfo(installed).isFile() ? installed : here;
}

void tellUnnamedEntries(const store::UnnamedKept &kept)
{
    if (kept.entries <= 0 || (kept.keptAt.isEmpty() && kept.error.isEmpty()))
        return;
    if (!kept.keptAt.isEmpty()) {
        dialogs().information(QStringLiteral("提醒"),
            QStringLiteral("有%1篇日记没有主人姓名，已经另存到：\n%2\n\n"
                           "可以用菜单“导入数据”导入这个文件，并为这些日记输入主人姓名。")
                .arg(kept.entries)
                .arg(QDir::toNativeSeparators(kept.keptAt)));
        return;
    }
    dialogs().information(QStringLiteral("提醒"),
        QStringLiteral("有%1篇日记没有主人姓名，无法另存（%2）。\n"
                       "这些日记暂时留在日记数据中，关闭窗口时照常保存。")
            .arg(kept.entries)
            .arg(kept.error));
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

}  // namespace

NestedLoop::NestedLoop() { ++nestedLoops; }

NestedLoop::~NestedLoop()
{
    // Once the command's handler has returned to the event loop.
    if (--nestedLoops == 0 && rebuildPending)
        QMetaObject::invokeMethod(qApp, [] { runPendingRebuild(); }, Qt::QueuedConnection);
}

bool NestedLoop::active() { return nestedLoops > 0; }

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

bool startDiary(QApplication &app, const QString &homeFolder)
{
    applyLooks(app);
    installChineseTranslation(app);
    app.setQuitOnLastWindowClosed(false);
    设置背景色();
    // A termination signal is noticed in the first event loop that runs (a
    // box of the start); each step below stops once one came.
    watchForSignals();
    if (!takeInstanceLock(homeFolder) || endingBySignal())
        return false;
    const store::LoadReport report = store::启动加载(store::theDiary(), homeFolder);
    takeDataFolderLock();
    startRecovery();
    if (endingBySignal())
        return false;
    buildMainWindowAndView(&report);
    if (!mainWindow || endingBySignal())
        return false;
    // Conflict copies a sync program left beside the store.
    mergeChangesFromElsewhere();
    watchForTheEnd(app);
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

}  // namespace view
