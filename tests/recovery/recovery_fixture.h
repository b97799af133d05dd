#pragma once

// The recovery tests' fixture: a temporary home, a fixed clock, scripted
// dialogs, the program's start in the test process, the typing child, and the
// checks after a run killed during its close.

#include "child_process.h"
#include "files.h"
#include "recovery_shared.h"
#include "scripted_dialogs.h"

#include "backup/history.h"
#include "backup/rollback_record.h"
#include "settings/settings_window.h"
#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/instance_lock.h"
#include "store/journal.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/store_file.h"
#include "store/three_way_merge.h"
#include "view/app.h"
#include "window_kit/looks.h"
#include "view/main_view.h"
#include "view/session.h"
#include "window_kit/widgets.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recovery {

using child::Child;
using Kind = ScriptedDialogs::Kind;
using State = store::JournalSummary::State;

// True when main() could give this process mount points of its own (a tmpfs
// for the full disk is mounted only there).
extern bool privateMounts;
// Gives this process mount points of its own, before any thread exists: a
// small file system mounted for a test vanishes with the process.
void makePrivateMounts();

// ---- Files ----

bool copyTree(const QString &from, const QString &to);
// Every file under a folder with its size, time and content digest: what a
// start that must touch nothing has to leave as it was.
QStringList treeState(const QString &folder);
QStringList journalsAside(const QString &folder);
// The permission bits of a path (a link's own), or -1.
int modeOf(const QString &path);
// Every folder below `root` that is not 0700 and every file that is not 0600,
// with its mode, except the paths in `theirs` (made by the person, not by the
// program).
QStringList notPrivate(const QString &root, const QStringList &theirs);
store::Diary loadStoreFile(const QString &path);

// ---- Child processes ----

// A child program of these tests, started with `args`: the first names the
// child ("--save-child", "--view-child", "--box-child", "--lock-child"), the
// rest are its own. `traced`: it stops at its exec under this process's ptrace.
std::unique_ptr<child::Child> spawn(const QStringList &args, bool traced = false);

// Runs a traced save child. killAt > 0: kills it at the entry of its
// killAt-th file-changing syscall of the save (before that syscall runs).
// Returns the number of such syscalls it passed (all of them when killAt is 0),
// or -1 when tracing is not possible.
int tracedSave(const QString &home, int killAt, bool *finishedSaving = nullptr);

// Runs a traced child that moves the home's data folder to `target`, killed
// as tracedSave's is. `moved`: it ended by itself with the data folder moved.
int tracedMove(const QString &home, const QString &target, int killAt, bool *moved = nullptr);

// The home folder, clock and dialogs of each test function, and the helpers
// of the recovery tests; each test class derives from it.
class RecoveryFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

public:
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_home;
    ScriptedDialogs m_dialogs;
    store::FixedClock m_clock { store::Moment { kToday, 10, 0, 0, 0 } };
    const store::ClockScope m_usingClock { m_clock }; // for the whole run
    QString m_mounted;
    // The diary of the test, its session (made at its first use, as the
    // program's start makes it) and the program's windows on it.
    store::DiaryHandle m_diary;
    std::unique_ptr<view::Session> m_session;
    std::unique_ptr<view::Program> m_program;

    view::Session &session();
    // The end of the run: journalling stops, the signals are restored, the locks go.
    void endSession() { m_session.reset(); }

    QString defaultFolder() const { return store::创建默认文件夹(m_home); }
    QString storePath() const { return QDir(defaultFolder()).filePath(store::kStoreFileName); }
    QString journalFile() const { return store::journalPath(defaultFolder()); }

    // A store file in the home with one entry for today.
    void writeStore(const store::Diary &d);
    // A store with yesterday's entry: today's is made by the first click into
    // the content area, so typed text is all of it.
    static store::Diary baseDiary();
    static store::Diary todayDiary(const QString &text);

    // The program's start in this process (the same function runDiary runs);
    // with `early`, the lock and the load begun first, as main() begins them.
    主界面 *start(bool early = false);

    // Runs the typing child on the home until it reported `steps` steps (or
    // "done" with steps < 0) and returns it still running; `last` is today's
    // entry as the child had it after its last reported step.
    std::unique_ptr<child::Child> typingChild(
        int steps, Typed *last = nullptr, const QStringList &answers = {});

    // The store file and the backup history after a kill: each must be the
    // old or the new one, and whatever the store lacks the journal brings back.
    struct KillCase {
        QByteArray oldStore, newStore, oldHistory, newHistory;
        QStringList oldKeys, newKeys;
        QByteArray newDiaryForm;
    };
    enum class Outcome { Old, New };
    Outcome checkAfterKill(const KillCase &k, const QString &where);

    // The home before the close of the killed run: the big diary stored, one
    // snapshot in the history. Returns the template folder.
    QString prepareKillTemplate(KillCase &k);

    void freshTrialHome(const QString &templateHome);
};

} // namespace recovery

// The main of a recovery test program: its own mount points, then the tests.
#define RECOVERY_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        recovery::makePrivateMounts();                                                                       \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
