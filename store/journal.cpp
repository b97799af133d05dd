#include "store/journal.h"

#include "store/atomic_file.h"
#include "store/error_text.h"
#include "store/file_ops.h"
#include "store/journal_record.h"
#include "store/json_writer.h"
#include "store/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

using journal_record::appendEntryPayload;
using journal_record::appendOwnerPayload;
using journal_record::appendRecordLine;

// This computer and account: the machine's unique id (or its host name) and
// the user id. A journal in a folder that a sync program shares carries it, so
// another computer never replays it.
QString thisComputer()
{
    static const QString id = [] {
        QByteArray machine = QSysInfo::machineUniqueId();
        if (machine.isEmpty())
            machine = QSysInfo::machineHostName().toUtf8();
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(machine.toHex()), QString::number(::getuid()));
    }();
    return id;
}

// What identifies the store file's content without reading it: size and
// modification time, or "absent".
QString storeState(const QString &storePath)
{
    struct stat st { };
    if (::stat(QFile::encodeName(storePath).constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("absent") : QStringLiteral("unknown");
    return QStringLiteral("%1:%2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

QByteArray headerPayload(const QString &storePath, bool priors)
{
    Entry header;
    header.insert({ QStringLiteral("format"), QStringLiteral("2") });
    header.insert({ QStringLiteral("store"), storePath });
    header.insert({ QStringLiteral("storeState"), storeState(storePath) });
    header.insert({ QStringLiteral("computer"), thisComputer() });
    header.insert({ QStringLiteral("priors"), priors ? QStringLiteral("yes") : QStringLiteral("no") });
    QByteArray out;
    appendEntry(out, header);
    return out;
}

struct Scan {
    bool readable = false;
    bool headerOk = false;
    QString store;
    QString storeState;
    bool otherComputer = false;
    bool priors = false; // every changed entry's prior is in the file
    int records = 0;
    qsizetype validEnd = 0; // end of the last complete record
    bool tailDamaged = false;
    QString error;
};

void scanHeader(const QByteArray &bytes, Scan &scan)
{
    qsizetype pos = 0;
    char kind = 0;
    QByteArrayView payload;
    if (!journal_record::nextRecord(bytes, pos, kind, payload) || kind != 'H') {
        scan.error = QStringLiteral("the file does not begin with a journal header");
        return;
    }
    Entry header;
    const auto format = [&header] { return fieldText(header, QStringLiteral("format")); };
    if (!journal_record::readHeaderFields(payload, header) || (format() != u"1" && format() != u"2")) {
        scan.error = QStringLiteral("unknown journal header");
        return;
    }
    scan.headerOk = true;
    // A journal of format 1 has no priors: it is merged without a base.
    scan.priors = format() == u"2" && fieldText(header, QStringLiteral("priors")) == u"yes";
    scan.store = fieldText(header, QStringLiteral("store"));
    scan.storeState = fieldText(header, QStringLiteral("storeState"));
    // A journal written before journals were marked counts as this computer's.
    const auto computer = header.find(QStringLiteral("computer"));
    scan.otherComputer = computer != header.end() && computer->second != thisComputer();
    scan.validEnd = pos;
}

bool isPrior(char kind)
{
    return kind == 'P' || kind == 'A';
}

// Reads the records after the header, applying them to `diary` when given
// and telling `applied` (when given) each one's kind, owner, key and, for a
// 'P' record, the prior entry. What it found goes to `summary` too; priors
// are not counted as changes.
void scanRecords(const QByteArray &bytes, Scan &scan, JournalSummary &summary, Diary *diary,
    const std::function<void(char, const QString &, const QString &, const Entry &)> &applied = {})
{
    qsizetype pos = scan.validEnd;
    char kind = 0;
    QByteArrayView payload;
    QString owner;
    QString key;
    Entry prior;
    while (pos < bytes.size()) {
        qsizetype next = pos;
        if (!journal_record::nextRecord(bytes, next, kind, payload)
            || !journal_record::applyRecord(kind, payload, diary, owner, key, &prior)) {
            scan.tailDamaged = true;
            break;
        }
        if (applied)
            applied(kind, owner, key, prior);
        if (!isPrior(kind))
            ++scan.records;
        pos = next;
        scan.validEnd = pos;
    }
    summary.records = scan.records;
    summary.tailDamaged = scan.tailDamaged;
}

bool sameFile(const QString &a, const QString &b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Reads a journal file for a scan. False when the summary is complete without
// one: no journal, an unreadable file, or an empty one.
bool readForScan(bool exists, const QString &path, QByteArray &bytes, JournalSummary &summary)
{
    if (!exists)
        return false;
    if (!readWholeFile(path, bytes, &summary.error)) {
        summary.state = JournalSummary::State::Unreadable;
        return false;
    }
    if (bytes.isEmpty()) {
        summary.state = JournalSummary::State::Empty;
        return false;
    }
    return true;
}

JournalSummary::State headerState(const Scan &scan, const QString &storePath)
{
    using State = JournalSummary::State;
    if (!scan.headerOk)
        return State::Unreadable;
    if (scan.otherComputer)
        return State::OtherComputer;
    if (!sameFile(scan.store, storePath))
        return State::OtherStore;
    if (scan.storeState != storeState(storePath))
        return State::StoreWrittenSince;
    return State::Pending;
}

QString systemError(const QString &what, int err)
{
    return QStringLiteral("%1: %2").arg(what, systemErrorText(err));
}

// Reads the journal and its header into `scan`, and what the header says into
// `summary`. False when the summary is complete without the records.
bool startScan(bool exists, const QString &path, const QString &storePath, QByteArray &bytes, Scan &scan,
    JournalSummary &summary)
{
    if (!readForScan(exists, path, bytes, summary))
        return false;
    scanHeader(bytes, scan);
    summary.state = headerState(scan, storePath);
    summary.storePath = scan.store;
    summary.error = scan.error;
    return true;
}

// Renames `path` to "<path>.<tag>-<date-time>" (with "-2", "-3"... when that
// exists; never over another file, never a link). Returns the new path, or an
// empty string with `error` set.
QString keepAside(const QString &path, const QString &tag, QString *error)
{
    const MovedAside moved = moveAside(path, tag);
    if (!moved.done() && error)
        *error = QStringLiteral("cannot keep the journal as %1: %2")
                     .arg(moved.attempted.isEmpty() ? path : moved.attempted, moved.reason);
    return moved.keptAt;
}

} // namespace

QString journalPath(const QString &folder)
{
    return QDir(folder).filePath(kJournalFileName);
}

Journal::Journal(const DiaryHandle &diary, const QString &folder, const QString &storePath)
    : m_diary(diary)
    , m_folder(folder)
    , m_path(journalPath(folder))
    , m_storePath(storePath)
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.callOnTimeout([this] { sync(); });
}

Journal::~Journal()
{
    if (m_fd >= 0 && m_dirty)
        ::fdatasync(m_fd);
    closeFd();
}

// A folder of that name (the pictures of an owner named like the journal) is
// no journal, and is never moved or read as one.
bool Journal::exists() const
{
    const QFileInfo info(m_path);
    return (info.exists() || info.isSymLink()) && !info.isDir();
}

JournalSummary Journal::inspect() const
{
    JournalSummary summary;
    QByteArray bytes;
    Scan scan;
    if (!startScan(exists(), m_path, m_storePath, bytes, scan, summary))
        return summary;
    if (scan.headerOk) {
        scanRecords(bytes, scan, summary, nullptr);
        if (summary.state == JournalSummary::State::Pending && scan.records == 0)
            summary.state = JournalSummary::State::Empty;
    }
    return summary;
}

JournalSummary Journal::preview(Diary &diary) const
{
    JournalSummary summary;
    QByteArray bytes;
    Scan scan;
    if (!startScan(exists(), m_path, m_storePath, bytes, scan, summary))
        return summary;
    if (summary.state != JournalSummary::State::Pending
        && summary.state != JournalSummary::State::StoreWrittenSince)
        return summary;
    scanRecords(bytes, scan, summary, &diary);
    return summary;
}

JournalSummary Journal::recoverOnto(const Diary &storeNow, MergeOutcome &out) const
{
    using State = JournalSummary::State;
    out = MergeOutcome();
    out.merged = storeNow;
    JournalSummary summary;
    QByteArray bytes;
    Scan scan;
    if (!startScan(exists(), m_path, m_storePath, bytes, scan, summary))
        return summary;
    if (summary.state != State::Pending && summary.state != State::StoreWrittenSince
        && summary.state != State::OtherStore)
        return summary;
    if (scan.storeState == storeState(scan.store)) {
        // The store is as the run began on it: the records apply as they are.
        scanRecords(bytes, scan, summary, &out.merged);
        out.changesOurs = !(out.merged == storeNow);
        return summary;
    }
    if (!scan.priors) {
        // Nothing tells what the run started from: nothing is removed, and
        // an entry that differs keeps both versions.
        Diary replayed = storeNow;
        scanRecords(bytes, scan, summary, &replayed);
        out = mergeWithoutBase(storeNow, replayed);
        return summary;
    }

    // The entries the run touched, as they were before it; their last values
    // (replayed onto nothing, as every touched entry's last record or the
    // last whole diary sets it); the owners it added.
    std::vector<std::pair<EntryKey, std::optional<Entry>>> priors;
    QSet<EntryKey> seen;
    QStringList ownersAdded;
    Diary last;
    scanRecords(bytes, scan, summary, &last,
        [&](char kind, const QString &owner, const QString &key, const Entry &prior) {
            if (kind == 'O')
                ownersAdded << owner;
            if (!isPrior(kind) || seen.contains({ owner, key }))
                return;
            seen.insert({ owner, key });
            priors.push_back({ { owner, key }, kind == 'P' ? std::optional<Entry>(prior) : std::nullopt });
        });
    const auto findEntry = [](const Diary &d, const EntryKey &k) -> const Entry * {
        const auto o = d.find(k.first);
        if (o == d.end())
            return nullptr;
        const auto e = o->second.find(k.second);
        return e == o->second.end() ? nullptr : &e->second;
    };
    const auto setEntry = [](Diary &d, const EntryKey &k, const Entry *entry) {
        if (entry) {
            d[k.first][k.second] = *entry;
            return;
        }
        auto o = d.find(k.first);
        if (o != d.end())
            o.value().erase(k.second);
    };
    // base: the store now with what the run touched as it was before;
    // ours: the base with the run's changes; theirs: the store now.
    Diary base = storeNow;
    for (const auto &[k, prior] : priors)
        setEntry(base, k, prior ? &*prior : nullptr);
    Diary ours = base;
    for (const QString &owner : std::as_const(ownersAdded))
        ours[owner];
    for (const auto &[k, prior] : priors)
        setEntry(ours, k, findEntry(last, k));
    out = mergeThreeWay(base, ours, storeNow);
    out.changesOurs = !(out.merged == storeNow);
    return summary;
}

JournalSummary Journal::replay(Diary &diary)
{
    JournalSummary summary;
    QByteArray bytes;
    Scan scan;
    if (!startScan(exists(), m_path, m_storePath, bytes, scan, summary))
        return summary;
    if (summary.state != JournalSummary::State::Pending) {
        if (scan.headerOk) {
            scanRecords(bytes, scan, summary, nullptr);
        }
        return summary;
    }
    // What the records hold is what a rewrite of this journal must keep.
    forgetChanges(false);
    QSet<EntryKey> priorKeys;
    scanRecords(bytes, scan, summary, &diary,
        [this, &priorKeys](char kind, const QString &owner, const QString &key, const Entry &) {
            if (isPrior(kind)) {
                priorKeys.insert({ owner, key });
                return;
            }
            m_recordOwner = owner;
            m_recordKey = key;
            noteRecord(kind);
        });
    // Appending goes on as the file began: with priors only when it has them.
    m_priorsOn = scan.priors;
    m_priorKeys = scan.priors ? std::move(priorKeys) : QSet<EntryKey>();
    if (scan.records == 0) {
        summary.state = JournalSummary::State::Empty;
        return summary;
    }

    // Go on with this journal. A damaged tail must not stay in front of the
    // records still to come: keep the original, and continue its good part.
    closeFd();
    if (scan.tailDamaged) {
        QString error;
        summary.damagedKeptAt = keepAside(m_path, QStringLiteral("damaged"), &error);
        if (summary.damagedKeptAt.isEmpty()
            || !writeFileAtomically(m_path, QByteArrayView(bytes).first(scan.validEnd), &error)) {
            // The replayed diary then starts the next journal whole.
            summary.error = error;
            m_lastError = error;
            m_needWholeDiary = true;
            m_sinceFailure.invalidate();
            m_adopted = false;
            return summary;
        }
    }
    m_adopted = true;
    m_compactAt = 2 * scan.validEnd;
    return summary;
}

bool Journal::moveAside(QString *keptAt, QString *error)
{
    closeFd();
    m_adopted = false;
    forgetChanges(false);
    if (keptAt)
        keptAt->clear();
    if (!exists())
        return true;
    const QString kept = keepAside(m_path, QStringLiteral("declined"), error);
    if (keptAt)
        *keptAt = kept;
    return !kept.isEmpty();
}

bool Journal::remove(QString *error)
{
    closeFd();
    m_adopted = false;
    forgetChanges(false);
    m_compactAt = 0;
    m_needWholeDiary = false;
    m_lastError.clear();
    // The store was just renamed into this folder: make that durable before
    // the journal goes, so that a power cut cannot leave the old store
    // without the journal that completes it.
    syncFolder(m_folder);
    if (exists() && ::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = systemError(QStringLiteral("cannot remove %1").arg(m_path), errno);
        return false;
    }
    syncFolder(m_folder);
    return true;
}

bool Journal::relocate(const QString &folder, const QString &storePath, const Diary &diary, QString *error)
{
    const QString target = journalPath(folder);
    const bool priorsOn = priorsKnownFor(storePath);
    QByteArray bytes;
    appendRecordLine(bytes, 'H', headerPayload(storePath, priorsOn));
    QSet<EntryKey> priorKeys;
    if (priorsOn)
        appendPriorsOfDiary(bytes, diary, {}, priorKeys);
    m_payload.clear();
    appendDiary(m_payload, diary);
    appendRecordLine(bytes, 'D', m_payload);

    const bool samePlace = sameFile(target, m_path);
    if (!samePlace && QFileInfo::exists(target) && !QFileInfo(target).isDir()) {
        // A journal of an earlier run in the new folder: never lose it.
        if (keepAside(target, QStringLiteral("kept"), error).isEmpty())
            return false;
    }
    closeFd();
    if (!writeFileAtomically(target, bytes, error))
        return false;
    syncFolder(folder);
    if (!samePlace && exists()) {
        // This run's journal is replaced by the new one; one it never took
        // over (an earlier run's) is kept.
        if (m_adopted)
            ::unlink(QFile::encodeName(m_path).constData());
        else
            keepAside(m_path, QStringLiteral("kept"), nullptr);
        syncFolder(m_folder);
    }
    m_folder = folder;
    m_path = target;
    m_storePath = storePath;
    m_priorsOn = priorsOn;
    m_priorKeys = std::move(priorKeys);
    m_adopted = true;
    m_compactAt = 2 * bytes.size();
    forgetChanges(true);
    m_needWholeDiary = false;
    m_lastError.clear();
    m_dirty = false;
    m_sinceSync.start();
    return true;
}

bool Journal::sync()
{
    m_syncTimer.stop();
    if (m_needWholeDiary) {
        m_sinceFailure.invalidate();
        writeWholeDiary();
    }
    if (m_fd < 0 || !m_dirty)
        return healthy();
    if (::fdatasync(m_fd) != 0) {
        // What the kernel held may never reach the disk: write it all again.
        fail(QStringLiteral("cannot write the journal to disk"), errno);
        return false;
    }
    m_dirty = false;
    m_sinceSync.start();
    return healthy();
}

void Journal::ownerAdded(const QString &owner)
{
    m_recordOwner = owner;
    m_recordKey.clear();
    m_payload.clear();
    appendOwnerPayload(m_payload, owner);
    record('O');
}

void Journal::entryChanged(const QString &owner, const QString &key, const Entry &entry)
{
    m_recordOwner = owner;
    m_recordKey = key;
    m_payload.clear();
    appendEntryPayload(m_payload, owner, key, &entry);
    record('E');
}

void Journal::entryRemoved(const QString &owner, const QString &key)
{
    m_recordOwner = owner;
    m_recordKey = key;
    m_payload.clear();
    appendEntryPayload(m_payload, owner, key, nullptr);
    record('R');
}

void Journal::diaryReplaced(const Diary &diary)
{
    if (m_needWholeDiary) {
        record('D');
        return;
    }
    m_payload.clear();
    appendDiary(m_payload, diary);
    writeRecord('D', m_payload, &diary);
}

void Journal::record(char kind)
{
    if (!m_needWholeDiary) {
        writeRecord(kind, m_payload);
        return;
    }
    // An earlier record is missing from the journal: the whole diary (which
    // holds this change too) replaces the records, once the wait is over.
    if (m_sinceFailure.isValid() && m_sinceFailure.elapsed() < kRetryIntervalMs)
        return;
    writeWholeDiary();
}

bool Journal::writeWholeDiary()
{
    m_payload.clear();
    appendDiary(m_payload, m_diary.日记_dict());
    return writeRecord('D', m_payload, &m_diary.日记_dict());
}

bool Journal::openForAppend()
{
    if (m_fd >= 0)
        return true;
    if (!m_adopted && exists() && QFileInfo(m_path).size() > 0) {
        // Changes of an earlier run that nobody replayed: keep them apart.
        QString error;
        if (keepAside(m_path, QStringLiteral("kept"), &error).isEmpty()) {
            m_lastError = error;
            m_needWholeDiary = true;
            m_sinceFailure.start();
            return false;
        }
    }
    m_fd = openPrivateFile(m_path, O_WRONLY | O_CREAT | O_APPEND);
    if (m_fd < 0) {
        fail(QStringLiteral("cannot open the journal %1").arg(m_path), errno);
        return false;
    }
    m_adopted = true;
    return true;
}

bool Journal::writeRecord(char kind, const QByteArray &payload, const Diary *whole)
{
    if (!openForAppend())
        return false;
    struct stat st { };
    if (::fstat(m_fd, &st) != 0) {
        fail(QStringLiteral("cannot read the journal's size"), errno);
        return false;
    }
    const bool newFile = st.st_size == 0;
    m_line.clear();
    if (newFile) {
        m_priorsOn = priorsKnownFor(m_storePath);
        m_priorKeys.clear();
        appendRecordLine(m_line, 'H', headerPayload(m_storePath, m_priorsOn));
    }
    // The first change of an entry in this file goes with the entry as the
    // store held it, in the same write: a recovery over a store written
    // since then merges against it.
    QSet<EntryKey> newPriors;
    if (m_priorsOn && (kind == 'E' || kind == 'R') && !m_priorKeys.contains({ m_recordOwner, m_recordKey })) {
        appendPrior(m_line, m_recordOwner, m_recordKey);
        newPriors.insert({ m_recordOwner, m_recordKey });
    } else if (m_priorsOn && kind == 'D' && whole) {
        appendPriorsOfDiary(m_line, *whole, m_priorKeys, newPriors);
    }
    appendRecordLine(m_line, kind, payload);

    const char *data = m_line.constData();
    qsizetype left = m_line.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            // Take the cut record back out, so the records after it stay readable.
            if (::ftruncate(m_fd, st.st_size) != 0) {
                closeFd();
                m_adopted = false; // the file has a damaged tail: start another
            }
            fail(QStringLiteral("cannot write the journal %1").arg(m_path), err);
            return false;
        }
        data += n;
        left -= n;
    }
    m_needWholeDiary = false;
    m_lastError.clear();
    m_dirty = true;
    m_priorKeys.unite(newPriors);
    if (newFile)
        forgetChanges(false);
    noteRecord(kind);
    const qint64 size = qint64(st.st_size) + m_line.size();
    if (kind == 'D') // as good as a rewrite: no other one right after it
        m_compactAt = std::max(m_compactAt, 2 * size);
    if (size >= std::max(m_compactionFloor, m_compactAt) && compact(size))
        return true;
    if (newFile) {
        // A new file must survive a power cut together with its name.
        if (::fdatasync(m_fd) != 0) {
            fail(QStringLiteral("cannot write the journal to disk"), errno);
            return false;
        }
        syncFolder(m_folder);
        m_dirty = false;
        m_sinceSync.start();
        return true;
    }
    if (!m_sinceSync.isValid() || m_sinceSync.elapsed() >= kSyncIntervalMs)
        return sync();
    if (!m_syncTimer.isActive())
        m_syncTimer.start(int(kSyncIntervalMs - m_sinceSync.elapsed()));
    return true;
}

bool Journal::compact(qint64 size)
{
    QByteArray bytes;
    appendRecordLine(bytes, 'H', headerPayload(m_storePath, m_priorsOn));
    // The priors stay, whatever the records become.
    QSet<EntryKey> priorKeys;
    if (m_priorsOn) {
        for (const EntryKey &k : std::as_const(m_priorKeys)) {
            appendPrior(bytes, k.first, k.second);
            priorKeys.insert(k);
        }
    }
    const qsizetype headerSize = bytes.size();
    const bool changesOnly = appendChangedEntries(bytes);
    if (!changesOnly) {
        bytes.truncate(headerSize);
        if (m_priorsOn) {
            QSet<EntryKey> more;
            appendPriorsOfDiary(bytes, m_diary.日记_dict(), priorKeys, more);
            priorKeys.unite(more);
        }
        m_payload.clear();
        appendDiary(m_payload, m_diary.日记_dict());
        appendRecordLine(bytes, 'D', m_payload);
    }
    // The records stay as they are when the rewrite fails; it is tried again
    // once as much has been added.
    if (!writeFileAtomically(m_path, bytes)) {
        m_compactAt = 2 * size;
        return false;
    }
    closeFd();
    syncFolder(m_folder);
    m_adopted = true;
    m_compactAt = 2 * bytes.size();
    m_sinceSync.start();
    m_priorKeys = std::move(priorKeys);
    if (!changesOnly) {
        forgetChanges(true);
        return true;
    }
    // The file now holds the changes that were still useful, in their order.
    std::vector<Change> changes;
    changes.swap(m_changes);
    m_changedKeys.clear();
    for (Change &c : changes) {
        if (c.kind == 0)
            continue;
        if (c.kind != 'O') {
            KeyChanges &k = m_changedKeys[{ c.owner, c.key }];
            if (c.kind == 'E')
                k.entry = qsizetype(m_changes.size());
            else
                k.removed = true;
        }
        m_changes.push_back(std::move(c));
    }
    return true;
}

// The records a rewrite keeps, each entry's with its text of now. False when
// the file holds the whole diary, or an entry is not where its records put it
// (then only the whole diary is sure to be right).
bool Journal::appendChangedEntries(QByteArray &bytes)
{
    if (m_holdsWholeDiary)
        return false;
    for (const Change &c : m_changes) {
        m_payload.clear();
        switch (c.kind) {
        case 0:
            continue;
        case 'O':
            appendOwnerPayload(m_payload, c.owner);
            break;
        case 'E': {
            const auto o = m_diary.日记_dict().find(c.owner);
            if (o == m_diary.日记_dict().end())
                return false;
            const auto e = o->second.find(c.key);
            if (e == o->second.end())
                return false;
            appendEntryPayload(m_payload, c.owner, c.key, &e->second);
            break;
        }
        default:
            appendEntryPayload(m_payload, c.owner, c.key, nullptr);
            break;
        }
        appendRecordLine(bytes, c.kind, m_payload);
    }
    return true;
}

// Follows the record just written (or replayed) into what a rewrite keeps.
void Journal::noteRecord(char kind)
{
    if (m_holdsWholeDiary && kind != 'D')
        return; // a rewrite writes the whole diary anyway
    switch (kind) {
    case 'D':
        forgetChanges(true);
        return;
    case 'O':
        m_changes.push_back({ 'O', m_recordOwner, QString() });
        return;
    case 'E': {
        KeyChanges &k = m_changedKeys[{ m_recordOwner, m_recordKey }];
        if (k.entry < 0) {
            k.entry = qsizetype(m_changes.size());
            m_changes.push_back({ 'E', m_recordOwner, m_recordKey });
        }
        return;
    }
    case 'R': {
        KeyChanges &k = m_changedKeys[{ m_recordOwner, m_recordKey }];
        if (k.entry >= 0) {
            m_changes[size_t(k.entry)].kind = 0;
            k.entry = -1;
        }
        // A second removal (after the entry came back and went again) changes
        // nothing the first one does not.
        if (!k.removed) {
            k.removed = true;
            m_changes.push_back({ 'R', m_recordOwner, m_recordKey });
        }
        return;
    }
    default:
        return;
    }
}

bool Journal::priorsKnownFor(const QString &storePath) const
{
    return m_diary.knownStore().hasBase && sameFile(m_diary.knownStore().path, storePath);
}

// 'P' with the entry as the store last loaded, merged or written held it, or
// 'A' when it held none.
void Journal::appendPrior(QByteArray &out, const QString &owner, const QString &key) const
{
    const Diary &base = m_diary.knownStore().diary;
    const Entry *prior = nullptr;
    const auto o = base.find(owner);
    if (o != base.end()) {
        const auto e = o->second.find(key);
        if (e != o->second.end())
            prior = &e->second;
    }
    QByteArray payload;
    appendEntryPayload(payload, owner, key, prior);
    appendRecordLine(out, prior ? 'P' : 'A', payload);
}

// The priors of every entry in which `whole` differs from the store (present
// on one side only, or other fields), except those in `recorded`; the keys
// written go to `added`.
void Journal::appendPriorsOfDiary(
    QByteArray &out, const Diary &whole, const QSet<EntryKey> &recorded, QSet<EntryKey> &added) const
{
    const Diary &base = m_diary.knownStore().diary;
    const auto note = [&](const QString &owner, const QString &key) {
        const EntryKey k { owner, key };
        if (recorded.contains(k) || added.contains(k))
            return;
        appendPrior(out, owner, key);
        added.insert(k);
    };
    for (const auto &[owner, entries] : whole) {
        const auto o = base.find(owner);
        for (const auto &[key, entry] : entries) {
            if (o == base.end()) {
                note(owner, key);
                continue;
            }
            const auto e = o->second.find(key);
            if (e == o->second.end() || !(e->second == entry))
                note(owner, key);
        }
    }
    for (const auto &[owner, entries] : base) {
        const auto o = whole.find(owner);
        for (const auto &[key, entry] : entries) {
            if (o == whole.end() || o->second.find(key) == o->second.end())
                note(owner, key);
        }
    }
}

void Journal::forgetChanges(bool wholeDiary)
{
    m_changes.clear();
    m_changedKeys.clear();
    m_holdsWholeDiary = wholeDiary;
}

void Journal::fail(const QString &what, int err)
{
    m_lastError = systemError(what, err);
    m_needWholeDiary = true;
    m_sinceFailure.start();
}

void Journal::closeFd()
{
    m_syncTimer.stop();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_dirty = false;
}

} // namespace store
