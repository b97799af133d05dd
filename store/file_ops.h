#pragma once

#include <QString>

// Whole-file operations for pictures and picture folders that never leave a
// half-written file behind and never replace something by accident.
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

// Copies one file to `destination` through a hidden temporary file in the
// destination's folder: the copied size is checked and the data flushed to
// disk before the temporary is renamed to `destination`. With `replace` a file
// (or link) of that name is replaced in one step; without it an existing name
// makes the copy fail. The source's permissions and modification time are
// kept. On failure nothing is left behind and `destination` is untouched.
bool copyFileSafely(
    const QString &source, const QString &destination, bool replace, QString *error = nullptr);

} // namespace store
