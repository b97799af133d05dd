#pragma once

#include <QString>
#include <QStringList>

// Picture folders as the view names them.
namespace view {

// back_path / owner text / picture-folder name of the date text.
QString pictureFolder(const QString &ownerText, const QString &dateText);

// The folder's pictures: every file whose name holds a dot and does not begin
// with one, sorted by name as a person reads it (numbers by value).
QStringList listPictures(const QString &folder);

// Orders names as a person reads them: runs of digits by their value, letters
// without regard to case (lake2 before lake10).
int naturalCompare(const QString &a, const QString &b);

// The file name without its extension; a name whose only dot is its first
// character keeps its whole name.
QString pictureTitle(const QString &path);

}  // namespace view
