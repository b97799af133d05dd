#include "view/session.h"

#include "store/atomic_file.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/instance_lock.h"
#include "store/journal.h"
#include "store/json_reader.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"
#include "store/unnamed_owner.h"
#include "window_kit/dialogs.h"
#include "view/store_changes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace view {
namespace {

constexpr int kEndSignals[] = { SIGTERM, SIGHUP, SIGINT };

// The write end of the running session's signal pipe: all the handler may
// touch. -1 while no session watches for signals.
volatile sig_atomic_t s_signalWriteFd = -1;

extern "C" void onEndSignal(int sig)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    const int fd = s_signalWriteFd;
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

Session::Session(store::DiaryHandle &diary, Dialogs &dialogs)
    : m_diary(diary)
    , m_dialogs(dialogs)
{
}

Session::~Session()
{
    removeSignalHandlers();
    QObject::disconnect(m_sessionConnection);
    QObject::disconnect(m_focusConnection);
    m_diary.setEditListener(nullptr);
    m_diary.setAfterChange(nullptr);
    m_journal.reset();
    m_dataFolderLock.reset();
    m_instanceLock.reset();
}

void Session::diaryChanged()
{
    m_savedAtEnd = false;
    tellJournalTroubleOnce();
}

void Session::tellJournalTroubleOnce()
{
    if (!m_journal)
        return;
    if (m_journal->healthy()) {
        m_troubleTold = false;
        return;
    }
    if (m_troubleTold)
        return;
    m_troubleTold = true;
    // Not in the middle of the edit that failed: once its handler returned.
    QMetaObject::invokeMethod(
        &m_guard,
        [this] {
            if (!m_journal)
                return; // the journal ended meanwhile
            const QString why = m_journal->lastError();
            m_dialogs.information(QStringLiteral("提醒"),
                QStringLiteral("无法写入日记的恢复记录：\n%1\n（%2）\n\n"
                               "刚才写下的内容仍在程序中，关闭窗口时照常保存到日记数据文件；"
                               "但在此之前如果程序意外退出或电脑断电，这些内容将无法恢复。\n"
                               "如果磁盘已满，请尽快腾出空间。")
                    .arg(QDir::toNativeSeparators(m_journal->path()), why));
        },
        Qt::QueuedConnection);
}

// The signal may arrive while a box, a dialog or a progress waits in a nested
// event loop of some command: no window is destroyed here, under that command.
// The save runs, the windows are hidden, and every event loop is told to end
// (boxes opened from now on return at once, as cancelled); runDiary destroys
// the main window once all of them have returned.
void Session::endBySignal()
{
    unsigned char bytes[16];
    while (::read(m_signalPipe[0], bytes, sizeof bytes) > 0) { }
    if (m_ending)
        return; // a second signal while ending: the first one saves
    m_ending = true;
    if (m_running && !m_savedAtEnd)
        saveDiary(); // a failed write keeps the journal for the next start
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    QCoreApplication::exit(0);
}

bool Session::installSignalHandlers()
{
    static_assert(std::size(kEndSignals) == kEndSignalCount);
    if (::pipe2(m_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_signalPipe[0] = m_signalPipe[1] = -1;
        return false;
    }
    s_signalWriteFd = m_signalPipe[1];
    struct sigaction action { };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &m_previousActions[i]);
    m_signalNotifier
        = new QSocketNotifier(m_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(m_signalNotifier.data(), &QSocketNotifier::activated, m_signalNotifier.data(),
        [this] { endBySignal(); });
    return true;
}

void Session::removeSignalHandlers()
{
    if (m_signalPipe[0] < 0)
        return;
    for (size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &m_previousActions[i], nullptr);
    s_signalWriteFd = -1;
    delete m_signalNotifier.data();
    ::close(m_signalPipe[0]);
    ::close(m_signalPipe[1]);
    m_signalPipe[0] = m_signalPipe[1] = -1;
}

bool Session::takeInstanceLock(const QString &homeFolder)
{
    auto lock = std::make_unique<store::InstanceLock>();
    const store::InstanceLock::Outcome got = lock->tryAcquire(store::创建默认文件夹(homeFolder));
    return keepInstanceLock(std::move(lock), got, homeFolder);
}

bool Session::keepInstanceLock(std::unique_ptr<store::InstanceLock> lock,
    const store::InstanceLock::Outcome &got, const QString &homeFolder)
{
    const QString defaultFolder = store::创建默认文件夹(homeFolder);
    if (got.result == store::InstanceLock::Result::Acquired) {
        m_instanceLock = std::move(lock);
        return true;
    }
    if (got.result == store::InstanceLock::Result::Failed)
        return true; // no lock to be had (a read-only home): the diary still opens

    // Read only what names the data folder for the message: nothing is
    // loaded, created or written.
    const QString pointed = store::pointedDataFolder(defaultFolder);
    const QString dataFolder = pointed.isEmpty() ? defaultFolder : pointed;
    QString who = QStringLiteral("日记程序已经在运行");
    if (got.pid > 0)
        who += QStringLiteral("（进程号 %1）").arg(got.pid);
    m_dialogs.information(QStringLiteral("提醒"),
        QStringLiteral("%1，正在使用日记数据文件夹：\n%2\n\n请切换到已经打开的日记窗口。"
                       "同时打开两个日记程序，关闭时会互相覆盖日记，所以这次不再打开。")
            .arg(who, QDir::toNativeSeparators(dataFolder)));
    return false;
}

// The journal lives in this account's own default data folder, never beside a
// store that a sync program may share with another computer. One that an
// earlier version left beside the store is brought over first.
void Session::bringOverLegacyJournal()
{
    const QString legacy = store::journalPath(m_diary.back_path());
    const QString own = store::journalPath(m_diary.back_path_default());
    if (legacy == own || !QFileInfo::exists(legacy) || QFileInfo::exists(own))
        return;
    const store::JournalSummary found
        = store::Journal(m_diary, m_diary.back_path(), m_diary.data_path()).inspect();
    if (found.state == store::JournalSummary::State::OtherComputer)
        return;
    QFile::rename(legacy, own);
}

void Session::takeDataFolderLock()
{
    auto lock = std::make_unique<store::InstanceLock>();
    const store::InstanceLock::Outcome got
        = lock->tryAcquire(m_diary.back_path(), store::kDataFolderLockFileName);
    if (got.result == store::InstanceLock::Result::Acquired) {
        m_dataFolderLock = std::move(lock);
        return;
    }
    m_dataFolderLock.reset();
    if (got.result != store::InstanceLock::Result::HeldByOther)
        return;
    QString who = QStringLiteral("另一个日记程序");
    if (!got.host.isEmpty() && got.pid > 0)
        who += QStringLiteral("（电脑 %1，进程号 %2）").arg(got.host).arg(got.pid);
    m_dialogs.information(QStringLiteral("提醒"),
        QStringLiteral(
            "%1也在使用这个日记数据文件夹：\n%2\n\n可以继续使用。关闭窗口时，两边写下的日记会合并在一起，"
            "不会互相覆盖。")
            .arg(who, QDir::toNativeSeparators(m_diary.back_path())));
}

// The store was written after the journal began: by a close that ended
// before it removed the journal (the store then holds every change), or by
// another computer or program while this one had not merged it yet. Or the
// journal was written for another store file (a data-folder move whose
// journal could not follow, by an older version). What the journal holds that
// the diary loaded now lacks is offered back, merged so that nothing either
// side wrote is lost. False when there is nothing to bring back.
bool Session::bringBackOverNewerStore(const store::JournalSummary &found)
{
    const bool otherStore = found.state == store::JournalSummary::State::OtherStore;
    // The store file the journal was written for, as it is now.
    store::Diary storeNow;
    if (!otherStore) {
        storeNow = m_diary.日记_dict();
    } else {
        QByteArray bytes;
        if (store::readWholeFile(found.storePath, bytes)) {
            store::DiaryReadResult read = store::readDiary(bytes);
            if (read.status == store::ReadStatus::Ok)
                storeNow = std::move(read.diary);
        }
    }
    store::MergeOutcome merged;
    m_journal->recoverOnto(storeNow, merged);
    if (otherStore)
        merged = store::mergeWithoutBase(m_diary.日记_dict(), merged.merged);
    if (!merged.changesOurs)
        return false;
    const QString keptIn = QDir::toNativeSeparators(m_diary.back_path_default());
    const QString question = otherStore
        ? QStringLiteral(
            "上次运行没有正常结束（程序意外退出或电脑断电），有%1处修改还没有保存到日记数据文件中；"
            "这些修改是为另一个日记数据文件记下的：\n%2\n\n"
            "是否恢复上次运行中的修改？它们会合并到现在的日记中。\n\n"
            "选择“否”时，这些修改不会删除，另存在：\n%3")
              .arg(QString::number(found.records), QDir::toNativeSeparators(found.storePath), keptIn)
        : QStringLiteral(
            "上次运行没有正常结束（程序意外退出或电脑断电），有%1处修改还没有保存到日记数据文件中；"
            "日记数据文件在那之后又被改动过（例如另一台电脑上的日记程序）。\n\n"
            "是否恢复上次运行中的修改？两边的日记会合并在一起。\n\n"
            "选择“否”时，这些修改不会删除，另存在：\n%2")
              .arg(QString::number(found.records), keptIn);
    const bool bringBack = m_dialogs.question(QStringLiteral("提醒"), question);
    if (m_ending)
        return true;
    if (!bringBack) {
        m_journal->moveAside();
        return true;
    }
    m_diary.replaceWholeDiary(std::move(merged.merged));
    // The journal starts again on the store as it is, with the merged diary.
    m_journal->relocate(m_diary.back_path_default(), m_diary.data_path(), m_diary.日记_dict());
    return true;
}

void Session::startRecovery()
{
    bringOverLegacyJournal();
    m_journal = std::make_unique<store::Journal>(m_diary, m_diary.back_path_default(), m_diary.data_path());
    m_savedAtEnd = false;
    m_troubleTold = false;
    m_running = false;
    using State = store::JournalSummary::State;
    const store::JournalSummary found = m_journal->inspect();
    if (found.state == State::Pending) {
        const bool bringBack = m_dialogs.question(QStringLiteral("提醒"),
            QStringLiteral(
                "上次运行没有正常结束（程序意外退出或电脑断电），有%1处修改还没有保存到日记数据文件中。\n\n"
                "是否恢复上次运行中的修改？\n\n"
                "选择“否”时，这些修改不会删除，另存在日记数据文件夹中：\n%2")
                .arg(found.records)
                .arg(QDir::toNativeSeparators(m_diary.back_path_default())));
        // A termination signal while the question was open ends the program
        // with the journal where it is: the next start asks again.
        if (m_ending)
            return;
        if (bringBack) {
            store::Diary replayed = m_diary.日记_dict();
            m_journal->replay(replayed);
            // A journal of an older run can bring back entries under the empty owner name.
            const store::UnnamedKept unnamed = store::keepUnnamedOwnerAside(replayed, m_diary.back_path());
            m_diary.replaceWholeDiary(std::move(replayed));
            tellUnnamedEntries(m_dialogs, unnamed);
        } else
            m_journal->moveAside();
    } else if ((found.state == State::StoreWrittenSince || found.state == State::OtherStore)
        && bringBackOverNewerStore(found)) {
        // Offered and answered.
    } else if (found.state == State::OtherComputer) {
        // Another computer's or account's: theirs to bring back, not ours.
    } else if (found.state != State::None) {
        // Nothing to bring back (an empty journal, one whose changes the
        // diary already holds, an unreadable one): kept aside, never deleted.
        m_journal->moveAside();
    }
    // The journal hears every change of the diary; the session only that
    // there was one.
    m_diary.setEditListener(m_journal.get());
    m_diary.setAfterChange([this] { diaryChanged(); });
    m_running = true;
}

SaveOutcome Session::saveDiary()
{
    SaveOutcome out;
    // Whatever happens to the save (a power cut in the middle), the journal
    // holds this run's changes on disk first.
    if (m_journal)
        m_journal->sync();
    // A store that another computer or program wrote meanwhile is merged in
    // first: the snapshot and the store then hold the merged diary. Should
    // the file change again before the write, it is merged once more and the
    // snapshot taken again when that brought anything in.
    store::DiaryHandle &diary = m_diary;
    const store::StoreSave saved = store::saveStore(
        diary,
        [this](const store::DiskMerge &merge, int) {
            if (merge.changedOnDisk)
                journalFollowsStore();
        },
        [&out, &diary](const store::DiskMerge &merge, int round) {
            if (round == 0 || merge.diaryChanged)
                out.snapshot = backup::备份数据(diary);
        });
    out.merge = saved.merge;
    out.stored = saved.stored;
    out.error = saved.error;
    if (m_journal) {
        if (out.stored)
            m_journal->remove();
    }
    return out;
}

bool Session::saveAtSessionEnd(bool mayAsk)
{
    if (m_ending || m_savedAtEnd)
        return m_savedAtEnd;
    const SaveOutcome saved = saveDiary();
    m_savedAtEnd = saved.stored;
    if (!saved.stored && mayAsk)
        m_dialogs.information(QStringLiteral("提醒"),
            QStringLiteral("日记没有保存成功！\n无法写入日记数据文件：\n%1\n（%2）\n\n"
                           "本次写下和修改的内容保存在恢复记录中，下次启动时可以恢复。")
                .arg(QDir::toNativeSeparators(m_diary.data_path()), saved.error));
    return saved.stored;
}

void Session::discardJournal()
{
    if (m_journal)
        m_journal->remove();
}

store::DiskMerge Session::mergeStoreFromDisk()
{
    store::DiskMerge merge = store::mergeStoreChangedOnDisk(m_diary);
    if (merge.changedOnDisk)
        journalFollowsStore();
    return merge;
}

void Session::journalFollowsStore()
{
    // The journal starts again on the store as it now is, with the merged
    // diary: a crash from here on brings back the merged diary, and a journal
    // made on the file before the other program wrote it would not be offered.
    if (m_journal)
        m_journal->relocate(m_diary.back_path_default(), m_diary.data_path(), m_diary.日记_dict());
}

bool Session::journalFollowsStoreTo(const QString &storePath, QString *error)
{
    if (!m_journal)
        return true;
    return m_journal->relocate(m_diary.back_path_default(), storePath, m_diary.日记_dict(), error);
}

bool Session::dataFolderMoved(QString *error)
{
    if (!m_journal)
        return true;
    QString why;
    if (m_dataFolderLock) {
        m_dataFolderLock.reset();
        takeDataFolderLock();
    }
    if (QDir::cleanPath(m_journal->storePath()) == QDir::cleanPath(m_diary.data_path()))
        return true; // it followed before the pointer file changed
    if (m_journal->relocate(m_diary.back_path_default(), m_diary.data_path(), m_diary.日记_dict(), &why))
        return true;
    if (error)
        *error = why;
    m_dialogs.information(QStringLiteral("提醒"),
        QStringLiteral("无法在新的数据文件夹中建立日记的恢复记录：\n%1\n（%2）\n\n"
                       "日记仍在程序中，关闭窗口时照常保存；恢复记录暂时留在原来的文件夹中。")
            .arg(QDir::toNativeSeparators(store::journalPath(m_diary.back_path_default())), why));
    return false;
}

void Session::watchForSignals()
{
    if (m_signalPipe[0] < 0)
        installSignalHandlers();
}

void Session::watchForTheEnd(QGuiApplication &app, std::function<void()> becameActive)
{
    watchForSignals();
    if (!m_sessionConnection)
        m_sessionConnection = QObject::connect(
            &app, &QGuiApplication::commitDataRequest, &app,
            [this](QSessionManager &manager) {
                const bool mayAsk = manager.allowsInteraction();
                saveAtSessionEnd(mayAsk);
                if (mayAsk)
                    manager.release();
            },
            Qt::DirectConnection);
    if (!m_focusConnection)
        m_focusConnection = QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app,
            [this, becameActive = std::move(becameActive)](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive && m_journal)
                    m_journal->sync();
                // Back in the program: what was written elsewhere
                // meanwhile comes in at once.
                if (state == Qt::ApplicationActive && becameActive)
                    QMetaObject::invokeMethod(qApp, becameActive, Qt::QueuedConnection);
            });
}

} // namespace view
