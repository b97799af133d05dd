#pragma once

#include "store/diary.h"
#include "store/diary_handle.h"
#include "store/edits.h"
#include "store/three_way_merge.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <utility>
#include <vector>

// The recovery journal: nothing a person typed is lost when the program does
// not reach its close (a crash, a kill, a power cut, a desktop session that
// ends without the close).
//
// The store file is still written only by the close. Beside it, in the same
// data folder, the journal "日记数据_dict.journal" receives every change of the
// in-memory diary as it happens (the Journal is the store's EditListener). A
// clean end removes it; a journal found at start-up holds the changes of a run
// that did not end cleanly, and replaying it onto the freshly loaded store
// gives back the diary as that run last had it.
//
// File format. Text lines, pure ASCII, one record per line:
//
//     <kind> <length> <crc> <payload>\n
//
// kind is one letter, length the payload's size in bytes (decimal), crc the
// CRC-32 (the zlib/PNG one) of "<kind> <length> <payload>" as eight lower-case
// hexadecimal digits. The payload is JSON in the store's writing form, so a
// person can read the file, and its size follows the change, never the diary:
//
//     H  header, first line only: {"format": "2", "store": <store file path>,
//        "storeState": <size and modification time of that file when the
//        journal began, or "absent">, "computer": <machine id:user id>,
//        "priors": "yes" or "no"}
//        (a journal of another computer or account is never replayed)
//     O  owner added (at the end):         {<owner>: {}}
//     E  entry set, the whole entry:       {<owner>: {<key>: {<field>: <text>, ...}}}
//     R  entry removed:                    {<owner>: {<key>: {}}}
//     D  the whole diary: after a restore, clear, import or merge; when the
//        data folder moved; after a failed write; when a journal holding
//        one is rewritten because it grew large (see setCompactionFloor)
//     P  prior: an entry as the store held it before the run first changed
//        it in this file:                  {<owner>: {<key>: {<field>: <text>, ...}}}
//     A  prior: the store held no such entry: {<owner>: {<key>: {}}}
//
// Priors ("priors": "yes": the store the header names is the one the diary
// was last loaded from, merged with or written to, DiaryHandle::knownStore).
// The first E or R of an entry in the file is written together with its P or
// A (one write, the prior first); a D with the priors of every entry not yet
// recorded in which the whole diary differs from the store. A rewrite keeps
// them. They are never replayed: when another computer wrote the store after
// the journal began, they are the base of a three-way merge of the run's
// changes with the store as it is now (recoverOnto), so that the run's own
// changes, removals included, count as its own and nobody else's changes are
// lost. A journal of format 1 (no priors) still reads; it is merged without a
// base.
//
// A record is complete only with its final line feed and a matching CRC; the
// first record that is not (a line cut by a crash, bytes damaged by a power
// cut) ends the replay, and everything before it is replayed.
//
// When it reaches the disk. Every record is written with one write() on an
// O_APPEND descriptor as the change happens, so once the edit call returns the
// kernel holds it: a crash or SIGKILL of the program loses nothing. Against a
// power cut, fdatasync() runs at the append itself when the last one is a
// second old or more (the first key after a pause is synced at once), and
// otherwise a single-shot timer of the event loop (no thread) runs it as soon
// as that second is over. So at most about the last second of typing is lost
// to a power cut. sync() forces it (for example when the window loses focus).
// The file's creation is synced together with its folder.
//
// How the program uses it:
//
//   start:   load the store (store::loadAtStartup(diary, home)), then
//                Journal journal(diary, diary.back_path, diary.data_path);
//                JournalSummary s = journal.inspect();
//            Pending    ask whether to bring back the changes of the last run;
//                       yes: journal.replay(diary.日记_dict) (they reach the
//                       store at the next close, as all changes do);
//                       no: journal.moveAside() (kept under another name).
//            StoreWrittenSince (the store was written since, by another
//                       computer or by a close that died before removing the
//                       journal), OtherStore (written for another store
//                       file, for example before a data-folder move):
//                       journal.recoverOnto(<that store file now>, merged);
//                       when it brings anything into the diary loaded now,
//                       ask (naming the store for OtherStore), then merge,
//                       else journal.moveAside() without asking.
//            Empty, Unreadable: nothing to bring back; journal.moveAside()
//                       without asking.
//            then diary.setEditListener(&journal).
//   running: nothing; optionally journal.sync() on focus-out or idle. When
//            healthy() turns false (disk full), tell the person: the journal
//            tries again (the whole diary) at the first change
//            kRetryIntervalMs later, or at sync().
//   moving the data folder: once the pictures moved and before the pointer
//            file names the new folder, journal.relocate(diary.back_path_default,
//            <the new store file>, diary.日记_dict); when it fails the move is
//            undone, so the journal always names the store the next start
//            loads.
//   end:     after the close's successful store write (snapshot, store
//            write, then journal.remove()), and on "退出": journal.remove().
//            A failed store write keeps the journal, which goes on recording.
//
// An existing journal that was neither replayed nor moved aside is never
// appended to: the first change moves it aside first, so the changes of an
// earlier run are never mixed into this one's.
//
// The Journal lives in the thread of the event loop (its sync timer needs a
// QCoreApplication), replays before it becomes the listener, and stops being
// the listener (diary.setEditListener(nullptr)) before it is destroyed.
namespace store {

inline const QString kJournalFileName = QStringLiteral("日记数据_dict.journal");

// The journal's path in a data folder.
QString journalPath(const QString &folder);

struct JournalSummary {
    enum class State {
        None, // no journal: the last run ended cleanly
        Pending, // changes of a run that did not end cleanly, made on this store
        Empty, // a journal with no change in it
        OtherStore, // written for another store file (see storePath)
        OtherComputer, // written on another computer or by another account: never replayed
        StoreWrittenSince, // the store was rewritten after the journal began: it holds the changes
        Unreadable, // cannot be read, or does not begin with a journal header
    };
    State state = State::None;
    int records = 0; // complete change records (replay() applied them when Pending)
    bool tailDamaged = false; // bytes after the last complete record were cut or damaged
    QString storePath; // the store file the journal was written for
    QString damagedKeptAt; // replay(): the original with its damaged tail, kept here
    QString error; // Unreadable, or what failed in replay()
};

class Journal final : public EditListener {
public:
    // The journal of the store file `storePath`, kept in `folder`, for the
    // changes of `diary` (whose whole diary it writes when it must). Nothing
    // is written until the first change.
    Journal(const DiaryHandle &diary, const QString &folder, const QString &storePath);
    ~Journal() override; // syncs and closes; the file stays
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    QString path() const { return m_path; }
    QString storePath() const { return m_storePath; }
    bool exists() const;

    // Reads the journal without changing anything.
    JournalSummary inspect() const;

    // When the journal is Pending: applies its records in order onto `diary`
    // (the store as just loaded) and goes on appending to this journal, so a
    // second crash before the next close still brings everything back. A
    // damaged tail is dropped from the journal; the original file is kept
    // under another name first (damagedKeptAt). In any other state nothing is
    // applied and the summary says why.
    JournalSummary replay(Diary &diary);
    // Applies the records onto `diary` without changing anything on disk, also
    // when the store was written after the journal began (StoreWrittenSince).
    JournalSummary preview(Diary &diary) const;

    // The diary as the journal's run last had it, brought onto `storeNow`:
    // the content of the store file the journal was written for
    // (summary.storePath) as that file is now (empty when it is gone).
    // Pending, StoreWrittenSince and OtherStore: when that file is as the
    // journal began, the records are applied onto it; otherwise the run's
    // changes are merged three ways (store/three_way_merge.h) with the
    // priors as the base: `storeNow` with each entry the run touched as it
    // was before, ours that base with the run's last values, theirs
    // `storeNow`. A journal without priors (format 1) is merged without a
    // base. `out.merged` holds the result, `out.changesOurs` whether it
    // differs from `storeNow`. Nothing on disk changes.
    JournalSummary recoverOnto(const Diary &storeNow, MergeOutcome &out) const;

    // Renames the journal to "<name>.declined-<date-time>" beside it (never
    // over another file). True when there was nothing to move.
    bool moveAside(QString *keptAt = nullptr, QString *error = nullptr);

    // The clean end: deletes the journal (after making the store write before
    // it durable). The next change starts a new journal.
    bool remove(QString *error = nullptr);

    // The data folder moved: starts the journal in `folder` for `storePath`
    // with the whole diary, then deletes the old one. On failure the old
    // journal goes on.
    bool relocate(
        const QString &folder, const QString &storePath, const Diary &diary, QString *error = nullptr);

    // Makes every record written so far durable now.
    bool sync();

    // False after a record could not be written (disk full, folder gone);
    // lastError() says why. The journal then writes the whole diary instead of
    // the next record: at the first change kRetryIntervalMs after the failure,
    // or at the next sync().
    bool healthy() const { return m_lastError.isEmpty(); }
    QString lastError() const { return m_lastError; }

    // Records written but not yet made durable (a sync is due within
    // kSyncIntervalMs).
    bool hasUnsyncedRecords() const { return m_dirty; }

    // EditListener: one record per change of the handle's diary.
    void ownerAdded(const QString &owner) override;
    void entryChanged(const QString &owner, const QString &key, const Entry &entry) override;
    void entryRemoved(const QString &owner, const QString &key) override;
    void diaryReplaced(const Diary &diary) override;

    // A record is made durable at most this long after it was written.
    static constexpr int kSyncIntervalMs = 1000;
    // After a failed write, changes wait this long before the journal tries
    // the whole diary again (a full disk would otherwise be hit at every key).
    static constexpr int kRetryIntervalMs = 5000;

    // Every key writes the whole entry again, so a long session on long
    // entries grows the journal without bound. Once it reaches twice its size
    // after the last rewrite (and at least `bytes`), it is rewritten with each
    // changed entry once, as it is now, in the order its records first put it
    // in: the rewrite costs what this run changed, never the whole diary, so a
    // key costs the same in a diary of twenty years as in one of a year. Only
    // a journal that holds the whole diary (a D record) is rewritten as the
    // header and the whole diary.
    void setCompactionFloor(qint64 bytes) { m_compactionFloor = bytes; }
    static constexpr qint64 kCompactionFloor = 64 * 1024 * 1024;

private:
    using EntryKey = std::pair<QString, QString>; // owner, date key

    // Writes one record (or the whole diary instead, after a failure).
    void record(char kind);
    bool writeWholeDiary();
    // `whole`: the diary of a 'D' record (its priors are written with it).
    bool writeRecord(char kind, const QByteArray &payload, const Diary *whole = nullptr);
    bool priorsKnownFor(const QString &storePath) const;
    void appendPrior(QByteArray &out, const QString &owner, const QString &key) const;
    void appendPriorsOfDiary(
        QByteArray &out, const Diary &whole, const QSet<EntryKey> &recorded, QSet<EntryKey> &added) const;
    bool openForAppend();
    bool compact(qint64 size);
    bool appendChangedEntries(QByteArray &bytes);
    void noteRecord(char kind);
    void forgetChanges(bool wholeDiary);
    void fail(const QString &what, int err);
    void closeFd();

    const DiaryHandle &m_diary;
    QString m_folder;
    QString m_path;
    QString m_storePath;
    int m_fd = -1;
    // Set once this object may append to an existing file: after replay(), or
    // once the file is its own.
    bool m_adopted = false;
    // A record could not be written: the next one is the whole diary.
    bool m_needWholeDiary = false;
    bool m_dirty = false;
    QElapsedTimer m_sinceSync;
    QElapsedTimer m_sinceFailure;
    QTimer m_syncTimer;
    QString m_lastError;
    QByteArray m_payload; // reused between records
    QByteArray m_line;
    qint64 m_compactionFloor = kCompactionFloor;
    qint64 m_compactAt = 0; // 0: at the floor

    // What the file holds, reduced to what its rewrite must keep: after the
    // last whole diary (or from the start), owners added, and for each entry
    // the record that first put it in (its text is taken from the diary at
    // the rewrite) and a removal. An entry's later records only change it in
    // its place; a removal makes its earlier records useless, and a record
    // after the removal adds it anew at its owner's end.
    struct Change {
        char kind; // 'O', 'E', 'R'; 0: made useless by a later removal
        QString owner;
        QString key;
    };
    struct KeyChanges {
        qsizetype entry = -1; // index in m_changes of its live 'E', or -1
        bool removed = false; // an 'R' for it is in m_changes
    };
    std::vector<Change> m_changes;
    QHash<std::pair<QString, QString>, KeyChanges> m_changedKeys;
    bool m_holdsWholeDiary = false; // a D record is in the file
    // The file records each entry's prior before its first change (the
    // handle's knownStore is the store the file names), and the entries
    // whose prior it holds.
    bool m_priorsOn = false;
    QSet<EntryKey> m_priorKeys;
    QString m_recordOwner; // of the record being written
    QString m_recordKey;
};

} // namespace store
