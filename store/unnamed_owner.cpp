/*
 * Moves the entries of the empty-named owner out of a diary, either to a file or under a real
 * name. Both routes look that owner up by an empty QString and change nothing when it is absent.
 * The file route serializes a one-owner diary and erases the owner from memory only after the
 * write succeeds.
 */
#include "store/unnamed_owner.h"

#include "store/atomic_file.h"
#include "store/clock.h"
#include "store/json_writer.h"
#include "store/merge.h"

#include <QDir>
#include <QFileInfo>

namespace store {

namespace {

QString keptFileName(const Moment &m, int n)
{
    QString name = QStringLiteral("未命名主人的日记-") + fileTimestamp(m);
    // The first try has no suffix: n = 1 ends in the timestamp, n = 2 adds "-2".
    if (n > 1)
        name += QStringLiteral("-%1").arg(n);
    return name + QStringLiteral(".txt");
}

} // namespace

int unnamedEntryCount(const Diary &diary)
{
    const auto unnamed = diary.find(QString());
    return unnamed == diary.end() ? 0 : int(unnamed->second.size());
}

UnnamedKept keepUnnamedOwnerAside(Diary &diary, const QString &folder)
{
    UnnamedKept kept;
    const auto unnamed = diary.find(QString());
    if (unnamed == diary.end())
        return kept;
    kept.entries = int(unnamed->second.size());
    if (kept.entries > 0) {
        Diary aside;
        aside.insert({ QString(), unnamed->second });
        const QByteArray bytes = writeDiary(aside);
        const Moment now = clock().now();
        const QDir dir(folder);
        QString path;
        for (int n = 1; n < 1000; ++n) {
            const QString candidate = dir.filePath(keptFileName(now, n));
            const QFileInfo info(candidate);
            // exists() follows links and is false for a dangling one, so isSymLink() is needed to
            // count that name as taken.
            if (!info.exists() && !info.isSymLink()) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            kept.error = QStringLiteral("文件夹“%1”中没有可用的文件名").arg(folder);
            return kept;
        }
        if (!writeFileAtomically(path, bytes, &kept.error))
            return kept;
        kept.keptAt = path;
    }
    // Also reached with zero entries, when no file is written.
    diary.erase(QString());
    return kept;
}

void nameUnnamedOwner(Diary &diary, const QString &owner)
{
    const auto unnamed = diary.find(QString());
    if (unnamed == diary.end() || owner.isEmpty())
        return;
    if (unnamed->second.empty()) {
        diary.erase(QString());
        return;
    }
    if (diary.find(owner) != diary.end()) {
        // Copied before the erase, which invalidates `unnamed`.
        Diary entries;
        entries.insert({ owner, unnamed->second });
        diary.erase(QString());
        数据库更新(diary, entries);
        return;
    }
    // The named owner takes the unnamed one's place in the order.
    Diary renamed;
    // `owner` is not in the diary here, so the new name cannot collide.
    for (auto &[name, entries] : diary)
        renamed.insert({ name.isEmpty() ? owner : name, entries });
    diary = std::move(renamed);
}

} // namespace store
