/*
 * Counts how much each owner wrote per day and keeps those counts in step with the diary. DayIndex
 * observes the diary handle, builds an OwnerDays when owner() is first asked for a name, and from
 * then on passes edits and removals on to it; a replaced diary empties the cache. OwnerDays holds
 * days by Julian day and a count per year, which must change together. dayHasPictures looks at the
 * disk instead of the index.
 */
#include "calendar/day_index.h"

#include "store/dates.h"
#include "store/diary_handle.h"
#include "store/picture_paths.h"

#include <QDirIterator>

namespace calendar {

namespace {

bool counts(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format: // joiners, variation selectors' neighbours
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return false;
    default:
        // Variation selectors are non-spacing marks; emoji modifiers (skin
        // tones) are symbols that belong to the emoji before them.
        return !(c >= 0x1F3FB && c <= 0x1F3FF);
    }
}

std::optional<QDate> dateOfKey(const QString &key)
{
    // Keys the program writes are ISO dates; anything else (an imported
    // file) is read as the date box reads it.
    if (key.size() == 10 && key[4] == u'-' && key[7] == u'-') {
        const QDate d = QDate::fromString(key, Qt::ISODate);
        if (d.isValid())
            return d;
    }
    return store::readDateText(key);
}

} // namespace

int countedCharacters(QStringView text)
{
    int n = 0;
    const qsizetype size = text.size();
    const QChar *s = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = s[i].unicode();
        // The common case first: CJK ideographs and ASCII letters and digits.
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9')) {
            // These ranges skip the category lookup, so they must hold only characters that
            // counts() accepts.
            ++n;
            continue;
        }
        char32_t c = u;
        // A pair is judged as one character: a thumbs-up with a skin tone is four units but counts
        // 1. A lone surrogate is left as it is and counts 1.
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(s[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(u, s[i + 1].unicode());
            ++i;
        }
        if (counts(c))
            ++n;
    }
    return n;
}

int shadeOf(int characters)
{
    // A day with an entry can still get 0, when its text is nothing but blanks.
    if (characters <= 0)
        return 0;
    if (characters < 200)
        return 1;
    if (characters < 600)
        return 2;
    if (characters < 1500)
        return 3;
    return 4;
}

void OwnerDays::build(const store::OwnerEntries &entries)
{
    m_days.clear();
    m_years.clear();
    m_days.reserve(static_cast<qsizetype>(entries.size()));
    // Going through entryChanged settles two keys for one day just as a live edit does.
    for (const auto &[key, entry] : entries)
        entryChanged(key, entry);
}

void OwnerDays::entryChanged(const QString &key, const store::Entry &entry)
{
    const std::optional<QDate> date = dateOfKey(key);
    if (!date)
        return;
    const int characters = countedCharacters(store::fieldText(entry, store::内容));
    auto it = m_days.find(date->toJulianDay());
    if (it == m_days.end()) {
        m_days.insert(date->toJulianDay(), Day { key, characters });
        // Only a new day raises the year's count; an edit or a second key for the same day leaves
        // it alone.
        yearAdded(date->year());
        return;
    }
    // Two keys for one day (an imported "2024-1-5" beside "2024-01-05"): the
    // one the program itself would write wins.
    if (it->key == key || key == store::isoDate(*date))
        *it = Day { key, characters };
}

void OwnerDays::entryRemoved(const QString &key)
{
    const std::optional<QDate> date = dateOfKey(key);
    if (!date)
        return;
    auto it = m_days.find(date->toJulianDay());
    // Removing a key that lost its day to another, say 2024-1-5 beside 2024-01-05, must leave the
    // winner in place.
    if (it == m_days.end() || it->key != key)
        return;
    m_days.erase(it);
    yearRemoved(date->year());
}

const OwnerDays::Day *OwnerDays::day(QDate date) const
{
    if (!date.isValid())
        return nullptr;
    auto it = m_days.constFind(date.toJulianDay());
    return it == m_days.cend() ? nullptr : &*it;
}

int OwnerDays::firstYear() const
{
    return m_years.empty() ? 0 : m_years.begin()->first;
}

int OwnerDays::lastYear() const
{
    return m_years.empty() ? 0 : m_years.rbegin()->first;
}

void OwnerDays::yearAdded(int year)
{
    ++m_years[year];
}

void OwnerDays::yearRemoved(int year)
{
    auto it = m_years.find(year);
    // A year that drops to zero must go, since firstYear and lastYear read the two ends of the
    // map.
    if (it != m_years.end() && --it->second == 0)
        m_years.erase(it);
}

DayIndex::DayIndex(store::DiaryHandle &diary)
    : m_diary(diary)
{
    m_diary.addObserver(this);
}

DayIndex::~DayIndex()
{
    m_diary.removeObserver(this);
}

const OwnerDays &DayIndex::owner(const QString &name)
{
    // The hash may move its slots as owners are added; the pointer keeps each OwnerDays, and so
    // the returned reference, in place.
    std::shared_ptr<OwnerDays> &days = m_owners[name];
    if (!days) {
        // An unknown name gets an empty index too, which later edits fill.
        days = std::make_shared<OwnerDays>();
        const auto it = m_diary.日记_dict().find(name);
        if (it != m_diary.日记_dict().end())
            days->build(it->second);
    }
    return *days;
}

void DayIndex::ownerAdded(const QString &)
{
}

void DayIndex::entryChanged(const QString &owner, const QString &key, const store::Entry &entry)
{
    // An owner not asked for yet is skipped: owner() will read the diary as it then stands.
    auto it = m_owners.find(owner);
    if (it != m_owners.end() && *it)
        (*it)->entryChanged(key, entry);
}

void DayIndex::entryRemoved(const QString &owner, const QString &key)
{
    auto it = m_owners.find(owner);
    if (it != m_owners.end() && *it)
        (*it)->entryRemoved(key);
}

void DayIndex::diaryReplaced(const store::Diary &)
{
    m_owners.clear();
}

bool dayHasPictures(const store::DiaryHandle &diary, const QString &owner, QDate day)
{
    if (diary.back_path().isEmpty() || !day.isValid())
        return false;
    // Hidden lets in files hidden by attribute; the name test below still drops dot files. A
    // missing folder lists nothing and gives false.
    QDirIterator it(store::pictureFolder(diary, owner, store::isoDate(day)), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString name = it.nextFileInfo().fileName();
        if (!name.startsWith(u'.') && name.contains(u'.'))
            return true;
    }
    return false;
}

} // namespace calendar
