#pragma once

#include "store/diary.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// A diary made into a book: one owner's entries over a range of days, in
// order, written as a PDF, an HTML folder, plain text or Markdown. Nothing
// here shows a window; the export window, the print command and the command
// line all go through it.
namespace book {

enum class Format { Pdf, Html, Text, Markdown };
enum class Order { ByDate, AsStored };

struct Options {
    QString owner;
    std::optional<QDate> from; // first day included (none: from the first entry)
    std::optional<QDate> to; // last day included (none: to the last entry, to-dos included)
    Order order = Order::ByDate;
    bool pictures = true;
    QString pictureBase; // the data folder that holds the owner's picture folders
    // A 年度回顾 page before each year's entries (PDF and HTML): the caller
    // fills Book::reviews (stats::fillYearReviews) after selectEntries.
    bool yearReviews = false;
};

// A year of the book in numbers: entries, characters written, the longest
// run of days written in a row, and the most used words with their counts.
struct YearReview {
    int year = 0;
    int entries = 0;
    qint64 characters = 0;
    int longestRun = 0;
    std::vector<std::pair<QString, int>> topWords;
};

// One entry of the book. The texts are copies of the diary's (shared, not
// duplicated), so a book can be written on another thread while the person
// goes on typing.
struct Entry {
    QString key;
    QDate date; // the day the key names; invalid when it names none
    QString title;
    QString text;
};

struct Book {
    QString owner;
    Options options;
    std::vector<Entry> entries; // in the order of the book
    QDate first; // the earliest and latest day among the entries
    QDate last; // (invalid when no entry names a day)
    // By year: the 年度回顾 pages (empty when Options::yearReviews is off).
    std::map<int, YearReview> reviews;

    // The entry's pictures as they lie in its picture folder now (none when
    // pictures are left out or the key names no day).
    QStringList pictures(const Entry &entry) const;
};

// The owner's entries within the range, ordered. Keys that name no day (free
// text that became a key) are taken only when no range is given, after the
// dated ones. Entries stored under two spellings of one day keep their stored
// order. The owner must exist in the diary.
Book selectEntries(const store::Diary &diary, const Options &options);

// "2024年1月5日 星期五".
QString dateHeading(QDate date);
// The heading of an entry: its date heading, or the key itself when it names no day.
QString entryHeading(const Entry &entry);
// "2024年1月".
QString monthHeading(QDate date);
// The book's span for its title page: "2024年1月1日 至 2024年12月31日", or
// the one day, or empty when no entry names a day.
QString rangeText(const Book &book);
// "2024年 年度回顾".
QString reviewHeading(int year);
// The lines of a year's review: "日记：120篇", "字数：45,678", "最长连续：12天",
// "最常用的词：散步（30）、读书（21）…" (the last only when there are words).
QStringList reviewLines(const YearReview &review);
// The review to print before `entry`: the entry is the first of its year in
// the book and the book has that year's review; null otherwise.
const YearReview *reviewBefore(const Book &book, qsizetype index);
// "张三的日记".
QString bookTitle(const Book &book);
// "共 3 篇日记".
QString countText(const Book &book);

// The format a file name asks for by its extension (.pdf, .html/.htm, .txt,
// .md/.markdown), letter case ignored; none for another extension.
std::optional<Format> formatOfPath(const QString &path);
// "pdf", "html", "txt", "md" and back.
std::optional<Format> formatOfName(const QString &name);

// Called after each entry with the number done and the total; false cancels.
using Progress = std::function<bool(qsizetype done, qsizetype total)>;

struct Result {
    bool ok = false;
    bool cancelled = false;
    QString error; // what failed, when neither ok nor cancelled
    int pages = 0; // PDF: the number of pages
};

// Writes the book in a format to `target`: a file for PDF, text and Markdown,
// a folder (index.html and the pictures) for HTML. Everything is written
// beside the target under a hidden temporary name and renamed into place at
// the end, so a cancelled or failed export leaves nothing at the target (an
// existing file there stays as it was). An existing HTML folder is replaced
// only when it holds nothing but an earlier export.
Result writeBook(const Book &book, Format format, const QString &target, const Progress &progress = {});

} // namespace book
