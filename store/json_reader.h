#pragma once

#include "store/diary.h"
#include "store/json_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace store {

enum class ReadStatus {
    Ok,
    NotJson, // not valid UTF-8 JSON text
    NotObject, // the top level is not an object
    BadShape, // an owner's value or an entry is not an object, or a field is not a string
};

struct DiaryReadResult {
    ReadStatus status = ReadStatus::NotJson;
    Diary diary; // filled when status is Ok
    QString detail; // what was wrong, for messages and tests
};

// Reads any valid JSON text (raw UTF-8 or escaped) shaped like the store: an
// object of owners, each an object of entries, each an object of string fields.
// A leading UTF-8 byte-order mark is skipped. Duplicate keys keep the first
// key's position with the last value. Nothing is returned unless the whole text
// has the shape. Strings may hold unpaired surrogate escapes (\ud800): they are
// kept as they are, like any other UTF-16 code unit, so a file the program
// wrote always reads back.
DiaryReadResult readDiary(QByteArrayView json);

// Bytes the parser may read past the end of the text.
inline constexpr qsizetype kJsonReadPadding = 64;

// The same as readDiary, without copying the text first when the array's
// capacity leaves kJsonReadPadding bytes after its end (readWholeFile leaves
// them). Saves a copy of a large file.
DiaryReadResult readDiaryPadded(const QByteArray &json);

// The same for text that is followed in memory by kJsonReadPadding readable
// bytes, as FileBytes (store/atomic_file.h) gives it. Never copies.
DiaryReadResult readDiaryInPlace(QByteArrayView paddedJson);

// The same, telling `consumed` every few entries where the walk has come to:
// the text before that point is not read again, so the caller may give its
// memory back (FileBytes::dropBefore), and says so by returning true. A text
// that fails after memory went back is not parsed again whole: its detail
// names the first wrong value even where the text is not JSON further on.
DiaryReadResult readDiaryInPlace(
    QByteArrayView paddedJson, const std::function<bool(const char *)> &consumed);

// Where readDiaryInPieces gets the text: fills up to `size` bytes at `out`
// with what comes next and returns how many (0 at the end, -1 on an error).
using TextSource = std::function<qint64(char *out, qint64 size)>;

// Reads the text a piece at a time into one small buffer used again and
// again, so that the whole text is never in memory: only the diary it makes.
// It takes only a text that is valid JSON of the store's shape, giving the
// same diary as readDiary; for anything else (or a read error) it gives
// nothing, and the caller reads the text whole with readDiary or
// readDiaryInPlace, which tell what is wrong with it.
inline constexpr qsizetype kJsonPieceSize = qsizetype(1) << 20;
std::optional<Diary> readDiaryInPieces(const TextSource &source, qsizetype pieceSize = kJsonPieceSize);

} // namespace store
