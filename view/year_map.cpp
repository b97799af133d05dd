/*
 * Lays the days of one year out on a grid and maps both ways between dates and pixels. Painting,
 * tooltips, hit testing and partial repaints share cellRect, so a change of layout belongs there
 * and in its inverse, dayAt. Shades and character counts come from the day index, titles from the
 * diary. Clicks and arrow keys go through setSelectedDay, which turns the year when needed;
 * dayChosen runs for a left click, Return, Enter or Space, not for a mere move.
 */
#include "view/year_map.h"

#include "calendar/day_index.h"
#include "calendar/lunar.h"
#include "calendar/month_grid.h"
#include "store/dates.h"
#include "store/diary_handle.h"
#include "view/calendar_month.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace view {

namespace {
constexpr int kWeeks = 54; // a leap year that begins on a Sunday touches 54 weeks
constexpr int kGap = 2;
} // namespace

YearMap::YearMap(store::DiaryHandle &diary, calendar::DayIndex &index, QWidget *parent)
    : QWidget(parent)
    , m_diary(diary)
    , m_index(index)
    , m_year(store::today().year())
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("一年日记图"));
    // Qt no longer clears the background, so paintEvent has to fill the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void YearMap::setYear(int year)
{
    if (year == m_year)
        return;
    m_year = year;
    setAccessibleDescription(QStringLiteral("%1年").arg(year));
    update();
}

void YearMap::setOwner(const QString &owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    update();
}

// Moves the mark without running dayChosen, so a caller can follow another view without setting
// off a choice. An invalid day leaves the old selection.
void YearMap::setSelectedDay(QDate day)
{
    if (!day.isValid())
        return;
    const QDate before = m_selected;
    m_selected = day;
    if (day.year() != m_year) {
        setYear(day.year());
        return;
    }
    dayChanged(before);
    dayChanged(day);
}

void YearMap::dayChanged(QDate day)
{
    // The margin of 3 covers the selection frame outside the square and, being wider than the gap
    // of 2, touches the neighbours, so paintEvent draws them and their frames again too.
    if (day.isValid() && day.year() == m_year)
        update(cellRect(day).adjusted(-3, -3, 3, 3));
}

int YearMap::cellSize() const
{
    // The squares grow with the window, never below what a finger or a
    // shaky hand can still hit at 1× nor so small that a shade cannot be told.
    const int byWidth = (width() - 2 * kGap) / kWeeks - kGap;
    const int byHeight = (height() - labelHeight() - 2 * kGap) / 7 - kGap;
    return std::max(6, std::min(byWidth, byHeight));
}

int YearMap::labelHeight() const
{
    return fontMetrics().height() + 4;
}

int YearMap::weekOf(QDate day) const
{
    const QDate first(m_year, 1, 1);
    // Counts from the Monday of the week holding 1 January. If that day is a Sunday the offset is
    // 6: 1 January gives 6 / 7 = 0, 2 January 7 / 7 = 1, and day 366 gives 371 / 7 = 53, the last
    // column.
    return static_cast<int>((day.toJulianDay() - first.toJulianDay() + first.dayOfWeek() - 1) / 7);
}

QRect YearMap::cellRect(QDate day) const
{
    if (!day.isValid() || day.year() != m_year)
        return {};
    const int s = cellSize();
    return QRect(kGap + weekOf(day) * (s + kGap), labelHeight() + kGap + (day.dayOfWeek() - 1) * (s + kGap), s, s);
}

QDate YearMap::dayAt(const QPoint &point) const
{
    const int s = cellSize();
    const int week = (point.x() - kGap) / (s + kGap);
    const int weekday = (point.y() - labelHeight() - kGap) / (s + kGap);
    // Division cuts towards zero, so without the first two tests a point just left of or above the
    // grid would land in column or row 0.
    if (point.x() < kGap || point.y() < labelHeight() + kGap || week >= kWeeks || weekday >= 7)
        return {};
    const QDate first(m_year, 1, 1);
    const QDate day = first.addDays(week * 7 + weekday - (first.dayOfWeek() - 1));
    // Drops the gaps and the blank places at both ends of the year: when it begins on a Wednesday,
    // the top left place is 30 December of the year before.
    if (day.year() != m_year || !cellRect(day).contains(point))
        return {};
    return day;
}

QString YearMap::describeDay(QDate day) const
{
    QString text = store::YMD(day) + u' ' + calendar::weekdayName(day);
    const QString lunar = calendar::spokenLunar(day);
    if (!lunar.isEmpty())
        text += u' ' + lunar;
    const calendar::OwnerDays::Day *written = m_index.owner(m_owner).day(day);
    if (!written)
        return text + QStringLiteral("\n没有日记");
    // An owner or key not found here leaves the title empty, which reads like an untitled entry.
    const auto o = m_diary.日记_dict().find(m_owner);
    QString title;
    if (o != m_diary.日记_dict().end()) {
        const auto e = o->second.find(written->key);
        if (e != o->second.end())
            title = store::fieldText(e->second, store::标题);
    }
    text += u'\n' + (title.isEmpty() ? QStringLiteral("（无标题）") : title);
    text += QStringLiteral("\n%1字").arg(written->characters);
    return text;
}

QSize YearMap::sizeHint() const
{
    return QSize(kGap + kWeeks * (14 + kGap), labelHeight() + kGap + 7 * (14 + kGap) + kGap);
}

QSize YearMap::minimumSizeHint() const
{
    // 6 is also the floor in cellSize; raised there alone, the grid would be cut off at the
    // smallest size.
    return QSize(kGap + kWeeks * (6 + kGap), labelHeight() + kGap + 7 * (6 + kGap) + kGap);
}

void YearMap::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    p.setPen(Qt::black);
    for (int month = 1; month <= 12; ++month) {
        const QRect first = cellRect(QDate(m_year, month, 1));
        p.drawText(QRect(first.left(), 0, 4 * first.width() + 40, labelHeight()), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1月").arg(month));
    }
    const calendar::OwnerDays &days = m_index.owner(m_owner);
    const QDate today = store::today();
    const QColor empty(0xee, 0xee, 0xee);
    const QColor emptyEdge(0xb8, 0xb8, 0xb8); // 1.9 : 1, an outline, not text
    for (QDate day(m_year, 1, 1); day.year() == m_year; day = day.addDays(1)) {
        const QRect r = cellRect(day);
        if (!r.intersects(event->rect()))
            continue;
        const calendar::OwnerDays::Day *written = days.day(day);
        if (written) {
            p.fillRect(r, shadeColour(std::max(1, calendar::shadeOf(written->characters))));
        } else {
            p.fillRect(r, empty);
            p.setPen(emptyEdge);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (day == today) {
            p.setPen(QPen(QColor(0xc0, 0x10, 0x10), 2));
            // With a pen 2 wide this frame stays inside the square, while the selection's runs
            // mostly in the gap, so both show when today is selected.
            p.drawRect(r.adjusted(1, 1, -1, -1));
        }
        if (day == m_selected) {
            p.setPen(QPen(hasFocus() ? QColor(0xff, 0x8c, 0x00) : QColor(0x1a, 0x3d, 0x8f), 2));
            p.drawRect(r.adjusted(-1, -1, 0, 0));
        }
    }
}

bool YearMap::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QDate day = dayAt(help->pos());
        if (day.isValid())
            QToolTip::showText(help->globalPos(), describeDay(day), this, cellRect(day));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void YearMap::mousePressEvent(QMouseEvent *event)
{
    const QDate day = dayAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !day.isValid()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Selected first, so that dayChosen already finds the new day in selectedDay().
    setSelectedDay(day);
    if (dayChosen)
        dayChosen(day);
}

void YearMap::keyPressEvent(QKeyEvent *event)
{
    // After setYear the selection may lie in another year; the keys then start from 1 January of
    // the year shown.
    QDate day = m_selected.isValid() && m_selected.year() == m_year ? m_selected : QDate(m_year, 1, 1);
    switch (event->key()) {
    case Qt::Key_Left:
        day = day.addDays(-7);
        break;
    case Qt::Key_Right:
        day = day.addDays(7);
        break;
    case Qt::Key_Up:
        day = day.addDays(-1);
        break;
    case Qt::Key_Down:
        day = day.addDays(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (dayChosen)
            dayChosen(day);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    setSelectedDay(day);
    // Must follow setSelectedDay: a change of year sets the description to the year alone, and
    // cellRect is empty until m_year is the day's year.
    setAccessibleDescription(describeDay(day));
    QToolTip::showText(mapToGlobal(cellRect(day).bottomRight()), describeDay(day), this, cellRect(day));
}

} // namespace view
