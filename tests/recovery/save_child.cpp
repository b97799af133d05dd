// A child program of the recovery tests.

#include "child_process.h"
#include "recovery_shared.h"

#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/store_file.h"
#include "view/session.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <unistd.h>

using namespace recovery;
using child::say;

// Child: loads the home's store, changes it through the journal, reports
// ready, and runs the close's save when told to (or at once after stopping
// itself, when traced).
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString home = QFile::decodeName(argv[1]);
    const bool traced = argc >= 3 && qstrcmp(argv[2], "trace") == 0;
    store::FixedClock clock { kNewSnapshot };
    store::setClock(&clock);
    store::启动加载(store::theDiary(), home);
    view::startRecovery();
    changeForTheClose();
    if (traced) {
        ::raise(SIGSTOP);
    } else {
        say("ready");
        char go;
        if (::read(STDIN_FILENO, &go, 1) != 1)
            return 2;
    }
    const view::SaveOutcome saved = view::saveDiary();
    say(saved.stored && saved.snapshot.ok ? "saved" : "failed");
    view::finishRecovery();
    return 0;
}
