#pragma once

#include <QString>

// What the program puts on disk belongs to the account alone, whatever the
// umask: folders it creates are 0700, files it creates are 0600. A file it
// replaces keeps fewer of those bits when its owner took some away (0400 stays
// 0400), never more. Folders that exist already are left as they are: the
// person may have made them.
namespace store {

constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

// Creates `path` with its missing parents; each folder created here is 0700.
// True when `path` is a folder afterwards (also when it was one already).
bool makePrivateFolder(const QString &path, QString *error = nullptr);

// Creates one folder (its parent must exist) with mode 0700. False when it
// could not be created, also when something of that name exists.
bool makePrivateFolderOnly(const QString &path);

// The mode a file written at `path` gets: 0600, or the bits of 0600 that the
// file there now has, when there is one.
unsigned privateModeFor(const QString &path);

// Sets the mode of the open file `fd`, which will replace or become `path`,
// to privateModeFor(path). False (errno set) when the mode cannot be set.
bool makeOpenFilePrivate(int fd, const QString &path);

// Takes away from an existing file every permission beyond 0600 (used for
// files the program keeps aside under a new name, and for files made by
// others' code, such as the lock file). A link is left alone.
bool makeFilePrivate(const QString &path);

// Opens `path` for writing (flags as for open(2), O_CREAT among them),
// creating it 0600 when it does not exist; an existing file keeps no more
// than 0600. Returns the descriptor, or -1 with errno set.
int openPrivateFile(const QString &path, int flags);

} // namespace store
