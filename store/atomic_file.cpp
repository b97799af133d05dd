#include "store/atomic_file.h"

#include "store/error_text.h"
#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace store {
namespace {

// The file a write to `path` replaces: a link is followed to the file it
// names, so the link stays a link and the file behind it gets the content.
QString writeTarget(const QString &path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

} // namespace

bool writeAll(QIODevice &device, QByteArrayView data, QString *error)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = device.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            setError(error, device.errorString());
            return false;
        }
        done += n;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const WriteBody &writeBody, QString *error)
{
    const QString target = writeTarget(path);
    if (QFileInfo(target).isDir()) {
        setError(error, QStringLiteral("“%1”是文件夹").arg(target));
        return false;
    }
    // A temporary file beside the target, made 0600 from its first moment:
    // nobody else can open it while the diary goes into it.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        setError(error, QStringLiteral("%1: %2").arg(target, file.errorString()));
        return false;
    }
    QString bodyError;
    if (!writeBody(file, &bodyError)) {
        setError(error,
            !bodyError.isEmpty()                       ? bodyError
                : file.error() != QFileDevice::NoError ? file.errorString()
                                                       : QStringLiteral("写入被中断"));
        return false;
    }
    // A flush cut short (a disk that fills up, a file-size limit: write()
    // takes part and then fails) must never let the cut file replace the old one.
    if (!file.flush()) {
        setError(error, file.errorString());
        return false;
    }
    if (!makeOpenFilePrivate(file.handle(), target) || ::fsync(file.handle()) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(file.fileName(), systemErrorText(errno)));
        return false;
    }
    const QString temporary = file.fileName();
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(target, systemErrorText(errno)));
        return false;
    }
    file.setAutoRemove(false);
    // After a rename the new directory entry is on disk only once the folder
    // itself is synced. A failure here changes nothing that was written, so it
    // is not reported.
    syncFolderOf(target);
    return true;
}

bool writeFileAtomically(const QString &path, QByteArrayView data, QString *error)
{
    return writeFileAtomically(
        path, [data](QIODevice &device, QString *bodyError) { return writeAll(device, data, bodyError); },
        error);
}

bool readWholeFile(const QString &path, QByteArray &out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    out.clear();
    if (!file.isSequential()) {
        // One allocation of the known size and one read; the padding lets the
        // parser read ahead past the end.
        const qint64 size = file.size();
        out.reserve(size + kJsonReadPadding);
        out.resize(size);
        qint64 done = 0;
        while (done < size) {
            const qint64 n = file.read(out.data() + done, size - done);
            if (n < 0) {
                setError(error, file.errorString());
                return false;
            }
            if (n == 0)
                break; // the file shrank meanwhile
            done += n;
        }
        out.resize(done);
        // Anything appended since the size was taken.
        const QByteArray rest = file.readAll();
        if (!rest.isEmpty())
            out.append(rest);
    } else {
        out = file.readAll();
    }
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return false;
    }
    if (out.capacity() - out.size() < kJsonReadPadding)
        out.reserve(out.size() + kJsonReadPadding);
    // The padding reads as zeros, never as left-over bytes.
    std::memset(out.data() + out.size(), 0, size_t(kJsonReadPadding));
    return true;
}

FileBytes::~FileBytes()
{
    release();
}

void FileBytes::release()
{
#ifdef Q_OS_UNIX
    if (m_region)
        ::munmap(m_region, m_regionLength);
#endif
    m_region = nullptr;
    m_regionLength = 0;
    m_dropped = 0;
    m_data = nullptr;
    m_size = 0;
    m_copy.clear();
}

bool FileBytes::load(const QString &path, QString *error)
{
    release();
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("%1: %2").arg(path, systemErrorText(errno)));
        return false;
    }
    const bool done = load(fd, path, error);
    ::close(fd);
    return done;
#else
    return readWholeFile(path, m_copy, error);
#endif
}

#ifdef Q_OS_UNIX
qint64 readFullyAt(int fd, char *out, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}


bool FileBytes::load(int fd, const QString &path, QString *error)
{
    release();
    // Below this size fresh memory costs next to nothing.
    constexpr qint64 kLargeFrom = 1 << 20;
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(path, systemErrorText(errno)));
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_size >= kLargeFrom && loadLarge(fd, st.st_size))
        return true;
    release();

    // A small file, one that grew past its room while it was read, or no
    // memory for a large one: an array that grows as long as the file goes on.
    qint64 done = 0;
    m_copy.resize(qsizetype(std::max<qint64>(S_ISREG(st.st_mode) ? st.st_size + 1 : 0, 4096)));
    for (;;) {
        const qint64 n = readFullyAt(fd, m_copy.data() + done, m_copy.size() - done, done);
        if (n < 0) {
            const QString reason = systemErrorText(errno);
            release();
            setError(error, QStringLiteral("%1: %2").arg(path, reason));
            return false;
        }
        done += n;
        if (done < m_copy.size())
            break;
        m_copy.resize(m_copy.size() * 2);
    }
    m_copy.resize(qsizetype(done));
    m_copy.reserve(qsizetype(done) + kJsonReadPadding);
    // The padding reads as zeros, never as left-over bytes.
    std::memset(m_copy.data() + done, 0, size_t(kJsonReadPadding));
    return true;
}

bool FileBytes::loadLarge(int fd, qint64 size)
{
    // Room for the file as it was seen, the padding, and a little growth; in
    // whole huge pages, aligned to them so that the system can give them.
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t room = (size_t(size) + size_t(kJsonReadPadding) + 4096 + kHuge - 1) / kHuge * kHuge;
    const size_t length = room + kHuge;
    void *region = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return false;
    m_region = static_cast<char *>(region);
    m_regionLength = length;
    char *data = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(region) + kHuge - 1) & ~(kHuge - 1));
#ifdef MADV_HUGEPAGE
    ::madvise(data, room, MADV_HUGEPAGE); // a hint: without it the copy is only slower
#endif
    // The file may have grown or shrunk since its size was taken: what is
    // read is what counts, and the fresh memory after it stays zeros (the
    // padding). A file that fills the room is read again by the caller.
    const qint64 capacity = qint64(room) - kJsonReadPadding;
    const qint64 n = readFullyAt(fd, data, capacity, 0);
    if (n < 0 || n == capacity)
        return false;
    m_data = data;
    m_size = qsizetype(n);
    return true;
}
#endif

bool FileBytes::dropBefore(const char *upTo)
{
    constexpr size_t kHuge = size_t(2) << 20;
    if (!m_region || upTo < m_data || upTo > m_data + m_size)
        return m_dropped > 0;
    // m_data is aligned to a huge page: give back whole ones only.
    const size_t before = size_t(upTo - m_data);
    if (before < 2 * kHuge)
        return m_dropped > 0;
    const size_t end = (before / kHuge - 1) * kHuge;
#ifdef MADV_DONTNEED
    if (end > m_dropped
        && ::madvise(const_cast<char *>(m_data) + m_dropped, end - m_dropped, MADV_DONTNEED) == 0)
        m_dropped = end;
#endif
    return m_dropped > 0;
}

} // namespace store
