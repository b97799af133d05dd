/*
 * Cuts texts into words with ICU, drops function words and turns the counts into ranked lists.
 * rankWords counts everything afresh, while WordCache::rank reuses the counts kept for an entry as
 * long as its text is unchanged. The cache stores words as numeric ids, so totals add up in an
 * array and become strings again only at the end. One mutex guards its entries, ids and word list,
 * but it is not held during segmentation, so an edit can drop an entry meanwhile.
 */
#include "stats/words.h"

#include "store/diary_handle.h"

#include <QMutexLocker>

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace stats {

namespace {

// Particles, pronouns, prepositions and conjunctions that fill any text.
constexpr char16_t kFunctionWords[]
    = u"的了是在我你他她它和也就都而及与着或得地把被之这那个吗呢吧啊呀哦嗯又还很不从给对让向于以为";

} // namespace

struct WordSegmenter::Iterator {
    std::unique_ptr<icu::BreakIterator> words;
};

bool isFunctionWord(QStringView word)
{
    if (word.size() != 1)
        return false;
    const char16_t c = word.front().unicode();
    // The end minus one leaves out the literal's terminating zero, which would otherwise match
    // U+0000.
    return std::find(std::begin(kFunctionWords), std::end(kFunctionWords) - 1, c)
        != std::end(kFunctionWords) - 1;
}

WordSegmenter::WordSegmenter()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    // If ICU fails, m_iterator stays null and words() returns an empty list for any text.
    if (U_SUCCESS(status) && words)
        m_iterator = std::make_unique<Iterator>(Iterator { std::move(words) });
}

// Defined here, where Iterator is complete, as the unique_ptr needs to delete it.
WordSegmenter::~WordSegmenter() = default;

QStringList WordSegmenter::words(QStringView text)
{
    QStringList out;
    if (!m_iterator || text.isEmpty())
        return out;
    // The text is read in place, not copied.
    const icu::UnicodeString view(
        false, reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
    icu::BreakIterator &it = *m_iterator->words;
    it.setText(view);
    int32_t start = it.first();
    // Each pair of neighbouring boundaries encloses one segment: "Hi, Bo" has 0, 2, 3, 4 and 6,
    // giving "Hi", the comma, the space and "Bo". ICU's offsets are UTF-16 units, as are those of
    // sliced().
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        // Letters, kana and ideographs; not spaces, punctuation or numbers.
        const int32_t status = it.getRuleStatus();
        // The status belongs to the segment ending at the current boundary. The three wanted
        // ranges are adjacent, with numbers and punctuation below them, so two comparisons are
        // enough.
        if (status < UBRK_WORD_LETTER || status >= UBRK_WORD_IDEO_LIMIT)
            continue;
        const QStringView word = text.sliced(start, end - start);
        if (isFunctionWord(word))
            continue;
        out.append(word.toString());
    }
    // The iterator must not outlive the text it reads.
    it.setText(icu::UnicodeString());
    return out;
}

QHash<QString, int> WordSegmenter::count(QStringView text)
{
    QHash<QString, int> counts;
    for (const QString &w : words(text))
        ++counts[w];
    return counts;
}

QList<WordCount> ranked(const QHash<QString, int> &counts, int limit)
{
    QList<WordCount> all;
    all.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        all.append({ it.key(), it.value() });
    auto before = [](const WordCount &a, const WordCount &b) {
        // Words are unique keys, so the tie-break gives one fixed order whatever the hash's
        // iteration order.
        return a.count != b.count ? a.count > b.count : a.word < b.word;
    };
    // A negative limit keeps the whole list; otherwise only the leading part needs sorting.
    if (limit >= 0 && limit < all.size()) {
        std::partial_sort(all.begin(), all.begin() + limit, all.end(), before);
        all.resize(limit);
    } else {
        std::sort(all.begin(), all.end(), before);
    }
    return all;
}

WordCache::WordCache(store::DiaryHandle &diary)
    : m_diary(diary)
{
    m_diary.addObserver(this);
}

WordCache::~WordCache()
{
    m_diary.removeObserver(this);
}

QString WordCache::keyOf(const QString &owner, const QString &key)
{
    // The separator keeps owner "ab" with key "c" apart from owner "a" with key "bc".
    return owner + QChar(0x1F) + key;
}

qsizetype WordCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

std::shared_ptr<const WordCache::Counted> WordCache::find(const QString &cacheKey, const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(cacheKey);
    if (it == m_entries.cend())
        return nullptr;
    const QString &known = (*it)->text;
    // The same shared text, or an equal one.
    if (known.size() != text.size() || (known.constData() != text.constData() && known != text))
        return nullptr;
    // The shared pointer keeps the counts alive after the lock is released, even if an edit
    // removes the entry.
    return *it;
}

bool WordCache::knows(const QString &owner, const QString &key, const QString &text) const
{
    return find(keyOf(owner, key), text) != nullptr;
}

std::optional<QList<WordCount>> WordCache::rank(const QList<DatedEntry> &entries, int limit,
    WordSegmenter &segmenter, const std::function<bool(int done, int total)> &progress)
{
    std::vector<int> totals;
    const int total = static_cast<int>(entries.size());
    for (int i = 0; i < total; ++i) {
        // Asked first at entry 0, so a caller can stop before any counting.
        if (progress && (i % 64 == 0) && !progress(i, total))
            return std::nullopt;
        const DatedEntry &e = entries[i];
        const QString cacheKey = keyOf(e.owner, e.key);
        std::shared_ptr<const Counted> counted = find(cacheKey, e.text);
        if (!counted) {
            const QHash<QString, int> counts = segmenter.count(e.text);
            auto made = std::make_shared<Counted>();
            made->text = e.text;
            made->words.reserve(static_cast<size_t>(counts.size()));
            QMutexLocker lock(&m_mutex);
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                auto id = m_ids.constFind(it.key());
                if (id == m_ids.cend()) {
                    // A new id is the word's index in m_words. Words are never removed from there,
                    // so ids in remembered counts stay valid.
                    id = m_ids.insert(it.key(), static_cast<quint32>(m_words.size()));
                    m_words.append(it.key());
                }
                made->words.emplace_back(*id, it.value());
            }
            // The entry may have been edited since find() released the lock. Stale counts stored
            // here do no harm, because find() compares their text with the one asked for.
            m_entries.insert(cacheKey, made);
            counted = std::move(made);
        }
        for (const auto &[id, n] : counted->words) {
            if (id >= totals.size())
                totals.resize(std::max<size_t>(id + 1, totals.size() * 2), 0);
            totals[id] += n;
        }
    }
    if (progress && !progress(total, total))
        return std::nullopt;
    QHash<QString, int> counts;
    QMutexLocker lock(&m_mutex);
    for (size_t id = 0; id < totals.size(); ++id) {
        // Ids are shared by the whole cache, so words absent from these entries have a total of
        // zero.
        if (totals[id] > 0)
            counts.insert(m_words[static_cast<qsizetype>(id)], totals[id]);
    }
    lock.unlock();
    return ranked(counts, limit);
}

void WordCache::ownerAdded(const QString &)
{
}

void WordCache::entryChanged(const QString &owner, const QString &key, const store::Entry &)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(keyOf(owner, key));
}

void WordCache::entryRemoved(const QString &owner, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(keyOf(owner, key));
}

void WordCache::diaryReplaced(const store::Diary &)
{
    // The counts stay valid for texts that did not change (a merge, a
    // restore of the same texts): each is checked against its text.
}

QList<WordCount> rankWords(const QList<DatedEntry> &entries, int limit)
{
    WordSegmenter segmenter;
    QHash<QString, int> counts;
    for (const DatedEntry &e : entries) {
        for (const QString &w : segmenter.words(e.text))
            ++counts[w];
    }
    return ranked(counts, limit);
}

YearSummary yearSummary(const QList<DatedEntry> &entries, std::optional<int> year, QDate today, int topWords)
{
    // The summary gets the unfiltered entries because it also counts to-dos; the words come from
    // written entries only.
    return { summarize(entries, today, year), rankWords(writtenEntries(entries, today, year), topWords) };
}

} // namespace stats
