#include "store/atomic_file.h"

#include "store/file_ops.h"
#include "store/json_reader.h"
#include "store/private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace store {
namespace {

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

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
        setError(error,
            QStringLiteral("%1: %2").arg(file.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const QString temporary = file.fileName();
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        setError(error, QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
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
    if (m_map)
        ::munmap(const_cast<char *>(m_map), m_mapLength);
#endif
    m_map = nullptr;
    m_size = 0;
    m_mapLength = 0;
    m_copy.clear();
}

bool FileBytes::load(const QString &path, QString *error)
{
    release();
#ifdef Q_OS_UNIX
    // Below this size a copy costs next to nothing.
    constexpr qint64 kMapFrom = 1 << 20;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kMapFrom) {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t size = size_t(st.st_size);
        // The file's pages, then at least one page of zeros for the padding
        // (reading it maps the shared zero page and costs no memory).
        const size_t length = (size + page - 1) / page * page + page;
        void *region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            void *file = ::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
            if (file == region) {
                ::close(fd);
                m_map = static_cast<const char *>(region);
                m_size = qsizetype(size);
                m_mapLength = length;
                return true;
            }
            ::munmap(region, length);
        }
    }
    if (fd >= 0)
        ::close(fd);
#endif
    return readWholeFile(path, m_copy, error);
}

} // namespace store
