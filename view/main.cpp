#include "store/diary_handle.h"
#include "store/huge_page_heap.h"
#include "store/startup_load.h"
#include "view/app.h"
#include "export/export_command.h"
#include "stats/year_review.h"
#include "store/dates.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The diary's many small allocations on huge pages: see huge_page_heap.h.
    store::startWithHugePageHeap(argv);

    // --export FILE ...: a book of the diary, without a window.
    if (book::wantsExport(argc, argv))
        return book::runExportCommand(
            argc, argv, QString(), [](book::Book &b) { stats::fillYearReviews(b, store::today()); });

    QCoreApplication::setApplicationName(QStringLiteral("voranel-diary"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DIARY_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("日记_Voranel：几个人共用的中文日记本。\n"
                                                    "A diary with a Chinese interface for several people."));
    // "-reverse" or "-platformtheme" are the window system's options, never
    // -r -e -v … or -p … -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    // Listed for --help; handled above, before anything else.
    parser.addOption(QCommandLineOption(QStringLiteral("export"),
        QStringLiteral("Export a diary as a book without a window (PDF, HTML, text, "
                       "Markdown); \"--export FILE --help\" lists its options."),
        QStringLiteral("FILE")));
    const QCommandLineOption version = parser.addVersionOption();
    {
        // Help and version answer before the window system is opened, so they
        // work in a terminal without a display.
        QCoreApplication commandLine(argc, argv);
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(version))
            parser.showVersion();
        if (parser.isSet(help))
            parser.showHelp();
    }

    // The process's diary: every window and the session are handed it. It
    // lives until the process ends (freed by the exit, after the windows).
    static store::DiaryHandle diary;
    // The store is read on a second core while the window system comes up.
    const QString home = QDir::homePath();
    store::StartupLoad early(diary, home);
    QApplication app(argc, argv);
    // The window system took its own options (-platform, -session …) out of
    // the arguments; anything else unknown ends the program with a message
    // (once the load is over: the handle is not left to a thread at the exit).
    if (!parser.parse(QCoreApplication::arguments())) {
        early.finish();
        std::fputs(qPrintable(QCoreApplication::applicationName() + u": "_qs + parser.errorText() + u'\n'), stderr);
        return 1;
    }
    return view::runDiary(app, home, diary, &early);
}
