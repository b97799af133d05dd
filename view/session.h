#pragma once

#include "backup/history.h"
#include "store/edits.h"
#include "store/instance_lock.h"
#include "store/store_file.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <csignal>
#include <functional>
#include <memory>

class QGuiApplication;
class QSocketNotifier;

namespace store {
class DiaryHandle;
class InstanceLock;
class Journal;
struct JournalSummary;
} // namespace store

// The program's life beside its windows: the instance lock (store/instance_lock.h)
// and the data folder's lock, the recovery journal (store/journal.h), the
// termination signals, the end of the desktop session and the close box's
// save. Nothing a person typed is lost when the program does not reach its
// close, and no second program on the same diary overwrites the first one's
// at its close.
//
//   start:   watchForSignals → takeInstanceLock (before the load) → store::loadAtStartup →
//            takeDataFolderLock → startRecovery (the question about the last
//            run's changes, before the first window) → the main window →
//            watchForTheEnd
//   running: every change is journalled; a journal that can no longer be
//            written is told once; the journal is synced when the program
//            loses the focus
//   end:     the close box saves with saveDiary (snapshot, store write, then
//            the journal goes); "退出" calls discardJournal; the end of the
//            desktop session and SIGTERM, SIGHUP and SIGINT save as the close
//            box does, once; finishRecovery after the event loop
//
// The session knows no window of the program: the program's start
// (view/app.h) makes it, builds the windows and drives the session (never the
// other way round); what the session needs from above it is handed in as a
// function (watchForTheEnd).
namespace view {

// The close box's save: a backup snapshot, then the store write, then (only
// when the store holds the diary) the journal is removed.
struct SaveOutcome {
    store::DiskMerge merge; // what another computer or program had written meanwhile
    backup::BackupResult snapshot;
    bool stored = false;
    QString error; // why the store could not be written
};

class Dialogs;

class Session {
public:
    // The session of `diary`'s run; its questions and messages go to `dialogs`.
    Session(store::DiaryHandle &diary, Dialogs &dialogs);
    // Restores the signals' previous actions and frees the locks; the journal
    // file stays when the run did not end cleanly.
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // One running program per home folder (the lock lies in the default data
    // folder, which every run shares). When another running program holds
    // it, the person is told (naming the data folder) and false is returned:
    // the program then ends without reading or writing anything. When the
    // lock file cannot be made at all the program runs without it.
    bool takeInstanceLock(const QString &homeFolder);
    // The same with the lock the start-up's early load took (`got` is how
    // that went; `lock` holds it when it was acquired).
    bool keepInstanceLock(
        std::unique_ptr<store::InstanceLock> lock, const store::InstanceLock::Outcome &got, const QString &homeFolder);

    // After the start-up load: every program on a data folder holds its lock;
    // one that finds another program (of another account, on another home
    // folder) using the same data folder says so, and goes on: its close
    // merges.
    void takeDataFolderLock();

    // After the start-up load, before the first window: a journal left by a
    // run that did not end cleanly is offered back with one question ("提醒");
    // yes replays it onto the diary, no keeps it aside under another
    // name. A journal with nothing to bring back is kept aside without a
    // question. From then on every change of the diary is journalled.
    void startRecovery();

    // The journal of this run; nullptr before startRecovery.
    store::Journal *journal() const { return m_journal.get(); }

    // The close box's save, also run at the end of the desktop session and on
    // a termination signal. A failed store write keeps the journal, made
    // durable, with every change of this run.
    SaveOutcome saveDiary();

    // Merges the store file into the diary when another computer or program
    // wrote it since this program last loaded or wrote it
    // (store/store_file.h), and starts the journal again on the merged diary.
    store::DiskMerge mergeStoreFromDisk();

    // True when the end of the desktop session or a termination signal
    // already saved the diary and nothing changed since, or when a signal is
    // ending the program: closing the main window then saves nothing more.
    bool savedForTheEnd() const { return m_ending || m_savedAtEnd; }

    // True once a termination signal is ending the program: every event loop
    // has been told to end, and commands stop what they were doing.
    bool endingBySignal() const { return m_ending; }

    // "退出": the person leaves without saving, so this run's changes are not
    // offered back at the next start either.
    void discardJournal();

    // The data folder is about to move: the journal starts again on the store
    // file `storePath` with the whole diary, before the pointer file names it
    // (so the next start always finds the journal of the store it loads).
    // False with `error` when it cannot: the move is then undone, and the old
    // journal goes on.
    bool journalFollowsStoreTo(const QString &storePath, QString *error = nullptr);

    // The data folder moved (the diary's back_path, data_path and the
    // pointer file name the new folder): the data folder's lock follows, and
    // the journal when it did not follow before the move. When it cannot, the
    // person is told, the old journal goes on and false is returned.
    bool dataFolderMoved(QString *error = nullptr);

    // The end of the desktop session: saves as the close box does, once
    // (again only after the diary changed). When the store cannot be written
    // the journal keeps this run's changes, and the person is told when
    // `mayAsk`. True when the store holds the diary.
    bool saveAtSessionEnd(bool mayAsk);

    // From the first moment of the start: a termination signal (SIGTERM,
    // SIGHUP, SIGINT) ends the program cleanly with exit code 0. Before the
    // diary is loaded and its journal runs (startRecovery) nothing is written;
    // from then on the diary is saved as the close box saves it, once,
    // whatever box is open.
    void watchForSignals();

    // Saves as the close box does at the end of the desktop session (once
    // until the diary changes again), and on SIGTERM, SIGHUP and SIGINT saves
    // once and hides every window, which ends the program. Also syncs the
    // journal when the program loses the focus, and runs `becameActive` (once
    // control is back in the event loop) each time it becomes active again.
    void watchForTheEnd(QGuiApplication &app, std::function<void()> becameActive);

private:
    // After a merge of the store changed on disk: the journal starts again on
    // the merged diary and the store as it now is.
    void journalFollowsStore();

    // After every change of the diary (the journal has it): the end's save
    // is due again, and a journal that failed is told.
    void diaryChanged();

    void bringOverLegacyJournal();
    bool bringBackOverNewerStore(const store::JournalSummary &found);
    void tellJournalTroubleOnce();
    void endBySignal();
    bool installSignalHandlers();
    void removeSignalHandlers();

    store::DiaryHandle &m_diary;
    Dialogs &m_dialogs;
    std::unique_ptr<store::InstanceLock> m_instanceLock;
    std::unique_ptr<store::InstanceLock> m_dataFolderLock;
    std::unique_ptr<store::Journal> m_journal;

    // Set once the end of the desktop session (or a signal) saved the diary;
    // cleared by the next change.
    bool m_savedAtEnd = false;
    // A termination signal is ending the program.
    bool m_ending = false;
    // The diary is loaded and its journal runs: from here on a termination
    // signal saves as the close box does. Before, it ends the program without
    // writing.
    bool m_running = false;
    // The person was told that the journal cannot be written; told again
    // only after it recovered and failed anew.
    bool m_troubleTold = false;

    // Termination signals: the handler only writes the signal's number into
    // the pipe; the event loop reads it and does the work.
    static constexpr int kEndSignalCount = 3;
    int m_signalPipe[2] = { -1, -1 };
    struct sigaction m_previousActions[kEndSignalCount];
    QPointer<QSocketNotifier> m_signalNotifier;
    QMetaObject::Connection m_sessionConnection;
    QMetaObject::Connection m_focusConnection;
    // The context of calls queued for later: they are dropped when the
    // session ends first.
    QObject m_guard;
};

} // namespace view
