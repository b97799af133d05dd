#pragma once

// Files in the tests: one set of helpers to read, write and list what the
// program left on disk. A file that cannot be read reads as kUnreadable, so
// a missing file never compares equal to an expected content (not even an
// empty one).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace files {

inline constexpr char kUnreadable[] = "<unreadable>";

// The bytes of a file, or kUnreadable.
QByteArray read(const QString &path);

// The text of a UTF-8 file, or kUnreadable.
QString readText(const QString &path);

// Writes the bytes as the whole file, making its folder first; false when
// any of it failed.
bool write(const QString &path, const QByteArray &bytes);

// Writes the bytes over an existing file in place: the file keeps its inode,
// as with an editor that saves over it.
bool writeInPlace(const QString &path, const QByteArray &bytes);

// The names of the entries of a folder (hidden ones included), sorted.
QStringList namesIn(const QString &folder);

// The names of the files (not folders) of a folder, sorted.
QStringList fileNamesIn(const QString &folder);

// Every path below a folder (hidden ones included), relative to it, sorted:
// a picture of what is on disk to compare before and after.
QStringList treeOf(const QString &folder);

// The file names of paths, in their order.
QStringList fileNames(const QStringList &paths);

// Gives this process mount points of its own (root only), to be called in
// main() before any thread exists: a file system a test mounts then vanishes
// with the process. False when not permitted.
bool enterPrivateMounts();

// Mounts an empty read-only file system on `folder` (made first): as root,
// permissions do not stop a write, a read-only file system does. False when
// it could not be mounted.
bool mountReadOnly(const QString &folder);
void unmount(const QString &folder);

} // namespace files
