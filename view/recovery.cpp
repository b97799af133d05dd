#include "view/recovery.h"

#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/instance_lock.h"
#include "store/journal.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"
#include "store/unnamed_owner.h"
#include "view/app.h"
#include "view/dialogs.h"
#include "view/store_changes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace view {
namespace {

std::unique_ptr<store::InstanceLock> instanceLock;
std::unique_ptr<store::InstanceLock> dataFolderLock;
std::unique_ptr<store::Journal> currentJournal;

// Set once the end of the desktop session (or a signal) saved the diary;
// cleared by the next change.
bool savedAtEnd = false;
// A termination signal is ending the program.
bool ending = false;
// The diary is loaded and its journal runs: from here on a termination signal
// saves as the close box does. Before, it ends the program without writing.
bool running = false;
// The person was told that the journal cannot be written; told again only
// after it recovered and failed anew.
bool troubleTold = false;

void tellJournalTroubleOnce()
{
    if (!currentJournal)
        return;
    if (currentJournal->healthy()) {
        troubleTold = false;
        return;
    }
    if (troubleTold)
        return;
    troubleTold = true;
    // Not in the middle of the edit that failed: once its handler returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!currentJournal)
                return;  // the program ended meanwhile
            const QString why = currentJournal->lastError();
            dialogs().information(
                QStringLiteral("提醒"),
                QStringLiteral("无法写入日记的恢复记录：\n%1\n（%2）\n\n"
                               "刚才写下的内容仍在程序中，关闭窗口时照常保存到日记数据文件；"
                               "但在此之前如果程序意外退出或电脑断电，这些内容将无法恢复。\n"
                               "如果磁盘已满，请尽快腾出空间。")
                    .arg(QDir::toNativeSeparators(currentJournal->path()), why));
        },
        Qt::QueuedConnection);
}

// The store's listener for this run: every change goes to the journal.
class Recorder final : public store::EditListener {
public:
    void ownerAdded(const QString &owner) override
    {
        changed();
        currentJournal->ownerAdded(owner);
        tellJournalTroubleOnce();
    }
    void entryChanged(const QString &owner, const QString &key, const store::Entry &entry) override
    {
        changed();
        currentJournal->entryChanged(owner, key, entry);
        tellJournalTroubleOnce();
    }
    void entryRemoved(const QString &owner, const QString &key) override
    {
        changed();
        currentJournal->entryRemoved(owner, key);
        tellJournalTroubleOnce();
    }
    void diaryReplaced(const store::Diary &diary) override
    {
        changed();
        currentJournal->diaryReplaced(diary);
        tellJournalTroubleOnce();
    }

private:
    static void changed() { savedAtEnd = false; }
};
Recorder recorder;

// ---- Termination signals: the handler only writes the signal's number into
// a pipe; the event loop reads it and does the work. ----

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
int signalPipe[2] = {-1, -1};
struct sigaction previousActions[std::size(kEndSignals)];
QPointer<QSocketNotifier> signalNotifier;
QMetaObject::Connection sessionConnection;
QMetaObject::Connection focusConnection;

extern "C" void onEndSignal(int sig)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The signal may arrive while a box, a dialog or a progress waits in a nested
// event loop of some command: no window is destroyed here, under that command.
// The save runs, the windows are hidden, and every event loop is told to end
// (boxes opened from now on return at once, as cancelled); runDiary destroys
// the main window once all of them have returned.
void endBySignal()
{
    unsigned char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (ending)
        return;  // a second signal while ending: the first one saves
    ending = true;
    if (running && !savedAtEnd)
        saveDiary();  // a failed write keeps the journal for the next start
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    QCoreApplication::exit(0);
}

bool installSignalHandlers()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &previousActions[i]);
    signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(signalNotifier.data(), &QSocketNotifier::activated, signalNotifier.data(),
                     [] { endBySignal(); });
    return true;
}

void removeSignalHandlers()
{
    if (signalPipe[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &previousActions[i], nullptr);
    delete signalNotifier.data();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace

bool takeInstanceLock(const QString &homeFolder)
{
    const QString defaultFolder = store::创建默认文件夹(homeFolder);
    auto lock = std::make_unique<store::InstanceLock>();
    const store::InstanceLock::Outcome got = lock->tryAcquire(defaultFolder);
    if (got.result == store::InstanceLock::Result::Acquired) {
        instanceLock = std::move(lock);
        return true;
    }
    if (got.result == store::InstanceLock::Result::Failed)
        return true;  // no lock to be had (a read-only home): the diary still opens

    // Read only what names the data folder for the message: nothing is
    // loaded, created or written.
    QString dataFolder = defaultFolder;
    QString pointed;
    if (store::readPointerFile(QDir(defaultFolder).filePath(store::kPointerFileName), pointed))
        dataFolder = pointed;
    QString who = QStringLiteral("日记程序已经在运行");
    if (got.pid > 0)
        who += QStringLiteral("（进程号 %1）").arg(got.pid);
    dialogs().information(
        QStringLiteral("提醒"),
        QStringLiteral("%1，正在使用日记数据文件夹：\n%2\n\n请切换到已经打开的日记窗口。"
                       "同时打开两个日记程序，关闭时会互相覆盖日记，所以这次不再打开。")
            .arg(who, QDir::toNativeSeparators(dataFolder)));
    return false;
}

// The journal lives in this account's own default data folder, never beside a
// store that a sync program may share with another computer. One that an
// earlier version left beside the store is brought over first.
void bringOverLegacyJournal()
{
    const QString legacy = store::journalPath(store::back_path);
    const QString own = store::journalPath(store::back_path_default);
    if (legacy == own || !QFileInfo::exists(legacy) || QFileInfo::exists(own))
        return;
    const store::JournalSummary found = store::Journal(store::theDiary(), store::back_path, store::data_path).inspect();
    if (found.state == store::JournalSummary::State::OtherComputer)
        return;
    QFile::rename(legacy, own);
}

void takeDataFolderLock()
{
    auto lock = std::make_unique<store::InstanceLock>();
    const store::InstanceLock::Outcome got = lock->tryAcquire(store::back_path, store::kDataFolderLockFileName);
    if (got.result == store::InstanceLock::Result::Acquired) {
        dataFolderLock = std::move(lock);
        return;
    }
    dataFolderLock.reset();
    if (got.result != store::InstanceLock::Result::HeldByOther)
        return;
    QString who = QStringLiteral("另一个日记程序");
    if (!got.host.isEmpty() && got.pid > 0)
        who += QStringLiteral("（电脑 %1，进程号 %2）").arg(got.host).arg(got.pid);
    dialogs().information(
        QStringLiteral("提醒"),
        QStringLiteral("%1也在使用这个日记数据文件夹：\n%2\n\n可以继续使用。关闭窗口时，两边写下的日记会合并在一起，"
                       "不会互相覆盖。")
            .arg(who, QDir::toNativeSeparators(store::back_path)));
}

// The store was written after the journal began: by a close that ended
// before it removed the journal (the store then holds every change), or by
// another computer or program while this one had not merged it yet. What the
// journal holds that the store lacks is offered back, merged with the store so
// that nothing either side wrote is lost. False when there is nothing to
// bring back.
bool bringBackOverNewerStore()
{
    store::Diary replayed = store::日记_dict;
    const store::JournalSummary found = currentJournal->preview(replayed);
    store::MergeOutcome merged = store::mergeWithoutBase(store::日记_dict, replayed);
    if (!merged.changesOurs)
        return false;
    const bool bringBack = dialogs().question(
        QStringLiteral("提醒"),
        QStringLiteral("上次运行没有正常结束（程序意外退出或电脑断电），有%1处修改还没有保存到日记数据文件中；"
                       "日记数据文件在那之后又被改动过（例如另一台电脑上的日记程序）。\n\n"
                       "是否恢复上次运行中的修改？两边的日记会合并在一起。\n\n"
                       "选择“否”时，这些修改不会删除，另存在：\n%2")
            .arg(found.records)
            .arg(QDir::toNativeSeparators(store::back_path_default)));
    if (ending)
        return true;
    if (!bringBack) {
        currentJournal->moveAside();
        return true;
    }
    store::日记_dict = std::move(merged.merged);
    // The journal starts again on the store as it is, with the merged diary.
    currentJournal->relocate(store::back_path_default, store::data_path, store::日记_dict);
    return true;
}

void startRecovery()
{
    bringOverLegacyJournal();
    currentJournal = std::make_unique<store::Journal>(store::theDiary(), store::back_path_default, store::data_path);
    savedAtEnd = false;
    troubleTold = false;
    running = false;
    using State = store::JournalSummary::State;
    const store::JournalSummary found = currentJournal->inspect();
    if (found.state == State::Pending) {
        const bool bringBack = dialogs().question(
            QStringLiteral("提醒"),
            QStringLiteral("上次运行没有正常结束（程序意外退出或电脑断电），有%1处修改还没有保存到日记数据文件中。\n\n"
                           "是否恢复上次运行中的修改？\n\n"
                           "选择“否”时，这些修改不会删除，另存在日记数据文件夹中：\n%2")
                .arg(found.records)
                .arg(QDir::toNativeSeparators(store::back_path_default)));
        // A termination signal while the question was open ends the program
        // with the journal where it is: the next start asks again.
        if (ending)
            return;
        if (bringBack) {
            currentJournal->replay(store::日记_dict);
            // A journal of an older run can bring back entries under the empty owner name.
            tellUnnamedEntries(store::keepUnnamedOwnerAside(store::日记_dict, store::back_path));
        } else
            currentJournal->moveAside();
    } else if (found.state == State::StoreWrittenSince && bringBackOverNewerStore()) {
        // Offered and answered.
    } else if (found.state == State::OtherComputer) {
        // Another computer's or account's: theirs to bring back, not ours.
    } else if (found.state != State::None) {
        // Nothing to bring back (an empty journal, one of another store, one
        // whose changes the store already holds, an unreadable one): kept
        // aside, never deleted.
        currentJournal->moveAside();
    }
    store::theDiary().setEditListener(&recorder);
    running = true;
}

store::Journal *journal() { return currentJournal.get(); }

SaveOutcome saveDiary()
{
    SaveOutcome out;
    // Whatever happens to the save (a power cut in the middle), the journal
    // holds this run's changes on disk first.
    if (currentJournal)
        currentJournal->sync();
    // A store that another computer or program wrote meanwhile is merged in
    // first: the snapshot and the store then hold the merged diary.
    out.merge = mergeStoreFromDisk();
    out.snapshot = backup::备份数据(store::theDiary());
    out.stored = store::写入日记文件(store::theDiary(), &out.error);
    if (currentJournal) {
        if (out.stored)
            currentJournal->remove();
    }
    return out;
}

bool saveAtSessionEnd(bool mayAsk)
{
    if (ending || savedAtEnd)
        return savedAtEnd;
    const SaveOutcome saved = saveDiary();
    savedAtEnd = saved.stored;
    if (!saved.stored && mayAsk)
        dialogs().information(
            QStringLiteral("提醒"),
            QStringLiteral("日记没有保存成功！\n无法写入日记数据文件：\n%1\n（%2）\n\n"
                           "本次写下和修改的内容保存在恢复记录中，下次启动时可以恢复。")
                .arg(QDir::toNativeSeparators(store::data_path), saved.error));
    return saved.stored;
}

bool savedForTheEnd() { return ending || savedAtEnd; }

bool endingBySignal() { return ending; }

void discardJournal()
{
    if (currentJournal)
        currentJournal->remove();
}

store::DiskMerge mergeStoreFromDisk()
{
    store::DiskMerge merge = store::mergeStoreChangedOnDisk(store::theDiary());
    // The journal starts again on the store as it now is, with the merged
    // diary: a crash from here on brings back the merged diary, and a journal
    // made on the file before the other program wrote it would not be offered.
    if (merge.changedOnDisk && currentJournal)
        currentJournal->relocate(store::back_path_default, store::data_path, store::日记_dict);
    return merge;
}

bool dataFolderMoved(QString *error)
{
    if (!currentJournal)
        return true;
    QString why;
    if (dataFolderLock) {
        dataFolderLock.reset();
        takeDataFolderLock();
    }
    if (currentJournal->relocate(store::back_path_default, store::data_path, store::日记_dict, &why))
        return true;
    if (error)
        *error = why;
    dialogs().information(
        QStringLiteral("提醒"),
        QStringLiteral("无法在新的数据文件夹中建立日记的恢复记录：\n%1\n（%2）\n\n"
                       "日记仍在程序中，关闭窗口时照常保存；恢复记录暂时留在原来的文件夹中。")
            .arg(QDir::toNativeSeparators(store::journalPath(store::back_path_default)), why));
    return false;
}

void watchForSignals()
{
    if (signalPipe[0] < 0)
        installSignalHandlers();
}

void watchForTheEnd(QGuiApplication &app)
{
    watchForSignals();
    if (!sessionConnection)
        sessionConnection = QObject::connect(
            &app, &QGuiApplication::commitDataRequest, &app,
            [](QSessionManager &manager) {
                const bool mayAsk = manager.allowsInteraction();
                saveAtSessionEnd(mayAsk);
                if (mayAsk)
                    manager.release();
            },
            Qt::DirectConnection);
    if (!focusConnection)
        focusConnection = QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app,
                                           [](Qt::ApplicationState state) {
                                               if (state != Qt::ApplicationActive && currentJournal)
                                                   currentJournal->sync();
                                               // Back in the program: what was written elsewhere
                                               // meanwhile comes in at once.
                                               if (state == Qt::ApplicationActive)
                                                   QMetaObject::invokeMethod(
                                                       qApp, [] { mergeChangesFromElsewhere(); },
                                                       Qt::QueuedConnection);
                                           });
}

void finishRecovery()
{
    removeSignalHandlers();
    QObject::disconnect(sessionConnection);
    QObject::disconnect(focusConnection);
    sessionConnection = {};
    focusConnection = {};
    store::theDiary().setEditListener(nullptr);
    currentJournal.reset();
    dataFolderLock.reset();
    instanceLock.reset();
    savedAtEnd = false;
    ending = false;
    running = false;
    troubleTold = false;
}

}  // namespace view
