#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The picture folders of entries: data folder / owner / day, holding plain
// image files. The diary does not list pictures; these functions find, list,
// name, rename and copy them.
//
// Owner names and day texts come from what the person types and from diary
// files brought in from elsewhere, so they are data, never paths. Each one
// becomes exactly one folder name through safePathComponent():
//   "/"  → "／" (U+FF0F)      "\" → "＼" (U+FF3C)
//   a name that is exactly "." or ".." → each dot becomes "．" (U+FF0E)
//   NUL and the other control characters → U+FFFD
// Everything else (Chinese, blanks, dots inside a name) is kept, so folders
// made for ordinary names stay where they always were. A path built here can
// therefore never climb out of the data folder, name an absolute place, or
// reach into another owner's folder. The empty owner stays empty: its day
// folders sit directly in the data folder.
//
// Deleting goes further: removePicture() and removePictureFolder() also check
// with isInsideFolder() that what they are about to remove really lies inside
// the owner's picture folder once symbolic links are followed.
namespace store {

class DiaryHandle;

// The safe form of one folder or file name (see above).
QString safePathComponent(QStringView name);

// The folder of one owner's pictures: base / safe(owner); the base itself for
// the empty owner.
QString ownerPictureFolder(const QString &base, QStringView owner);

// The picture folder of an owner text and a date text:
// base / safe(owner) / pictureFolderName(dateText).
QString pictureFolder(const QString &base, QStringView owner, QStringView dateText);
// The same in the diary's current data folder (its back_path).
QString pictureFolder(const DiaryHandle &diary, QStringView owner, QStringView dateText);

// The picture folder of an owner text and a ready day-folder name:
// base / safe(owner) / safe(dayFolderName).
QString pictureFolderOfDay(const QString &base, QStringView owner, QStringView dayFolderName);

// The day-folder name used when deleting a picture: the date box text itself
// when it holds "年", "月" or "日", otherwise its picture-folder name.
QString dayFolderNameForDeletion(QStringView dateText);

// A path made absolute and canonical as far as it exists: symbolic links of
// the existing part are followed, "." and ".." segments and doubled or
// trailing separators are removed. Two spellings of the same existing folder
// give the same text.
QString canonicalPath(const QString &path);

// True when `path` lies strictly inside `base` (the base itself is not inside)
// once both are canonical, so a symbolic link that leads elsewhere counts as
// outside. False when the base does not exist.
bool isInsideFolder(const QString &path, const QString &base);

// The pictures of a folder: every file (not folder) whose name contains a dot
// and does not begin with one, as absolute paths. Sorted by name as a person
// reads it, in Chinese collation: Chinese names first in pinyin order (海 before
// 湖), then Latin letters without regard to case, numbers compared by value
// (img2 before img10); ties are broken by the exact text, so the order is the
// same on every file system. Empty when the folder does not exist.
QStringList listPictures(const QString &folder);

// The extension of a file name: the last dot and what follows it, unless the
// name holds nothing but dots before it (".jpg", "..x" have no extension).
QString fileExtension(QStringView fileName);

// The picture title without counter: the file name without its extension.
QString pictureBaseName(const QString &path);

// The picture title shown for a path: its base name, followed by
// "(count-index)" when count > 0 (index counts from 1): lake(5-2).
QString pictureTitle(const QString &path, qsizetype count, qsizetype index1);

// The pictures "图片+" takes from a chosen folder: every file whose extension
// is ".jpg", then ".jpeg", then ".png", letter case ignored, each group in the
// order of listPictures(). Names beginning with a dot are skipped.
QStringList collectFolderPictures(const QString &folder);

// Renames a picture within its folder to title + its own extension. Refused,
// with nothing touched, when the title holds "/" or NUL, or a "\" or a control
// character that the present name does not hold (one it holds may stay, so a
// name that came with a tab can still be renamed), when the new name would be
// "." or "..", or when a file or folder
// of that name exists already (never overwritten). Renaming to the name it
// already has succeeds without doing anything. On success newPath (when
// given) holds the new absolute path.
bool renamePicture(
    const QString &path, const QString &title, QString *newPath = nullptr, QString *error = nullptr);

// Progress of copyPictures: called before each file with the number done so
// far and the total, and once more at the end (done == total). Returning false
// stops the copy before the next file.
using CopyProgress = std::function<bool(qsizetype done, qsizetype total)>;

// Copies the files into targetFolder (created with its parents when missing),
// each under its own name, replacing a file of that name. A file that already
// is the target file (the chosen folder is the target folder) is skipped and
// not counted. Each copy goes to a hidden temporary file in the target folder
// and is renamed over the old name only when complete, so a failed copy never
// leaves a partial picture. Stops at the first failure: failedFile (when given)
// names the source that failed and error says why; what was copied before it
// stays. Returns the number of files copied. A stop asked by the progress
// callback leaves failedFile and error empty.
qsizetype copyPictures(const QStringList &files, const QString &targetFolder,
    const CopyProgress &progress = {}, QString *failedFile = nullptr, QString *error = nullptr);

// The same, with the target folder asked for again before each file: when the
// data folder moves while the copy runs (the folders already copied into move
// with it), the remaining files follow to the new place.
qsizetype copyPictures(const QStringList &files, const std::function<QString()> &targetFolder,
    const CopyProgress &progress = {}, QString *failedFile = nullptr, QString *error = nullptr);

// Deletes one picture file. Refused when the file does not lie inside
// `ownerFolder` (see isInsideFolder), or when it is a folder.
bool removePicture(const QString &path, const QString &ownerFolder, QString *error = nullptr);

// Deletes an entry's picture folder with everything in it. A folder that does
// not exist is no failure. Refused, with nothing deleted, when the folder is
// not strictly inside the owner's picture folder after following symbolic
// links (a day folder that is a link to elsewhere is not followed). Links met
// inside are removed, never followed.
bool removePictureFolder(const QString &dayFolder, const QString &ownerFolder, QString *error = nullptr);

} // namespace store
