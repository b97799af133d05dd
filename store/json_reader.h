#pragma once

#include "store/diary.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace store {

enum class ReadStatus {
    Ok,
    NotJson,    // not valid UTF-8 JSON text
    NotObject,  // the top level is not an object
    BadShape,   // an owner's value or an entry is not an object, or a field is not a string
};

struct DiaryReadResult {
    ReadStatus status = ReadStatus::NotJson;
    Diary diary;       // filled when status is Ok
    QString detail;    // what was wrong, for messages and tests
};

// Reads any valid JSON text (raw UTF-8 or escaped) shaped like the store: an
// object of owners, each an object of entries, each an object of string fields.
// A leading UTF-8 byte-order mark is skipped. Duplicate keys keep the first
// key's position with the last value. Nothing is returned unless the whole text
// has the shape.
DiaryReadResult readDiary(QByteArrayView json);

}  // namespace store
