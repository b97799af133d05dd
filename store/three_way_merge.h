#pragma once

#include "store/diary.h"

#include <QList>
#include <QString>
#include <QStringList>

// Merging the store file that another computer (or another program on the
// same data folder) wrote while this program ran, instead of overwriting it.
//
//   base:   the store as this program last loaded or wrote it
//   ours:   the diary in memory
//   theirs: the store file as it is on disk now
//
// Owners and entries added on one side are added (after ours, in the order of
// the side that added them); removed on one side and unchanged on the other
// are removed (a removal never wins over a change: the changed one stays);
// changed on one side only take that side's fields. A text changed on both
// sides is merged line by line where the changes touch different lines; where
// they touch the same lines, both versions are kept, visibly, in the entry:
// ours, then theirs under the line kOtherComputerMark. A title changed on both
// sides keeps ours with theirs in brackets after it. Such entries are listed.
namespace store {

inline const QString kOtherComputerMark = QStringLiteral("——— 另一台电脑上的版本 ———");

struct MergedEntry {
    QString owner;
    QString key;
    bool operator==(const MergedEntry &) const = default;
};

struct MergeOutcome {
    Diary merged;
    // Entries whose both versions are kept (changed on both sides, same lines).
    QList<MergedEntry> bothKept;
    // True when the merged diary differs from ours.
    bool changesOurs = false;
};

MergeOutcome mergeThreeWay(const Diary &base, const Diary &ours, const Diary &theirs);

// A diary with no known common ancestor (a sync program's conflict copy, or a
// store found in a newly chosen data folder): nothing is removed and nothing
// is overwritten. What only `other` holds is added; an entry whose fields
// differ keeps both versions as above.
MergeOutcome mergeWithoutBase(const Diary &ours, const Diary &other);

// The text merge: `clean` tells whether the lines could be merged; when not,
// the result holds ours, the mark line, then theirs.
QString mergeText(const QString &base, const QString &ours, const QString &theirs, bool *clean = nullptr);

// Ours and theirs kept together under the mark line.
QString bothVersions(const QString &ours, const QString &theirs);

} // namespace store
