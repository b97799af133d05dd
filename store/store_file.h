#pragma once

#include "store/diary_handle.h"
#include "store/three_way_merge.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The start-up load and the store write: the data folder, the pointer file
// and the diary store file.
namespace store {

struct LoadReport {
    // An existing store file that could not be used (not UTF-8, not JSON, not
    // shaped like a diary) was moved aside to this path, where it stays: the
    // diary started empty. Empty when nothing was moved.
    QString unreadableStoreKeptAt;
    // An existing store file could not be read or used, and could not be moved
    // aside either: the diary started empty and the store write refuses to
    // replace that file. Says what went wrong; empty when all went well.
    QString storeProblem;
    // The pointer file named something that is not a folder; the default
    // folder is used for this run. Empty when all went well.
    QString pointerFolderProblem;
    // The pointer file names a folder that is not there (a drive not mounted,
    // a network share that is down, a folder removed). It is not made: the
    // handle names it as the data folder, the diary is empty, and nothing may
    // be written until the person chose (load again, another folder, or
    // quit). Empty when the folder is there.
    QString missingDataFolder;
    // The store held entries under the empty owner name: how many, the file
    // they were written aside to (the diary does not keep that owner), or why
    // they could not be (they then stay in the diary and are written back at
    // the close).
    int unnamedEntries = 0;
    QString unnamedKeptAt;
    QString unnamedProblem;
};

// The default data folder inside a home folder: home/Orvo_fold/日记_Voranel_data.
QString 创建默认文件夹(const QString &homeFolder);

// Start-up load: sets the handle's back_path_default, back_file_path,
// back_path, data_path and 日记_dict (steps 1 to 6 of the load), and what it
// knows of the store file. Only the default data folder is made; a data folder
// the pointer file names that is missing is reported, never made. An owner under the empty name is
// not kept; its entries, if any, go to a file of their own first
// (store/unnamed_owner.h), and the report says where.
LoadReport loadAtStartup(DiaryHandle &diary, const QString &homeFolder);

// The store file's path in a data folder, joined as the program always joins
// it: the folder's name is used unchanged (it may end in a line feed).
QString storeFilePathIn(const QString &folder);

// ---- The store file changed by someone else ----
//
// The handle remembers the store file as it last loaded or wrote it: its
// diary (the base of a merge; a copy that shares its texts with the diary in
// memory, so it costs far less than the file) and its identity on disk
// (device, inode, size, modification and change times). A file that another
// computer (through a sync program or a network folder) or another program on
// the same data folder wrote meanwhile is merged into the diary, never
// overwritten (store/three_way_merge.h).

// True when the store file at the handle's data_path is not the one it last
// loaded or wrote (written, replaced or removed since; a file only touched
// counts as changed, and its merge then changes nothing).
bool storeChangedOnDisk(const DiaryHandle &diary);

struct DiskMerge {
    bool changedOnDisk = false; // the file was not the one last loaded or written
    bool diaryChanged = false; // the diary took in changes (replaceDiary: the journal has them)
    QList<MergedEntry> bothKept; // entries whose both versions were kept
    QString unreadableKeptAt; // the file could not be used and was moved aside to here
    // The file was the store this program left there when the data folder moved
    // away (store/left_behind_store.h), unchanged: moved aside to here, not merged.
    QString leftBehindKeptAt;
    QString problem; // it could not be used nor moved aside (the write refuses it)
};

// When the store file changed on disk: reads it and merges it into the
// handle's 日记_dict (three ways, the base being the store as last loaded or
// written; a store in a data folder the diary was never loaded from or written
// to is merged without removing or overwriting anything). An unusable file is moved aside,
// as at load, and so is the store this program itself left in a former data folder. Afterwards the file on
// disk counts as known, so the next store write replaces it with the merged diary.
DiskMerge mergeStoreChangedOnDisk(DiaryHandle &diary);

// ---- The store write ----

// The store write of the close: merges what another computer or program wrote
// meanwhile (mergeStoreChangedOnDisk), then, when the handle's diary holds at
// least one owner, atomically replaces the store file at its data_path with
// the whole diary in the writing form. An empty diary leaves the file
// untouched (and succeeds). A failure leaves the old file whole and says why
// in `error`.
bool writeStoreFile(DiaryHandle &diary, QString *error = nullptr);

enum class StoreWrite {
    Written, // the file holds the diary (or the diary is empty and nothing was to be written)
    ChangedOnDisk, // the file changed since it was last loaded, merged or written: nothing written
    Failed, // nothing written; `error` says why
};

// Writes the diary only when the store file is still the one the handle last
// loaded, merged or wrote. The check and the rename happen under the data
// folder's write lock, so no other program of ours can replace the file
// between them.
StoreWrite writeStoreIfUnchanged(DiaryHandle &diary, QString *error = nullptr);

struct StoreSave {
    bool stored = false;
    QString error; // why the store was not written
    DiskMerge merge; // everything merged on the way (the entries kept both, of every round)
};

// The save of the close, as one step: merges what is on disk, calls
// `afterMerge` with that merge and the round (0 first), then writes the store
// unless the file changed after that merge, while `alongsideWrite` runs with
// the same arguments on a thread of its own (the close takes its snapshot of
// the merged diary there: the two only read the diary, and the save waits for
// it before it goes on); when the file changed, merges again and goes round.
StoreSave saveStore(DiaryHandle &diary,
    const std::function<void(const DiskMerge &, int round)> &afterMerge = {},
    const std::function<void(const DiskMerge &, int round)> &alongsideWrite = {});

// Reads the pointer file: its whole content as UTF-8, CR and CRLF read as LF,
// otherwise untrimmed. False when it does not exist, cannot be read or is not
// UTF-8.
bool readPointerFile(const QString &path, QString &folder);

// The data folder that the pointer file in `defaultFolder` names, taken as it
// is written; empty when it names none (no file, an unreadable or an empty
// one), and the default folder is the data folder.
QString pointedDataFolder(const QString &defaultFolder);

// Writes the pointer file atomically: the folder path as UTF-8, no line feed.
bool writePointerFile(const QString &path, const QString &folder, QString *error = nullptr);

} // namespace store
