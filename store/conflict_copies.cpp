/*
 * Finds the copies that sync programs left beside the store file and folds them one after another
 * into a working copy of the handle's diary. Each copy is merged into the result of the ones
 * before it, then moved to the kept folder. The handle gets the result once, at the end, and only
 * if it differs.
 */
#include "store/conflict_copies.h"

#include "store/atomic_file.h"
#include "store/diary.h"
#include "store/edits.h"
#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store {
namespace {

// Moves the file `path` into `folder` under its own name, or with "-2",
// "-3", ... before its extension when that is taken; never over another file.
bool moveIntoFolder(const QString &path, const QDir &folder)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return moveAsideAs(path, [&](int n) {
        // An empty name ends the search in moveAsideAs, so names run up to "-9999".
        if (n >= 10000)
            return QString();
        return folder.filePath(n == 1 ? name : QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix));
    }).done();
}

} // namespace

QStringList findConflictCopies(const QString &folder)
{
    const QString stem = QFileInfo(kStoreFileName).completeBaseName();
    // The history file, 日记数据_dict(备份).txt, matches neither pattern.
    const QStringList patterns { stem + QStringLiteral(".sync-conflict-*"),
        stem + QStringLiteral(" (*conflicted copy*)*") };
    QStringList found;
    for (const QFileInfo &info :
        QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden, QDir::Name)) {
        // moveAsideAs refuses links, so a linked copy would stay here and be merged again at each
        // run.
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
    // Made before anything is merged: without a place to move the copies to, the diary stays
    // untouched.
    if (!makePrivateFolder(kept.path())) {
        out.error = QStringLiteral("无法创建文件夹“%1”").arg(kept.path());
        return out;
    }

    Diary diary = handle.日记_dict();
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
                // Two copies can report the same entry; it is listed once.
                if (!out.bothKept.contains(e))
                    out.bothKept << e;
            }
        }
        // Moved away so that it is merged once; never over another file.
        if (!moveIntoFolder(path, kept)) {
            out.error = QStringLiteral("无法移动“%1”").arg(path);
            // A copy that was merged but not moved still counts as merged, since its text is in
            // the diary; an unreadable one that stays is reported through the error alone.
            if (read.status != ReadStatus::Ok)
                continue;
        }
        (read.status == ReadStatus::Ok ? out.merged : out.unreadable) << name;
    }
    if (diary != handle.日记_dict()) {
        handle.replaceDiary(std::move(diary));
        out.diaryChanged = true;
    }
    return out;
}

} // namespace store
