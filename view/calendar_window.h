#pragma once

#include "calendar/day_index.h"

#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSize>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>
#include <memory>

namespace store {
class DiaryHandle;
}

namespace view {

class MonthModel;
class MonthView;
class YearMap;

// What the calendar window tells the program that opened it.
struct CalendarWindowReports {
    // The person chose a day (a click, Return): the main view shows it.
    std::function<void(QDate day)> dayChosen;
    // The person closed the window (its close box or Escape).
    std::function<void()> left;
};

// Builds the calendar window (title "日历", about 900 × 640, centred on a
// screen of size `screen`, "tb.ico" when present). Not shown yet; its close
// box runs `closeBox`.
QMainWindow *makeCalendarWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox);

// The calendar window's widgets: the month calendar, 往年今日 for the shown
// day, and the year at a glance, for the owner in the main view's owner box.
// It follows the main view (showDay) and reports the day the person chose;
// looking stores nothing.
class CalendarPanel : public QFrame {
public:
    CalendarPanel(QMainWindow *window, store::DiaryHandle &diary, CalendarWindowReports reports);
    ~CalendarPanel() override;

    // The main view shows `dateText` of `owner`: the calendar turns to it,
    // marks the owner's days and looks back from it.
    void showDay(const QString &owner, const QString &dateText);
    // The day's pictures may have changed.
    void picturesChanged(QDate day);

    QString owner() const;
    QDate shownDay() const;

    QLabel *monthTitle;
    QPushButton *previousMonth; // "上个月"
    QPushButton *nextMonth; // "下个月"
    QPushButton *todayButton; // "今天"
    MonthView *monthView;
    QLabel *lookBackLabel;
    QTreeView *lookBackList; // 往年今日
    QLabel *yearTitle;
    QPushButton *previousYear; // "上一年"
    QPushButton *nextYear; // "下一年"
    YearMap *yearMap;

    // The 往年今日 model: groups of rows whose DateRole is the entry's day.
    QStandardItemModel *lookBackModel() const { return m_lookBack; }
    static constexpr int DateRole = Qt::UserRole + 1;

protected:
    bool event(QEvent *event) override;

private:
    class DiaryChanges;
    void selected(QDate day);
    void turnMonths(int months);
    void turnYears(int years);
    void refreshLookBack();
    void choose(QDate day);

    store::DiaryHandle &m_diary;
    CalendarWindowReports m_reports;
    calendar::DayIndex m_index;
    std::unique_ptr<DiaryChanges> m_changes;
    MonthModel *m_month;
    QStandardItemModel *m_lookBack;
    QString m_owner;
    QDate m_shown;
    bool m_lookBackStale = true;
};

} // namespace view
