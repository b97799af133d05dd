#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

namespace store {
class DiaryHandle;
}
namespace calendar {
class DayIndex;
}

// A year at a glance: one small square per day, a column per week (Monday
// on top), shaded by the characters the owner wrote that day, with the
// months' names above. A tooltip tells the date, the lunar day and the
// entry's title; a click, or Return on the day the arrow keys moved to,
// chooses the day.
namespace view {

class YearMap : public QWidget {
public:
    YearMap(store::DiaryHandle &diary, calendar::DayIndex &index, QWidget *parent = nullptr);

    int year() const { return m_year; }
    void setYear(int year);
    void setOwner(const QString &owner);
    // The day the keyboard is on (and the main view shows); turns the year.
    void setSelectedDay(QDate day);
    QDate selectedDay() const { return m_selected; }
    // Redraws one day (its entry changed).
    void dayChanged(QDate day);

    // Where a day is drawn, and which day is under a point (invalid: none).
    QRect cellRect(QDate day) const;
    QDate dayAt(const QPoint &point) const;
    // What the tooltip of a day says.
    QString describeDay(QDate day) const;

    std::function<void(QDate)> dayChosen;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int cellSize() const;
    int labelHeight() const;
    int weekOf(QDate day) const;

    store::DiaryHandle &m_diary;
    calendar::DayIndex &m_index;
    QString m_owner;
    int m_year = 0;
    QDate m_selected;
};

} // namespace view
