#pragma once

#include "calendar/month_grid.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace store {
class DiaryHandle;
}
namespace calendar {
class DayIndex;
}

// The month calendar of the calendar window: a 6 × 7 grid of days, Monday
// first, each with its day number, its lunar day (or solar term, or
// festival), a shade for how much the owner wrote that day and a mark for
// pictures.
namespace view {

class MonthModel : public QAbstractTableModel {
public:
    enum Role {
        DateRole = Qt::UserRole + 1, // QDate
        LunarRole, // what shows under the number
        CharactersRole, // characters written; -1: no entry
        PicturesRole, // bool
        InMonthRole, // bool: the day belongs to the month shown
        TodayRole, // bool
        ShownRole, // bool: the day the main view shows
    };

    MonthModel(store::DiaryHandle &diary, calendar::DayIndex &index, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int year() const { return m_year; }
    int month() const { return m_month; }
    const QString &owner() const { return m_owner; }
    QDate shownDay() const { return m_shown; }

    // The month shown (the grid around it).
    void showMonth(int year, int month);
    // The owner whose days are marked.
    void setOwner(const QString &owner);
    // The day the main view shows (drawn apart).
    void setShownDay(QDate day);
    // The day's entry or pictures may have changed: redraws that day only.
    void dayChanged(QDate day);
    // Pictures may have come or gone anywhere (another program): looks again.
    void forgetPictures();

    QModelIndex indexOf(QDate day) const; // invalid when not in the grid
    QDate dateAt(const QModelIndex &index) const;

private:
    bool hasPictures(QDate day) const;

    store::DiaryHandle &m_diary;
    calendar::DayIndex &m_index;
    QString m_owner;
    int m_year = 0;
    int m_month = 0;
    calendar::MonthGrid m_grid;
    QDate m_shown;
    mutable QHash<qint64, bool> m_pictures; // by Julian day, for the shown owner
};

// Draws a day: the number, the lunar text below it, the shade, the picture
// mark, a ring for today and a frame for the shown day.
class DayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The grid itself. The keyboard moves the selected day (arrows by day and
// week, Page Up/Down by month, Ctrl+Page Up/Down by year, Home to today) and
// turns the months with it; Return, Enter or a click chooses a day.
class MonthView : public QTableView {
public:
    explicit MonthView(MonthModel *model, QWidget *parent = nullptr);

    MonthModel *monthModel() const { return m_model; }
    QDate selectedDay() const;
    // Selects `day`, turning to its month when needed.
    void selectDay(QDate day);

    std::function<void(QDate)> daySelected; // the selection moved
    std::function<void(QDate)> dayChosen; // a click, Return or Enter

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    MonthModel *m_model;
    bool m_selecting = false;
    QDate m_pressedDay; // the day under the last mouse press, before the month may turn
};

// Colours of the written days, lightest first (shade 1 … 4), and whether
// text on each needs to be white to read.
QColor shadeColour(int shade);
bool shadeNeedsLightText(int shade);

} // namespace view
