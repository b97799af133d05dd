#pragma once

#include "store/diary.h"
#include "store/edits.h"

#include <QString>

#include <functional>
#include <vector>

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

// The design's names of the diary and its folders are the handle's read
// accessors: 日记_dict() (the diary: owner → day → 标题/内容),
// back_path_default() (home/Orvo_fold/日记_Voranel_data), back_file_path()
// (the data-folder pointer file in it), back_path() (the current data folder)
// and data_path() (the store file in back_path). Nothing outside the handle
// can change the diary except through its operations below.
class DiaryHandle {
public:
    DiaryHandle() = default;
    DiaryHandle(const DiaryHandle &) = delete;
    DiaryHandle &operator=(const DiaryHandle &) = delete;

    // ---- Reading ----

    const Diary &日记_dict() const { return m_diary; }
    const QString &back_path_default() const { return m_backPathDefault; }
    const QString &back_file_path() const { return m_backFilePath; }
    const QString &back_path() const { return m_backPath; }
    const QString &data_path() const { return m_dataPath; }

    // A store file that could neither be used nor moved aside (at load or at a
    // merge). The store write never replaces it: the person's diary may be in
    // there. Empty when there is none.
    const QString &keptStorePath() const { return m_keptStorePath; }
    void setKeptStorePath(const QString &path) { m_keptStorePath = path; }

    // The store file as last loaded or written: the base of the merge with a
    // store that someone else wrote meanwhile.
    const KnownStore &knownStore() const { return m_knownStore; }
    // The store file at `path` as it is now, holding `diary` (the base of the
    // next merge), or with no diary to merge against (it is not there, or
    // could not be read).
    void rememberStore(const QString &path, const FileIdentity &identity, const Diary &diary);
    void rememberStoreWithoutBase(const QString &path, const FileIdentity &identity);

    // True when the diary differs from the store file as it was last loaded
    // or written: leaving without saving would lose it. Cheap: owners whose
    // entries were not touched still share them with the base.
    bool differsFromKnownStore() const;

    // ---- The folders ----

    // The default data folder (the pointer file lies in it) and the data
    // folder in use, with its store file: the start-up load.
    void setFolders(const QString &defaultFolder, const QString &dataFolder);
    // The data folder (and its store file) alone: a move of the data folder.
    void setDataFolder(const QString &dataFolder);

    // ---- Edits ----

    // The owner's entries; adds the owner (with no entries) at the end when missing.
    const OwnerEntries &ensureOwner(const QString &owner);

    // Adds an empty entry (标题, 内容) at the end of the owner's map when the
    // owner has none under `key` (adding the owner too when missing). Returns
    // the entry.
    const Entry &ensureEntry(const QString &owner, const QString &key);

    // Sets one field of an existing entry (adding the field when missing).
    // False when the owner or the entry does not exist (nothing is stored then).
    bool setField(const QString &owner, const QString &key, const QString &field, const QString &text);

    // Removes an entry; false when there was none.
    bool removeEntry(const QString &owner, const QString &key);

    // Whole-diary changes the person asked for: a restore, emptying, an
    // import. The listener hears of them.
    void replaceDiary(Diary diary);
    void clearDiary();
    void mergeDiary(const Diary &other);

    // Replaces the whole diary without telling the listener: the load, the
    // journal's replay and the merges of what was written elsewhere, after
    // which the journal starts again on the diary as it then is.
    // Observers still hear of it (diaryReplaced).
    void replaceWholeDiary(Diary diary);

    // Something that wants to hear about every change (at most one: the
    // journal). Null: nobody.
    void setEditListener(EditListener *listener) { m_listener = listener; }
    EditListener *editListener() const { return m_listener; }

    // What keeps something derived from the diary (the calendar's day index)
    // up to date: observers hear of every change the listener hears of, and
    // of replaceWholeDiary too. An observer removes itself before it goes.
    void addObserver(EditListener *observer);
    void removeObserver(EditListener *observer);

    // Runs after every change made through the operations above (not
    // replaceWholeDiary): what wants to know that the diary changed since
    // some moment, without hearing each change. Empty: nothing.
    void setAfterChange(std::function<void()> hook) { m_afterChange = std::move(hook); }

    // A fresh start: no diary, no folders, no store file known or kept, no
    // listener nor hook (nobody is told; observers stay and hear of the empty diary).
    void reset();

private:
    template <typename Tell> void changed(const Tell &tell);

    Diary m_diary;
    QString m_backPathDefault;
    QString m_backFilePath;
    QString m_backPath;
    QString m_dataPath;
    QString m_keptStorePath;
    KnownStore m_knownStore;
    EditListener *m_listener = nullptr;
    std::vector<EditListener *> m_observers;
    std::function<void()> m_afterChange;
};

} // namespace store
