#pragma once

#include <QString>

#include <functional>

// The one place for moving files on disk: renames that never replace
// something by accident, the folder sync that makes a rename survive a power
// cut, the names of files kept aside, and whole-file copies that never leave a
// half-written file behind. Every part of the program that renames or keeps a
// file aside goes through here.
namespace store {

enum class RenameResult {
    Done,
    TargetExists, // something already has the new name; nothing was changed
    CrossDevice, // the two names lie on different file systems; nothing was changed
    Failed, // any other failure; nothing was changed
};

// Renames a file or folder without ever replacing an existing target (the
// check and the rename are one step where the file system allows it). On
// failure `error` (when given) says why.
RenameResult renameNoReplace(const QString &from, const QString &to, QString *error = nullptr);

// Makes the entries of `folder` (a file created, renamed or removed in it)
// durable. False when the folder could not be opened or synced.
bool syncFolder(const QString &folder);
// The same for the folder that `path` lies in.
bool syncFolderOf(const QString &path);

// The name under which a file is kept aside in its own folder:
// "<path>.<tag>-<yyyyMMdd-HHmmss>" at the clock's present moment (tags in use:
// "unreadable", "declined", "damaged", "kept").
QString keptAsideName(const QString &path, const QString &tag);

struct MovedAside {
    QString keptAt; // the new path; empty when nothing was moved
    QString attempted; // the last name tried
    QString reason; // why nothing was moved
    bool done() const { return !keptAt.isEmpty(); }
};

// Moves the file `path` to the first free name of nameFor(1), nameFor(2), ...
// (an empty name ends the search, which nameFor must give at some n). An
// existing file or link of that name is never replaced, also when it appears
// between the check and the rename. A link at `path` is refused and left as it
// is: keeping a link aside keeps nothing of what it names. The moved file is
// made the account's alone, and the folders it left and entered are synced.
MovedAside moveAsideAs(const QString &path, const std::function<QString(int n)> &nameFor);

// moveAsideAs with keptAsideName(path, tag), then "-2", "-3", ... "-999"
// after it.
MovedAside moveAside(const QString &path, const QString &tag);

// Copies one file to `destination` through a hidden temporary file in the
// destination's folder: the copied size is checked and the data flushed to
// disk before the temporary is renamed to `destination`. With `replace` a file
// (or link) of that name is replaced in one step; without it an existing name
// makes the copy fail. The source's permissions and modification time are
// kept. On failure nothing is left behind and `destination` is untouched.
bool copyFileSafely(
    const QString &source, const QString &destination, bool replace, QString *error = nullptr);

} // namespace store
