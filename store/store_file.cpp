#include "store/store_file.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary.h"
#include "store/edits.h"
#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/private_files.h"
#include "store/unnamed_owner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace store {
namespace {

// A store file that could neither be used nor moved aside at start-up. The
// store write never replaces it: the person's diary may be in there.
QString s_keptStorePath;

// Where a file is on disk and which version of it: a rename over it, a
// rewrite in place or a removal changes it.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity identityOf(const QString &path)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return id;
}

// The store file as this program last loaded or wrote it. Its diary is kept
// as a copy of the diary in memory: the texts are shared with it until the
// person changes them, so the base costs the maps, not the texts.
struct KnownStore {
    QString path;  // empty: never loaded nor written (the base is then unknown)
    FileIdentity identity;
    Diary diary;   // empty when the file did not exist
};
KnownStore s_known;

void remember(const QString &path, const Diary &diary, const FileIdentity &identity)
{
    s_known.path = path;
    s_known.diary = diary;
    s_known.identity = identity;
}

// Renames the file to "<name>.unreadable-<timestamp>" in its own folder, with
// "-2", "-3", ... appended when that name is taken: an earlier file kept aside
// is never replaced, and a link is never moved. Returns the new path, or an
// empty string.
QString moveAside(const QString &path)
{
    return store::moveAside(path, QStringLiteral("unreadable")).keptAt;
}

// Steps 5 and 6: the diary from the store file at data_path.
void loadStore(LoadReport &report)
{
    日记_dict.clear();
    s_keptStorePath.clear();
    remember(data_path, {}, identityOf(data_path));
    const QFileInfo info(data_path);
    if (!info.exists() && !info.isSymLink())
        return;

    FileBytes file;
    QString problem;
    const FileIdentity seen = identityOf(data_path);
    if (file.load(data_path, &problem)) {
        DiaryReadResult result = readDiaryInPlace(file.bytes());
        if (result.status == ReadStatus::Ok) {
            日记_dict = std::move(result.diary);
            remember(data_path, 日记_dict, seen);
            // An owner under the empty name is not kept, but its entries are.
            const UnnamedKept unnamed = keepUnnamedOwnerAside(日记_dict, back_path);
            report.unnamedEntries = unnamed.entries;
            report.unnamedKeptAt = unnamed.keptAt;
            report.unnamedProblem = unnamed.error;
            return;
        }
        problem = result.detail;
    }
    report.unreadableStoreKeptAt = moveAside(data_path);
    if (report.unreadableStoreKeptAt.isEmpty()) {
        s_keptStorePath = data_path;
        report.storeProblem = problem;
    }
}

} // namespace

QString 创建默认文件夹(const QString &homeFolder)
{
    return QDir(homeFolder).filePath(QStringLiteral("Orvo_fold/日记_Voranel_data"));
}

QString storeFilePathIn(const QString &folder)
{
    return QDir(folder).filePath(kStoreFileName);
}

LoadReport 启动加载(const QString &homeFolder)
{
    LoadReport report;

    // Steps 1 and 2.
    back_path_default = 创建默认文件夹(homeFolder);
    makePrivateFolder(back_path_default);
    back_file_path = QDir(back_path_default).filePath(kPointerFileName);
    back_path = back_path_default;

    // Step 3: the pointer file names the data folder, taken as it is written.
    QString pointed;
    if (readPointerFile(back_file_path, pointed) && !pointed.isEmpty()) {
        // A folder that is not there is made, with its parents; where that
        // fails, this run uses the default folder.
        if (QFileInfo(pointed).isDir() || makePrivateFolder(pointed)) {
            back_path = pointed;
        } else {
            report.pointerFolderProblem = QStringLiteral("无法创建数据文件夹：%1").arg(pointed);
        }
    }

    // Step 4.
    data_path = storeFilePathIn(back_path);

    // Steps 5 and 6.
    loadStore(report);
    return report;
}

bool 写入日记文件(QString *error)
{
    if (日记_dict.empty())
        return true;
    if (!s_keptStorePath.isEmpty() && s_keptStorePath == data_path
        && (QFileInfo::exists(data_path) || QFileInfo(data_path).isSymLink())) {
        if (error)
            *error = QStringLiteral("日记数据文件无法读取，为免覆盖其中的日记，没有写入：%1").arg(data_path);
        return false;
    }
    // What another computer or program wrote meanwhile is merged first.
    const DiskMerge merge = mergeStoreChangedOnDisk();
    if (!merge.problem.isEmpty()) {
        if (error)
            *error = merge.problem;
        return false;
    }
    const Diary &diary = 日记_dict;
    if (!writeFileAtomically(
            data_path,
            [&diary](QIODevice &device, QString *bodyError) { return writeDiary(device, diary, bodyError); },
            error))
        return false;
    remember(data_path, diary, identityOf(data_path));
    return true;
}

bool storeChangedOnDisk()
{
    const FileIdentity now = identityOf(data_path);
    if (s_known.path != data_path)
        return now.exists;
    if (!now.exists)
        return s_known.identity.exists;
    return now != s_known.identity;
}

DiskMerge mergeStoreChangedOnDisk()
{
    DiskMerge out;
    if (!storeChangedOnDisk())
        return out;
    out.changedOnDisk = true;
    const bool sameFile = s_known.path == data_path;
    // Taken before the read: a write that lands meanwhile shows as a change
    // at the next check and is merged then.
    const FileIdentity seen = identityOf(data_path);
    if (!seen.exists) {
        // Removed elsewhere: the close writes the diary anew.
        remember(data_path, {}, seen);
        return out;
    }
    FileBytes file;
    QString problem;
    Diary theirs;
    bool usable = false;
    if (file.load(data_path, &problem)) {
        DiaryReadResult result = readDiaryInPlace(file.bytes());
        usable = result.status == ReadStatus::Ok;
        if (usable)
            theirs = std::move(result.diary);
        else
            problem = result.detail;
    }
    if (!usable) {
        // Kept aside as at load; the diary is written in its place at the close.
        out.unreadableKeptAt = moveAside(data_path);
        if (out.unreadableKeptAt.isEmpty()) {
            s_keptStorePath = data_path;
            out.problem = QStringLiteral("日记数据文件已被其他程序改动，但无法读取，为免覆盖其中的日记，没有写入：%1（%2）")
                              .arg(data_path, problem);
            return out;
        }
        remember(data_path, {}, identityOf(data_path));
        return out;
    }

    MergeOutcome merged
        = sameFile ? mergeThreeWay(s_known.diary, 日记_dict, theirs) : mergeWithoutBase(日记_dict, theirs);
    remember(data_path, theirs, seen);
    out.bothKept = merged.bothKept;
    if (merged.changesOurs) {
        replaceDiary(std::move(merged.merged));
        out.diaryChanged = true;
    }
    return out;
}

bool readPointerFile(const QString &path, QString &folder)
{
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    folder = text;
    return true;
}

bool writePointerFile(const QString &path, const QString &folder, QString *error)
{
    return writeFileAtomically(path, folder.toUtf8(), error);
}

} // namespace store
