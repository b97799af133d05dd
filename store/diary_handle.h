#pragma once

#include "store/diary.h"
#include "store/edits.h"

#include <QString>

#include <sys/types.h>

// The diary handle: the one object that owns a diary, its folders and what the
// store write must know about the store file. The load, the store write, the
// snapshots, the restore, the merges, the data-folder move and the picture
// folders are handed a handle; none of them reaches for one by itself.
namespace store {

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

// The store file as this diary last loaded or wrote it. Its diary is kept as
// a copy of the diary in memory that shares each owner's entries with it
// (OwnerEntries is copy-on-write): keeping the base costs a few reference
// counts at the load and the write, and an owner's entries are copied only
// when that owner's diary is first changed afterwards.
struct KnownStore {
    QString path; // empty: never loaded nor written (the base is then unknown)
    FileIdentity identity;
    // False when there is no version to merge against: the file did not
    // exist, vanished, or could not be read. A store found there later is
    // then merged without a base (nothing removed, differences kept both),
    // never against an empty diary, which would make every unchanged text
    // look changed on both sides.
    bool hasBase = false;
    Diary diary; // the base; empty when hasBase is false
};

class DiaryHandle {
public:
    DiaryHandle() = default;
    DiaryHandle(const DiaryHandle &) = delete;
    DiaryHandle &operator=(const DiaryHandle &) = delete;

    // The diary. Reading may use it directly; every change goes through the
    // edit operations below, so that the listener sees each one.
    Diary 日记_dict;

    // The folders (set by the start-up load; back_path and data_path change
    // when the person moves the data folder).
    QString back_path_default; // home/Orvo_fold/日记_Voranel_data
    QString back_file_path; // the data-folder pointer file in back_path_default
    QString back_path; // the current data folder
    QString data_path; // the store file in back_path

    // A store file that could neither be used nor moved aside (at load or at a
    // merge). The store write never replaces it: the person's diary may be in
    // there. Empty when there is none.
    QString keptStorePath;

    // The store file as last loaded or written: the base of the merge with a
    // store that someone else wrote meanwhile.
    KnownStore knownStore;

    // ---- Edits ----

    // The owner's entries; adds the owner (with no entries) at the end when missing.
    OwnerEntries &ensureOwner(const QString &owner);

    // Adds an empty entry (标题, 内容) at the end of the owner's map when the
    // owner has none under `key` (adding the owner too when missing). Returns
    // the entry.
    Entry &ensureEntry(const QString &owner, const QString &key);

    // Sets one field of an existing entry (adding the field when missing).
    // False when the owner or the entry does not exist (nothing is stored then).
    bool setField(const QString &owner, const QString &key, const QString &field, const QString &text);

    // Removes an entry; false when there was none.
    bool removeEntry(const QString &owner, const QString &key);

    // Whole-diary changes: a restore, emptying, an import.
    void replaceDiary(Diary diary);
    void clearDiary();
    void mergeDiary(const Diary &other);

    // Something that wants to hear about every change (at most one: the
    // journal, or what forwards to it). Null: nobody.
    void setEditListener(EditListener *listener) { m_listener = listener; }
    EditListener *editListener() const { return m_listener; }

    // A fresh start: no diary, no folders, no store file known or kept, no
    // listener (nobody is told).
    void reset();

private:
    EditListener *m_listener = nullptr;
};

// The process's own diary. Only the program's start and its windows (view/,
// the settings and restore windows) use this access point; they hand the
// handle to everything below them. The core (store/, backup/, the folder
// move, the export) never reaches for it. Tests use it where they drive the
// windows, and reset() it between cases.
DiaryHandle &theDiary();

} // namespace store
