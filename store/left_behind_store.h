#pragma once

#include <QString>

// Stores this program left behind in a former data folder. Moving the data
// folder leaves the store file where it was (the diary reaches the new folder
// at the next close); moving back later finds that old store there. It is not
// another computer's version of the diary but an outdated copy of this one:
// merging it would bring back deleted entries and regrow shortened texts. So
// the move records the store it leaves (its identity on disk and a digest of
// its bytes) in the default data folder, and a store found there later that is
// still exactly that file is kept aside instead of merged. A store that
// differs from what was left (another computer or program wrote it since) is
// not ours to drop and is merged as any other.
namespace store {

// In the default data folder.
inline const QString kLeftBehindStoresFileName = QStringLiteral("日记数据_dict.left-behind");

// Records the store file at `storePath` as one this program leaves behind.
// Records of files that changed or went since are dropped on the way. False
// (with `error`) when the record could not be written.
bool recordLeftBehindStore(const QString &defaultFolder, const QString &storePath, QString *error = nullptr);

// True when the file at `storePath` is still exactly a store recorded as left
// behind: the same file (device, inode, size, modification time) with the same
// bytes.
bool isLeftBehindStore(const QString &defaultFolder, const QString &storePath);

} // namespace store
