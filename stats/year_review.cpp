/*
 * Replaces a book's yearly reviews with ones computed from its dated entries. Entries up to today
 * are gathered once along with their years; then each year takes its figures from summarize and
 * its top words from a segmenter shared by all years.
 */
#include "stats/year_review.h"

#include "stats/statistics.h"
#include "stats/words.h"

#include <set>

namespace stats {

void fillYearReviews(book::Book &book, QDate today)
{
    QList<DatedEntry> entries;
    std::set<int> years;
    for (const book::Entry &e : book.entries) {
        // Skipping later days here also keeps a year that holds only to-dos from getting a review.
        if (!e.date.isValid() || e.date > today)
            continue;
        entries.append(DatedEntry { book.owner, e.key, e.date, e.title, e.text });
        years.insert(e.date.year());
    }
    WordSegmenter segmenter;
    book.reviews.clear();
    for (const int year : years) {
        const Summary summary = summarize(entries, today, year);
        book::YearReview review;
        review.year = year;
        review.entries = summary.written.entries;
        review.characters = summary.written.characters;
        review.longestRun = summary.longestRun.days;
        QHash<QString, int> counts;
        for (const DatedEntry &e : entries) {
            // The list spans all years; summarize filters by itself, but this word count must do
            // so here.
            if (e.day.year() != year)
                continue;
            const QHash<QString, int> own = segmenter.count(e.text);
            for (auto it = own.cbegin(); it != own.cend(); ++it)
                counts[it.key()] += it.value();
        }
        for (const WordCount &w : ranked(counts, 5))
            review.topWords.emplace_back(w.word, w.count);
        book.reviews.emplace(year, std::move(review));
    }
}

} // namespace stats
