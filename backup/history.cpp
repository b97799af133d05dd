#include "backup/history.h"

#include "backup/append_journal.h"
#include "backup/history_index.h"
#include "backup/history_scan.h"
#include "store/atomic_file.h"
#include "store/edits.h"
#include "store/json_reader.h"
#include "store/json_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace backup {
namespace {

constexpr qint64 kCopyPiece = qint64(1) << 20;

// The history as an operation finds it.
struct History {
    enum Kind {
        Missing,     // no file: an empty history
        Ready,       // `index` describes the file as it is
        Unparsable,  // not a history; moved aside to `keptAt` (this run goes on without it)
        Failed,      // could not be read, or an unparsable file could not be moved aside
    };
    Kind kind = Failed;
    HistoryIndex index;
    QString keptAt;
    QString error;
};

QString timestampForName()
{
    const store::Moment m = store::clock().now();
    return u"%1-%2%3%4"_qs.arg(m.date.toString(u"yyyyMMdd"_qs))
        .arg(m.hour, 2, 10, QLatin1Char('0'))
        .arg(m.minute, 2, 10, QLatin1Char('0'))
        .arg(m.second, 2, 10, QLatin1Char('0'));
}

// Renames an unparsable history in its folder under a name that keeps it.
bool moveAside(const QString &path, QString &keptAt, QString &error)
{
    const QString base = path + u".unreadable-"_qs + timestampForName();
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + u"-"_qs + QString::number(n);
    QFile file(path);
    if (!file.rename(target)) {
        error = u"%1 cannot be parsed and could not be moved aside: %2"_qs.arg(path, file.errorString());
        return false;
    }
    removeIndex(path);
    keptAt = target;
    return true;
}

// Undoes an interrupted append, then finds out what the history holds: from
// the index when it still describes the file, otherwise by one pass over the
// whole file (after which the index is written for the next time).
History openHistory(const QString &path)
{
    History h;
    QString error;
    if (recoverInterruptedAppend(path, &error) == Recovery::Failed) {
        h.error = u"an interrupted backup could not be undone: %1"_qs.arg(error);
        return h;
    }
    FileIdentity before;
    switch (identifyFile(path, before, &error)) {
    case Identify::Missing:
        h.kind = History::Missing;
        return h;
    case Identify::Failed:
        h.error = u"%1: %2"_qs.arg(path, error);
        return h;
    case Identify::Ok:
        break;
    }
    if (std::optional<HistoryIndex> index = trustedIndex(path, before)) {
        h.kind = History::Ready;
        h.index = std::move(*index);
        return h;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        h.error = u"%1: %2"_qs.arg(path, file.errorString());
        return h;
    }
    HistoryScan scan = scanHistory(file);
    file.close();
    if (scan.status == ScanStatus::ReadError) {
        h.error = u"%1: %2"_qs.arg(path, scan.detail);
        return h;
    }
    FileIdentity after;
    if (identifyFile(path, after, &error) != Identify::Ok || !(after == before)) {
        h.error = u"%1 changed while it was being read"_qs.arg(path);
        return h;
    }
    if (scan.status != ScanStatus::Ok) {
        if (moveAside(path, h.keptAt, h.error)) {
            h.kind = History::Unparsable;
            h.error = scan.detail;
        }
        return h;
    }
    h.kind = History::Ready;
    h.index = {after, scan.writingForm, std::move(scan.snapshots)};
    // Only saves the next pass; the history itself is fine without it.
    writeIndex(path, h.index);
    return h;
}

// Reads one snapshot's text, with room after it for the parser's padding.
bool readSpan(QFile &file, const SnapshotSpan &span, QByteArray &text)
{
    const qint64 length = span.valueEnd - span.valueBegin;
    text = QByteArray();
    text.reserve(length + store::kJsonReadPadding);
    text.resize(length);
    return file.seek(span.valueBegin) && file.read(text.data(), length) == length;
}

QByteArray jsonString(const QString &s)
{
    QByteArray out;
    store::appendJsonString(out, s);
    return out;
}

// Records the file just written in the index (the next operation then needs
// no pass over it). A failure only costs that pass.
void indexWrittenFile(const QString &path, std::vector<SnapshotSpan> snapshots)
{
    HistoryIndex index;
    if (identifyFile(path, index.file) != Identify::Ok) {
        removeIndex(path);
        return;
    }
    index.writingForm = true;
    index.snapshots = std::move(snapshots);
    if (!writeIndex(path, index))
        removeIndex(path);
}

// A history of the one snapshot.
bool writeFresh(const QString &path, const QByteArray &keyJson, const QString &key, const QByteArray &diaryJson,
                QString &error)
{
    QByteArray text;
    text.reserve(keyJson.size() + diaryJson.size() + 4);
    text += '{';
    text += keyJson;
    text += ": ";
    const qint64 begin = text.size();
    text += diaryJson;
    const qint64 end = text.size();
    text += '}';
    if (!store::writeFileAtomically(path, text, &error)) {
        error = u"%1: %2"_qs.arg(path, error);
        return false;
    }
    indexWrittenFile(path, {{key, begin, end}});
    return true;
}

// Writes the whole history anew, atomically, in the writing form: the old
// snapshots in their order (copied as they are when the file is already in
// the writing form, read and written again one at a time otherwise), the new
// one in the place of a snapshot under the same key or at the end.
bool rewrite(const QString &path, const HistoryIndex &old, const QString &key, const QByteArray &keyJson,
             const QByteArray &diaryJson, int &count, QString &error)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        error = u"%1: %2"_qs.arg(path, source.errorString());
        return false;
    }
    QSaveFile target(path);
    target.setDirectWriteFallback(false);
    if (!target.open(QIODevice::WriteOnly)) {
        error = u"%1: %2"_qs.arg(path, target.errorString());
        return false;
    }
    qint64 pos = 0;
    bool failed = false;
    auto put = [&](QByteArrayView bytes) {
        if (!failed && target.write(bytes.data(), bytes.size()) != bytes.size()) {
            error = u"%1: %2"_qs.arg(path, target.errorString());
            failed = true;
        }
        pos += bytes.size();
    };
    std::vector<SnapshotSpan> spans;
    bool replaced = false;
    QByteArray piece;
    put("{");
    for (const SnapshotSpan &s : old.snapshots) {
        if (failed)
            break;
        if (!spans.empty())
            put(", ");
        put(s.key == key ? keyJson : jsonString(s.key));
        put(": ");
        const qint64 begin = pos;
        if (s.key == key) {
            put(diaryJson);
            replaced = true;
        } else if (old.writingForm) {
            source.seek(s.valueBegin);
            for (qint64 left = s.valueEnd - s.valueBegin; left > 0 && !failed;) {
                piece = source.read(std::min(left, kCopyPiece));
                if (piece.isEmpty()) {
                    error = u"%1: %2"_qs.arg(path, source.errorString());
                    failed = true;
                    break;
                }
                put(piece);
                left -= piece.size();
            }
        } else {
            store::DiaryReadResult snapshot;
            if (readSpan(source, s, piece))
                snapshot = store::readDiaryPadded(piece);
            else
                snapshot.detail = source.errorString();
            piece.clear();
            if (snapshot.status != store::ReadStatus::Ok) {
                error = u"%1: the snapshot \"%2\" cannot be read: %3"_qs.arg(path, s.key, snapshot.detail);
                failed = true;
                break;
            }
            store::appendDiary(piece, snapshot.diary);
            put(piece);
            piece.clear();
        }
        spans.push_back({s.key, begin, pos});
    }
    if (!replaced && !failed) {
        if (!spans.empty())
            put(", ");
        put(keyJson);
        put(": ");
        const qint64 begin = pos;
        put(diaryJson);
        spans.push_back({key, begin, pos});
    }
    put("}");
    source.close();
    if (failed) {
        target.cancelWriting();
        return false;
    }
    if (!target.commit()) {
        error = u"%1: %2"_qs.arg(path, target.errorString());
        return false;
    }
    count = int(spans.size());
    indexWrittenFile(path, std::move(spans));
    return true;
}

// Adds the snapshot over the closing brace of a history in the writing form.
bool appendInPlace(const QString &path, const HistoryIndex &old, const QString &key, const QByteArray &keyJson,
                   const QByteArray &diaryJson, QString &error)
{
    std::unique_ptr<PendingAppend> pending = PendingAppend::begin(path, old.file.size, &error);
    if (!pending)
        return false;
    QByteArray payload;
    payload.reserve(keyJson.size() + diaryJson.size() + 5);
    payload += ", ";
    payload += keyJson;
    payload += ": ";
    const qint64 begin = old.file.size - 1 + payload.size();
    payload += diaryJson;
    payload += '}';
    if (!pending->write(payload, &error) || !pending->commit(&error)) {
        // Nothing half-done stays behind: the old history comes back now.
        pending.reset();
        recoverInterruptedAppend(path);
        return false;
    }
    pending.reset();
    std::vector<SnapshotSpan> spans = old.snapshots;
    spans.push_back({key, begin, begin + diaryJson.size()});
    indexWrittenFile(path, std::move(spans));
    return true;
}

}  // namespace

QString snapshotKey(const store::Moment &m)
{
    QString key = u"%1-%2-%3T%4:%5:%6"_qs
                      .arg(m.date.year(), 4, 10, QLatin1Char('0'))
                      .arg(m.date.month(), 2, 10, QLatin1Char('0'))
                      .arg(m.date.day(), 2, 10, QLatin1Char('0'))
                      .arg(m.hour, 2, 10, QLatin1Char('0'))
                      .arg(m.minute, 2, 10, QLatin1Char('0'))
                      .arg(m.second, 2, 10, QLatin1Char('0'));
    if (m.microsecond != 0)
        key += u".%1"_qs.arg(m.microsecond, 6, 10, QLatin1Char('0'));
    return key;
}

QString historyFilePath() { return QDir(store::back_path_default).filePath(store::kHistoryFileName); }

BackupResult 备份数据()
{
    BackupResult result;
    const QString path = historyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());

    History h = openHistory(path);
    if (h.kind == History::Failed) {
        result.error = h.error;
        return result;
    }
    result.unreadableHistoryKeptAt = h.keptAt;

    const QString key = snapshotKey(store::clock().now());
    const QByteArray keyJson = jsonString(key);
    QByteArray diaryJson;
    store::appendDiary(diaryJson, store::日记_dict);

    const std::vector<SnapshotSpan> &old = h.index.snapshots;
    const bool empty = h.kind != History::Ready || old.empty();
    // More than the capacity: the history starts afresh.
    if (empty || old.size() > size_t(kHistoryCapacity)) {
        result.ok = writeFresh(path, keyJson, key, diaryJson, result.error);
        result.snapshotCount = 1;
        return result;
    }
    const bool keyTaken = std::any_of(old.begin(), old.end(), [&](const SnapshotSpan &s) { return s.key == key; });
    if (h.index.writingForm && !keyTaken) {
        result.ok = appendInPlace(path, h.index, key, keyJson, diaryJson, result.error);
        result.appendedInPlace = result.ok;
        result.snapshotCount = int(old.size()) + 1;
        return result;
    }
    result.ok = rewrite(path, h.index, key, keyJson, diaryJson, result.snapshotCount, result.error);
    return result;
}

bool 清空备份(QString *error, QString *unreadableHistoryKeptAt)
{
    const QString path = historyFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    History h = openHistory(path);
    if (unreadableHistoryKeptAt)
        *unreadableHistoryKeptAt = h.keptAt;
    if (h.kind == History::Failed) {
        if (error)
            *error = h.error;
        return false;
    }
    QString why;
    if (!store::writeFileAtomically(path, "{}", &why)) {
        if (error)
            *error = u"%1: %2"_qs.arg(path, why);
        return false;
    }
    indexWrittenFile(path, {});
    return true;
}

RestoreOutcome 数据还原(const QString &key, QString *unreadableHistoryKeptAt)
{
    const QString path = historyFilePath();
    History h = openHistory(path);
    if (unreadableHistoryKeptAt)
        *unreadableHistoryKeptAt = h.keptAt;
    if (h.kind == History::Missing)
        return RestoreOutcome::NotFound;
    if (h.kind != History::Ready)
        return RestoreOutcome::Unreadable;
    const auto &spans = h.index.snapshots;
    const auto it = std::find_if(spans.begin(), spans.end(), [&](const SnapshotSpan &s) { return s.key == key; });
    if (it == spans.end())
        return RestoreOutcome::NotFound;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(it->valueBegin))
        return RestoreOutcome::Unreadable;
    QByteArray text;
    if (!readSpan(file, *it, text))
        return RestoreOutcome::Unreadable;
    store::DiaryReadResult snapshot = store::readDiaryPadded(text);
    text = QByteArray();
    if (snapshot.status != store::ReadStatus::Ok)
        return RestoreOutcome::Unreadable;
    store::replaceDiary(std::move(snapshot.diary));
    return RestoreOutcome::Restored;
}

HistoryListing listSnapshots()
{
    HistoryListing listing;
    History h = openHistory(historyFilePath());
    switch (h.kind) {
    case History::Missing:
        break;
    case History::Ready:
        for (const SnapshotSpan &s : h.index.snapshots)
            listing.keys.append(s.key);
        break;
    case History::Unparsable:
        listing.readable = false;
        listing.unreadableHistoryKeptAt = h.keptAt;
        break;
    case History::Failed:
        listing.readable = false;
        listing.error = h.error;
        break;
    }
    return listing;
}

}  // namespace backup
