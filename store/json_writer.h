#pragma once

#include "store/diary.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

class QIODevice;

// The writing form of the store and history files: pure ASCII JSON, the short
// escapes for " \ \b \f \n \r \t, lower-case \uXXXX for every other UTF-16 code
// unit outside U+0020..U+007E (so characters above U+FFFF become surrogate
// pairs), ", " and ": " separators, no line break, no final line feed, the
// solidus not escaped.
namespace store {

// Appends s as a JSON string (with its quotation marks).
void appendJsonString(QByteArray &out, QStringView s);

// Appends one entry as a JSON object: {<field>: <text>, ...}.
void appendEntry(QByteArray &out, const Entry &entry);

// Appends the diary as one JSON object.
void appendDiary(QByteArray &out, const Diary &diary);

QByteArray writeDiary(const Diary &diary);

// Writes the diary in the writing form into a device, a piece of about a
// megabyte at a time, so the whole text is never held in memory. False (with
// the device's error) when the device does not take every byte.
bool writeDiary(QIODevice &device, const Diary &diary, QString *error = nullptr);

} // namespace store
