#pragma once

#include "store/diary.h"
#include "store/edits.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <map>
#include <memory>

namespace store {
class DiaryHandle;
}

// What the calendar draws of a diary: for every day of an owner with an
// entry, how much was written that day. Built once per owner when first
// asked for and kept up to date entry by entry as the diary changes, so that
// moving between months, switching owners and typing stay cheap.
namespace calendar {

// The characters of a text as a reader counts them: every letter, digit,
// Chinese character, punctuation mark and symbol is one (an emoji too, even
// when it takes two UTF-16 units); spaces, line breaks, joiners and
// combining marks count nothing.
int countedCharacters(QStringView text);

// How dark a written day is drawn: 0 (nothing written), 1 … 4 by characters.
int shadeOf(int characters);

// One owner's written days.
class OwnerDays {
public:
    struct Day {
        QString key; // the entry's date key
        int characters = 0; // of its content
    };

    void build(const store::OwnerEntries &entries);
    void entryChanged(const QString &key, const store::Entry &entry);
    void entryRemoved(const QString &key);

    // The day's entry; null when the owner wrote nothing that day.
    const Day *day(QDate date) const;
    // The first and last year with an entry; 0 when there is none.
    int firstYear() const;
    int lastYear() const;
    qsizetype size() const { return m_days.size(); }

private:
    void yearAdded(int year);
    void yearRemoved(int year);

    QHash<qint64, Day> m_days; // by Julian day
    std::map<int, int> m_years; // year → entries in it
};

// Every owner's written days, kept up to date as the handle's diary changes.
// Owners are indexed when first asked for.
class DayIndex : public store::EditListener {
public:
    explicit DayIndex(store::DiaryHandle &diary);
    ~DayIndex() override;
    DayIndex(const DayIndex &) = delete;
    DayIndex &operator=(const DayIndex &) = delete;

    // The owner's days. The reference holds until the diary is next replaced
    // as a whole (a restore, a merge): ask again rather than keep it.
    const OwnerDays &owner(const QString &name);

    void ownerAdded(const QString &owner) override;
    void entryChanged(const QString &owner, const QString &key, const store::Entry &entry) override;
    void entryRemoved(const QString &owner, const QString &key) override;
    void diaryReplaced(const store::Diary &diary) override;

private:
    store::DiaryHandle &m_diary;
    QHash<QString, std::shared_ptr<OwnerDays>> m_owners;
};

} // namespace calendar

namespace calendar {

// True when the owner's picture folder of `day` holds a picture (a file
// whose name has a dot and does not begin with one), as the main view would
// show one.
bool dayHasPictures(const store::DiaryHandle &diary, const QString &owner, QDate day);

} // namespace calendar
