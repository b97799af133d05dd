#include "store/three_way_merge.h"

#include <optional>
#include <vector>

namespace store {
namespace {

using Field = std::optional<QString>;

Field fieldOf(const Entry *entry, const QString &name)
{
    if (!entry)
        return std::nullopt;
    const auto it = entry->find(name);
    if (it == entry->end())
        return std::nullopt;
    return it->second;
}

template <class Map> const typename Map::mapped_type *find(const Map *map, const QString &key)
{
    if (!map)
        return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

// For each line of `a`, the index of the line of `b` it is matched with in a
// longest common subsequence, or -1. The matches increase with the index.
std::vector<qsizetype> matchLines(const QStringList &a, const QStringList &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<qsizetype> match(size_t(n), -1);
    // Common head and tail first: most edits touch a few lines.
    qsizetype head = 0;
    while (head < n && head < m && a[head] == b[head]) {
        match[size_t(head)] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) {
        match[size_t(n - 1 - tail)] = m - 1 - tail;
        ++tail;
    }
    const qsizetype rows = n - head - tail;
    const qsizetype cols = m - head - tail;
    if (rows == 0 || cols == 0)
        return match;
    // A middle too large to compare line by line stays unmatched: the
    // versions then count as changed there (both kept when both changed).
    if (rows * cols > 4'000'000)
        return match;
    std::vector<std::uint32_t> table(size_t((rows + 1) * (cols + 1)), 0);
    const auto at = [cols](qsizetype i, qsizetype j) { return size_t(i * (cols + 1) + j); };
    for (qsizetype i = rows - 1; i >= 0; --i) {
        for (qsizetype j = cols - 1; j >= 0; --j) {
            table[at(i, j)] = a[head + i] == b[head + j] ? table[at(i + 1, j + 1)] + 1
                                                         : std::max(table[at(i + 1, j)], table[at(i, j + 1)]);
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < rows && j < cols) {
        if (a[head + i] == b[head + j]) {
            match[size_t(head + i)] = head + j;
            ++i;
            ++j;
        } else if (table[at(i + 1, j)] >= table[at(i, j + 1)]) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

QString otherTitleNote(const QString &theirs)
{
    return QStringLiteral("（另一台电脑上：%1）").arg(theirs);
}

QStringList slice(const QStringList &lines, qsizetype from, qsizetype to)
{
    return lines.mid(from, to - from);
}

// A title changed on both sides: ours with theirs in brackets after it. A
// title that already carries the other version (merged before, here or on the
// other computer) is kept as it is, so merging the same version again changes
// nothing.
QString bothTitles(const QString &ours, const QString &theirs, bool &conflict)
{
    if (ours.isEmpty())
        return theirs;
    if (theirs.isEmpty())
        return ours;
    if (ours.contains(otherTitleNote(theirs)))
        return ours;
    if (theirs.contains(otherTitleNote(ours)))
        return theirs;
    conflict = true;
    return ours + otherTitleNote(theirs);
}

// Merges one field. `conflict` is set when both sides changed it differently
// and the change could not be merged line by line.
Field mergeField(
    const QString &name, const Field &base, const Field &ours, const Field &theirs, bool &conflict)
{
    if (ours == theirs)
        return ours;
    if (ours == base)
        return theirs;
    if (theirs == base)
        return ours;
    // Changed on both sides (a side without the field counts as empty text).
    const QString o = ours.value_or(QString());
    const QString t = theirs.value_or(QString());
    if (name == 标题)
        return bothTitles(o, t, conflict);
    bool clean = true;
    const QString merged = mergeText(base.value_or(QString()), o, t, &clean);
    if (!clean)
        conflict = true;
    return merged;
}

Entry mergeEntry(const Entry *base, const Entry &ours, const Entry &theirs, bool &conflict)
{
    Entry out;
    const auto add = [&](const QString &name) {
        if (out.find(name) != out.end())
            return;
        const Field f
            = mergeField(name, fieldOf(base, name), fieldOf(&ours, name), fieldOf(&theirs, name), conflict);
        if (f)
            out.insert({ name, *f });
    };
    for (const auto &[name, text] : ours)
        add(name);
    for (const auto &[name, text] : theirs)
        add(name);
    return out;
}

// Both versions of an entry with no common ancestor.
Entry keepBoth(const Entry &ours, const Entry &other, bool &conflict)
{
    Entry out = ours;
    for (const auto &[name, text] : other) {
        const auto it = out.find(name);
        if (it == out.end()) {
            out.insert({ name, text });
        } else if (it->second != text && !text.isEmpty()) {
            // A text that holds the other whole loses nothing by being kept alone.
            if (it->second.isEmpty() || (name != 标题 && text.contains(it->second))) {
                out[name] = text;
                continue;
            }
            if (name != 标题 && it->second.contains(text))
                continue;
            if (name == 标题) {
                out[name] = bothTitles(it->second, text, conflict);
            } else {
                conflict = true;
                out[name] = bothVersions(it->second, text);
            }
        }
    }
    return out;
}

OwnerEntries mergeOwner(const QString &owner, const OwnerEntries *base, const OwnerEntries &ours,
    const OwnerEntries &theirs, QList<MergedEntry> &bothKept)
{
    OwnerEntries out;
    for (const auto &[key, entry] : ours) {
        const Entry *b = find(base, key);
        const Entry *t = find(&theirs, key);
        if (t) {
            bool conflict = false;
            out.insert({ key, mergeEntry(b, entry, *t, conflict) });
            if (conflict)
                bothKept.append({ owner, key });
        } else if (!b || *b != entry) {
            // Added here, or removed there but changed here: kept.
            out.insert({ key, entry });
        }
        // Removed there and unchanged here: removed.
    }
    for (const auto &[key, entry] : theirs) {
        if (ours.find(key) != ours.end())
            continue;
        const Entry *b = find(base, key);
        if (!b || *b != entry)
            out.insert({ key, entry }); // added there, or removed here but changed there
    }
    return out;
}

} // namespace

QString bothVersions(const QString &ours, const QString &theirs)
{
    QString out = ours;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += kOtherComputerMark + QLatin1Char('\n') + theirs;
    return out;
}

QString mergeText(const QString &base, const QString &ours, const QString &theirs, bool *clean)
{
    if (clean)
        *clean = true;
    if (ours == theirs || theirs == base)
        return ours;
    if (ours == base)
        return theirs;
    // Both versions were kept before (here or on the other computer): merging
    // the same version again adds nothing.
    if (ours.contains(kOtherComputerMark + QLatin1Char('\n') + theirs))
        return ours;
    if (theirs.contains(kOtherComputerMark + QLatin1Char('\n') + ours))
        return theirs;

    const QStringList b = base.split(QLatin1Char('\n'));
    const QStringList o = ours.split(QLatin1Char('\n'));
    const QStringList t = theirs.split(QLatin1Char('\n'));
    const std::vector<qsizetype> toOurs = matchLines(b, o);
    const std::vector<qsizetype> toTheirs = matchLines(b, t);

    QStringList out;
    bool ok = true;
    const auto resolve = [&](const QStringList &bb, const QStringList &oo, const QStringList &tt) {
        if (oo == bb) {
            out += tt;
        } else if (tt == bb || oo == tt) {
            out += oo;
        } else if (oo.size() == bb.size() && tt.size() == bb.size()) {
            // Lines replaced one for one on both sides: different lines merge.
            for (qsizetype n = 0; n < bb.size() && ok; ++n) {
                if (oo[n] == bb[n] || oo[n] == tt[n])
                    out += tt[n];
                else if (tt[n] == bb[n])
                    out += oo[n];
                else
                    ok = false;
            }
        } else {
            ok = false;
        }
    };
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype k = 0;
    while (ok) {
        // The next base line that both sides kept.
        qsizetype s = i;
        while (s < b.size() && (toOurs[size_t(s)] < 0 || toTheirs[size_t(s)] < 0))
            ++s;
        if (s == b.size()) {
            resolve(slice(b, i, b.size()), slice(o, j, o.size()), slice(t, k, t.size()));
            break;
        }
        resolve(slice(b, i, s), slice(o, j, toOurs[size_t(s)]), slice(t, k, toTheirs[size_t(s)]));
        out += b[s];
        i = s + 1;
        j = toOurs[size_t(s)] + 1;
        k = toTheirs[size_t(s)] + 1;
    }
    if (ok)
        return out.join(QLatin1Char('\n'));
    if (clean)
        *clean = false;
    return bothVersions(ours, theirs);
}

MergeOutcome mergeThreeWay(const Diary &base, const Diary &ours, const Diary &theirs)
{
    MergeOutcome result;
    if (theirs == base || theirs == ours) {
        result.merged = ours;
        return result;
    }
    Diary &out = result.merged;
    for (const auto &[owner, entries] : ours) {
        const OwnerEntries *b = find(&base, owner);
        const OwnerEntries *t = find(&theirs, owner);
        if (t)
            out.insert({ owner, mergeOwner(owner, b, entries, *t, result.bothKept) });
        else if (!b || *b != entries)
            out.insert({ owner, entries }); // added here, or removed there but changed here
    }
    for (const auto &[owner, entries] : theirs) {
        if (ours.find(owner) != ours.end())
            continue;
        const OwnerEntries *b = find(&base, owner);
        if (!b)
            out.insert({ owner, entries }); // added there
        else if (*b != entries)
            // Removed here but changed there: what changed there stays.
            out.insert({ owner, mergeOwner(owner, b, OwnerEntries(), entries, result.bothKept) });
    }
    result.changesOurs = out != ours;
    return result;
}

MergeOutcome mergeWithoutBase(const Diary &ours, const Diary &other)
{
    MergeOutcome result;
    result.merged = ours;
    Diary &out = result.merged;
    for (const auto &[owner, entries] : other) {
        auto mine = out.find(owner);
        if (mine == out.end()) {
            out.insert({ owner, entries });
            continue;
        }
        OwnerEntries &target = mine.value();
        for (const auto &[key, entry] : entries) {
            auto it = target.find(key);
            if (it == target.end()) {
                target.insert({ key, entry });
            } else if (it->second != entry) {
                bool conflict = false;
                it.value() = keepBoth(it->second, entry, conflict);
                if (conflict)
                    result.bothKept.append({ owner, key });
            }
        }
    }
    result.changesOurs = out != ours;
    return result;
}

} // namespace store
