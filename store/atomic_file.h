#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace store {

// Writes a file whole or not at all: the bytes go to a temporary file in the
// same folder, which is flushed to disk and then renamed over the old file (and
// the folder synced, so the new name survives a power cut). When any step fails
// the old file is untouched, the temporary is removed, `error` (when given)
// says what failed, and false is returned.
//
// `writeBody` writes the content into the device it is given and returns false
// (with a message in its second argument, when it has one) when it could not;
// the temporary is then discarded.
using WriteBody = std::function<bool(QIODevice &device, QString *error)>;
bool writeFileAtomically(const QString &path, const WriteBody &writeBody, QString *error = nullptr);
bool writeFileAtomically(const QString &path, QByteArrayView data, QString *error = nullptr);

// Writes all of `data` to `device`; false with the device's error otherwise.
bool writeAll(QIODevice &device, QByteArrayView data, QString *error = nullptr);

// Reads a whole file. The array keeps kJsonReadPadding bytes of spare capacity
// after its end, so readDiaryPadded parses it without a copy.
bool readWholeFile(const QString &path, QByteArray &out, QString *error = nullptr);

} // namespace store
