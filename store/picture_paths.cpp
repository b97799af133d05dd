/*
 * Builds the folder paths for an owner's and a day's pictures, and lists, copies, renames and
 * deletes the files in them. Owner names pass through safePathComponent, so each stays a single
 * folder below the base. Deletion relies on canonicalPath and isInsideFolder, which resolve links
 * before comparing, to keep it within the owner's folder. Operations that can fail report through
 * their return value and an error text, and copying also names the file it stopped at.
 */
#include "store/picture_paths.h"

#include "store/dates.h"
#include "store/diary_handle.h"
#include "store/error_text.h"
#include "store/file_ops.h"
#include "store/private_files.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace store {

namespace {

// An empty name leaves the base as it is, an empty base gives a relative path, and a base that
// ends in a slash gets no second one.
QString join(const QString &base, const QString &name)
{
    if (name.isEmpty())
        return base;
    if (base.isEmpty() || base.endsWith(u'/'))
        return base + name;
    return base + u'/' + name;
}

// Chinese collation (Han by pinyin), numbers by value; equal-collating names
// (for example "01" and "1") fall back to the exact text, so the order never
// depends on how the file system happened to list them.
void sortNames(QStringList &names)
{
    QCollator collator { QLocale(QLocale::Chinese, QLocale::China) };
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
}

// Names of the plain files of a folder (links to files included), sorted.
QStringList fileNames(const QString &folder)
{
    QDir dir(folder);
    // An empty path must be caught here, since QDir would take it for the current folder.
    if (folder.isEmpty() || !dir.exists())
        return {};
    // Hidden files come along too; both callers drop names that start with a dot.
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    sortNames(names);
    return names;
}

bool isDotName(QStringView name)
{
    return name == u"." || name == u"..";
}

} // namespace

QString safePathComponent(QStringView name)
{
    // As they stand, these names would mean the folder itself or its parent. Each dot becomes a
    // full-width one, so the length stays the same.
    if (isDotName(name))
        return QString(name.size(), QChar(0xFF0E));
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Separators turn into their full-width look-alikes, so a/b stays one folder name instead
        // of becoming two levels.
        if (c == u'/') {
            out += QChar(0xFF0F);
        } else if (c == u'\\') {
            out += QChar(0xFF3C);
        } else if (c.category() == QChar::Other_Control) {
            out += QChar::ReplacementCharacter;
        } else if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            // Both halves of a valid pair are copied together, and the index moves past the second
            // so that it is not taken for a lone half.
            out += c;
            out += name[++i];
        } else if (c.isSurrogate()) {
            // A lone half of a pair cannot become a file name.
            out += QChar::ReplacementCharacter;
        } else {
            out += c;
        }
    }
    return out;
}

QString ownerPictureFolder(const QString &base, QStringView owner)
{
    return join(base, safePathComponent(owner));
}

QString pictureFolder(const QString &base, QStringView owner, QStringView dateText)
{
    return join(ownerPictureFolder(base, owner), pictureFolderName(dateText));
}

QString pictureFolder(const DiaryHandle &diary, QStringView owner, QStringView dateText)
{
    return pictureFolder(diary.back_path(), owner, dateText);
}

// Takes the folder's name as given, where pictureFolder derives it from a date text with
// pictureFolderName.
QString pictureFolderOfDay(const QString &base, QStringView owner, QStringView dayFolderName)
{
    return join(ownerPictureFolder(base, owner), safePathComponent(dayFolderName));
}

QString dayFolderNameForDeletion(QStringView dateText)
{
    // Text holding any of these characters is used as the folder name unchanged; other text is
    // converted as in pictureFolder.
    if (dateText.contains(u'年') || dateText.contains(u'月') || dateText.contains(u'日'))
        return dateText.toString();
    return pictureFolderName(dateText);
}

QString canonicalPath(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
    // An absolute path splits into an empty first part, so the shortest prefix tried below is
    // empty and stands for the root. With only /d present, /d/x/../y resolves /d, then adds x,
    // drops it again and adds y, giving /d/y.
    const QStringList parts = absolute.split(u'/');
    // The longest leading part that exists is resolved by the file system
    // (links, "..", "."); the rest cannot contain links and is cleaned by text.
    QString base = QStringLiteral("/");
    qsizetype rest = parts.size();
    for (qsizetype i = parts.size(); i > 0; --i) {
        const QString prefix = parts.mid(0, i).join(u'/');
        const QString canonical
            = QFileInfo(prefix.isEmpty() ? QStringLiteral("/") : prefix).canonicalFilePath();
        if (!canonical.isEmpty()) {
            base = canonical;
            rest = i;
            break;
        }
    }
    QStringList out = base.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = rest; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            // A ".." at the root stays at the root.
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return u'/' + out.join(u'/');
}

// False when the base does not exist, and for the base itself: only what lies below it is inside.
bool isInsideFolder(const QString &path, const QString &base)
{
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (base.isEmpty() || canonicalBase.isEmpty() || path.isEmpty())
        return false;
    const QString canonical = canonicalPath(path);
    // The closing slash keeps /a/bc from counting as inside /a/b.
    const QString prefix = canonicalBase.endsWith(u'/') ? canonicalBase : canonicalBase + u'/';
    return canonical.size() > prefix.size() && canonical.startsWith(prefix);
}

QStringList listPictures(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    for (const QString &name : fileNames(folder)) {
        // Any file with a dot after its first character is listed, whatever its extension;
        // collectFolderPictures is the one that filters by type.
        if (name.contains(u'.') && !name.startsWith(u'.'))
            paths.append(dir.absoluteFilePath(name));
    }
    return paths;
}

QString fileExtension(QStringView fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    // The extension needs something other than dots before it: a.jpg gives .jpg, while .jpg and
    // ..jpg give none.
    for (qsizetype i = 0; i < dot; ++i) {
        if (fileName[i] != u'.')
            return fileName.mid(dot).toString();
    }
    return {};
}

QString pictureBaseName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.chopped(fileExtension(name).size());
}

QString pictureTitle(const QString &path, qsizetype count, qsizetype index1)
{
    QString title = pictureBaseName(path);
    // The total comes first, then the position: cat.jpg with count 5 and index1 2 gives cat(5-2).
    // A count of zero leaves the bare name.
    if (count > 0)
        title += QStringLiteral("(%1-%2)").arg(count).arg(index1);
    return title;
}

QStringList collectFolderPictures(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names = fileNames(folder);
    QStringList paths;
    // Groups by extension before name, so b.jpg comes ahead of a.png. A name has one extension and
    // cannot be added twice.
    for (const auto extension : { u".jpg", u".jpeg", u".png" }) {
        for (const QString &name : names) {
            if (!name.startsWith(u'.')
                && fileExtension(name).compare(QStringView(extension), Qt::CaseInsensitive) == 0)
                paths.append(dir.absoluteFilePath(name));
        }
    }
    return paths;
}

bool renamePicture(const QString &path, const QString &title, QString *newPath, QString *error)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The title comes without an extension and the file keeps its own, case included: cat.JPG
    // titled dog becomes dog.JPG.
    const QString newName = title + fileExtension(name);
    // A character the file's name holds already may stay: the person kept it.
    const bool badChar = std::any_of(title.cbegin(), title.cend(), [&name](QChar c) {
        if (c == u'/' || c == QChar::Null)
            return true;
        return (c == u'\\' || c.category() == QChar::Other_Control) && !name.contains(c);
    });
    if (badChar || newName.isEmpty() || isDotName(newName)) {
        setError(error, QStringLiteral("图片名称“%1”不能用作文件名").arg(newName));
        return false;
    }
    // A link whose target is gone fails exists() but can still be renamed, hence the second test.
    if (!info.exists() && !info.isSymLink()) {
        setError(error, QStringLiteral("图片“%1”不存在").arg(path));
        return false;
    }
    const QString target = QDir(info.absolutePath()).filePath(newName);
    // An unchanged name succeeds without a rename, and the caller still receives the path.
    if (newName == name) {
        if (newPath)
            *newPath = info.absoluteFilePath();
        return true;
    }
    if (renameNoReplace(info.absoluteFilePath(), target, error) != RenameResult::Done) {
        // Looked up only after the rename has failed, to choose the message. A name already taken,
        // even by a broken link, replaces the error from the rename.
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink())
            setError(error, QStringLiteral("已经有名为“%1”的文件").arg(newName));
        return false;
    }
    if (newPath)
        *newPath = target;
    return true;
}

qsizetype copyPictures(const QStringList &files, const QString &targetFolder, const CopyProgress &progress,
    QString *failedFile, QString *error)
{
    return copyPictures(
        files, [&targetFolder] { return targetFolder; }, progress, failedFile, error);
}

// The target is asked for again before each file, so it may change during the run; later files
// then go to the new folder while those already copied stay where they are. The result counts
// files copied, also when the run stops early.
qsizetype copyPictures(const QStringList &files, const std::function<QString()> &targetFolder,
    const CopyProgress &progress, QString *failedFile, QString *error)
{
    if (failedFile)
        failedFile->clear();
    setError(error, {});
    const qsizetype total = files.size();
    QString made; // the target folder last made sure of
    const auto ensureTarget = [&](qsizetype index) {
        const QString folder = targetFolder();
        // Creation is skipped only while the folder is the same as last time and still there, so
        // one removed during the run is made again.
        if (folder == made && QFileInfo(folder).isDir())
            return true;
        if (!makePrivateFolder(folder)) {
            setError(error, QStringLiteral("无法创建文件夹“%1”").arg(folder));
            // The index can equal the total when the list is empty, because the first call is made
            // before the loop.
            if (failedFile && index < total)
                *failedFile = files[index];
            return false;
        }
        made = folder;
        return true;
    };
    // The folder is made even for an empty list, and before progress is first called.
    if (!ensureTarget(0))
        return 0;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < total; ++i) {
        // Called before file i is copied. A false answer ends the run without naming a failed
        // file, which tells a cancelled run from a failed copy.
        if (progress && !progress(i, total))
            return copied;
        if (!ensureTarget(i))
            return copied;
        const QDir target(made);
        const QString &source = files[i];
        const QString name = QFileInfo(source).fileName();
        const QString destination = target.filePath(name);
        const QFileInfo destInfo(destination);
        // Never copy a file onto itself (the chosen folder is the target).
        if (destInfo.exists() && QFileInfo(source).canonicalFilePath() == destInfo.canonicalFilePath())
            continue;
        QString why;
        // The name is tested first, so a path without a usable file name never reaches the copy;
        // why is then empty and the general message below is used.
        if (name.isEmpty() || isDotName(name) || !copyFileSafely(source, destination, true, &why)) {
            if (failedFile)
                *failedFile = source;
            setError(error, why.isEmpty() ? QStringLiteral("无法复制“%1”").arg(source) : why);
            return copied;
        }
        ++copied;
    }
    // The closing call reports completion, and its answer is ignored.
    if (progress)
        progress(total, total);
    return copied;
}

// The containing folder must lie strictly below ownerFolder, so a file directly in ownerFolder is
// refused. The path of the file itself is not resolved, since that would judge a link by its
// target.
bool removePicture(const QString &path, const QString &ownerFolder, QString *error)
{
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder needs the second test to be removable as a link.
    if (info.isDir() && !info.isSymLink()) {
        setError(error, QStringLiteral("“%1”是文件夹，不是图片").arg(path));
        return false;
    }
    // The folder holding the file must lie inside the owner's folder; the file
    // itself may be a link, and removing it removes only the link.
    if (isDotName(info.fileName()) || !isInsideFolder(info.absolutePath(), ownerFolder)) {
        setError(error, QStringLiteral("“%1”不在图片文件夹“%2”中，没有删除").arg(path, ownerFolder));
        return false;
    }
    QFile file(path);
    if (!file.remove()) {
        setError(error, QStringLiteral("无法删除“%1”：%2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool removePictureFolder(const QString &dayFolder, const QString &ownerFolder, QString *error)
{
    const QFileInfo info(dayFolder);
    // A folder already gone counts as removed, while a broken link goes on to be deleted below.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink()) {
        // A day folder that is a link: remove the link, never what it leads to.
        const QString parent = info.absolutePath();
        // Here the parent may be the owner's folder itself, as day folders sit directly in it;
        // isInsideFolder alone would refuse that.
        const bool parentInside = canonicalPath(parent) == QFileInfo(ownerFolder).canonicalFilePath()
            || isInsideFolder(parent, ownerFolder);
        if (isDotName(info.fileName()) || !parentInside) {
            setError(error, QStringLiteral("“%1”不在图片文件夹“%2”中，没有删除").arg(dayFolder, ownerFolder));
            return false;
        }
        QFile link(dayFolder);
        if (!link.remove()) {
            setError(error, QStringLiteral("无法删除“%1”：%2").arg(dayFolder, link.errorString()));
            return false;
        }
        return true;
    }
    // The strict inside test also refuses ownerFolder itself, so a day path that resolves to it
    // cannot wipe all of the owner's days.
    if (!info.isDir() || !isInsideFolder(dayFolder, ownerFolder)) {
        setError(error, QStringLiteral("“%1”不在图片文件夹“%2”中，没有删除").arg(dayFolder, ownerFolder));
        return false;
    }
    QDir dir(dayFolder);
    // Qt goes on past items it cannot delete, so after a failure the folder may be partly emptied.
    if (!dir.removeRecursively()) {
        setError(error, QStringLiteral("无法完全删除“%1”").arg(dayFolder));
        return false;
    }
    return true;
}

} // namespace store
