/*
 * Reads, writes and lists files for the tests, and mounts file systems for them. Failures come
 * back as values, kUnreadable or false, for the calling test to check. A process enters its
 * private mounts first, then mounts and unmounts.
 */
#include "files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sched.h>
#include <sys/mount.h>

namespace files {

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(kUnreadable);
}

QString readText(const QString &path)
{
    return QString::fromUtf8(read(path));
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncating the open file keeps its inode; a missing folder is not made.
    return f.open(QIODevice::ReadWrite | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList fileNamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QStringList treeOf(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so two listings compare only once sorted.
    out.sort();
    return out;
}

QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &p : paths)
        names << QFileInfo(p).fileName();
    return names;
}

bool enterPrivateMounts()
{
    // A new namespace inherits shared propagation, so without MS_PRIVATE on the whole tree later
    // mounts could still reach the parent's.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountReadOnly(const QString &folder)
{
    return QDir().mkpath(folder)
        && ::mount("none", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY, "size=64m") == 0;
}

// MNT_DETACH takes the mount away at once, even while files in it are open.
void unmount(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

} // namespace files
