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
// The file is the account's alone (0600, or less when the file it replaces had
// less); a link is followed and the file it names is replaced.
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
// (zeros) after its end, so readDiaryPadded parses it without a copy.
bool readWholeFile(const QString &path, QByteArray &out, QString *error = nullptr);

// The bytes of a whole file, read-only, followed in memory by at least
// kJsonReadPadding readable zero bytes (for readDiaryInPlace). A large regular
// file is mapped into memory instead of being copied: the page cache already
// holds it, and fresh memory for a copy is slow to come by on virtual machines.
// The mapping lives as long as the object; the file must not be cut shorter
// meanwhile (the program replaces its files by renaming, which never does).
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool load(const QString &path, QString *error = nullptr);
    QByteArrayView bytes() const { return m_map ? QByteArrayView(m_map, m_size) : QByteArrayView(m_copy); }

private:
    void release();

    const char *m_map = nullptr;
    qsizetype m_size = 0;
    size_t m_mapLength = 0;
    QByteArray m_copy;
};

} // namespace store
