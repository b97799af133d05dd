/*
 * Shows a month as six weeks of days, each cell coloured by how much the owner wrote that day and
 * marked for pictures, today, the shown day and the keyboard's day. MonthModel maps cells to dates
 * through m_grid and answers roles from the day index, the calendar functions and its own picture
 * cache; DayDelegate paints a cell from those roles. MonthView turns keys and clicks into dates,
 * which meet in selectDay: it turns the month if needed, moves the current cell and reports
 * through daySelected. Choosing a day is a separate step, reported through dayChosen.
 */
#include "view/calendar_month.h"

#include "calendar/day_index.h"
#include "calendar/lunar.h"
#include "store/dates.h"
#include "store/diary_handle.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace view {

QColor shadeColour(int shade)
{
    switch (shade) {
    case 1:
        return QColor(0xd9, 0xef, 0xd3);
    case 2:
        return QColor(0xa6, 0xd9, 0x9c);
    case 3:
        return QColor(0x3a, 0x7d, 0x44); // white text: 5.1 : 1
    case 4:
        return QColor(0x1b, 0x53, 0x29); // white text: 9.6 : 1
    default:
        return QColor(Qt::white);
    }
}

// Has to agree with shadeColour: 3 and 4 are its dark greens. When the palette changes there, this
// limit must be checked too.
bool shadeNeedsLightText(int shade)
{
    return shade >= 3;
}

MonthModel::MonthModel(store::DiaryHandle &diary, calendar::DayIndex &index, QObject *parent)
    : QAbstractTableModel(parent)
    , m_diary(diary)
    , m_index(index)
{
    const QDate today = store::today();
    m_year = today.year();
    m_month = today.month();
    m_grid = calendar::monthGrid(m_year, m_month);
}

// The grid is 6 × 7 whatever the month, so turning the month never adds or removes rows and
// dataChanged is enough. A valid parent gives 0 because cells of a table have no children.
int MonthModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

int MonthModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 7;
}

// Cells count row by row: row 2, column 3 is m_grid[17]. An index outside the grid gives an
// invalid date, which callers test for.
QDate MonthModel::dateAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= 6 || index.column() >= 7)
        return {};
    return m_grid[static_cast<size_t>(index.row() * 7 + index.column())];
}

// The inverse of dateAt, by distance from the first cell: 17 days after it gives row 2, column 3.
// This relies on m_grid holding 42 consecutive days. A day that is not on the grid gives an
// invalid index.
QModelIndex MonthModel::indexOf(QDate day) const
{
    if (!day.isValid() || !m_grid[0].isValid())
        return {};
    const qint64 offset = day.toJulianDay() - m_grid[0].toJulianDay();
    if (offset < 0 || offset >= 42)
        return {};
    return index(static_cast<int>(offset / 7), static_cast<int>(offset % 7));
}

// Asks the diary once per day and remembers the answer, "no" included, since painting asks for it
// again and again. The answer stays until dayChanged, setOwner or forgetPictures drops it; turning
// the month keeps it.
bool MonthModel::hasPictures(QDate day) const
{
    const qint64 jd = day.toJulianDay();
    auto it = m_pictures.constFind(jd);
    if (it != m_pictures.cend())
        return *it;
    const bool has = calendar::dayHasPictures(m_diary, m_owner, day);
    m_pictures.insert(jd, has);
    return has;
}

QVariant MonthModel::data(const QModelIndex &index, int role) const
{
    const QDate day = dateAt(index);
    if (!day.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return day.day();
    case DateRole:
        return day;
    case LunarRole:
        return calendar::cellText(day);
    case CharactersRole: {
        const calendar::OwnerDays::Day *d = m_index.owner(m_owner).day(day);
        // -1 means no entry, which is different from an entry with 0 characters: paint leaves the
        // first white and tints the second.
        return d ? d->characters : -1;
    }
    case PicturesRole:
        return hasPictures(day);
    case InMonthRole:
        return day.year() == m_year && day.month() == m_month;
    case TodayRole:
        return day == store::today();
    case ShownRole:
        return day == m_shown;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        QString text = calendar::spokenDay(day, m_index.owner(m_owner).day(day) != nullptr, hasPictures(day));
        if (day == store::today())
            text += QStringLiteral(" 今天");
        return text;
    }
    default:
        return {};
    }
}

QVariant MonthModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 7)
        return {};
    // Column 0 is Monday, so the dates in m_grid have to start on a Monday for the headings to be
    // true.
    static const char16_t *const shortNames[] = { u"一", u"二", u"三", u"四", u"五", u"六", u"日" };
    if (role == Qt::DisplayRole)
        return QString::fromUtf16(shortNames[section]);
    if (role == Qt::AccessibleTextRole)
        return QStringLiteral("星期") + QString::fromUtf16(shortNames[section]);
    return {};
}

void MonthModel::showMonth(int year, int month)
{
    if (year == m_year && month == m_month)
        return;
    m_year = year;
    m_month = month;
    m_grid = calendar::monthGrid(year, month);
    // The view's current index stays on the same cell, which now stands for another date;
    // MonthView::selectDay therefore sets it anew after this call.
    emit dataChanged(index(0, 0), index(5, 6));
}

void MonthModel::setOwner(const QString &owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    // The cache is keyed by day only, so answers for the previous owner would otherwise be shown
    // for the new one.
    m_pictures.clear();
    emit dataChanged(index(0, 0), index(5, 6));
}

void MonthModel::setShownDay(QDate day)
{
    if (day == m_shown)
        return;
    const QDate before = m_shown;
    // Set before either cell is announced, so that the old cell already reads as no longer shown
    // when it is repainted.
    m_shown = day;
    dayChanged(before);
    dayChanged(day);
}

// To be called when a day's entry or pictures changed. The remembered picture answer is dropped
// even when the day is not on the grid, so it is fresh once that month is turned to; only a day on
// the grid is repainted.
void MonthModel::dayChanged(QDate day)
{
    if (day.isValid())
        m_pictures.remove(day.toJulianDay());
    const QModelIndex i = indexOf(day);
    if (i.isValid())
        emit dataChanged(i, i);
}

void MonthModel::forgetPictures()
{
    m_pictures.clear();
    emit dataChanged(index(0, 0), index(5, 6), { PicturesRole, Qt::AccessibleTextRole, Qt::ToolTipRole });
}

void DayDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect.adjusted(1, 1, -1, -1);
    const int characters = index.data(MonthModel::CharactersRole).toInt();
    const int shade = calendar::shadeOf(characters);
    const bool inMonth = index.data(MonthModel::InMonthRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    const bool focus = option.state & QStyle::State_HasFocus;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A day with an entry gets at least shade 1, so even an entry whose shade is 0 stands out from
    // a day without one.
    painter->fillRect(r, characters >= 0 ? shadeColour(std::max(shade, 1)) : QColor(Qt::white));

    QColor text = shadeNeedsLightText(shade) ? QColor(Qt::white) : QColor(Qt::black);
    // Grey marks the days of the neighbouring months, but only on light cells; on the dark greens
    // the text stays white.
    if (!inMonth && !shadeNeedsLightText(shade))
        text = QColor(0x70, 0x70, 0x70); // 4.9 : 1 on white
    QFont numberFont = option.font;
    numberFont.setPointSizeF(option.font.pointSizeF() * 1.25);
    numberFont.setBold(index.data(MonthModel::TodayRole).toBool());
    painter->setFont(numberFont);
    painter->setPen(text);
    const int half = r.height() / 2;
    // The number sits at the bottom of the upper half and the lunar text at the top of the lower
    // half, so the two stay together in the middle at any cell height.
    painter->drawText(QRect(r.left(), r.top() + 2, r.width(), half), Qt::AlignHCenter | Qt::AlignBottom,
        index.data(Qt::DisplayRole).toString());

    QFont lunarFont = option.font;
    lunarFont.setPointSizeF(option.font.pointSizeF() * 0.9);
    painter->setFont(lunarFont);
    const QString lunar = index.data(MonthModel::LunarRole).toString();
    const bool special = !calendar::festival(index.data(MonthModel::DateRole).toDate()).isEmpty()
        || !calendar::solarTerm(index.data(MonthModel::DateRole).toDate()).isEmpty();
    if (special && !shadeNeedsLightText(shade))
        painter->setPen(QColor(0xb0, 0x1c, 0x1c)); // red, as almanacs print them: 6.4 : 1
    painter->drawText(QRect(r.left(), r.top() + half + 2, r.width(), r.height() - half - 2),
        Qt::AlignHCenter | Qt::AlignTop, lunar);

    if (index.data(MonthModel::PicturesRole).toBool()) {
        // The dot grows with the cell but not below 6 pixels: a height of 70 gives 10, a height of
        // 35 gives 6 instead of 5.
        const int d = std::max(6, r.height() / 7);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xc0, 0x5a, 0x00));
        painter->drawEllipse(QRect(r.right() - d - 3, r.top() + 3, d, d));
    }
    if (index.data(MonthModel::TodayRole).toBool()) {
        painter->setPen(QPen(QColor(0xc0, 0x10, 0x10), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    }
    if (index.data(MonthModel::ShownRole).toBool()) {
        painter->setPen(QPen(QColor(0x1a, 0x3d, 0x8f), 3));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
    if (selected || focus) {
        // The keyboard's day: a dashed frame that reads on white and on the
        // darkest shade.
        QPen pen(selected ? QColor(0xff, 0x8c, 0x00) : QColor(Qt::black), 3, Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Inset by 5, this frame lies inside those of today and the shown day, so it stays visible
        // on a cell that has them as well.
        painter->drawRect(r.adjusted(5, 5, -5, -5));
    }
    painter->restore();
}

QSize DayDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Wide enough for four characters with 4 pixels on each side. Three lines of height hold the
    // number at 1.25 and the lunar text at 0.9 of the font size, with some room left.
    const QFontMetrics m(option.font);
    return QSize(m.horizontalAdvance(QStringLiteral("闰十二月")) + 8, m.height() * 3);
}

MonthView::MonthView(MonthModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
{
    setModel(model);
    // The view does not take ownership of a delegate; the parent given here is what deletes it.
    setItemDelegate(new DayDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next widget instead of walking through 42 cells.
    setTabKeyNavigation(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setAccessibleName(QStringLiteral("星期"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    QObject::connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &) {
        // The day pressed, not the one now under the index: a day of the
        // month before or after turned the grid.
        if (m_pressedDay.isValid() && dayChosen)
            dayChosen(m_pressedDay);
    });
}

QDate MonthView::selectedDay() const
{
    return m_model->dateAt(currentIndex());
}

void MonthView::selectDay(QDate day)
{
    if (!day.isValid())
        return;
    // setCurrentIndex calls currentChanged, which would call selectDay again and report the day
    // twice; the flag stops that. It is cleared before daySelected runs, so the callback may
    // itself select another day.
    m_selecting = true;
    if (day.year() != m_model->year() || day.month() != m_model->month())
        m_model->showMonth(day.year(), day.month());
    // Must come after showMonth: indexOf looks the day up on the grid as it now stands.
    setCurrentIndex(m_model->indexOf(day));
    m_selecting = false;
    if (daySelected)
        daySelected(day);
}

void MonthView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // A click moves the selection as well: the day it lands on belongs to
    // the month shown, or turns to its own.
    if (m_selecting)
        return;
    const QDate day = m_model->dateAt(current);
    if (day.isValid())
        selectDay(day);
}

void MonthView::keyPressEvent(QKeyEvent *event)
{
    QDate day = selectedDay();
    // With no current cell, keys count from the first of the month: Right then goes to the 2nd.
    if (!day.isValid())
        day = QDate(m_model->year(), m_model->month(), 1);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    QDate to;
    switch (event->key()) {
    case Qt::Key_Left:
        to = day.addDays(-1);
        break;
    case Qt::Key_Right:
        to = day.addDays(1);
        break;
    case Qt::Key_Up:
        to = day.addDays(-7);
        break;
    case Qt::Key_Down:
        to = day.addDays(7);
        break;
    case Qt::Key_PageUp:
        // QDate keeps the result a real day: a month after 31 January is the last day of February,
        // and going back from there gives 28 or 29 January, not the 31st.
        to = ctrl ? day.addYears(-1) : day.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        to = ctrl ? day.addYears(1) : day.addMonths(1);
        break;
    case Qt::Key_Home:
        to = store::today();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (dayChosen)
            dayChosen(day);
        event->accept();
        return;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    // Steps are made in dates, not cells, so leaving the grid at an edge simply turns the month.
    selectDay(to);
}

void MonthView::mousePressEvent(QMouseEvent *event)
{
    // Taken before the base class handles the press, because that moves the current cell and may
    // turn the month. Pressing 1 May on April's grid turns to May, and the same cell then holds
    // another date by the time clicked arrives.
    m_pressedDay = m_model->dateAt(indexAt(event->position().toPoint()));
    QTableView::mousePressEvent(event);
}

} // namespace view
