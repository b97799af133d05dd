#pragma once

#include <QDate>
#include <QString>

namespace store {

// A local date and time with microseconds (QDateTime stops at milliseconds,
// and backup snapshot keys carry microseconds).
struct Moment {
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// Where "today" and "now" come from. The program uses the machine's local
// time; tests install a fixed clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Moment now() const = 0;
    QDate today() const { return now().date; }
};

const Clock &clock();
// Replaces the process clock; nullptr brings back the system clock. The clock
// must outlive its use.
void setClock(const Clock *clock);

// "20241118-103000": the date and time in the names of files kept aside.
QString fileTimestamp(const Moment &m);

// A clock that always tells the same moment (tests, tools).
class FixedClock : public Clock {
public:
    explicit FixedClock(Moment m)
        : m_moment(m)
    {
    }
    Moment now() const override { return m_moment; }
    void set(Moment m) { m_moment = m; }

private:
    Moment m_moment;
};

// Makes `clock` the process clock until the end of the scope, then brings
// back the one used before, also when the scope is left early (a test check
// that fails returns at once). `clock` must outlive the scope.
class ClockScope {
public:
    explicit ClockScope(const Clock &clock)
        : m_previous(&store::clock())
    {
        setClock(&clock);
    }
    ~ClockScope() { setClock(m_previous); }
    ClockScope(const ClockScope &) = delete;
    ClockScope &operator=(const ClockScope &) = delete;

private:
    const Clock *m_previous;
};

} // namespace store
