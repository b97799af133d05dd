#include "export/own_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace book {
namespace {

// A file or folder as the file system knows it, whatever the path to it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity &) const = default;
};

std::optional<Identity> identityOf(const QByteArray &path, struct stat *info = nullptr)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return std::nullopt;
    if (info)
        *info = st;
    return Identity { st.st_dev, st.st_ino };
}

std::optional<QByteArray> realPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (path.isEmpty() || !::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Where a write at `path` lands: a link at the end is followed as the atomic
// write follows it (even to a name not made yet), and the rest of the path is
// resolved by the file system, links and ".." included. None when its folder
// does not exist (nothing can be written there).
std::optional<QByteArray> landingPath(QByteArray path, int links = 0)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat st { };
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (links > 40)
            return std::nullopt;
        return landingPath(QFile::encodeName(QFileInfo(QFile::decodeName(path)).symLinkTarget()), links + 1);
    }
    if (std::optional<QByteArray> real = realPath(path))
        return real;
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return std::nullopt;
    const std::optional<QByteArray> folder = realPath(parentOf(path));
    if (!folder)
        return std::nullopt;
    return (*folder == "/" ? QByteArray() : *folder) + '/' + name;
}

// Whether a file of the folder tree is `file` under another name (a hard link).
bool holdsHardLinkTo(const QString &folder, const Identity &file)
{
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st { };
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0
            && Identity { st.st_dev, st.st_ino } == file)
            return true;
    }
    return false;
}

} // namespace

QString ownFilesRefusal(const QString &target, Format format, const DiaryFolders &folders)
{
    const QString shown = QDir::toNativeSeparators(target);
    const QString own = QStringLiteral("不能导出到“%1”：这是日记自己的文件或文件夹，导出会把它覆盖。"
                                       "请换一个数据文件夹以外的位置。")
                            .arg(shown);
    // Made absolute without tidying: ".." after a link leads where the link leads.
    const QString absolute
        = QDir::isAbsolutePath(target) ? target : QDir::currentPath() + QLatin1Char('/') + target;
    const std::optional<QByteArray> landing = landingPath(QFile::encodeName(absolute));
    if (!landing)
        return {};

    struct Folder {
        QByteArray path;
        Identity identity;
    };
    std::vector<Folder> diaryFolders;
    for (const QString &folder : { folders.dataFolder, folders.defaultFolder }) {
        const QByteArray path = QFile::encodeName(folder);
        if (const std::optional<Identity> id = identityOf(path))
            diaryFolders.push_back({ path, *id });
    }

    // The target is one of the folders or lies inside one: its path has no
    // link left, so its parents are the folders it lies in.
    for (QByteArray path = *landing;; path = parentOf(path)) {
        if (const std::optional<Identity> id = identityOf(path)) {
            for (const Folder &folder : diaryFolders) {
                if (*id == folder.identity)
                    return own;
            }
        }
        if (path == "/")
            break;
    }

    struct stat info { };
    const std::optional<Identity> targetId = identityOf(*landing, &info);
    if (!targetId)
        return {};

    // A hard link elsewhere to one of the diary's files.
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        for (const Folder &folder : diaryFolders) {
            if (folder.identity.device == targetId->device
                && holdsHardLinkTo(QFile::decodeName(folder.path), *targetId))
                return own;
        }
    }

    // An HTML folder replaces what is there: it may not hold the diary's folders.
    if (format == Format::Html && S_ISDIR(info.st_mode)) {
        for (const Folder &folder : diaryFolders) {
            const std::optional<QByteArray> real = realPath(folder.path);
            for (QByteArray path = real.value_or("/"); path != "/"; path = parentOf(path)) {
                if (identityOf(parentOf(path)) == targetId) {
                    return QStringLiteral("不能导出到“%1”：这个文件夹里有日记的数据文件夹，导出会把它替换。"
                                          "请换一个位置。")
                        .arg(shown);
                }
            }
        }
    }
    return {};
}

} // namespace book
