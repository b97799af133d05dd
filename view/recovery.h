#pragma once

#include "backup/history.h"
#include "store/store_file.h"

#include <QString>

class QGuiApplication;

namespace store {
class Journal;
}

// The program's side of the recovery journal (store/journal.h) and of the
// instance lock (store/instance_lock.h): nothing a person typed is lost when
// the program does not reach its close, and no second program on the same
// diary overwrites the first one's at its close.
//
//   start:   watchForSignals → takeInstanceLock (before the load) → store::启动加载 →
//            startRecovery (the question about the last run's changes,
//            before the first window) → the main window → watchForTheEnd
//   running: every change is journalled; a journal that can no longer be
//            written is told once; the journal is synced when the program
//            loses the focus
//   end:     the close box saves with saveDiary (snapshot, store write, then
//            the journal goes); "退出" calls discardJournal; the end of the
//            desktop session and SIGTERM, SIGHUP and SIGINT save as the close
//            box does, once; finishRecovery after the event loop
namespace view {

// One running program per home folder (the lock lies in the default data
// folder, which every run shares). When another running program holds it,
// the person is told (naming the data folder) and false is returned: the
// program then ends without reading or writing anything. When the lock file
// cannot be made at all the program runs without it.
bool takeInstanceLock(const QString &homeFolder);

// After the start-up load: every program on a data folder holds its lock;
// one that finds another program (of another account, on another home
// folder) using the same data folder says so, and goes on: its close merges.
void takeDataFolderLock();

// After the start-up load, before the first window: a journal left by a run
// that did not end cleanly is offered back with one question ("提醒"); yes
// replays it onto store::日记_dict, no keeps it aside under another name. A
// journal with nothing to bring back is kept aside without a question. From
// then on every change of the diary is journalled.
void startRecovery();

// The journal of this run; nullptr before startRecovery and after
// finishRecovery.
store::Journal *journal();

// The close box's save, also run at the end of the desktop session and on a
// termination signal: a backup snapshot, then the store write, then (only
// when the store holds the diary) the journal is removed. A failed store
// write keeps the journal, made durable, with every change of this run.
struct SaveOutcome {
    store::DiskMerge merge;  // what another computer or program had written meanwhile
    backup::BackupResult snapshot;
    bool stored = false;
    QString error;  // why the store could not be written
};
SaveOutcome saveDiary();

// Merges the store file into the diary when another computer or program
// wrote it since this program last loaded or wrote it (store/store_file.h),
// and starts the journal again on the merged diary.
store::DiskMerge mergeStoreFromDisk();

// True when the end of the desktop session or a termination signal already
// saved the diary and nothing changed since, or when a signal is ending the
// program: closing the main window then saves nothing more.
bool savedForTheEnd();

// True once a termination signal is ending the program: every event loop has
// been told to end, and commands stop what they were doing.
bool endingBySignal();

// "退出": the person leaves without saving, so this run's changes are not
// offered back at the next start either.
void discardJournal();

// The data folder moved (store::back_path, store::data_path and the pointer
// file name the new folder): the journal starts again there with the whole
// diary. When it cannot, the person is told, the old journal goes on and
// false is returned.
bool dataFolderMoved(QString *error = nullptr);

// The end of the desktop session: saves as the close box does, once (again
// only after the diary changed). When the store cannot be written the journal
// keeps this run's changes, and the person is told when `mayAsk`. True when
// the store holds the diary.
bool saveAtSessionEnd(bool mayAsk);

// From the first moment of the start: a termination signal (SIGTERM, SIGHUP,
// SIGINT) ends the program cleanly with exit code 0. Before the diary is
// loaded and its journal runs (startRecovery) nothing is written; from then on
// the diary is saved as the close box saves it, once, whatever box is open.
void watchForSignals();

// Saves as the close box does at the end of the desktop session (once until
// the diary changes again), and on SIGTERM, SIGHUP and SIGINT saves once and
// closes the main window, which ends the program. Also syncs the journal when
// the program loses the focus.
void watchForTheEnd(QGuiApplication &app);

// After the event loop: stops journalling (the journal file stays when the
// run did not end cleanly), restores the signals and frees the lock.
void finishRecovery();

}  // namespace view
