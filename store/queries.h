#pragma once

#include "store/diary.h"

#include <QList>
#include <QStringView>

// Read-only queries over a diary for the owner named in the owner box.
namespace store {

struct DiarySummary {
    int total = 0; // the owner's number of entries
    int yearCount = 0; // entries whose key contains the year of the date text
    QStringList owners; // every owner, in diary order
    QStringList yearKeys; // that year's keys, newest first (descending code points)
};

// The counters and drop-down lists of the main view. An empty owner name
// means the first owner; an unknown owner has no entries. Never changes the diary.
DiarySummary diary_num(const Diary &diary, const QString &owner, const QString &dateText);

struct Reminder {
    QString dateKey;
    QString message; // date key, "：", the entry's text
};

// The entries of the owner dated after today and at most `days` days ahead,
// in map order, each with the message of its "代办事项" box. An unknown owner
// (the empty name included) has none.
QList<Reminder> remind(const Diary &diary, const QString &owner, int days);

// The first place of `needle` in `text`, or -1: exact, UTF-16 unit by unit,
// as QStringView::indexOf. An empty needle is found at 0.
qsizetype findExact(QStringView text, QStringView needle);

// The keys of the owner's entries, in map order, whose title or text contains
// `needle` (exact, case-sensitive). Missing fields read as empty text.
QStringList findEntries(const OwnerEntries &entries, const QString &needle);

} // namespace store
