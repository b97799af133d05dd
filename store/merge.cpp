/*
 * Merges a second diary into the local one and decides beforehand whether a shared file is a diary
 * at all. readSharedDiary sorts the text into a kind, first by the reader's status, then by its
 * top-level keys, then by the fields of its entries, and hands over a diary only when it passes
 * all three. isOneOfFiles compares files by their identity on disk rather than by path.
 */
#include "store/merge.h"

#include "store/json_reader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

namespace store {

void 数据库更新(Diary &local, const Diary &other)
{
    for (const auto &[owner, theirEntries] : other) {
        auto mine = local.find(owner);
        if (mine == local.end()) {
            local.insert({ owner, theirEntries });
            continue;
        }
        OwnerEntries &entries = mine.value();
        for (const auto &[key, theirEntry] : theirEntries) {
            auto e = entries.find(key);
            if (e == entries.end()) {
                entries.insert({ key, theirEntry });
                continue;
            }
            Entry &entry = e.value();
            // An existing field is left as it is, even when its text is empty. If local has a
            // title and the other side has a title and a body, only the body is added.
            for (const auto &[field, text] : theirEntry)
                entry.try_emplace(field, text);
        }
    }
}

namespace {

// The form of a snapshot's key in the backup history (backup::snapshotKey).
bool isSnapshotKey(const QString &key)
{
    // Built once and reused. The fraction is absent or exactly six digits: 2024-01-05T08:30:00 and
    // 2024-01-05T08:30:00.123456 match, 2024-01-05T08:30:00.123 does not.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{6})?$"));
    return form.match(key).hasMatch();
}

bool allSnapshotKeys(const QStringList &keys)
{
    // all_of is true for an empty list, so without the first test an empty object would count as a
    // backup history instead of an empty diary.
    return !keys.isEmpty() && std::all_of(keys.cbegin(), keys.cend(), isSnapshotKey);
}

// The top-level keys of a JSON object text whose shape the diary reader refused.
QStringList topLevelKeys(const QByteArray &json)
{
    QByteArrayView text(json);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray());
    return doc.isObject() ? doc.object().keys() : QStringList();
}

} // namespace

SharedDiary readSharedDiary(const QByteArray &json)
{
    SharedDiary out;
    DiaryReadResult read = readDiaryPadded(json);
    switch (read.status) {
    case ReadStatus::NotJson:
    case ReadStatus::NotObject:
        out.kind = SharedDiaryKind::Unreadable;
        return out;
    case ReadStatus::BadShape:
        // A history of real entries has objects where a diary has texts.
        out.kind = allSnapshotKeys(topLevelKeys(json)) ? SharedDiaryKind::BackupHistory
                                                       : SharedDiaryKind::WrongShape;
        return out;
    case ReadStatus::Ok:
        break;
    }
    // The same key test as for BadShape, here on the owners the reader did accept.
    QStringList owners;
    for (const auto &[owner, entries] : read.diary)
        owners << owner;
    // A history whose snapshots hold owners without entries, or no owners at
    // all, reads as a diary.
    if (allSnapshotKeys(owners)) {
        out.kind = SharedDiaryKind::BackupHistory;
        return out;
    }
    // One entry without either field turns down the whole file. Only the presence of a field
    // counts, so an empty title is enough, and an owner without entries passes.
    for (const auto &[owner, entries] : read.diary) {
        for (const auto &[key, entry] : entries) {
            if (!entry.contains(标题) && !entry.contains(内容)) {
                out.kind = SharedDiaryKind::NotEntries;
                return out;
            }
        }
    }
    out.kind = SharedDiaryKind::Mergeable;
    // Moved only now, because the checks above still read it.
    out.diary = std::move(read.diary);
    return out;
}

bool isOneOfFiles(const QString &path, const QStringList &files)
{
    struct stat chosen { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &chosen) != 0)
        return false;
    for (const QString &file : files) {
        // Inode numbers are unique only within one device, so both numbers must agree.
        struct stat own { };
        if (!file.isEmpty() && ::stat(QFile::encodeName(file).constData(), &own) == 0
            && own.st_dev == chosen.st_dev && own.st_ino == chosen.st_ino)
            return true;
    }
    return false;
}

} // namespace store
