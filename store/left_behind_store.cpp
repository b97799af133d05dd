/*
 * Remembers store files by their stat identity and SHA-256 digest, in a JSON array kept in the
 * default data folder. Recording takes the identity and digest of the file, rereads the list,
 * drops stale records and writes the whole list back. The later check compares the identity first
 * and hashes the file only when a record matches. An empty digest stands for a failed read
 * throughout, so it must not get into a stored record.
 */
#include "store/left_behind_store.h"

#include "store/atomic_file.h"
#include "store/file_ops.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace store {
namespace {

struct LeftStore {
    QString path;
    QString device, inode, size, mtimeNs; // as decimal text: JSON numbers lose 64-bit precision
    QByteArray sha256; // hex
};

QString recordPath(const QString &defaultFolder)
{
    return QDir(defaultFolder).filePath(kLeftBehindStoresFileName);
}

// The identity part of a record for the file at `path`; false when there is none.
bool identityOf(const QString &path, LeftStore &out)
{
    struct stat st { };
    // stat follows links, so a link to a store gives the identity of the store itself. Folders and
    // other special files count as no store.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.path = path;
    out.device = QString::number(qulonglong(st.st_dev));
    out.inode = QString::number(qulonglong(st.st_ino));
    out.size = QString::number(qlonglong(st.st_size));
    // Seconds and nanoseconds in one number: 1700000000 s and 5 ns give 1700000000000000005, which
    // a JSON double could not hold exactly.
    out.mtimeNs = QString::number(qlonglong(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    return true;
}

// The path is left out on purpose of the comparison: the same file reached by another path still
// matches.
bool sameIdentity(const LeftStore &a, const LeftStore &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Even an empty file has a digest of 64 hex digits, so an empty result can only mean that
    // opening or reading failed.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QJsonObject toJson(const LeftStore &s)
{
    return QJsonObject { { QStringLiteral("path"), s.path }, { QStringLiteral("device"), s.device },
        { QStringLiteral("inode"), s.inode }, { QStringLiteral("size"), s.size },
        { QStringLiteral("mtimeNs"), s.mtimeNs },
        { QStringLiteral("sha256"), QString::fromLatin1(s.sha256) } };
}

QList<LeftStore> readRecords(const QString &defaultFolder)
{
    QList<LeftStore> out;
    QByteArray bytes;
    if (!readWholeFile(recordPath(defaultFolder), bytes))
        return out;
    // Text that does not parse gives an empty array, so a damaged list reads as no records.
    const QJsonArray items = QJsonDocument::fromJson(bytes).array();
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        LeftStore s { o.value(u"path").toString(), o.value(u"device").toString(),
            o.value(u"inode").toString(), o.value(u"size").toString(), o.value(u"mtimeNs").toString(),
            o.value(u"sha256").toString().toLatin1() };
        // A record without a digest would equal the empty result of a failed digestOf and make an
        // unreadable file pass as left behind.
        if (!s.path.isEmpty() && !s.sha256.isEmpty())
            out.append(s);
    }
    return out;
}

} // namespace

bool recordLeftBehindStore(const QString &defaultFolder, const QString &storePath, QString *error)
{
    LeftStore left;
    if (!identityOf(storePath, left))
        return true; // no store left there
    left.sha256 = digestOf(storePath);
    if (left.sha256.isEmpty()) {
        if (error)
            *error = QStringLiteral("无法读取“%1”").arg(storePath);
        return false;
    }
    QJsonArray items;
    for (const LeftStore &s : readRecords(defaultFolder)) {
        // An older record of the same path is dropped too, since the new one appended below
        // replaces it.
        LeftStore now;
        // Only records whose file is still there as it was are worth keeping.
        if (s.path == storePath || !identityOf(s.path, now) || !sameIdentity(now, s))
            continue;
        items.append(toJson(s));
    }
    items.append(toJson(left));
    return writeFileAtomically(
        recordPath(defaultFolder), QJsonDocument(items).toJson(QJsonDocument::Compact), error);
}

bool isLeftBehindStore(const QString &defaultFolder, const QString &storePath)
{
    LeftStore now;
    if (!identityOf(storePath, now))
        return false;
    for (const LeftStore &s : readRecords(defaultFolder)) {
        // The first record with this identity decides; later ones are not tried if its digest
        // differs.
        if (sameIdentity(now, s))
            return digestOf(storePath) == s.sha256;
    }
    return false;
}

} // namespace store
