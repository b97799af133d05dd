/*
 * Tells the local time through one process-wide clock that can be exchanged. clock() follows a
 * pointer that starts at the system clock and that setClock() redirects, so callers see a
 * replacement at their next call. The installed clock is borrowed, not owned.
 */
#include "store/clock.h"

#include <chrono>
#include <ctime>

namespace store {
namespace {

class SystemClock : public Clock {
public:
    Moment now() const override
    {
        using namespace std::chrono;
        const auto t = system_clock::now();
        // Seconds and microseconds come from a single reading, so they belong together:
        // 1731925800123456 splits into second 1731925800 and microsecond 123456.
        const auto micros = duration_cast<microseconds>(t.time_since_epoch()).count();
        const std::time_t secs = static_cast<std::time_t>(micros / 1000000);
        std::tm local {};
        localtime_r(&secs, &local);
        Moment m;
        m.date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        m.hour = local.tm_hour;
        m.minute = local.tm_min;
        m.second = local.tm_sec;
        m.microsecond = static_cast<int>(micros % 1000000);
        return m;
    }
};

const SystemClock systemClock;
const Clock *current = &systemClock;

} // namespace

const Clock &clock()
{
    return *current;
}

void setClock(const Clock *c)
{
    current = c ? c : &systemClock;
}

QString fileTimestamp(const Moment &m)
{
    return QStringLiteral("%1%2%3-%4%5%6")
        .arg(m.date.year(), 4, 10, QLatin1Char('0'))
        .arg(m.date.month(), 2, 10, QLatin1Char('0'))
        .arg(m.date.day(), 2, 10, QLatin1Char('0'))
        .arg(m.hour, 2, 10, QLatin1Char('0'))
        .arg(m.minute, 2, 10, QLatin1Char('0'))
        .arg(m.second, 2, 10, QLatin1Char('0'));
}

} // namespace store
