#pragma once

#include "store/diary_handle.h"

#include <QString>
#include <QStringList>

#include <functional>

// Moving the data folder: the owners' picture folders go to the new folder,
// the store file path and the pointer file follow. The store file itself, the
// backup history and everything else stay where they are; the diary reaches
// the new folder's store file at the next close.
namespace settings {

// Moves the picture folder of each owner (its safe folder name, see
// store::safePathComponent; the empty owner has none) from oldFolder into
// newFolder. newFolder is created with its parents first; an empty oldFolder
// then ends the move. Only folders named exactly like an owner move.
//
// When newFolder already holds a folder of that name the two are merged, never
// nested: day folders on both sides keep all their pictures, and a picture
// whose name is taken keeps its content under a free name ("lake (2).jpg"),
// unless the two files are identical, when the incoming copy is dropped. Folders
// are renamed where possible; across file systems each file is copied, checked
// and flushed before its source is deleted.
//
// Refused before anything moves: the same folder in another spelling (nothing
// to do, succeeds), a new folder inside an owner's folder or an owner's target
// folder that would contain the old data folder, a file in the way of a
// folder, too little free space on another file system, a new folder in which
// no file can be written (a read-only file system: a probe file is created,
// synced and removed). A failure part-way
// moves back what had moved, so every picture is in one of the two places and
// none is lost; `error` (Chinese, with the paths) says what happened.
bool 移动文件(
    const QString &oldFolder, const QString &newFolder, const QStringList &owners, QString *error = nullptr);

struct PathChange {
    bool changed = false; // the handle's back_path, data_path and pointer file now name the new folder
    QString error; // why nothing changed; empty on success
    bool ok() const { return error.isEmpty(); }
};

// What must name the new store file before the pointer file does (the
// recovery journal): called with the store file's path; false, with `error`,
// refuses the move.
using StoreFollower = std::function<bool(const QString &storePath, QString *error)>;

// Changes the data folder to `newFolder` (a chosen folder; trailing separators
// are dropped) of the diary handle: the same folder as its back_path, by text
// or after following links, changes nothing. Otherwise the owners of its
// 日记_dict move with 移动文件, `follow` (when given) is called with the new
// store file, its pointer file back_file_path is replaced atomically by the
// new path (UTF-8, no line feed), and only then its back_path and data_path
// change. On any failure the pictures are moved back, `follow` is called
// again with the old store file when it had followed, and back_path,
// data_path and the pointer file stay as they were.
//
// Before the first folder moves, the move is recorded in the default data
// folder (kFolderMoveRecordName: both folders and what moves); the record goes
// once the pointer file names the new folder. A record found at a start is a
// move cut off part-way: finishInterruptedMove. The store file left in the old
// folder is recorded as this program's (store/left_behind_store.h) when it is
// still the one last loaded or written.
PathChange 更改数据路径(
    store::DiaryHandle &diary, const QString &newFolder, const StoreFollower &follow = {});

// The record of a move in progress, in the default data folder.
inline const QString kFolderMoveRecordName = QStringLiteral("back_path.moving");

struct InterruptedMove {
    bool found = false; // a move had been cut off part-way (the program killed, the power cut)
    bool finished = false; // it is finished now: the handle and the pointer file name `to`
    QString from; // the data folder it left
    QString to; // the data folder it was going to
    QString error; // why it could not be finished (every picture is in one of the two folders)
};

// At a start, after the load and before the first window: a move of the data
// folder that was cut off part-way (its record is there and the pointer file
// still names its old folder) is finished, as 更改数据路径 would have ended:
// the folders still in the old folder move to the new one and are merged with
// what had moved already (a picture never replaces another; one of the same
// name that differs keeps its content under a free name), then the pointer
// file, back_path and data_path name the new folder and the record goes. When
// that fails, the record stays for the next start. A record whose move had
// ended is removed; one that cannot be read is kept aside.
InterruptedMove finishInterruptedMove(store::DiaryHandle &diary);

} // namespace settings
