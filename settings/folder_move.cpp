#include "settings/folder_move.h"

#include "store/atomic_file.h"
#include "store/diary_handle.h"
#include "store/error_text.h"
#include "store/file_ops.h"
#include "store/left_behind_store.h"
#include "store/picture_paths.h"
#include "store/private_files.h"
#include "store/store_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QString join(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool existsOrIsLink(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

bool isRealDir(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// `inner` is `outer` or lies inside it (both canonical).
bool isSameOrInside(const QString &inner, const QString &outer)
{
    if (inner == outer)
        return true;
    const QString prefix = outer.endsWith(u'/') ? outer : outer + u'/';
    return inner.startsWith(prefix);
}

bool deviceOf(const QString &path, dev_t &device)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = st.st_dev;
    return true;
}

qint64 treeSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1 << 20;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(chunk);
        const QByteArray y = fb.read(chunk);
        if (x.isEmpty() || x != y)
            return false;
    }
    return fb.atEnd();
}

// A free name in `folder` for `name`: "lake (2).jpg", "lake (3).jpg", ...
QString freeName(const QString &folder, const QString &name)
{
    const QString extension = store::fileExtension(name);
    const QString stem = name.chopped(extension.size());
    for (int n = 2;; ++n) {
        const QString candidate = join(folder, QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
        if (!existsOrIsLink(QFileInfo(candidate)))
            return candidate;
    }
}

// Creates, writes, syncs and removes a small file in `folder`: a folder that
// takes none (a read-only file system, no permission, a full disk) could not
// hold the diary at the close, whatever moved there before.
bool probeWritable(const QString &folder, QString &why)
{
    const QString probe = join(folder, QStringLiteral(".voranel-probe-%1").arg(::getpid()));
    const QByteArray name = QFile::encodeName(probe);
    ::unlink(name.constData()); // one of an earlier process of this number
    const int fd = store::openPrivateFile(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    if (fd < 0) {
        why = store::systemErrorText(errno);
        return false;
    }
    const char byte = 'x';
    bool ok = ::write(fd, &byte, 1) == 1 && ::fsync(fd) == 0;
    int code = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (::unlink(name.constData()) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && !store::syncFolder(folder)) {
        ok = false;
        code = errno;
    }
    if (!ok)
        why = store::systemErrorText(code);
    return ok;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Moves the picture folders and remembers every step, so that a failure can
// put everything back where it was.
class FolderMove {
public:
    // Checks, then moves. On failure everything that moved is moved back and
    // `error` says what failed (and what, if anything, could not go back).
    // `beforeFirstMove` runs once everything is checked, before the first
    // folder moves, with the names of the folders that will; when it returns
    // false nothing moves.
    bool run(const QString &oldFolder, const QString &newFolder, const QStringList &owners,
        const std::function<bool(const QStringList &folders)> &beforeFirstMove = {});
    // Moves back everything run() moved; false (with `error` extended) when
    // something could not go back.
    bool rollback();

    // What failed, when run() or rollback() returned false.
    const QString &error() const { return m_error; }

private:
    QString m_error;
    enum class Step { Moved, CreatedDir, RemovedDir, DroppedDuplicate };
    struct Done {
        Step step;
        QString from;
        QString to;
    };

    bool check(const QString &oldFolder, const QString &newFolder, const QStringList &owners);
    bool moveEntry(const QString &from, const QString &to);
    bool moveDir(const QString &from, const QString &to);
    bool mergeInto(const QString &from, const QString &to);
    bool fail(const QString &text);
    void record(Step step, const QString &from, const QString &to);

    QStringList m_folders; // owner folder names that move
    std::vector<Done> m_journal;
    bool m_undoing = false;
};

void FolderMove::record(Step step, const QString &from, const QString &to)
{
    if (!m_undoing)
        m_journal.push_back({ step, from, to });
}

bool FolderMove::fail(const QString &text)
{
    if (m_error.isEmpty())
        m_error = text;
    return false;
}

bool FolderMove::check(const QString &oldFolder, const QString &newFolder, const QStringList &owners)
{
    const QString newCanonical = store::canonicalPath(newFolder);
    // The new folder may not exist yet: its file system is that of the
    // nearest folder above it that does.
    QString existing = newCanonical;
    while (!QFileInfo(existing).isDir() && existing != u"/")
        existing = QFileInfo(existing).absolutePath();
    dev_t newDevice {};
    const bool haveNewDevice = deviceOf(existing, newDevice);
    qint64 bytesAcross = 0;
    QSet<QString> seen;
    for (const QString &owner : owners) {
        const QString name = store::safePathComponent(owner);
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        const QString source = join(oldFolder, name);
        const QFileInfo sourceInfo(source);
        if (!sourceInfo.isDir())
            continue;
        const QString target = join(newFolder, name);
        const QString sourceCanonical = store::canonicalPath(source);
        if (isSameOrInside(newCanonical, sourceCanonical))
            return fail(QStringLiteral("新的数据文件夹“%1”位于主人“%2”的图片文件夹“%3”之中，"
                                       "不能把图片文件夹移到它自己里面。")
                            .arg(newFolder, owner, source));
        if (isSameOrInside(sourceCanonical, store::canonicalPath(target))
            || isSameOrInside(store::canonicalPath(oldFolder), store::canonicalPath(target)))
            return fail(
                QStringLiteral("新的数据文件夹“%1”中主人“%2”的文件夹“%3”就是当前的数据文件夹或包含它，"
                               "不能移动。")
                    .arg(newFolder, owner, target));
        const QFileInfo targetInfo(target);
        if (existsOrIsLink(targetInfo) && (!isRealDir(targetInfo) || sourceInfo.isSymLink()))
            return fail(
                QStringLiteral("“%1”已经存在，不能把主人“%2”的图片文件夹移到那里。").arg(target, owner));
        dev_t sourceDevice {};
        if (haveNewDevice && deviceOf(source, sourceDevice) && sourceDevice != newDevice
            && !sourceInfo.isSymLink())
            bytesAcross += treeSize(source);
        m_folders.append(name);
    }
    if (bytesAcross > 0) {
        const QStorageInfo storage(existing);
        // Keep a little room besides the pictures themselves.
        const qint64 needed = bytesAcross + (1 << 20);
        if (storage.isValid() && storage.bytesAvailable() < needed)
            return fail(QStringLiteral("“%1”的剩余空间不足：需要 %2 MB，只有 %3 MB。")
                            .arg(newFolder)
                            .arg(needed / (1 << 20))
                            .arg(storage.bytesAvailable() / (1 << 20)));
    }
    return true;
}

bool FolderMove::run(const QString &oldFolder, const QString &newFolder, const QStringList &owners,
    const std::function<bool(const QStringList &folders)> &beforeFirstMove)
{
    if (newFolder.isEmpty())
        return fail(QStringLiteral("新的数据文件夹路径是空的。"));
    const bool nothingToMove
        = oldFolder.isEmpty() || store::canonicalPath(oldFolder) == store::canonicalPath(newFolder);
    // Everything is checked before anything, even the new folder, is made.
    if (!nothingToMove && !check(oldFolder, newFolder, owners))
        return false;
    const bool existed = QFileInfo(newFolder).isDir();
    if (!store::makePrivateFolder(newFolder) || !QFileInfo(newFolder).isDir())
        return fail(
            QStringLiteral("无法创建新的数据文件夹“%1”（路径中有同名文件，或无法写入）。").arg(newFolder));
    QString notWritable;
    if (!probeWritable(newFolder, notWritable)) {
        if (!existed)
            QDir().rmdir(newFolder);
        return fail(
            QStringLiteral("新的数据文件夹“%1”无法写入（%2），日记不能保存在那里。请选择另一个文件夹。")
                .arg(newFolder, notWritable));
    }
    if (nothingToMove)
        return true;
    if (!m_folders.isEmpty() && beforeFirstMove && !beforeFirstMove(m_folders))
        return false;

    for (const QString &name : m_folders) {
        const QString source = join(oldFolder, name);
        const QString target = join(newFolder, name);
        const QFileInfo targetInfo(target);
        const bool ok = existsOrIsLink(targetInfo) ? mergeInto(source, target)
            : QFileInfo(source).isSymLink()        ? moveEntry(source, target)
                                                   : moveDir(source, target);
        if (!ok) {
            const QString why = m_error;
            m_error = QStringLiteral("移动图片文件夹“%1”到“%2”时出错：%3").arg(source, target, why);
            if (rollback())
                m_error += QStringLiteral("\n已经移动的图片都已放回“%1”，数据路径没有更改。").arg(oldFolder);
            return false;
        }
    }
    return true;
}

bool FolderMove::moveEntry(const QString &from, const QString &to)
{
    QString why;
    switch (store::renameNoReplace(from, to, &why)) {
    case store::RenameResult::Done:
        record(Step::Moved, from, to);
        return true;
    case store::RenameResult::CrossDevice:
        break;
    default:
        return fail(why);
    }
    const QFileInfo info(from);
    if (info.isSymLink()) {
        const QByteArray link = QFile::encodeName(from);
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(link.constData(), target.data(), target.size());
        if (n < 0 || n >= target.size())
            return fail(QStringLiteral("无法读取链接“%1”").arg(from));
        target.truncate(n);
        if (::symlink(target.constData(), QFile::encodeName(to).constData()) != 0)
            return fail(QStringLiteral("无法创建链接“%1”：%2").arg(to, store::systemErrorText(errno)));
        if (::unlink(link.constData()) != 0) {
            ::unlink(QFile::encodeName(to).constData());
            return fail(QStringLiteral("无法删除链接“%1”").arg(from));
        }
    } else if (info.isFile()) {
        // Across file systems: copy, check, flush, then delete the source.
        if (!store::copyFileSafely(from, to, false, &why))
            return fail(why);
        if (QFileInfo(to).size() != info.size() || !QFile::remove(from)) {
            QFile::remove(to);
            return fail(QStringLiteral("无法移动“%1”").arg(from));
        }
    } else {
        return fail(QStringLiteral("无法移动特殊文件“%1”").arg(from));
    }
    record(Step::Moved, from, to);
    return true;
}

bool FolderMove::moveDir(const QString &from, const QString &to)
{
    QString why;
    switch (store::renameNoReplace(from, to, &why)) {
    case store::RenameResult::Done:
        record(Step::Moved, from, to);
        return true;
    case store::RenameResult::CrossDevice:
        if (!store::makePrivateFolderOnly(to))
            return fail(QStringLiteral("无法创建文件夹“%1”").arg(to));
        record(Step::CreatedDir, QString(), to);
        return mergeInto(from, to);
    default:
        return fail(why);
    }
}

bool FolderMove::mergeInto(const QString &from, const QString &to)
{
    if (store::canonicalPath(from) == store::canonicalPath(to))
        return fail(QStringLiteral("“%1”和“%2”是同一个文件夹").arg(from, to));
    for (const QString &name : entriesOf(from)) {
        const QString source = join(from, name);
        const QString target = join(to, name);
        const QFileInfo sourceInfo(source);
        const QFileInfo targetInfo(target);
        bool ok = false;
        if (isRealDir(sourceInfo)) {
            if (!existsOrIsLink(targetInfo))
                ok = moveDir(source, target);
            else if (isRealDir(targetInfo))
                ok = mergeInto(source, target);
            else
                ok = moveDir(source, freeName(to, name));
        } else if (!existsOrIsLink(targetInfo)) {
            ok = moveEntry(source, target);
        } else if (sourceInfo.isFile() && !sourceInfo.isSymLink() && targetInfo.isFile()
            && !targetInfo.isSymLink() && sameContent(source, target)) {
            // The same picture is there already: keep one.
            ok = QFile::remove(source);
            if (ok)
                record(Step::DroppedDuplicate, source, target);
            else
                fail(QStringLiteral("无法删除“%1”").arg(source));
        } else {
            ok = moveEntry(source, freeName(to, name));
        }
        if (!ok)
            return false;
    }
    if (!QDir().rmdir(from))
        return fail(QStringLiteral("无法删除已经移空的文件夹“%1”").arg(from));
    record(Step::RemovedDir, from, QString());
    return true;
}

bool FolderMove::rollback()
{
    QStringList leftBehind;
    for (auto it = m_journal.rbegin(); it != m_journal.rend(); ++it) {
        switch (it->step) {
        case Step::Moved: {
            const QFileInfo info(it->to);
            QString why;
            bool ok = false;
            if (isRealDir(info)) {
                ok = store::renameNoReplace(it->to, it->from, &why) == store::RenameResult::Done;
            } else {
                // Back through the same steps, without recording them again.
                const QString savedError = m_error;
                m_undoing = true;
                ok = moveEntry(it->to, it->from);
                m_undoing = false;
                m_error = savedError;
            }
            if (!ok)
                leftBehind.append(it->to);
            break;
        }
        case Step::CreatedDir:
            QDir().rmdir(it->to);
            break;
        case Step::RemovedDir:
            if (!store::makePrivateFolderOnly(it->from) && !QFileInfo(it->from).isDir())
                leftBehind.append(it->from);
            break;
        case Step::DroppedDuplicate:
            if (!store::copyFileSafely(it->to, it->from, false))
                leftBehind.append(it->to);
            break;
        }
    }
    m_journal.clear();
    if (leftBehind.isEmpty())
        return true;
    m_error += QStringLiteral("\n以下图片或文件夹未能放回原处，仍在新位置（没有丢失）：\n")
        + leftBehind.join(u'\n');
    return false;
}

QStringList ownerNames(const store::Diary &diary)
{
    QStringList names;
    for (auto it = diary.begin(); it != diary.end(); ++it)
        names.append(it->first);
    return names;
}

// The record of a move in progress, in the default data folder: written
// before the first folder moves, removed once the pointer file names the new
// folder (or everything went back). Found at a start, it means the move was
// cut off part-way and the pictures lie partly in each folder.
struct MoveRecord {
    QString from;
    QString to;
    QStringList folders; // the folders that move, by their names on disk
};

QString moveRecordPath(const store::DiaryHandle &diary)
{
    return join(diary.back_path_default(), kFolderMoveRecordName);
}

bool writeMoveRecord(const QString &path, const MoveRecord &record, QString &why)
{
    const QJsonObject o { { QStringLiteral("from"), record.from }, { QStringLiteral("to"), record.to },
        { QStringLiteral("folders"), QJsonArray::fromStringList(record.folders) } };
    return store::writeFileAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Compact), &why);
}

bool readMoveRecord(const QString &path, MoveRecord &record)
{
    QByteArray bytes;
    if (!store::readWholeFile(path, bytes))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();
    record.from = o.value(QStringLiteral("from")).toString();
    record.to = o.value(QStringLiteral("to")).toString();
    record.folders.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("folders")).toArray())
        record.folders.append(v.toString());
    return doc.isObject() && !record.from.isEmpty() && !record.to.isEmpty();
}

void removeMoveRecord(const QString &path)
{
    if (QFile::remove(path))
        store::syncFolderOf(path);
}

// The store file stays in the folder the diary leaves: when it is still the
// one this diary last loaded or wrote, it is recorded as ours, so that moving
// back there later does not merge it as another computer's version. A store
// someone else wrote meanwhile is not recorded.
void recordStoreLeftBehind(const store::DiaryHandle &diary)
{
    if (!store::storeChangedOnDisk(diary))
        store::recordLeftBehindStore(diary.back_path_default(), diary.data_path());
}

// The folders now name `folder`: pointer file, back_path and data_path.
bool pointTo(store::DiaryHandle &diary, const QString &folder, QString &error)
{
    QString why;
    if (!store::writePointerFile(diary.back_file_path(), folder, &why)) {
        error = QStringLiteral("无法写入数据路径文件“%1”：%2").arg(diary.back_file_path(), why);
        return false;
    }
    recordStoreLeftBehind(diary);
    diary.setDataFolder(folder);
    return true;
}

} // namespace

bool 移动文件(const QString &oldFolder, const QString &newFolder, const QStringList &owners, QString *error)
{
    FolderMove move;
    const bool ok = move.run(oldFolder, newFolder, owners);
    if (error)
        *error = move.error();
    return ok;
}

PathChange 更改数据路径(store::DiaryHandle &diary, const QString &newFolder, const StoreFollower &follow)
{
    PathChange result;
    QString folder = newFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty()) {
        result.error = QStringLiteral("新的数据文件夹路径是空的。");
        return result;
    }
    if (QDir::isRelativePath(folder))
        folder = join(QDir::currentPath(), folder);
    if (folder == diary.back_path() || newFolder == diary.back_path()
        || store::canonicalPath(folder) == store::canonicalPath(diary.back_path()))
        return result;

    const QString recordPath = moveRecordPath(diary);
    const MoveRecord record { diary.back_path(), folder, {} };
    bool recorded = false;
    FolderMove move;
    QString recordError;
    const bool moved = move.run(
        diary.back_path(), folder, ownerNames(diary.日记_dict()), [&](const QStringList &folders) {
            QString why;
            MoveRecord r = record;
            r.folders = folders;
            recorded = writeMoveRecord(recordPath, r, why);
            if (!recorded)
                recordError = QStringLiteral("无法在“%1”中记录这次移动：%2").arg(diary.back_path_default(), why);
            return recorded;
        });
    if (!moved) {
        if (recorded)
            removeMoveRecord(recordPath);
        result.error = recordError.isEmpty() ? move.error() : recordError;
        return result;
    }
    // Everything back as it was: the pictures, the move's record; the error says where they are.
    const auto undo = [&] {
        if (move.rollback())
            result.error += QStringLiteral("\n图片都已放回“%1”，数据路径没有更改。").arg(diary.back_path());
        else
            result.error += move.error();
        if (recorded)
            removeMoveRecord(recordPath);
        return result;
    };
    // The journal follows the store first: the pointer file never names a
    // folder whose store the recovery journal does not know.
    const QString newStore = join(folder, store::kStoreFileName);
    QString why;
    if (follow && !follow(newStore, &why)) {
        result.error = QStringLiteral("无法为新的数据文件夹建立日记的恢复记录：%1").arg(why);
        return undo();
    }
    if (!pointTo(diary, folder, result.error)) {
        if (follow)
            follow(diary.data_path(), nullptr);
        return undo();
    }
    if (recorded)
        removeMoveRecord(recordPath);
    result.changed = true;
    return result;
}

InterruptedMove finishInterruptedMove(store::DiaryHandle &diary)
{
    InterruptedMove out;
    const QString recordPath = moveRecordPath(diary);
    if (!QFileInfo::exists(recordPath))
        return out;
    MoveRecord record;
    if (!readMoveRecord(recordPath, record)) {
        store::moveAside(recordPath, QStringLiteral("unreadable"));
        return out;
    }
    if (record.from != diary.back_path()) {
        // The pointer file was written: the move had ended but for this record.
        removeMoveRecord(recordPath);
        return out;
    }
    out.found = true;
    out.from = record.from;
    out.to = record.to;
    FolderMove move;
    // What moved already is merged with what is left: a picture of the same
    // name that differs keeps its content under a free name.
    QString pointError;
    if (!move.run(record.from, record.to, record.folders) || !pointTo(diary, record.to, pointError)) {
        // The record stays: the next start tries again.
        out.error = pointError.isEmpty() ? move.error() : pointError;
        return out;
    }
    removeMoveRecord(recordPath);
    out.finished = true;
    return out;
}

} // namespace settings
