/*
 * Keeps a small text file beside the history that says at which bytes each snapshot's value begins
 * and ends, so that the history need not be scanned again. The index carries the identity of the
 * file it describes, built by identifyFile from the file's metadata and a hash of its last bytes.
 * trustedIndex hands an index back only when that stored identity equals the one its caller has
 * just taken. An index that fails a test comes back as nullopt, and openHistory then makes a full
 * pass. formatIndex and parseIndex share one fixed line order, so they must change together.
 */
#include "backup/history_index.h"

#include "store/atomic_file.h"
#include "store/error_text.h"
#include "store/json_text.h"
#include "store/json_writer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {
namespace {

// parseIndex compares the whole first line with this, so changing the text makes existing indexes
// unusable and costs one new scan each.
const QByteArray kIndexMagic = QByteArrayLiteral("voranel-diary backup history index 1");

qint64 nanoseconds(const struct timespec &t)
{
    // The cast comes first so that the product is 64-bit: 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Accepts exactly the name, one space and a number: "size 120" gives 120, "sizes 120" fails. A bad
// number still overwrites `out`, so callers must drop the result on false.
bool parseNumber(const QByteArray &line, const char *name, qint64 &out)
{
    const QByteArray prefix = QByteArray(name) + ' ';
    if (!line.startsWith(prefix))
        return false;
    bool ok = false;
    out = line.mid(prefix.size()).toLongLong(&ok);
    return ok;
}

bool parseUnsigned(const QByteArray &line, const char *name, quint64 &out)
{
    const QByteArray prefix = QByteArray(name) + ' ';
    if (!line.startsWith(prefix))
        return false;
    bool ok = false;
    out = line.mid(prefix.size()).toULongLong(&ok);
    return ok;
}

} // namespace

Identify identifyFile(const QString &path, FileIdentity &out, QString *error)
{
    // Metadata and tail are both read through this one descriptor, so a rename over the path
    // meanwhile cannot mix two files.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that is absent may count as Missing: the backup then writes a fresh history,
        // which after a mere permission error would replace the old one.
        if (errno == ENOENT)
            return Identify::Missing;
        if (error)
            *error = store::systemErrorText(errno);
        return Identify::Failed;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = store::systemErrorText(errno);
        ::close(fd);
        return Identify::Failed;
    }
    out.size = st.st_size;
    out.mtimeNs = nanoseconds(st.st_mtim);
    out.ctimeNs = nanoseconds(st.st_ctim);
    out.inode = st.st_ino;
    out.device = st.st_dev;
    out.tailBytes = std::min<qint64>(out.size, kTailHashBytes);
    QByteArray tail(out.tailBytes, Qt::Uninitialized);
    qint64 done = 0;
    // pread may return less than asked. With a size of 1000, a tail of 100 and 30 bytes done, the
    // next call asks for 70 bytes at offset 930.
    while (done < out.tailBytes) {
        const ssize_t n = ::pread(
            fd, tail.data() + done, size_t(out.tailBytes - done), off_t(out.size - out.tailBytes + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error
                    = n < 0 ? store::systemErrorText(errno) : u"the file became shorter while it was read"_qs;
            ::close(fd);
            return Identify::Failed;
        }
        done += n;
    }
    ::close(fd);
    out.tailHash = QCryptographicHash::hash(tail, QCryptographicHash::Sha256).toHex();
    return Identify::Ok;
}

QString indexPath(const QString &historyPath)
{
    return historyPath + u".index"_qs;
}

QByteArray formatIndex(const HistoryIndex &index)
{
    QByteArray out;
    out += kIndexMagic + '\n';
    out += "size " + QByteArray::number(index.file.size) + '\n';
    out += "mtime " + QByteArray::number(index.file.mtimeNs) + '\n';
    out += "ctime " + QByteArray::number(index.file.ctimeNs) + '\n';
    out += "inode " + QByteArray::number(index.file.inode) + '\n';
    out += "device " + QByteArray::number(index.file.device) + '\n';
    out += "tail " + QByteArray::number(index.file.tailBytes) + ' ' + index.file.tailHash + '\n';
    out += index.writingForm ? "form writing\n" : "form other\n";
    out += "snapshots " + QByteArray::number(qsizetype(index.snapshots.size())) + '\n';
    for (const SnapshotSpan &s : index.snapshots) {
        out += QByteArray::number(s.valueBegin) + ' ' + QByteArray::number(s.valueEnd) + ' ';
        // JSON escapes line feeds, so a key stays on its one line.
        store::appendJsonString(out, s.key);
        out += '\n';
    }
    // The hash is taken before the line is appended, so it covers everything up to the preceding
    // line feed.
    out += "check " + QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex() + '\n';
    return out;
}

std::optional<HistoryIndex> parseIndex(const QByteArray &text)
{
    // The check line covers everything before it.
    const qsizetype checkAt = text.lastIndexOf("check ");
    if (checkAt <= 0 || text[checkAt - 1] != '\n' || !text.endsWith('\n'))
        return std::nullopt;
    const QByteArray body = text.left(checkAt);
    // 6 skips "check " and 7 also drops the final line feed: in a text of 100 bytes with checkAt
    // 29, this takes 64 hex digits from 35.
    const QByteArray check = text.mid(checkAt + 6, text.size() - checkAt - 7);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() != check)
        return std::nullopt;

    QList<QByteArray> lines = body.split('\n');
    lines.removeLast(); // after the last line feed
    // Nine header lines come before the snapshots; this test also makes the fixed subscripts below
    // valid.
    if (lines.size() < 9 || lines[0] != kIndexMagic)
        return std::nullopt;
    HistoryIndex index;
    FileIdentity &f = index.file;
    qint64 count = 0;
    if (!parseNumber(lines[1], "size", f.size) || !parseNumber(lines[2], "mtime", f.mtimeNs)
        || !parseNumber(lines[3], "ctime", f.ctimeNs) || !parseUnsigned(lines[4], "inode", f.inode)
        || !parseUnsigned(lines[5], "device", f.device) || !parseNumber(lines[8], "snapshots", count))
        return std::nullopt;
    const QList<QByteArray> tail = lines[6].split(' ');
    if (tail.size() != 3 || tail[0] != "tail")
        return std::nullopt;
    bool ok = false;
    f.tailBytes = tail[1].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    f.tailHash = tail[2];
    if (lines[7] == "form writing")
        index.writingForm = true;
    else if (lines[7] != "form other")
        return std::nullopt;
    // Twelve lines must announce 3 snapshots.
    if (count < 0 || count != lines.size() - 9)
        return std::nullopt;
    index.snapshots.reserve(size_t(count));
    for (qsizetype i = 9; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype s1 = line.indexOf(' ');
        // For a line starting "13 40 ", s1 is 2 and s2 is 5. The rest is the key, which may itself
        // contain spaces.
        const qsizetype s2 = s1 < 0 ? -1 : line.indexOf(' ', s1 + 1);
        if (s2 < 0)
            return std::nullopt;
        SnapshotSpan span;
        bool ok1 = false, ok2 = false;
        span.valueBegin = line.left(s1).toLongLong(&ok1);
        span.valueEnd = line.mid(s1 + 1, s2 - s1 - 1).toLongLong(&ok2);
        // The end is exclusive and may equal the file size. Readers size buffers and seek by these
        // offsets, so an empty or outlying span rejects the whole index, as would an end still at
        // -1.
        if (!ok1 || !ok2 || span.valueBegin < 0 || span.valueEnd <= span.valueBegin || span.valueEnd > f.size)
            return std::nullopt;
        if (!store::decodeJsonStringText(QByteArrayView(line).sliced(s2 + 1), span.key))
            return std::nullopt;
        index.snapshots.push_back(std::move(span));
    }
    return index;
}

bool writeIndex(const QString &historyPath, const HistoryIndex &index, QString *error)
{
    return store::writeFileAtomically(indexPath(historyPath), formatIndex(index), error);
}

std::optional<HistoryIndex> trustedIndex(const QString &historyPath, const FileIdentity &now)
{
    QFile file(indexPath(historyPath));
    // An index is a few lines per snapshot; anything much larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    std::optional<HistoryIndex> index = parseIndex(file.readAll());
    if (!index || !(index->file == now))
        return std::nullopt;
    return index;
}

void removeIndex(const QString &historyPath)
{
    // The result is ignored: there may be no index, and one that stays is still compared with the
    // history by trustedIndex.
    QFile::remove(indexPath(historyPath));
}

} // namespace backup
