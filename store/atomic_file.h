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

// Reads from `offset` of an open file until `out` holds `size` bytes or the
// file ends (a read cut short by a signal is taken up again); the bytes read,
// or -1 with errno.
qint64 readFullyAt(int fd, char *out, qint64 size, qint64 offset);

// The bytes of a whole file, read-only, followed in memory by at least
// kJsonReadPadding zero bytes (for readDiaryInPlace). The bytes are always a
// copy of their own: the file may be cut shorter or rewritten in place while
// they are used (a copy, a file manager or a sync program writing over it),
// which a mapping of the file would turn into a SIGBUS. A large file goes
// into fresh memory asked for in huge pages where the system has them: fresh
// memory in small pages is slow to come by on virtual machines, and huge pages
// make the copy cheaper than a mapping of the file.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool load(const QString &path, QString *error = nullptr);
    // The same for a file already open for reading (`fd` stays open); `path`
    // names it in messages. It is read from its start whatever its position.
    bool load(int fd, const QString &path, QString *error = nullptr);
    QByteArrayView bytes() const
    {
        return m_region ? QByteArrayView(m_data, m_size) : QByteArrayView(m_copy);
    }
    // Gives the memory of the bytes before `upTo` back to the system, when
    // the file is large (in whole huge pages, keeping one before `upTo`):
    // they read as zeros afterwards; true when any memory went back. A parse
    // that walks the text once from its start needs the whole file in memory
    // no more, only the diary it makes of it.
    bool dropBefore(const char *upTo);

private:
    void release();
    bool loadLarge(int fd, qint64 size);

    size_t m_dropped = 0; // bytes from m_data given back
    char *m_region = nullptr;
    size_t m_regionLength = 0;
    const char *m_data = nullptr;
    qsizetype m_size = 0;
    QByteArray m_copy;
};

} // namespace store
