#pragma once

#include "store/diary.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

// What a life's writing adds up to: entries and characters per year and per
// month, runs of days written, the weekdays, the longest entry. Works on a
// copy of the entries (DatedEntry), so that it runs as well on another thread
// as on the diary's own, and serves the statistics window and the export.
namespace stats {

// An entry with its day read from its key. The texts share their data with
// the diary's, so a copy of every entry costs a few reference counts.
struct DatedEntry {
    QString owner;
    QString key;
    QDate day;
    QString title;
    QString text;
};

// The owner's entries (every owner's when `owner` is empty) whose keys name
// a day, by day (owners in their diary order on one day). Keys that name no
// day are left out.
QList<DatedEntry> datedEntries(const store::Diary &diary, const QString &owner = QString());

// The entries written by `today` (no to-dos), of `year` when given.
QList<DatedEntry> writtenEntries(
    const QList<DatedEntry> &entries, QDate today, std::optional<int> year = std::nullopt);

// Entries and characters (calendar::countedCharacters of the content).
struct Count {
    int entries = 0;
    qint64 characters = 0;
};

// Consecutive days with an entry, `days` long from `first` to `last`; 0 days
// when there is none.
struct Run {
    QDate first;
    QDate last;
    int days = 0;
};

struct Summary {
    Count written; // entries dated today or before
    int toDos = 0; // entries dated after today: plans, not writing
    QMap<int, Count> perYear; // year → written
    QMap<QDate, Count> perMonth; // the month's first day → written
    std::array<Count, 7> weekdays {}; // written on Monday … Sunday
    Run longestRun;
    // The run that ends today, or yesterday while today is still to be
    // written; 0 days when neither has an entry.
    Run currentRun;
    // The longest written entry (the first of equals); invalid day when none.
    QDate longestEntryDay;
    QString longestEntryOwner;
    int longestEntryCharacters = 0;

    double averageCharacters() const
    {
        return written.entries == 0 ? 0.0 : double(written.characters) / written.entries;
    }
};

// The counts of `entries` as of `today`. With `year`, only the entries of
// that year count (its runs stay within it). Several owners' entries on one
// day make one day of a run.
Summary summarize(const QList<DatedEntry> &entries, QDate today, std::optional<int> year = std::nullopt);

} // namespace stats
