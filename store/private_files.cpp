#include "store/private_files.h"

#include "store/error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

bool isDir(const QByteArray &path)
{
    struct stat st { };
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makePrivateFolderOnly(const QString &path)
{
    const QByteArray name = nativeName(path);
    if (::mkdir(name.constData(), kPrivateFolderMode) != 0)
        return false;
    // mkdir applies the umask; the folder is the account's whatever it is.
    return ::chmod(name.constData(), kPrivateFolderMode) == 0;
}

bool makePrivateFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("文件夹路径是空的");
        return false;
    }
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    if (isDir(nativeName(absolute)))
        return true;
    // The missing part of the path, made from the outermost folder inwards.
    QStringList missing;
    QString at = absolute;
    while (!at.isEmpty() && !isDir(nativeName(at))) {
        missing.prepend(at);
        const qsizetype slash = at.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        at = at.left(slash);
        // A doubled separator names the same folder.
        while (at.size() > 1 && at.endsWith(u'/'))
            at.chop(1);
    }
    for (const QString &folder : std::as_const(missing)) {
        if (makePrivateFolderOnly(folder))
            continue;
        const int code = errno;
        // Made meanwhile by someone else, or a trailing separator: fine when it is a folder now.
        if (isDir(nativeName(folder)))
            continue;
        if (error)
            *error = QStringLiteral("无法创建文件夹“%1”：%2").arg(folder, systemErrorText(code));
        return false;
    }
    return isDir(nativeName(absolute));
}

unsigned privateModeFor(const QString &path)
{
    struct stat st { };
    if (::stat(nativeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return unsigned(st.st_mode) & kPrivateFileMode;
    return kPrivateFileMode;
}

bool makeOpenFilePrivate(int fd, const QString &path)
{
    return ::fchmod(fd, privateModeFor(path)) == 0;
}

bool makeFilePrivate(const QString &path)
{
    const QByteArray name = nativeName(path);
    struct stat st { };
    if (::lstat(name.constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    const unsigned mode = unsigned(st.st_mode) & 07777;
    if ((mode & ~kPrivateFileMode) == 0)
        return true;
    return ::chmod(name.constData(), mode & kPrivateFileMode) == 0;
}

int openPrivateFile(const QString &path, int flags)
{
    const QByteArray name = nativeName(path);
    // Created exclusively first, so that a new file is known to be ours and
    // gets exactly 0600; an existing one is opened as it is.
    int fd = ::open(name.constData(), (flags | O_CREAT | O_EXCL | O_CLOEXEC) & ~O_TRUNC, kPrivateFileMode);
    if (fd >= 0) {
        if (::fchmod(fd, kPrivateFileMode) != 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(name.constData());
            errno = code;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = ::open(name.constData(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return openPrivateFile(path, flags); // removed meanwhile: create it after all
    if (fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && (unsigned(st.st_mode) & 07777 & ~kPrivateFileMode) != 0)
        ::fchmod(fd, unsigned(st.st_mode) & kPrivateFileMode);
    return fd;
}

} // namespace store
