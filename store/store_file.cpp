#include "store/store_file.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/diary_handle.h"
#include "store/exclusive_lock.h"
#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/left_behind_store.h"
#include "store/private_files.h"
#include "store/store_read.h"
#include "store/unnamed_owner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <future>

namespace store {
namespace {

// Renames the file to "<name>.unreadable-<timestamp>" in its own folder, with
// "-2", "-3", ... appended when that name is taken: an earlier file kept aside
// is never replaced, and a link is never moved. Returns the new path, or an
// empty string.
QString moveAside(const QString &path)
{
    return store::moveAside(path, QStringLiteral("unreadable")).keptAt;
}

// Steps 5 and 6: the diary from the store file at data_path.
void loadStore(DiaryHandle &d, LoadReport &report)
{
    d.replaceWholeDiary(Diary());
    d.setKeptStorePath(QString());
    d.rememberStoreWithoutBase(d.data_path(), identityOf(d.data_path()));
    const QFileInfo info(d.data_path());
    if (!info.exists() && !info.isSymLink())
        return;

    StoreRead read = readStoreFile(d.data_path());
    if (read.status == StoreReadStatus::Missing)
        return; // removed since it was seen
    if (read.status == StoreReadStatus::Ok) {
        Diary diary = std::move(read.diary);
        d.rememberStore(d.data_path(), read.identity, diary);
        // An owner under the empty name is not kept, but its entries are.
        const UnnamedKept unnamed = keepUnnamedOwnerAside(diary, d.back_path());
        d.replaceWholeDiary(std::move(diary));
        report.unnamedEntries = unnamed.entries;
        report.unnamedKeptAt = unnamed.keptAt;
        report.unnamedProblem = unnamed.error;
        return;
    }
    const QString problem = read.detail;
    report.unreadableStoreKeptAt = moveAside(d.data_path());
    if (report.unreadableStoreKeptAt.isEmpty()) {
        d.setKeptStorePath(d.data_path());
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

LoadReport loadAtStartup(DiaryHandle &d, const QString &homeFolder)
{
    LoadReport report;

    // Steps 1 and 2.
    const QString defaultFolder = 创建默认文件夹(homeFolder);
    makePrivateFolder(defaultFolder);
    QString dataFolder = defaultFolder;

    // Step 3: the pointer file names the data folder, taken as it is written.
    const QString pointed = pointedDataFolder(defaultFolder);
    if (!pointed.isEmpty()) {
        if (QFileInfo(pointed).isDir() || QDir::cleanPath(pointed) == QDir::cleanPath(defaultFolder)) {
            dataFolder = pointed;
        } else if (!QFileInfo::exists(pointed)) {
            // Never made here: a folder that is gone may be on a drive not
            // mounted or a share that is down, and what is written in its place
            // would hide under the mount point once it is back. The folder is
            // kept as the data folder, with an empty diary; the caller asks.
            dataFolder = pointed;
            report.missingDataFolder = pointed;
        } else {
            report.pointerFolderProblem = QStringLiteral("数据路径不是文件夹：%1").arg(pointed);
        }
    }

    // Step 4: the store file in the data folder.
    d.setFolders(defaultFolder, dataFolder);

    // Steps 5 and 6.
    loadStore(d, report);
    return report;
}

StoreWrite writeStoreIfUnchanged(DiaryHandle &d, QString *error)
{
    if (d.日记_dict().empty())
        return StoreWrite::Written;
    if (!d.keptStorePath().isEmpty() && d.keptStorePath() == d.data_path()
        && (QFileInfo::exists(d.data_path()) || QFileInfo(d.data_path()).isSymLink())) {
        if (error)
            *error
                = QStringLiteral("日记数据文件无法读取，为免覆盖其中的日记，没有写入：%1").arg(d.data_path());
        return StoreWrite::Failed;
    }
    // The check and the rename are one step for every program of ours on this
    // folder: none can replace the file between them.
    const ExclusiveLock lock(storeWriteLockPath(d.back_path()));
    if (!lock.mayProceed()) {
        if (error)
            *error = QStringLiteral("另一个程序一直在写入日记数据文件，等待超时：%1").arg(d.data_path());
        return StoreWrite::Failed;
    }
    if (storeChangedOnDisk(d))
        return StoreWrite::ChangedOnDisk;
    const Diary &diary = d.日记_dict();
    if (!writeFileAtomically(
            d.data_path(),
            [&diary](QIODevice &device, QString *bodyError) { return writeDiary(device, diary, bodyError); },
            error))
        return StoreWrite::Failed;
    d.rememberStore(d.data_path(), identityOf(d.data_path()), diary);
    return StoreWrite::Written;
}

StoreSave saveStore(DiaryHandle &d, const std::function<void(const DiskMerge &, int round)> &afterMerge,
    const std::function<void(const DiskMerge &, int round)> &alongsideWrite)
{
    StoreSave out;
    // A file that keeps changing between our merge and our write (a sync
    // program writing it again and again) is given a few rounds, then the
    // save gives up and says so: the diary and the journal still hold it all.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const DiskMerge merge = mergeStoreChangedOnDisk(d);
        out.merge.changedOnDisk |= merge.changedOnDisk;
        out.merge.diaryChanged |= merge.diaryChanged;
        for (const MergedEntry &e : merge.bothKept) {
            if (!out.merge.bothKept.contains(e))
                out.merge.bothKept.append(e);
        }
        if (!merge.unreadableKeptAt.isEmpty())
            out.merge.unreadableKeptAt = merge.unreadableKeptAt;
        if (!merge.leftBehindKeptAt.isEmpty())
            out.merge.leftBehindKeptAt = merge.leftBehindKeptAt;
        if (!merge.problem.isEmpty()) {
            out.merge.problem = merge.problem;
            out.error = merge.problem;
            return out;
        }
        if (afterMerge)
            afterMerge(merge, round);
        // Two files of the diary's size each, written and flushed to the disk:
        // side by side, the wait is that of the longer one, not of both.
        std::future<void> alongside;
        if (alongsideWrite)
            alongside = std::async(std::launch::async, [&] { alongsideWrite(merge, round); });
        const StoreWrite written = writeStoreIfUnchanged(d, &out.error);
        if (alongside.valid())
            alongside.get();
        switch (written) {
        case StoreWrite::Written:
            out.stored = true;
            return out;
        case StoreWrite::Failed:
            return out;
        case StoreWrite::ChangedOnDisk:
            break; // merged again in the next round
        }
    }
    out.error = QStringLiteral("日记数据文件一直在被其他程序改写，没有写入：%1").arg(d.data_path());
    return out;
}

bool writeStoreFile(DiaryHandle &d, QString *error)
{
    const StoreSave saved = saveStore(d);
    if (!saved.stored && error)
        *error = saved.error;
    return saved.stored;
}

bool storeChangedOnDisk(const DiaryHandle &d)
{
    const FileIdentity now = identityOf(d.data_path());
    if (d.knownStore().path != d.data_path())
        return now.exists;
    if (!now.exists)
        return d.knownStore().identity.exists;
    return now != d.knownStore().identity;
}

DiskMerge mergeStoreChangedOnDisk(DiaryHandle &d)
{
    DiskMerge out;
    if (!storeChangedOnDisk(d))
        return out;
    out.changedOnDisk = true;
    const QString &dataPath = d.data_path();
    const bool sameFile = d.knownStore().path == dataPath;
    // The store this program left here when it moved the data folder away,
    // unchanged since: an outdated copy of this diary, not another computer's
    // version of it. Kept aside, never merged; the diary is written in its place.
    if (!sameFile && isLeftBehindStore(d.back_path_default(), dataPath)) {
        const MovedAside aside = store::moveAside(dataPath, QStringLiteral("left-behind"));
        if (aside.done()) {
            out.leftBehindKeptAt = aside.keptAt;
            d.rememberStoreWithoutBase(dataPath, identityOf(dataPath));
            return out;
        }
    }
    // Its identity is taken before the read: a write that lands meanwhile
    // shows as a change at the next check and is merged then.
    StoreRead read = identityOf(dataPath).exists ? readStoreFile(dataPath) : StoreRead {};
    if (read.status == StoreReadStatus::Missing) {
        // Removed elsewhere: the close writes the diary anew.
        d.rememberStoreWithoutBase(dataPath, read.identity);
        return out;
    }
    const QString problem = read.detail;
    Diary theirs = std::move(read.diary);
    if (read.status != StoreReadStatus::Ok) {
        // Kept aside as at load; the diary is written in its place at the close.
        out.unreadableKeptAt = moveAside(dataPath);
        if (out.unreadableKeptAt.isEmpty()) {
            d.setKeptStorePath(dataPath);
            out.problem = QStringLiteral(
                "日记数据文件已被其他程序改动，但无法读取，为免覆盖其中的日记，没有写入：%1（%2）")
                              .arg(dataPath, problem);
            return out;
        }
        d.rememberStoreWithoutBase(dataPath, identityOf(dataPath));
        return out;
    }

    MergeOutcome merged = sameFile && d.knownStore().hasBase
        ? mergeThreeWay(d.knownStore().diary, d.日记_dict(), theirs)
        : mergeWithoutBase(d.日记_dict(), theirs);
    d.rememberStore(dataPath, read.identity, theirs);
    out.bothKept = merged.bothKept;
    if (merged.changesOurs) {
        d.replaceDiary(std::move(merged.merged));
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

QString pointedDataFolder(const QString &defaultFolder)
{
    QString pointed;
    if (!readPointerFile(QDir(defaultFolder).filePath(kPointerFileName), pointed))
        return {};
    return pointed;
}

bool writePointerFile(const QString &path, const QString &folder, QString *error)
{
    return writeFileAtomically(path, folder.toUtf8(), error);
}

} // namespace store
