/*
 * Ties three views of one owner's diary together: the month calendar, a list of the shown day's
 * date in other years, and a map of a year. The main view drives the panel through showDay, which
 * sets the owner and the shown day and rebuilds the list. Moving the selection only updates titles
 * and turns the year map, while choosing a day is merely reported, so the shown day changes when
 * the main view answers with showDay. Edits of the diary come in through DiaryChanges, which
 * forwards those of the shown owner.
 */
#include "view/calendar_window.h"

#include "calendar/looking_back.h"
#include "calendar/lunar.h"
#include "calendar/month_grid.h"
#include "store/dates.h"
#include "store/diary_handle.h"
#include "view/calendar_month.h"
#include "view/year_map.h"
#include "window_kit/looks.h"
#include "window_kit/top_level_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace view {

// Hears of every change of the diary after the day index did, and redraws
// only the day that changed.
class CalendarPanel::DiaryChanges : public store::EditListener {
public:
    DiaryChanges(CalendarPanel &panel)
        : m_panel(panel)
    {
        m_panel.m_diary.addObserver(this);
    }
    ~DiaryChanges() override { m_panel.m_diary.removeObserver(this); }

    void ownerAdded(const QString &) override { }
    void entryChanged(const QString &owner, const QString &key, const store::Entry &) override { changed(owner, key); }
    void entryRemoved(const QString &owner, const QString &key) override { changed(owner, key); }
    // Anything may differ now, so nothing is compared by day. The list is only marked stale here;
    // its rows are rebuilt when showDay next runs.
    void diaryReplaced(const store::Diary &) override
    {
        m_panel.m_month->forgetPictures();
        m_panel.yearMap->update();
        m_panel.m_lookBackStale = true;
    }

private:
    // Edits of other owners are skipped, as the panel marks one owner at a time. A key that does
    // not read as a date has no place in a calendar and is skipped too.
    void changed(const QString &owner, const QString &key)
    {
        if (owner != m_panel.m_owner)
            return;
        const std::optional<QDate> day = store::readDateText(key);
        if (!day)
            return;
        m_panel.m_month->dayChanged(*day);
        m_panel.yearMap->dayChanged(*day);
        // 往年今日 lists other years' entries: an edit of the shown day
        // itself changes nothing there.
        if (*day != m_panel.m_shown && day->month() == m_panel.m_shown.month())
            m_panel.m_lookBackStale = true;
    }

    CalendarPanel &m_panel;
};

QMainWindow *makeCalendarWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox)
{
    TopLevelWindow *w = makeTopLevelWindow(
        { QStringLiteral("calendarWindow"), QStringLiteral("日历"), QSize(900, 640), screen }, std::move(closeBox));
    w->closeOnEscape();
    w->setPalette(whitePalette());
    w->setAutoFillBackground(true);
    return w;
}

namespace {

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QString &tip)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setToolTip(tip);
    setLook(b, kTButton);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QLabel *makeHeading(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(fontOf(k黑体, 14, true));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// The panel becomes the window's central widget, so the window owns it. The diary is kept by
// reference and has to outlive the panel.
CalendarPanel::CalendarPanel(QMainWindow *window, store::DiaryHandle &diary, CalendarWindowReports reports)
    : QFrame(window)
    , m_diary(diary)
    , m_reports(std::move(reports))
    , m_index(diary)
{
    setObjectName(QStringLiteral("calendarPanel"));
    window->setCentralWidget(this);
    setFont(fontOf(k宋体, 12));

    m_month = new MonthModel(diary, m_index, this);
    m_lookBack = new QStandardItemModel(this);

    previousMonth = makeButton(this, QStringLiteral("上个月"), QStringLiteral("上个月"), QStringLiteral("Page Up"));
    nextMonth = makeButton(this, QStringLiteral("下个月"), QStringLiteral("下个月"), QStringLiteral("Page Down"));
    todayButton = makeButton(this, QStringLiteral("今天"), QStringLiteral("今天"), QStringLiteral("Home"));
    monthTitle = makeHeading(this, QStringLiteral("monthTitle"));

    monthView = new MonthView(m_month, this);
    monthView->setObjectName(QStringLiteral("monthView"));
    monthView->setAccessibleName(QStringLiteral("月历"));
    monthView->setFont(fontOf(k宋体, 12));
    // At least 448 × 336: seven columns of 64, and six rows of 52 with 24 to spare.
    monthView->setMinimumSize(7 * 64, 6 * 52 + 24);

    lookBackLabel = makeHeading(this, QStringLiteral("lookBackLabel"));
    lookBackLabel->setText(QStringLiteral("往年今日"));
    lookBackList = new QTreeView(this);
    lookBackList->setObjectName(QStringLiteral("往年今日"));
    lookBackList->setAccessibleName(QStringLiteral("往年今日"));
    lookBackLabel->setBuddy(lookBackList);
    lookBackList->setModel(m_lookBack);
    lookBackList->setHeaderHidden(true);
    lookBackList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lookBackList->setWordWrap(true);
    // Row heights differ: a heading is one line, while an entry may hold a second line and wrap.
    lookBackList->setUniformRowHeights(false);
    lookBackList->setFont(fontOf(k宋体, 12));
    lookBackList->setMinimumWidth(300);

    previousYear = makeButton(this, QStringLiteral("上一年"), QStringLiteral("上一年"), QStringLiteral("上一年"));
    nextYear = makeButton(this, QStringLiteral("下一年"), QStringLiteral("下一年"), QStringLiteral("下一年"));
    yearTitle = makeHeading(this, QStringLiteral("yearTitle"));
    yearMap = new YearMap(diary, m_index, this);
    yearMap->setObjectName(QStringLiteral("yearMap"));
    yearMap->setFont(fontOf(k宋体, 10));

    auto *monthBar = new QHBoxLayout;
    monthBar->addWidget(previousMonth);
    monthBar->addWidget(monthTitle, 1);
    monthBar->addWidget(nextMonth);
    monthBar->addWidget(todayButton);

    auto *left = new QVBoxLayout;
    left->addLayout(monthBar);
    left->addWidget(monthView, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(lookBackLabel);
    right->addWidget(lookBackList, 1);

    auto *top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addLayout(right, 2);

    auto *yearBar = new QHBoxLayout;
    yearBar->addWidget(previousYear);
    yearBar->addWidget(yearTitle, 1);
    yearBar->addWidget(nextYear);

    auto *column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addLayout(yearBar);
    column->addWidget(yearMap);

    // The headings name what they stand over, for a screen reader.
    monthTitle->setBuddy(monthView);
    yearTitle->setBuddy(yearMap);
    keepWhite(window);
    setTabOrder(monthView, lookBackList);
    setTabOrder(lookBackList, yearMap);

    // Made only now because its handlers use m_month and yearMap without checking them. As a
    // member it is destroyed, and stops observing, before the base class destructor deletes those
    // children.
    m_changes = std::make_unique<DiaryChanges>(*this);

    monthView->daySelected = [this](QDate day) { selected(day); };
    monthView->dayChosen = [this](QDate day) { choose(day); };
    yearMap->dayChosen = [this](QDate day) { choose(day); };
    QObject::connect(previousMonth, &QPushButton::clicked, this, [this] { turnMonths(-1); });
    QObject::connect(nextMonth, &QPushButton::clicked, this, [this] { turnMonths(1); });
    QObject::connect(todayButton, &QPushButton::clicked, this, [this] { monthView->selectDay(store::today()); });
    QObject::connect(previousYear, &QPushButton::clicked, this, [this] { turnYears(-1); });
    QObject::connect(nextYear, &QPushButton::clicked, this, [this] { turnYears(1); });
    // Group headings and the "nothing written" row carry no DateRole, so they give an invalid date
    // and choose nothing.
    auto chooseRow = [this](const QModelIndex &index) {
        const QDate day = index.data(DateRole).toDate();
        if (day.isValid())
            choose(day);
    };
    QObject::connect(lookBackList, &QAbstractItemView::activated, this, chooseRow);
    QObject::connect(lookBackList, &QAbstractItemView::clicked, this, chooseRow);

    // Comes after the callbacks are set: monthTitle gets its text only in selected(), which
    // daySelected calls.
    monthView->selectDay(store::today());
    monthView->setFocus(Qt::OtherFocusReason);
}

// Defined here, not in the header, because unique_ptr can delete DiaryChanges only where that
// class is complete.
CalendarPanel::~CalendarPanel() = default;

QString CalendarPanel::owner() const
{
    return m_owner;
}

QDate CalendarPanel::shownDay() const
{
    return m_shown;
}

void CalendarPanel::showDay(const QString &owner, const QString &dateText)
{
    const std::optional<QDate> day = store::readDateText(dateText);
    // Compared before m_owner is overwritten on the next line.
    const bool ownerChanged = owner != m_owner;
    m_owner = owner;
    m_month->setOwner(owner);
    yearMap->setOwner(owner);
    // With an unreadable date the owner still changes and the list is rebuilt, but for the day
    // shown before.
    if (day) {
        m_month->setShownDay(*day);
        m_month->dayChanged(*day); // its pictures may have changed
        // Showing the same owner and day again leaves the selection alone, so a person who has
        // browsed to another month is not pulled back.
        if (ownerChanged || *day != m_shown) {
            m_shown = *day;
            monthView->selectDay(*day);
            yearMap->setSelectedDay(*day);
        }
    }
    m_lookBackStale = true;
    refreshLookBack();
    // Read from the map rather than from the day, so the title fits the map even when the date was
    // unreadable.
    yearTitle->setText(QStringLiteral("%1年").arg(yearMap->year()));
}

void CalendarPanel::picturesChanged(QDate day)
{
    m_month->dayChanged(day);
}

// The title is taken from the model, which must already have turned to the day's month. The year
// map follows the selection: moving from 31 December 2024 to 1 January 2025 turns it to 2025. If
// turnYears had moved the map elsewhere, the next selection brings it back.
void CalendarPanel::selected(QDate day)
{
    monthTitle->setText(QStringLiteral("%1年%2月").arg(m_month->year()).arg(m_month->month()));
    monthView->setAccessibleDescription(calendar::spokenDay(day, m_index.owner(m_owner).day(day) != nullptr));
    if (day.year() != yearMap->year()) {
        yearMap->setYear(day.year());
        yearTitle->setText(QStringLiteral("%1年").arg(day.year()));
    }
}

void CalendarPanel::turnMonths(int months)
{
    const QDate day = monthView->selectedDay().isValid() ? monthView->selectedDay() : QDate::currentDate();
    // addMonths shortens a day the target month lacks: 31 January 2024 plus one month is 29
    // February, and one more is 29 March, not 31.
    monthView->selectDay(day.addMonths(months));
}

// Turns the year map alone; the month calendar and its selected day stay.
void CalendarPanel::turnYears(int years)
{
    yearMap->setYear(yearMap->year() + years);
    yearTitle->setText(QStringLiteral("%1年").arg(yearMap->year()));
}

void CalendarPanel::choose(QDate day)
{
    // Calling an empty std::function would throw, so a report nobody asked for is skipped.
    if (m_reports.dayChosen)
        m_reports.dayChosen(day);
}

void CalendarPanel::refreshLookBack()
{
    if (!m_lookBackStale)
        return;
    m_lookBackStale = false;
    m_lookBack->clear();
    if (!m_shown.isValid())
        return;
    const calendar::LookingBack back = calendar::lookBack(m_diary, m_index, m_owner, m_shown);
    // An empty group adds no heading, which lets the row count below tell that nothing was found.
    auto addGroup = [this](const QString &heading, const QList<calendar::LookedBackEntry> &entries, bool lunar) {
        if (entries.isEmpty())
            return;
        auto *group = new QStandardItem(heading);
        group->setSelectable(false);
        QFont bold = lookBackList->font();
        bold.setBold(true);
        group->setFont(bold);
        for (const calendar::LookedBackEntry &e : entries) {
            // Entries of the same date differ only by year, so the year is enough. The same lunar
            // day falls on different calendar dates, so those rows give the full date.
            QString when = lunar ? store::YMD(e.day) : QStringLiteral("%1年").arg(e.day.year());
            if (e.standsInForLeapDay)
                when += QStringLiteral("（2月28日，当年没有2月29日）");
            const QString title = e.title.isEmpty() ? QStringLiteral("（无标题）") : e.title;
            QString text = when + QStringLiteral("  ") + title;
            if (!e.firstLine.isEmpty())
                text += u'\n' + e.firstLine.left(60);
            auto *row = new QStandardItem(text);
            // chooseRow reads this back to know which day the row stands for.
            row->setData(e.day, DateRole);
            row->setData(text, Qt::AccessibleTextRole);
            row->setToolTip(store::YMD(e.day) + u' ' + calendar::weekdayName(e.day));
            group->appendRow(row);
        }
        m_lookBack->appendRow(group);
    };
    addGroup(QStringLiteral("同一天（%1月%2日）").arg(m_shown.month()).arg(m_shown.day()), back.sameDate, false);
    // Without a lunar date for the shown day, the lunar group is left out.
    const std::optional<calendar::LunarDate> lunar = calendar::lunarDate(m_shown);
    if (lunar) {
        calendar::LunarDate ordinary = *lunar;
        // The heading names the ordinary month even when the shown day lies in a leap one: a day
        // in a leap second month is headed as the second month.
        ordinary.leapMonth = false;
        addGroup(QStringLiteral("同一农历日（%1%2）").arg(calendar::monthName(ordinary), calendar::dayName(ordinary)),
            back.sameLunarDay, true);
    }
    if (m_lookBack->rowCount() == 0) {
        auto *none = new QStandardItem(QStringLiteral("往年的今天没有写日记。"));
        none->setSelectable(false);
        m_lookBack->appendRow(none);
    }
    // New rows start collapsed in a tree view, so the groups are opened after each rebuild.
    lookBackList->expandAll();
}

// Qt passes window activation on to child widgets, so the panel hears of it without a filter on
// the window.
bool CalendarPanel::event(QEvent *e)
{
    // Back in the window: another program may have added or removed pictures.
    if (e->type() == QEvent::WindowActivate)
        m_month->forgetPictures();
    return QFrame::event(e);
}

} // namespace view
