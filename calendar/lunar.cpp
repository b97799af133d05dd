#include "calendar/lunar.h"

#include <libnova/lunar.h>
#include <libnova/nutation.h>
#include <libnova/solar.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace calendar {

namespace {

// ICU's Chinese calendar counts its years from 2637 BC.
constexpr int chineseEpochOffset = 2637;
constexpr qint64 unixEpochJulianDay = 2440588; // 1970-01-01
constexpr double msPerDay = 86400000.0;
constexpr double chinaOffsetDays = 8.0 / 24.0;
constexpr double j2000 = 2451545.0;

qint64 firstJulianDay()
{
    static const qint64 day = QDate(1901, 1, 1).toJulianDay();
    return day;
}

qint64 lastJulianDay()
{
    static const qint64 day = QDate(2099, 12, 31).toJulianDay();
    return day;
}

bool inRange(qint64 julianDay)
{
    return julianDay >= firstJulianDay() && julianDay <= lastJulianDay();
}

// Noon in China of the day, so that no rounding can carry it into a neighbour.
UDate chinaNoon(qint64 julianDay)
{
    return double(julianDay - unixEpochJulianDay) * msPerDay + 4 * 3600000.0;
}

// TT − UT in seconds: the polynomial fits of Espenak and Meeus. Beyond today
// it is a forecast; a term or a new moon within a minute of midnight may fall
// either side (the new moon of 2057-09-28/29, some seconds from midnight).
double deltaTSeconds(double year)
{
    if (year < 1920) {
        const double t = year - 1900;
        return -2.79 + t * (1.494119 + t * (-0.0598939 + t * (0.0061966 - t * 0.000197)));
    }
    if (year < 1941) {
        const double t = year - 1920;
        return 21.20 + t * (0.84493 + t * (-0.076100 + t * 0.0020936));
    }
    if (year < 1961) {
        const double t = year - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
    }
    if (year < 1986) {
        const double t = year - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
    }
    if (year < 2005) {
        const double t = year - 2000;
        return 63.86
            + t * (0.3345 + t * (-0.060374 + t * (0.0017275 + t * (0.000651814 + t * 0.00002373599))));
    }
    if (year < 2050) {
        const double t = year - 2000;
        return 62.92 + t * (0.32217 + t * 0.005589);
    }
    const double u = (year - 1820) / 100;
    return -20 + 32 * u * u - 0.5628 * (2150 - year);
}

double terrestrialTime(double julianDateUt)
{
    const double year = 2000 + (julianDateUt - j2000) / 365.25;
    return julianDateUt + deltaTSeconds(year) / 86400;
}

// The Sun's apparent longitude of date, in degrees, at a Julian date in UT.
// libnova's VSOP87 gives the geometric longitude on the ecliptic of J2000;
// precession, nutation and aberration bring it to the apparent place of date.
double apparentSolarLongitude(double julianDateUt)
{
    const double julianDateTt = terrestrialTime(julianDateUt);
    ln_helio_posn sun {};
    ln_get_solar_geom_coords(julianDateTt, &sun);
    ln_nutation nutation {};
    ln_get_nutation(julianDateTt, &nutation);
    const double t = (julianDateTt - j2000) / 36525;
    const double precession = t * (5028.796195 + t * (1.1054348 + t * 0.00007964)) / 3600;
    const double aberration = 20.4898 / 3600 / sun.R;
    return std::fmod(sun.L + precession + nutation.longitude - aberration + 720, 360);
}

// How far the Moon is ahead of the Sun in apparent longitude, in degrees
// within ±180, at a Julian date in UT. libnova's ELP 2000-82B gives the Moon
// on the ecliptic of J2000 like the Sun's VSOP87, so precession and nutation
// cancel out and only the Sun's aberration is left. Dropping the series'
// terms below 1e-6 costs seconds at most and saves most of the time.
double lunarElongation(double julianDateUt)
{
    const double julianDateTt = terrestrialTime(julianDateUt);
    ln_helio_posn sun {};
    ln_get_solar_geom_coords(julianDateTt, &sun);
    ln_lnlat_posn moon {};
    ln_get_lunar_ecl_coords(julianDateTt, &moon, 1e-6);
    const double aberration = 20.4898 / 3600 / sun.R;
    return std::fmod(moon.lng - sun.L + aberration + 900, 360) - 180;
}

// The China day of new moon number `lunation`, counted from that of
// 2000-01-06. The mean new moon is at most about 14 hours from the true one;
// secant steps from there take about four elongations.
qint64 newMoonDay(int lunation)
{
    constexpr double synodicMonth = 29.530588861;
    double instant = 2451550.09766 + synodicMonth * lunation;
    double degreesPerDay = 360 / synodicMonth;
    double previousInstant = 0;
    double previousAhead = 0;
    for (int step = 0; step < 12; ++step) {
        const double ahead = lunarElongation(instant);
        if (step > 0 && ahead != previousAhead)
            degreesPerDay = (ahead - previousAhead) / (instant - previousInstant);
        previousInstant = instant;
        previousAhead = ahead;
        const double shift = -ahead / degreesPerDay;
        instant += shift;
        if (std::abs(shift) < 1e-5) // a second
            break;
    }
    return qint64(std::floor(instant + 0.5 + chinaOffsetDays));
}

// The China day of the solar terms of a Gregorian year, 小寒 first: term i
// is where the Sun's apparent longitude reaches 285° + 15° i. A longitude
// costs a full VSOP87 sum, so each search starts from the term before and
// steps by secants: about three longitudes a term.
std::array<qint64, 24> solarTermDays(int year)
{
    std::array<qint64, 24> days {};
    double instant = double(QDate(year, 1, 6).toJulianDay()) - 0.5;
    for (int i = 0; i < 24; ++i) {
        const double target = std::fmod(285.0 + 15.0 * i, 360.0);
        double degreesPerDay = 360 / 365.2422;
        double previousInstant = 0;
        double previousBehind = 0;
        for (int step = 0; step < 12; ++step) {
            const double behind = std::fmod(target - apparentSolarLongitude(instant) + 540, 360) - 180;
            if (step > 0 && behind != previousBehind)
                degreesPerDay = (previousBehind - behind) / (instant - previousInstant);
            previousInstant = instant;
            previousBehind = behind;
            const double shift = behind / degreesPerDay;
            instant += shift;
            if (std::abs(shift) < 1e-5) // a second
                break;
        }
        days[size_t(i)] = qint64(std::floor(instant + 0.5 + chinaOffsetDays));
        instant += 15.2184;
    }
    return days;
}

struct LunarMonth {
    qint64 firstDay = 0; // Julian day of the 初一
    LunarDate first; // its 初一
};

// ICU's Chinese calendar keeps the rules of the modern calendar with coarser
// astronomy of its own: where a new moon falls near midnight in China it puts
// the month's first day a day off (春节 2027 and 2030), and where a 中气 does
// it may misplace the leap month (闰七月 for 闰六月 in 1987). So the months
// are anchored on the new moons computed here and numbered by those rules,
// 岁 by 岁 (冬至 to 冬至): a month starts on the China day of its new moon,
// 冬月 holds 冬至, and in a 岁 of 13 months the first month without a 中气 is
// the leap month. ICU names the lunar year of each month.
// A 岁 costs some fifteen new moons and two years of terms, once; a day is
// then a map look-up. The libraries keep state of their own, so every call
// is serialised.
class Almanac {
public:
    static Almanac &instance()
    {
        static Almanac almanac;
        return almanac;
    }

    std::optional<LunarDate> lunarDate(qint64 julianDay)
    {
        if (!inRange(julianDay))
            return std::nullopt;
        const std::lock_guard lock(m_mutex);
        const LunarMonth *month = monthOf(julianDay);
        if (!month)
            return std::nullopt;
        LunarDate date = month->first;
        date.day = int(julianDay - month->firstDay) + 1;
        return date;
    }

    std::optional<LunarMonth> monthNamed(int lunarYear, int month, bool leapMonth)
    {
        const std::lock_guard lock(m_mutex);
        // 冬月 and 腊月 close a lunar year but open the next 岁.
        for (const LunarMonth &candidate : monthsOfSui(month >= 11 ? lunarYear + 1 : lunarYear)) {
            if (candidate.first.year == lunarYear && candidate.first.month == month
                && candidate.first.leapMonth == leapMonth)
                return candidate;
        }
        return std::nullopt;
    }

    int solarTermIndex(qint64 julianDay)
    {
        if (!inRange(julianDay))
            return -1;
        const std::lock_guard lock(m_mutex);
        const std::array<qint64, 24> &days = termDays(QDate::fromJulianDay(julianDay).year());
        for (size_t i = 0; i < days.size(); ++i) {
            if (days[i] == julianDay)
                return int(i);
        }
        return -1;
    }

private:
    Almanac()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_chinese.reset(icu::Calendar::createInstance(
            icu::TimeZone::createTimeZone("GMT+08:00"), icu::Locale("zh@calendar=chinese"), status));
        if (U_FAILURE(status) || !m_chinese || std::string_view(m_chinese->getType()) != "chinese")
            m_chinese.reset();
    }

    // Called with the mutex held.
    const std::array<qint64, 24> &termDays(int year)
    {
        auto known = m_termDays.find(year);
        if (known == m_termDays.end())
            known = m_termDays.emplace(year, solarTermDays(year)).first;
        return known->second;
    }

    // Called with the mutex held. Neighbouring 岁 share a new moon.
    qint64 newMoon(int lunation)
    {
        auto known = m_newMoons.find(lunation);
        if (known == m_newMoons.end())
            known = m_newMoons.emplace(lunation, newMoonDay(lunation)).first;
        return known->second;
    }

    // Called with the mutex held.
    std::optional<int> icuLunarYear(qint64 julianDay)
    {
        if (!m_chinese)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        m_chinese->setTime(chinaNoon(julianDay), status);
        const int year = m_chinese->get(UCAL_EXTENDED_YEAR, status) - chineseEpochOffset;
        if (U_FAILURE(status))
            return std::nullopt;
        return year;
    }

    // Called with the mutex held. The months from the 冬月 that holds 冬至 of
    // `year - 1` to the one before the 冬月 that holds 冬至 of `year`; none
    // without ICU.
    const std::vector<LunarMonth> &monthsOfSui(int year)
    {
        if (auto known = m_suis.find(year); known != m_suis.end())
            return known->second;
        const qint64 winter = termDays(year - 1)[23];
        const std::array<qint64, 24> &terms = termDays(year);
        const qint64 nextWinter = terms[23];
        int lunation = int(std::floor(double(winter - 2451550) / 29.530588861));
        while (newMoon(lunation) > winter)
            --lunation;
        while (newMoon(lunation + 1) <= winter)
            ++lunation;
        std::vector<qint64> starts { newMoon(lunation) };
        do
            starts.push_back(newMoon(++lunation));
        while (starts.back() <= nextWinter);
        const size_t count = starts.size() - 2; // 12 or 13; the last start is of the next 岁
        const auto holdsMajorTerm = [&](size_t month) {
            for (size_t i = 1; i < terms.size(); i += 2) {
                if (terms[i] >= starts[month] && terms[i] < starts[month + 1])
                    return true;
            }
            return false;
        };
        size_t leap = count; // none
        for (size_t i = 1; count == 13 && i < count && leap == count; ++i) {
            if (!holdsMajorTerm(i))
                leap = i;
        }
        std::vector<LunarMonth> months;
        int number = 11;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0 && i != leap)
                number = number % 12 + 1;
            // Mid-month, where ICU's day-off month ends cannot reach.
            const std::optional<int> lunarYear = icuLunarYear(starts[i] + 14);
            if (!lunarYear) {
                months.clear();
                break;
            }
            LunarMonth &month = months.emplace_back();
            month.firstDay = starts[i];
            month.first = { *lunarYear, number, i == leap, 1, int(starts[i + 1] - starts[i]) };
        }
        for (const LunarMonth &month : months)
            m_months.emplace(month.firstDay, month);
        return m_suis.emplace(year, std::move(months)).first->second;
    }

    // Called with the mutex held.
    const LunarMonth *monthOf(qint64 julianDay)
    {
        const auto find = [&]() -> const LunarMonth * {
            auto after = m_months.upper_bound(julianDay);
            if (after == m_months.begin())
                return nullptr;
            const LunarMonth &candidate = std::prev(after)->second;
            return julianDay < candidate.firstDay + candidate.first.monthLength ? &candidate : nullptr;
        };
        if (const LunarMonth *known = find())
            return known;
        // The 岁 of a day's year begins in the year before and ends with its
        // 冬至; after that the day is in the next.
        const int year = QDate::fromJulianDay(julianDay).year();
        const std::vector<LunarMonth> &months = monthsOfSui(year);
        if (!months.empty() && julianDay >= months.back().firstDay + months.back().first.monthLength)
            monthsOfSui(year + 1);
        return find();
    }

    std::mutex m_mutex;
    std::unique_ptr<icu::Calendar> m_chinese;
    std::map<int, std::array<qint64, 24>> m_termDays; // by Gregorian year
    std::map<int, qint64> m_newMoons; // China days, by lunation
    std::map<int, std::vector<LunarMonth>> m_suis; // by the Gregorian year of their last 冬至
    std::map<qint64, LunarMonth> m_months; // by the Julian day of their 初一
};

QString termName(int index)
{
    static const std::array<QString, 24> names { QStringLiteral("小寒"), QStringLiteral("大寒"),
        QStringLiteral("立春"), QStringLiteral("雨水"), QStringLiteral("惊蛰"), QStringLiteral("春分"),
        QStringLiteral("清明"), QStringLiteral("谷雨"), QStringLiteral("立夏"), QStringLiteral("小满"),
        QStringLiteral("芒种"), QStringLiteral("夏至"), QStringLiteral("小暑"), QStringLiteral("大暑"),
        QStringLiteral("立秋"), QStringLiteral("处暑"), QStringLiteral("白露"), QStringLiteral("秋分"),
        QStringLiteral("寒露"), QStringLiteral("霜降"), QStringLiteral("立冬"), QStringLiteral("小雪"),
        QStringLiteral("大雪"), QStringLiteral("冬至") };
    return index >= 0 && index < 24 ? names[size_t(index)] : QString();
}

QString festivalOf(const LunarDate &date)
{
    if (date.leapMonth)
        return {};
    if (date.month == 12 && date.day == date.monthLength)
        return QStringLiteral("除夕");
    switch (date.month * 100 + date.day) {
    case 101:
        return QStringLiteral("春节");
    case 115:
        return QStringLiteral("元宵");
    case 505:
        return QStringLiteral("端午");
    case 707:
        return QStringLiteral("七夕");
    case 815:
        return QStringLiteral("中秋");
    case 909:
        return QStringLiteral("重阳");
    default:
        return {};
    }
}

} // namespace

std::optional<LunarDate> lunarDate(QDate day)
{
    if (!day.isValid())
        return std::nullopt;
    return Almanac::instance().lunarDate(day.toJulianDay());
}

QString monthName(const LunarDate &date)
{
    static const std::array<QString, 12> names { QStringLiteral("正月"), QStringLiteral("二月"),
        QStringLiteral("三月"), QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
        QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"), QStringLiteral("十月"),
        QStringLiteral("冬月"), QStringLiteral("腊月") };
    if (date.month < 1 || date.month > 12)
        return {};
    const QString &name = names[size_t(date.month - 1)];
    return date.leapMonth ? QStringLiteral("闰") + name : name;
}

QString dayName(const LunarDate &date)
{
    static const std::array<QString, 10> digits { QStringLiteral("一"), QStringLiteral("二"),
        QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
        QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九"), QStringLiteral("十") };
    const int day = date.day;
    if (day < 1 || day > 30)
        return {};
    if (day <= 10)
        return QStringLiteral("初") + digits[size_t(day - 1)];
    if (day == 20)
        return QStringLiteral("二十");
    if (day == 30)
        return QStringLiteral("三十");
    const QString tens = day < 20 ? QStringLiteral("十") : QStringLiteral("廿");
    return tens + digits[size_t(day % 10 - 1)];
}

QString solarTerm(QDate day)
{
    if (!day.isValid())
        return {};
    return termName(Almanac::instance().solarTermIndex(day.toJulianDay()));
}

QString festival(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    return date ? festivalOf(*date) : QString();
}

QString cellText(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    if (!date)
        return {};
    if (QString name = festivalOf(*date); !name.isEmpty())
        return name;
    if (QString term = solarTerm(day); !term.isEmpty())
        return term;
    return date->day == 1 ? monthName(*date) : dayName(*date);
}

QString spokenLunar(QDate day)
{
    const std::optional<LunarDate> date = lunarDate(day);
    if (!date)
        return {};
    QString spoken = monthName(*date) + dayName(*date);
    for (const QString &extra : { solarTerm(day), festivalOf(*date) }) {
        if (!extra.isEmpty())
            spoken += u' ' + extra;
    }
    return spoken;
}

std::optional<QDate> gregorianDay(int lunarYear, int month, bool leapMonth, int day)
{
    if (lunarYear < 1900 || lunarYear > 2099 || month < 1 || month > 12 || day < 1 || day > 30)
        return std::nullopt;
    const std::optional<LunarMonth> found = Almanac::instance().monthNamed(lunarYear, month, leapMonth);
    if (!found || day > found->first.monthLength || !inRange(found->firstDay + day - 1))
        return std::nullopt;
    return QDate::fromJulianDay(found->firstDay + day - 1);
}

} // namespace calendar
