#include "backup/history.h"

#include "backup/history_freeing.h"
#include "backup/history_index.h"
#include "backup/history_scan.h"
#include "backup/rollback_record.h"
#include "store/atomic_file.h"
#include "store/edits.h"
#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace backup {
namespace {

constexpr qint64 kCopyPiece = qint64(1) << 20;

// The history as an operation finds it.
struct History {
    enum Kind {
        Missing, // no file: an empty history
        Ready, // `index` describes the file as it is
        Unparsable, // not a history; moved aside to `keptAt` (this run goes on without it)
        Failed, // could not be read, or an unparsable file could not be moved aside
    };
    Kind kind = Failed;
    HistoryIndex index;
    QString keptAt;
    QString error;
};

// Renames an unparsable history in its folder under a name that keeps it.
bool moveAside(const QString &path, QString &keptAt, QString &error)
{
    const store::MovedAside moved = store::moveAside(path, u"unreadable"_qs);
    if (!moved.done()) {
        error = u"%1 cannot be parsed and could not be moved aside: %2"_qs.arg(path, moved.reason);
        return false;
    }
    removeIndex(path);
    keptAt = moved.keptAt;
    return true;
}

// Undoes an interrupted append, then finds out what the history holds: from
// the index when it still describes the file, otherwise by one pass over the
// whole file (after which the index is written for the next time).
History openHistory(const QString &path)
{
    History h;
    QString error;
    if (recoverInterruptedAppend(path, &error) == AppendRecovery::Failed) {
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
    h.index = { after, scan.writingForm, std::move(scan.snapshots) };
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
    // The last snapshot written ends just before the closing brace.
    if (!index.snapshots.empty() && index.snapshots.back().valueEnd < 0)
        index.snapshots.back().valueEnd = index.file.size - 1;
    if (!writeIndex(path, index))
        removeIndex(path);
}

// Hands what is written to it to an append under way.
class AppendDevice : public QIODevice {
public:
    explicit AppendDevice(PendingAppend &pending)
        : m_pending(pending)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        QString error;
        if (!m_pending.write(QByteArrayView(data, size), &error)) {
            setErrorString(error);
            return -1;
        }
        return size;
    }

private:
    PendingAppend &m_pending;
};

// The diary being snapshotted goes to the file a piece at a time: it is never
// held whole in memory as text.
bool writeCurrentDiary(QIODevice &device, const store::Diary &diary, QString *error)
{
    return store::writeDiary(device, diary, error);
}

// Writes a new history over the old one atomically. The old file, gigabytes
// when the diary is old, is freed after the person's wait, not inside the
// rename (history_freeing.h).
bool replaceHistory(const QString &path, const store::WriteBody &body, QString &error)
{
    const QString held = holdForFreeing(path);
    const bool written = store::writeFileAtomically(path, body, &error);
    // Written or not, the second name goes: when the old file still has its
    // own name, removing it frees nothing.
    if (!held.isEmpty())
        freeLater(held);
    if (!written)
        error = u"%1: %2"_qs.arg(path, error);
    return written;
}

// A history of the one snapshot.
bool writeFresh(const store::Diary &diary, const QString &path, const QString &key, const QByteArray &keyJson,
    QString &error)
{
    const auto body = [&](QIODevice &device, QString *bodyError) {
        return store::writeAll(device, "{", bodyError) && store::writeAll(device, keyJson, bodyError)
            && store::writeAll(device, ": ", bodyError) && writeCurrentDiary(device, diary, bodyError)
            && store::writeAll(device, "}", bodyError);
    };
    if (!replaceHistory(path, body, error))
        return false;
    const qint64 begin = 1 + keyJson.size() + 2;
    indexWrittenFile(path, { { key, begin, -1 } });
    return true;
}

// Writes the whole history anew, atomically, in the writing form: the old
// snapshots in their order (copied as they are when the file is already in
// the writing form, read and written again one at a time otherwise), the new
// one in the place of a snapshot under the same key or at the end.
bool rewrite(const store::Diary &diary, const QString &path, const HistoryIndex &old, const QString &key,
    const QByteArray &keyJson, int &count, QString &error)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        error = u"%1: %2"_qs.arg(path, source.errorString());
        return false;
    }
    std::vector<SnapshotSpan> spans;
    const auto body = [&](QIODevice &target, QString *bodyError) {
        auto put = [&](QByteArrayView bytes) { return store::writeAll(target, bytes, bodyError); };
        bool replaced = false;
        QByteArray piece;
        if (!put("{"))
            return false;
        for (const SnapshotSpan &s : old.snapshots) {
            if (!spans.empty() && !put(", "))
                return false;
            if (!put(s.key == key ? keyJson : jsonString(s.key)) || !put(": "))
                return false;
            const qint64 begin = target.pos();
            if (s.key == key) {
                if (!writeCurrentDiary(target, diary, bodyError))
                    return false;
                replaced = true;
            } else if (old.writingForm) {
                if (!source.seek(s.valueBegin))
                    return false;
                for (qint64 left = s.valueEnd - s.valueBegin; left > 0; left -= piece.size()) {
                    piece = source.read(std::min(left, kCopyPiece));
                    if (piece.isEmpty()) {
                        *bodyError = u"%1: %2"_qs.arg(path, source.errorString());
                        return false;
                    }
                    if (!put(piece))
                        return false;
                }
            } else {
                store::DiaryReadResult snapshot;
                if (readSpan(source, s, piece))
                    snapshot = store::readDiaryPadded(piece);
                else
                    snapshot.detail = source.errorString();
                piece = QByteArray();
                if (snapshot.status != store::ReadStatus::Ok) {
                    *bodyError
                        = u"%1: the snapshot \"%2\" cannot be read: %3"_qs.arg(path, s.key, snapshot.detail);
                    return false;
                }
                if (!store::writeDiary(target, snapshot.diary, bodyError))
                    return false;
            }
            spans.push_back({ s.key, begin, target.pos() });
        }
        if (!replaced) {
            if ((!spans.empty() && !put(", ")) || !put(keyJson) || !put(": "))
                return false;
            const qint64 begin = target.pos();
            if (!writeCurrentDiary(target, diary, bodyError))
                return false;
            spans.push_back({ key, begin, target.pos() });
        }
        return put("}");
    };
    if (!replaceHistory(path, body, error))
        return false;
    count = int(spans.size());
    indexWrittenFile(path, std::move(spans));
    return true;
}

// Adds the snapshot over the closing brace of a history in the writing form.
bool appendInPlace(const store::Diary &diary, const QString &path, const HistoryIndex &old,
    const QString &key, const QByteArray &keyJson, QString &error)
{
    std::unique_ptr<PendingAppend> pending = PendingAppend::begin(path, old.file.size, &error);
    if (!pending)
        return false;
    const qint64 begin = old.file.size - 1 + 2 + keyJson.size() + 2;
    bool written = false;
    {
        AppendDevice device(*pending);
        written = store::writeAll(device, ", ", &error) && store::writeAll(device, keyJson, &error)
            && store::writeAll(device, ": ", &error) && writeCurrentDiary(device, diary, &error)
            && store::writeAll(device, "}", &error);
    }
    if (!written || !pending->commit(&error)) {
        // Nothing half-done stays behind: the old history comes back now.
        pending.reset();
        recoverInterruptedAppend(path);
        error = u"%1: %2"_qs.arg(path, error);
        return false;
    }
    pending.reset();
    std::vector<SnapshotSpan> spans = old.snapshots;
    spans.push_back({ key, begin, -1 });
    indexWrittenFile(path, std::move(spans));
    return true;
}

} // namespace

QString snapshotKey(const store::Moment &m)
{
    QString key = u"%1-%2-%3T%4:%5:%6"_qs.arg(m.date.year(), 4, 10, QLatin1Char('0'))
                      .arg(m.date.month(), 2, 10, QLatin1Char('0'))
                      .arg(m.date.day(), 2, 10, QLatin1Char('0'))
                      .arg(m.hour, 2, 10, QLatin1Char('0'))
                      .arg(m.minute, 2, 10, QLatin1Char('0'))
                      .arg(m.second, 2, 10, QLatin1Char('0'));
    if (m.microsecond != 0)
        key += u".%1"_qs.arg(m.microsecond, 6, 10, QLatin1Char('0'));
    return key;
}

QString historyFilePath(const store::DiaryHandle &diary)
{
    return QDir(diary.back_path_default()).filePath(store::kHistoryFileName);
}

BackupResult 备份数据(const store::DiaryHandle &diary)
{
    BackupResult result;
    const QString path = historyFilePath(diary);
    store::makePrivateFolder(QFileInfo(path).absolutePath());

    History h = openHistory(path);
    if (h.kind == History::Failed) {
        result.error = h.error;
        return result;
    }
    result.unreadableHistoryKeptAt = h.keptAt;

    const QString key = snapshotKey(store::clock().now());
    const QByteArray keyJson = jsonString(key);

    const std::vector<SnapshotSpan> &old = h.index.snapshots;
    const bool empty = h.kind != History::Ready || old.empty();
    // More than the capacity: the history starts afresh.
    if (empty || old.size() > size_t(kHistoryCapacity)) {
        result.ok = writeFresh(diary.日记_dict(), path, key, keyJson, result.error);
        result.snapshotCount = 1;
        return result;
    }
    const bool keyTaken
        = std::any_of(old.begin(), old.end(), [&](const SnapshotSpan &s) { return s.key == key; });
    if (h.index.writingForm && !keyTaken) {
        result.ok = appendInPlace(diary.日记_dict(), path, h.index, key, keyJson, result.error);
        result.appendedInPlace = result.ok;
        result.snapshotCount = int(old.size()) + 1;
        return result;
    }
    result.ok = rewrite(diary.日记_dict(), path, h.index, key, keyJson, result.snapshotCount, result.error);
    return result;
}

bool 清空备份(const store::DiaryHandle &diary, QString *error, QString *unreadableHistoryKeptAt)
{
    const QString path = historyFilePath(diary);
    store::makePrivateFolder(QFileInfo(path).absolutePath());
    History h = openHistory(path);
    if (unreadableHistoryKeptAt)
        *unreadableHistoryKeptAt = h.keptAt;
    if (h.kind == History::Failed) {
        if (error)
            *error = h.error;
        return false;
    }
    QString why;
    if (!store::writeFileAtomically(path, QByteArrayView("{}"), &why)) {
        if (error)
            *error = u"%1: %2"_qs.arg(path, why);
        return false;
    }
    indexWrittenFile(path, {});
    return true;
}

RestoreOutcome 数据还原(store::DiaryHandle &diary, const QString &key, QString *unreadableHistoryKeptAt,
    store::UnnamedKept *unnamed)
{
    const QString path = historyFilePath(diary);
    History h = openHistory(path);
    if (unreadableHistoryKeptAt)
        *unreadableHistoryKeptAt = h.keptAt;
    if (h.kind == History::Missing)
        return RestoreOutcome::NotFound;
    if (h.kind != History::Ready)
        return RestoreOutcome::Unreadable;
    const auto &spans = h.index.snapshots;
    const auto it
        = std::find_if(spans.begin(), spans.end(), [&](const SnapshotSpan &s) { return s.key == key; });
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
    const store::UnnamedKept kept = store::keepUnnamedOwnerAside(snapshot.diary, diary.back_path());
    if (unnamed)
        *unnamed = kept;
    diary.replaceDiary(std::move(snapshot.diary));
    return RestoreOutcome::Restored;
}

HistoryListing listSnapshots(const store::DiaryHandle &diary)
{
    HistoryListing listing;
    History h = openHistory(historyFilePath(diary));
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

} // namespace backup
