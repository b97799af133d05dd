#pragma once

#include "stats/statistics.h"
#include "store/edits.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace store {
class DiaryHandle;
}

// The words a diary uses most. Chinese has no spaces between words: ICU's
// dictionary segmentation finds them. Punctuation, numbers and the
// one-character function words (的, 了, 在 …) are left out.
namespace stats {

struct WordCount {
    QString word;
    int count = 0;
    friend bool operator==(const WordCount &, const WordCount &) = default;
};

// True for the one-character words counted as function words, not content.
bool isFunctionWord(QStringView word);

// Cuts texts into words. One per thread: it holds ICU's break iterator.
class WordSegmenter {
public:
    WordSegmenter();
    ~WordSegmenter();
    WordSegmenter(const WordSegmenter &) = delete;
    WordSegmenter &operator=(const WordSegmenter &) = delete;

    // The words of `text` as ICU cuts them, in order, without punctuation,
    // spaces, numbers and function words.
    QStringList words(QStringView text);
    // How often each of them occurs.
    QHash<QString, int> count(QStringView text);

private:
    struct Iterator; // ICU's, kept out of this header
    std::unique_ptr<Iterator> m_iterator;
};

// Ranked by count, most first; equal counts in code point order of the word.
QList<WordCount> ranked(const QHash<QString, int> &counts, int limit);

// Each entry's word counts, remembered by owner and date key for the text
// they were counted in, and forgotten when the handle's diary changes that
// entry. Safe to use from a worker thread while the handle's thread edits:
// a count made from a text that has since changed is never given for the new
// text.
class WordCache : public store::EditListener {
public:
    explicit WordCache(store::DiaryHandle &diary);
    ~WordCache() override;
    WordCache(const WordCache &) = delete;
    WordCache &operator=(const WordCache &) = delete;

    // Entries whose counts are known.
    qsizetype size() const;
    // True when the counts of `text` under the owner and key are known.
    bool knows(const QString &owner, const QString &key, const QString &text) const;

    // The word counts of `entries`, most used first (at most `limit`), from the
    // cache where known and counted with `segmenter` (and remembered) where
    // not. `progress` hears (entries done, of total) now and then; when it
    // returns false the ranking stops and gives nothing.
    std::optional<QList<WordCount>> rank(const QList<DatedEntry> &entries, int limit,
        WordSegmenter &segmenter, const std::function<bool(int done, int total)> &progress = {});

    void ownerAdded(const QString &owner) override;
    void entryChanged(const QString &owner, const QString &key, const store::Entry &entry) override;
    void entryRemoved(const QString &owner, const QString &key) override;
    void diaryReplaced(const store::Diary &diary) override;

private:
    // An entry's words as indexes into m_words, with their counts.
    struct Counted {
        QString text;
        std::vector<std::pair<quint32, int>> words;
    };
    static QString keyOf(const QString &owner, const QString &key);
    std::shared_ptr<const Counted> find(const QString &cacheKey, const QString &text) const;

    store::DiaryHandle &m_diary;
    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<const Counted>> m_entries;
    QHash<QString, quint32> m_ids;
    QStringList m_words; // by index
};

// The words of `entries`, most used first, counted afresh (no cache).
QList<WordCount> rankWords(const QList<DatedEntry> &entries, int limit);

// One year's writing: the counts and the most used words (all years with
// `year` nullopt), for the export.
struct YearSummary {
    Summary counts;
    QList<WordCount> topWords;
};
YearSummary yearSummary(
    const QList<DatedEntry> &entries, std::optional<int> year, QDate today, int topWords = 20);

} // namespace stats
