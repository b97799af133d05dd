#pragma once

#include "backup/history_scan.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The index beside the backup history ("<history>.index"): what the program
// knows of the history it wrote last (where each snapshot lies, whether the
// file is in the writing form) together with what identifies that very file
// (size, times, inode, a hash of its last bytes). While the history is still
// that file, a snapshot, a listing or a restore needs no pass over it; a file
// changed by anyone else no longer matches and is checked in full again.
//
// Text format, ASCII, one item per line:
//   voranel-diary backup history index 1
//   size <bytes>
//   mtime <ns since the epoch>
//   ctime <ns since the epoch>
//   inode <number>
//   device <number>
//   tail <bytes hashed> <SHA-256 of the file's last bytes, hex>
//   form writing | other
//   snapshots <count>
//   <value begin> <value end> <key as a JSON string in the writing form>   (one line per snapshot)
//   check <SHA-256 of every byte above this line, hex>
namespace backup {

// How much of the end of the history the identity hashes: the appends happen
// there, and a write by another program almost always changes it too.
inline constexpr qint64 kTailHashBytes = 64 * 1024;

struct FileIdentity {
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 tailBytes = 0;
    QByteArray tailHash; // hex

    bool operator==(const FileIdentity &) const = default;
};

enum class Identify { Ok, Missing, Failed };
// Reads the identity of the file at `path`: a stat and its last bytes.
Identify identifyFile(const QString &path, FileIdentity &out, QString *error = nullptr);

struct HistoryIndex {
    FileIdentity file;
    bool writingForm = false;
    std::vector<SnapshotSpan> snapshots;
};

QString indexPath(const QString &historyPath);

QByteArray formatIndex(const HistoryIndex &index);
std::optional<HistoryIndex> parseIndex(const QByteArray &text);

// Writes the index atomically.
bool writeIndex(const QString &historyPath, const HistoryIndex &index, QString *error = nullptr);

// The index when it describes the history exactly as the file is now
// (identity taken by the caller); nullopt when there is none or it is stale.
std::optional<HistoryIndex> trustedIndex(const QString &historyPath, const FileIdentity &now);

void removeIndex(const QString &historyPath);

} // namespace backup
