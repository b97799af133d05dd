#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

class QIODevice;

// A streaming check of a backup history file. The history can hold 51 whole
// diaries (more than a gigabyte for a diary kept for years), so it is read in
// fixed-size pieces and no diary is built: the pass checks the JSON grammar,
// the UTF-8 and the shape (an object of snapshots, each an object of owners,
// each an object of entries, each an object of string fields), and notes where
// each snapshot lies in the file.
namespace backup {

struct SnapshotSpan {
    QString key;
    qint64 valueBegin = 0; // offset of the snapshot's opening brace
    qint64 valueEnd = 0; // offset just past its closing brace
};

enum class ScanStatus {
    Ok,
    ReadError, // the file could not be read
    NotJson, // not UTF-8 JSON text
    NotObject, // the top level is not an object
    BadShape, // a snapshot, an owner or an entry is not an object, or a field is not a string
};

struct HistoryScan {
    ScanStatus status = ScanStatus::ReadError;
    QString detail; // what was wrong and where, for messages and tests
    qint64 size = 0; // bytes read
    // True when the text is byte for byte what the program writes: pure ASCII,
    // the program's escapes only, ", " and ": " separators, nothing else
    // between tokens, no byte-order mark, nothing after the last brace, and
    // no snapshot key twice.
    bool writingForm = false;
    // The snapshots in file order. A key that appears twice keeps its first
    // place and its last value, as every reader of the program's files does.
    std::vector<SnapshotSpan> snapshots;
};

// Reads `device` from its current position to its end.
HistoryScan scanHistory(QIODevice &device);

} // namespace backup
