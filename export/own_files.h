#pragma once

#include "export/book.h"

#include <QString>

// An export is written where the person says; never into or over the diary's
// own files, which a mistyped or badly chosen name could otherwise replace
// (the store with a book of itself). The export window and the command line
// both ask here first.
namespace book {

// The folders whose contents are the diary's own: the data folder (the store,
// the owners' picture folders) and the default data folder (the backup
// history, the recovery journal, the pointer file, the locks).
struct DiaryFolders {
    QString dataFolder; // back_path
    QString defaultFolder; // back_path_default
};

// Why an export in `format` may not be written at `target`, or an empty text
// when it may. Refused: a target that is one of the two folders or lies
// anywhere inside them, however it is reached (a symbolic link, "..", another
// path to the same folder), and an existing file that is a hard link to one
// of their files. An HTML target is a folder that is made or replaced, so it
// may not hold either folder either.
QString ownFilesRefusal(const QString &target, Format format, const DiaryFolders &folders);

} // namespace book
