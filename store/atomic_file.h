#pragma once

#include <QByteArrayView>
#include <QString>

namespace store {

// Writes the whole file or nothing: a temporary file in the same folder,
// flushed to disk, then renamed over the old one. On failure the old file is
// untouched, the temporary is removed, `error` (when given) says what failed,
// and false is returned.
bool writeFileAtomically(const QString &path, QByteArrayView data, QString *error = nullptr);

// Reads a whole file; nullopt-like false when it cannot be read.
bool readWholeFile(const QString &path, QByteArray &out, QString *error = nullptr);

}  // namespace store
