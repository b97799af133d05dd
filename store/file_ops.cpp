/*
 * Moves, renames and copies files without replacing one unasked. Both the search for a free name
 * in moveAsideAs() and the public renameNoReplace() go through renameNoReplaceCode(), which sorts
 * the outcome into a RenameResult and hands back the errno value. copyFileSafely() writes a
 * temporary file in the destination's folder and gives it the final name only when it is complete
 * and synced.
 */
#include "store/file_ops.h"

#include "store/clock.h"
#include "store/error_text.h"
#include "store/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

// exists() follows links and is false for one whose target is gone, yet the link still occupies
// the name.
bool existsOrIsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// renameNoReplace, with the failure as an errno value in `code`.
RenameResult renameNoReplaceCode(const QString &from, const QString &to, int &code)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    code = 0;
#ifdef RENAME_NOREPLACE
    // The kernel checks and renames in one step, so a file that appears at the last moment is not
    // overwritten.
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::Done;
    code = errno;
    // File systems that cannot rename without replacing: check, then rename.
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP)
        code = -1;
#else
    code = -1;
#endif
    // -1 marks "no such rename available here", whether at build time or on this file system; real
    // errno values are positive, so it cannot be mistaken for one.
    if (code == -1) {
        if (existsOrIsLink(to)) {
            code = EEXIST;
        } else if (::rename(f.constData(), t.constData()) == 0) {
            return RenameResult::Done;
        } else {
            code = errno;
        }
    }
    if (code == EEXIST || code == ENOTEMPTY)
        return RenameResult::TargetExists;
    if (code == EXDEV)
        return RenameResult::CrossDevice;
    return RenameResult::Failed;
}

} // namespace

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A rename changes the folder, not the file, so it is sure to survive a power loss only once
    // the folder itself is synced.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFolderOf(const QString &path)
{
    // The path is only taken apart as text, so this also works for a file that has just been moved
    // away.
    return syncFolder(QFileInfo(path).absolutePath());
}

QString keptAsideName(const QString &path, const QString &tag)
{
    // "a.txt" with the tag "bad" becomes "a.txt.bad-20241118-103000" at 10:30:00 on 18 November
    // 2024.
    return QStringLiteral("%1.%2-%3").arg(path, tag, fileTimestamp(clock().now()));
}

// Tries nameFor(1), nameFor(2) and so on until a rename succeeds or fails for a reason other than
// a taken name. nameFor must return an empty string at some point, since nothing else ends the
// search while names keep being taken.
MovedAside moveAsideAs(const QString &path, const std::function<QString(int n)> &nameFor)
{
    MovedAside out;
    if (QFileInfo(path).isSymLink()) {
        out.reason = QStringLiteral("%1 is a link; it was left as it is").arg(path);
        return out;
    }
    for (int n = 1;; ++n) {
        const QString target = nameFor(n);
        if (target.isEmpty())
            break;
        out.attempted = target;
        // Only a shortcut; the rename below decides whether the name is free.
        if (existsOrIsLink(target))
            continue;
        int code = 0;
        switch (renameNoReplaceCode(path, target, code)) {
        case RenameResult::Done:
            makeFilePrivate(target);
            syncFolderOf(target);
            // A move between folders changes both of them, so the old one needs its own sync.
            if (QFileInfo(target).absolutePath() != QFileInfo(path).absolutePath())
                syncFolderOf(path);
            out.keptAt = target;
            return out;
        case RenameResult::TargetExists:
            continue; // taken meanwhile: the next name
        // No copy is tried across file systems: the file stays where it was and the caller gets
        // the reason.
        case RenameResult::CrossDevice:
        case RenameResult::Failed:
            out.reason = systemErrorText(code);
            return out;
        }
    }
    // Reached only through the break, when nameFor has no more names to offer.
    if (out.reason.isEmpty())
        out.reason = systemErrorText(EEXIST);
    return out;
}

MovedAside moveAside(const QString &path, const QString &tag)
{
    // 999 names are more than enough for every file kept aside in one second,
    // and end the search when something keeps taking them.
    const QString base = keptAsideName(path, tag);
    return moveAsideAs(path, [&base](int n) {
        return n == 1 ? base : n < 1000 ? base + QStringLiteral("-%1").arg(n) : QString();
    });
}

RenameResult renameNoReplace(const QString &from, const QString &to, QString *error)
{
    int code = 0;
    const RenameResult result = renameNoReplaceCode(from, to, code);
    if (result != RenameResult::Done)
        setError(error, QStringLiteral("无法把“%1”改名为“%2”：%3").arg(from, to, systemErrorText(code)));
    return result;
}

bool copyFileSafely(const QString &source, const QString &destination, bool replace, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("无法读取“%1”：%2").arg(source, in.errorString()));
        return false;
    }
    const QFileInfo destInfo(destination);
    // Spares copying a large file in vain; renameNoReplace() checks again at the end, as the name
    // may be taken meanwhile.
    if (!replace && existsOrIsLink(destination)) {
        setError(error, QStringLiteral("“%1”已经存在").arg(destination));
        return false;
    }
    // Hidden, so that a picture listing never shows a copy in progress.
    QTemporaryFile out(QDir(destInfo.absolutePath()).filePath(QStringLiteral(".copy-XXXXXX.part")));
    if (!out.open()) {
        setError(
            error, QStringLiteral("无法在“%1”中写入：%2").arg(destInfo.absolutePath(), out.errorString()));
        return false;
    }
    const qint64 expected = in.size();
    qint64 copied = 0;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            setError(error, QStringLiteral("无法读取“%1”：%2").arg(source, in.errorString()));
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            setError(error, QStringLiteral("无法写入“%1”：%2").arg(destination, out.errorString()));
            return false;
        }
        copied += n;
    }
    // flush() hands Qt's buffer to the system and fsync() puts it on disk. Both come before the
    // rename, so that after a crash the final name does not stand for half-written data.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        setError(error, QStringLiteral("无法写入“%1”：%2").arg(destination, out.errorString()));
        return false;
    }
    // Catches a source that grew or shrank while it was being read.
    if (copied != expected || out.size() != expected) {
        setError(
            error, QStringLiteral("复制“%1”不完整（%2 / %3 字节）").arg(source).arg(copied).arg(expected));
        return false;
    }
    // The copy is the account's alone, like everything the program keeps.
    if (!makeOpenFilePrivate(out.handle(), destination)) {
        setError(error, QStringLiteral("无法写入“%1”：%2").arg(destination, systemErrorText(errno)));
        return false;
    }
    // Set after the last write, which would change the time again, and before close(), since it
    // needs the open file.
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    // Asked for before close(): on Linux Qt may keep the temporary file nameless until fileName()
    // is called.
    const QString tempName = out.fileName();
    out.close();

    if (replace) {
        // rename() replaces a file, or a link itself (never what it points to),
        // in one step.
        if (::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(destination).constData())
            != 0) {
            // Saved first, because building the message could change errno.
            const int code = errno;
            setError(error, QStringLiteral("无法写入“%1”：%2").arg(destination, systemErrorText(code)));
            return false;
        }
    } else if (renameNoReplace(tempName, destination, error) != RenameResult::Done) {
        return false;
    }
    // Until here each failure return lets QTemporaryFile delete the partial copy. Now the file has
    // its final name and nothing is left to remove.
    out.setAutoRemove(false);
    return true;
}

} // namespace store
