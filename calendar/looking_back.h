#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace store {
class DiaryHandle;
}

// 往年今日: what an owner wrote on the same day in other years, by the
// Gregorian date and by the lunar date.
namespace calendar {

class DayIndex;

struct LookedBackEntry {
    QDate day; // the entry's day
    QString key; // its date key
    QString title;
    QString firstLine; // the first line of its text that is not blank
    // The shown day is 29 February and this year has none: its 28 February
    // stands in.
    bool standsInForLeapDay = false;
};

struct LookingBack {
    QList<LookedBackEntry> sameDate; // newest first
    QList<LookedBackEntry> sameLunarDay; // newest first
};

// The owner's entries on the same month and day as `shown` in every other
// year with entries, and on the same lunar month and day (a leap month counts
// as its ordinary month, so a birthday keeps its day in a year with a leap
// month, and the 30th stands for the 29th in a year whose month is short).
// The shown day itself is in neither list.
LookingBack lookBack(const store::DiaryHandle &diary, DayIndex &index, const QString &owner, QDate shown);

} // namespace calendar
