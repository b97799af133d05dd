// A child program of the recovery tests.

#include "child_process.h"
#include "recovery_shared.h"

#include "settings/folder_move.h"

#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/session.h"
#include "window_kit/dialogs.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <unistd.h>

using namespace recovery;
using child::say;

namespace {

// One of two programs whose home folders name one data folder: loads, adds
// the entry `key` under `owner` (its text is the key), reports ready, and
// runs the close's save when told to, at the same moment as the other.
int shareAndSave(const QString &home, const QString &owner, const QString &key)
{
    store::DiaryHandle diary;
    store::loadAtStartup(diary, home);
    view::Session session(diary, view::dialogs());
    session.startRecovery();
    diary.ensureEntry(owner, key);
    diary.setField(owner, key, store::内容, key);
    say("ready");
    char go;
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 2;
    const view::SaveOutcome saved = session.saveDiary();
    say(saved.stored ? "saved" : "failed");
    return 0;
}

// Loads the home's store, stops itself (the tracer takes over there) and
// moves the data folder to `target`.
int moveDataFolder(const QString &home, const QString &target)
{
    store::DiaryHandle diary;
    store::loadAtStartup(diary, home);
    ::raise(SIGSTOP);
    const settings::PathChange change = settings::更改数据路径(diary, target);
    say(change.changed ? "moved" : "failed");
    return 0;
}

} // namespace

// Child: loads the home's store, changes it through the journal, reports
// ready, and runs the close's save when told to (or at once after stopping
// itself, when traced). With "share OWNER KEY" after the home: shareAndSave;
// with "move TARGET": moveDataFolder.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[1]);
    if (argc == 5 && qstrcmp(argv[2], "share") == 0)
        return shareAndSave(home, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    if (argc == 4 && qstrcmp(argv[2], "move") == 0)
        return moveDataFolder(home, QFile::decodeName(argv[3]));
    const bool traced = argc >= 3 && qstrcmp(argv[2], "trace") == 0;
    store::FixedClock clock { kNewSnapshot };
    const store::ClockScope usingClock(clock);
    store::DiaryHandle diary;
    store::loadAtStartup(diary, home);
    view::Session session(diary, view::dialogs());
    session.startRecovery();
    changeForTheClose(diary);
    if (traced) {
        ::raise(SIGSTOP);
    } else {
        say("ready");
        char go;
        if (::read(STDIN_FILENO, &go, 1) != 1)
            return 2;
    }
    const view::SaveOutcome saved = session.saveDiary();
    say(saved.stored && saved.snapshot.ok ? "saved" : "failed");
    return 0;
}
