#include "store/conflict_copies.h"

#include "store/atomic_file.h"
#include "store/diary.h"
#include "store/edits.h"
#include "store/json_reader.h"
#include "store/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store {
namespace {

// The file name free in `folder` for `name`: the name itself, or with "-2",
// "-3", ... before its extension.
QString freeName(const QDir &folder, const QString &name)
{
    if (!QFileInfo::exists(folder.filePath(name)) && !QFileInfo(folder.filePath(name)).isSymLink())
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(folder.filePath(candidate))
            && !QFileInfo(folder.filePath(candidate)).isSymLink())
            return candidate;
    }
    return {};
}

} // namespace

QStringList findConflictCopies(const QString &folder)
{
    const QString stem = QFileInfo(kStoreFileName).completeBaseName();
    const QStringList patterns { stem + QStringLiteral(".sync-conflict-*"),
        stem + QStringLiteral(" (*conflicted copy*)*") };
    QStringList found;
    for (const QFileInfo &info :
        QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!info.isSymLink())
            found << info.absoluteFilePath();
    }
    return found;
}

ConflictCopiesMerge mergeConflictCopies(DiaryHandle &handle, const QString &folder)
{
    ConflictCopiesMerge out;
    const QStringList copies = findConflictCopies(folder);
    if (copies.isEmpty())
        return out;
    const QDir kept(QDir(folder).filePath(kMergedCopiesFolderName));
    out.keptIn = kept.path();
    if (!makePrivateFolder(kept.path())) {
        out.error = QStringLiteral("无法创建文件夹“%1”").arg(kept.path());
        return out;
    }

    Diary diary = handle.日记_dict;
    for (const QString &path : copies) {
        const QString name = QFileInfo(path).fileName();
        QByteArray bytes;
        DiaryReadResult read;
        if (readWholeFile(path, bytes))
            read = readDiary(bytes);
        if (read.status == ReadStatus::Ok) {
            MergeOutcome merged = mergeWithoutBase(diary, read.diary);
            diary = std::move(merged.merged);
            for (const MergedEntry &e : merged.bothKept) {
                if (!out.bothKept.contains(e))
                    out.bothKept << e;
            }
        }
        // Moved away so that it is merged once; never over another file.
        const QString target = freeName(kept, name);
        if (target.isEmpty() || !QFile::rename(path, kept.filePath(target))) {
            out.error = QStringLiteral("无法移动“%1”").arg(path);
            if (read.status != ReadStatus::Ok)
                continue;
        }
        (read.status == ReadStatus::Ok ? out.merged : out.unreadable) << name;
    }
    if (diary != handle.日记_dict) {
        handle.replaceDiary(std::move(diary));
        out.diaryChanged = true;
    }
    return out;
}

} // namespace store
