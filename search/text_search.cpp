/*
 * Finds a needle in diary entries, either unit by unit as stored or on folded copies whose matches
 * are mapped back to stored positions. A variant search folds the needle once, folds each entry
 * the first time it is looked at, compares the two folds and turns the hit into a span of stored
 * units. The folds are kept per owner and entry key, and the diary handle's notifications drop
 * those that go stale. Folding is const but fills its lookup caches on the way, so one instance
 * must not be used by two threads at once.
 */
#include "search/text_search.h"

#include "store/diary_handle.h"
#include "store/queries.h"

#include <opencc.h>

#include <QByteArray>

#include <cstring>

namespace search {

qsizetype findExact(QStringView text, QStringView needle)
{
    return store::findExact(text, needle);
}

namespace {

// The full-width forms' plain twins (ＡＢＣ → ABC, １２３ → 123, the
// ideographic space), then the letter's lower case: one unit for one unit.
char16_t foldUnit(char16_t u)
{
    // Full-width Ａ (U+FF21) less 0xFEE0 is 0x41, a plain A, which the ASCII branch below then
    // turns into a (0x61).
    if (u >= 0xFF01 && u <= 0xFF5E)
        u = static_cast<char16_t>(u - 0xFEE0);
    else if (u == 0x3000)
        u = u' ';
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 32) : u;
    // Half of a surrogate pair has no case of its own, so letters beyond U+FFFF keep their case
    // here.
    if (QChar::isSurrogate(u))
        return u;
    const char32_t lower = QChar::toCaseFolded(char32_t(u));
    // A lower case that would need two units is refused, because fold() rewrites the text in place
    // and its origin map counts on one unit staying one unit.
    return lower <= 0xFFFF && !QChar::isSurrogate(lower) ? static_cast<char16_t>(lower) : u;
}

bool unitFolds(char16_t u)
{
    return foldUnit(u) != u;
}

// Phrases t2s converts (乾隆 stays, 乾 alone becomes 干) lie within a run of
// letters; a run is cut at anything else, so that its length is all a change
// of length can move.
bool inRun(char32_t c)
{
    return c >= 0x80 && QChar::isLetterOrNumber(c);
}

} // namespace

Folding::Folding()
{
    opencc_t converter = opencc_open(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
    // On failure OpenCC returns -1 rather than null; m_converter then stays null, which the other
    // methods test.
    if (converter != reinterpret_cast<opencc_t>(-1))
        m_converter = converter;
}

Folding::~Folding()
{
    if (m_converter)
        opencc_close(static_cast<opencc_t>(m_converter));
}

// Needs an open converter: callers get here only after unitFlags or changesAlone has checked for
// one. They pass letters and numbers only, so no embedded NUL can cut the result short at strlen.
// If the conversion fails, the text comes back unchanged.
QString Folding::toSimplified(QStringView text) const
{
    const QByteArray utf8 = text.toUtf8();
    char *converted = opencc_convert_utf8(static_cast<opencc_t>(m_converter), utf8.constData(),
        static_cast<size_t>(utf8.size()));
    if (!converted)
        return text.toString();
    QString out = QString::fromUtf8(converted, static_cast<qsizetype>(std::strlen(converted)));
    opencc_convert_utf8_free(converted);
    return out;
}

// What a BMP unit does under folding, asked once per unit and kept:
// kKnown, and kConverts when t2s changes it on its own, kFolds when its width
// or case folds.
uint8_t Folding::unitFlags(char16_t u) const
{
    // The table takes 64 KB, so it is allocated at the first question. kKnown makes an answered
    // entry non-zero even when nothing changes, which keeps it apart from one not asked yet.
    if (m_bmp.empty())
        m_bmp.assign(0x10000, 0);
    uint8_t &flags = m_bmp[u];
    if (flags == 0) {
        flags = kKnown | (unitFolds(u) ? kFolds : 0);
        if (m_converter && !QChar::isSurrogate(u) && inRun(u)) {
            const QChar ch(u);
            if (toSimplified(QStringView(&ch, 1)) != QStringView(&ch, 1))
                flags |= kConverts;
        }
    }
    return flags;
}

bool Folding::changesAlone(char32_t c) const
{
    if (!m_converter || !inRun(c))
        return false;
    if (c <= 0xFFFF)
        return unitFlags(static_cast<char16_t>(c)) & kConverts;
    const auto it = m_changesAlone.constFind(c);
    if (it != m_changesAlone.constEnd())
        return *it;
    const char32_t one[1] = { c };
    const QString alone = QString::fromUcs4(one, 1);
    const bool changes = toSimplified(alone) != alone;
    m_changesAlone.insert(c, changes);
    return changes;
}

namespace {

// Writes out the one-to-one map that an empty origin stands for. It has to happen before the first
// run whose length changes, since from there on stored and folded positions differ.
void materialize(FoldedText &out)
{
    if (!out.origin.empty() || out.text.isEmpty())
        return;
    out.origin.resize(static_cast<size_t>(out.text.size()));
    for (size_t i = 0; i < out.origin.size(); ++i)
        out.origin[i] = static_cast<qint32>(i);
}

// With `mapped` false the origin stays empty and still means unit i is stored unit i; once it has
// been filled, every append must extend it in step with the text.
void appendStored(FoldedText &out, QStringView units, qsizetype storedStart, bool mapped)
{
    if (mapped) {
        for (qsizetype i = 0; i < units.size(); ++i)
            out.origin.push_back(static_cast<qint32>(storedStart + i));
    }
    out.text.append(units);
}

} // namespace

// A run converted by t2s: unit for unit when its length stayed (nearly always),
// else its units spread evenly over the stored run, so that a match inside it
// is shown over the stored characters it came from.
void Folding::appendConverted(QStringView run, qsizetype storedStart, FoldedText &out) const
{
    const QString converted = toSimplified(run);
    if (converted.size() == run.size()) {
        appendStored(out, converted, storedStart, !out.origin.empty());
        return;
    }
    materialize(out);
    const qsizetype m = converted.size();
    // A run of 3 units stored at 10 that becomes 2 units gets the origins 10 + 0 * 3 / 2 = 10 and
    // 10 + 1 * 3 / 2 = 11.
    for (qsizetype j = 0; j < m; ++j)
        out.origin.push_back(static_cast<qint32>(storedStart + j * run.size() / m));
    out.text.append(converted);
}

FoldedText Folding::fold(const QString &text) const
{
    FoldedText out;
    out.storedSize = static_cast<qint32>(text.size());
    // Most texts are simplified already: look before copying anything.
    bool converts = false;
    bool folds = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            folds = folds || (u >= u'A' && u <= u'Z');
            continue;
        }
        const uint8_t flags = unitFlags(u);
        folds = folds || (flags & kFolds);
        converts = converts || (flags & kConverts);
        // The low half comes round as a unit of its own next, which is harmless: it neither folds
        // nor converts.
        if (!converts && QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            converts = changesAlone(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
    }
    if (!converts) {
        // This shares the stored string; it is copied only if the folding below has to write to
        // it.
        out.text = text;
    } else {
        out.text.reserve(text.size());
        qsizetype i = 0;
        while (i < text.size()) {
            qsizetype j = i;
            bool runConverts = false;
            while (j < text.size()) {
                char32_t c = text[j].unicode();
                if (QChar::isHighSurrogate(c) && j + 1 < text.size() && text[j + 1].isLowSurrogate())
                    c = QChar::surrogateToUcs4(text[j].unicode(), text[j + 1].unicode());
                const qsizetype width = c > 0xFFFF ? 2 : 1;
                if (!inRun(c))
                    break;
                // One character that converts alone sends the whole run to OpenCC, so that phrases
                // are seen in their context.
                runConverts = runConverts || changesAlone(c);
                j += width;
            }
            if (j > i) {
                const QStringView run = QStringView(text).mid(i, j - i);
                if (runConverts)
                    appendConverted(run, i, out);
                else
                    appendStored(out, run, i, !out.origin.empty());
                i = j;
            } else {
                appendStored(out, QStringView(text).mid(i, 1), i, !out.origin.empty());
                ++i;
            }
        }
        // The first pass looked at the text before conversion, so width and case are folded here
        // whatever it found.
        folds = true;
    }
    if (folds) {
        char16_t *units = reinterpret_cast<char16_t *>(out.text.data());
        for (qsizetype i = 0; i < out.text.size(); ++i)
            units[i] = foldUnit(units[i]);
    }
    // The end mark gives storedAt(text.size()) a value, which a match reaching the end of the text
    // asks for.
    if (!out.origin.empty())
        out.origin.push_back(out.storedSize);
    return out;
}

Span findFolded(const FoldedText &folded, QStringView foldedNeedle)
{
    // findExact would report an empty needle at 0; here it counts as not found.
    if (foldedNeedle.isEmpty())
        return {};
    const qsizetype p = findExact(folded.text, foldedNeedle);
    if (p < 0)
        return {};
    const qsizetype start = folded.storedAt(p);
    // The length is measured in stored units and can differ from the needle's: with origin {0, 1,
    // 3}, a match of one unit at 1 spans 3 - 1 = 2 stored units.
    return { start, folded.storedAt(p + foldedNeedle.size()) - start };
}

Searcher::Searcher(store::DiaryHandle &diary)
    : m_diary(diary)
{
    // The handle is kept by reference and is used again in the destructor, so it must outlive the
    // searcher.
    m_diary.addObserver(this);
}

Searcher::~Searcher()
{
    m_diary.removeObserver(this);
}

namespace {

// The view points into the entry's own string and must not outlive it; a missing field gives an
// empty view.
QStringView fieldView(const store::Entry &entry, const QString &field)
{
    const auto it = entry.find(field);
    return it == entry.end() ? QStringView() : QStringView(it->second);
}

} // namespace

// The reference points into the hash, where a later insertion can move it, so use it before asking
// for the next entry.
const Searcher::FoldedEntry &Searcher::foldedEntry(OwnerFolds &folds, const QString &key, const store::Entry &entry)
{
    auto it = folds.find(key);
    if (it == folds.end()) {
        FoldedEntry f;
        f.title = m_folding.fold(store::fieldText(entry, store::标题));
        f.text = m_folding.fold(store::fieldText(entry, store::内容));
        it = folds.insert(key, std::move(f));
    }
    return *it;
}

void Searcher::findIn(const QString &owner, const store::OwnerEntries &entries, const QString &needle, bool variants,
    QList<Match> &out)
{
    if (needle.isEmpty())
        return;
    if (!variants) {
        for (const auto &[key, entry] : entries) {
            Match m { owner, key, false, findExact(fieldView(entry, store::内容), needle), needle.size() };
            if (m.at < 0) {
                m.inTitle = true;
                m.at = findExact(fieldView(entry, store::标题), needle);
            }
            // When the title has no match either, `at` is still -1 and the entry is left out.
            if (m.at >= 0)
                out.append(std::move(m));
        }
        return;
    }
    const QString foldedNeedle = m_folding.foldedNeedle(needle);
    std::shared_ptr<OwnerFolds> &folds = m_folds[owner];
    if (!folds)
        folds = std::make_shared<OwnerFolds>();
    for (const auto &[key, entry] : entries) {
        const FoldedEntry &f = foldedEntry(*folds, key, entry);
        bool inTitle = false;
        Span s = findFolded(f.text, foldedNeedle);
        if (s.at < 0) {
            inTitle = true;
            s = findFolded(f.title, foldedNeedle);
        }
        if (s.at >= 0)
            out.append({ owner, key, inTitle, s.at, s.length });
    }
}

QList<Match> Searcher::find(const QString &owner, const QString &needle, bool variants)
{
    QList<Match> out;
    const store::Diary &diary = m_diary.日记_dict();
    const auto it = diary.find(owner);
    if (it != diary.end())
        findIn(owner, it->second, needle, variants, out);
    return out;
}

QList<Match> Searcher::findEverywhere(const QString &needle, bool variants)
{
    QList<Match> out;
    for (const auto &[owner, entries] : m_diary.日记_dict())
        findIn(owner, entries, needle, variants, out);
    return out;
}

// Folds the one entry afresh instead of using or filling m_folds. Only `at` tells whether there
// was a match: inTitle is also true when both fields were searched in vain.
Match Searcher::locate(const QString &owner, const QString &key, const QString &needle, bool variants)
{
    Match m { owner, key, false, -1, 0 };
    const store::Diary &diary = m_diary.日记_dict();
    const auto o = diary.find(owner);
    if (o == diary.end() || needle.isEmpty())
        return m;
    const auto e = o->second.find(key);
    if (e == o->second.end())
        return m;
    const store::Entry &entry = e->second;
    if (!variants) {
        m.length = needle.size();
        m.at = findExact(fieldView(entry, store::内容), needle);
        if (m.at < 0) {
            m.inTitle = true;
            m.at = findExact(fieldView(entry, store::标题), needle);
        }
        return m;
    }
    const QString foldedNeedle = m_folding.foldedNeedle(needle);
    Span s = findFolded(m_folding.fold(store::fieldText(entry, store::内容)), foldedNeedle);
    if (s.at < 0) {
        m.inTitle = true;
        s = findFolded(m_folding.fold(store::fieldText(entry, store::标题)), foldedNeedle);
    }
    m.at = s.at;
    m.length = s.length;
    return m;
}

// Nothing to do, since findIn creates an owner's folds when it first needs them.
void Searcher::ownerAdded(const QString &) { }

// Drops only this entry's fold; the next variant search that reaches the entry folds its new text.
void Searcher::entryChanged(const QString &owner, const QString &key, const store::Entry &)
{
    if (const auto it = m_folds.find(owner); it != m_folds.end())
        (*it)->remove(key);
}

void Searcher::entryRemoved(const QString &owner, const QString &key)
{
    // The empty entry will do, as entryChanged goes by owner and key alone.
    entryChanged(owner, key, {});
}

void Searcher::diaryReplaced(const store::Diary &)
{
    // The new diary may use the same owners and keys for other texts, so no fold can be kept.
    m_folds.clear();
}

} // namespace search
