#pragma once

#include "export/book.h"

#include <QString>

#include <functional>

// The command line's export: the diary as it was last stored, made into a
// book without opening a window.
//
//     voranel-diary --export FILE [--owner NAME] [--from DATE] [--to DATE]
//                   [--format pdf|html|txt|md] [--no-pictures] [--stored-order] [--year-review]
//
// It only reads the data folder: it takes no lock, writes, moves or creates
// nothing there, and so runs beside an open program on the same folder.
namespace book {

// Exit codes of the export.
enum ExportExit {
    kExportDone = 0,
    kExportBadArguments = 1, // unknown option, unreadable date or format
    kExportUnknownOwner = 2, // the owner is not in the diary (or it has none)
    kExportUnreadableStore = 3,
    kExportFailed = 4, // the target could not be written, or is one of the diary's own files
};

// Whether the arguments ask for an export (an argument --export or --export=FILE).
bool wantsExport(int argc, char **argv);

// Runs the export and returns the exit code. Makes its own application
// object on the offscreen platform (no display needed); `homeFolder` empty
// means the account's home folder.
// `fillReviews` fills a book's 年度回顾 pages (--year-review, offered only
// when given).
using ReviewFiller = std::function<void(Book &)>;
int runExportCommand(
    int argc, char **argv, const QString &homeFolder = QString(), const ReviewFiller &fillReviews = {});

} // namespace book
