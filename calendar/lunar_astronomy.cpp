#include "calendar/lunar_astronomy.h"

#include <libnova/lunar.h>
#include <libnova/nutation.h>
#include <libnova/solar.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QDate>

#include <cmath>
#include <string_view>

namespace calendar::astronomy {

namespace {

// ICU's Chinese calendar counts its years from 2637 BC.
constexpr int chineseEpochOffset = 2637;
constexpr qint64 unixEpochJulianDay = 2440588; // 1970-01-01
constexpr double msPerDay = 86400000.0;
constexpr double chinaOffsetDays = 8.0 / 24.0;
constexpr double j2000 = 2451545.0;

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

} // namespace

// The mean new moon is at most about 14 hours from the true one; secant
// steps from there take about four elongations.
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

// A longitude costs a full VSOP87 sum, so each search starts from the term
// before and steps by secants: about three longitudes a term.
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

struct MonthReckoner::Icu {
    std::unique_ptr<icu::Calendar> chinese;
};

MonthReckoner::MonthReckoner()
    : m_icu(std::make_unique<Icu>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_icu->chinese.reset(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone("GMT+08:00"), icu::Locale("zh@calendar=chinese"), status));
    if (U_FAILURE(status) || !m_icu->chinese || std::string_view(m_icu->chinese->getType()) != "chinese")
        m_icu->chinese.reset();
}

MonthReckoner::~MonthReckoner() = default;

qint64 MonthReckoner::newMoon(int lunation)
{
    auto known = m_newMoons.find(lunation);
    if (known == m_newMoons.end())
        known = m_newMoons.emplace(lunation, newMoonDay(lunation)).first;
    return known->second;
}

const std::array<qint64, 24> &MonthReckoner::termDays(int year)
{
    auto known = m_termDays.find(year);
    if (known == m_termDays.end())
        known = m_termDays.emplace(year, solarTermDays(year)).first;
    return known->second;
}

std::optional<int> MonthReckoner::icuLunarYear(qint64 julianDay)
{
    if (!m_icu->chinese)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_icu->chinese->setTime(chinaNoon(julianDay), status);
    const int year = m_icu->chinese->get(UCAL_EXTENDED_YEAR, status) - chineseEpochOffset;
    if (U_FAILURE(status))
        return std::nullopt;
    return year;
}

// ICU's Chinese calendar keeps the rules of the modern calendar with coarser
// astronomy of its own: where a new moon falls near midnight in China it puts
// the month's first day a day off (春节 2027 and 2030), and where a 中气 does
// it may misplace the leap month (闰七月 for 闰六月 in 1987). So the months
// are anchored on the new moons computed here and numbered by those rules:
// a month starts on the China day of its new moon, 冬月 holds 冬至, and in a
// 岁 of 13 months the first month without a 中气 is the leap month. ICU names
// the lunar year of each month.
std::vector<ReckonedMonth> MonthReckoner::monthsOfSui(int year)
{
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
    std::vector<ReckonedMonth> months;
    int number = 11;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && i != leap)
            number = number % 12 + 1;
        // Mid-month, where ICU's day-off month ends cannot reach.
        const std::optional<int> lunarYear = icuLunarYear(starts[i] + 14);
        if (!lunarYear)
            return {};
        months.push_back({ starts[i], int(starts[i + 1] - starts[i]), *lunarYear, number, i == leap });
    }
    return months;
}

} // namespace calendar::astronomy
