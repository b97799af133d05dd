/*
 * Builds the statistics window and fills its charts, tables and word list from the diary.
 * recount() starts the data path: it takes the dated entries of the chosen owner, summarizes all
 * their years and refills the year box, then showCounts() presents the chosen year and
 * countWords() starts the word ranking. The counts are made on the calling thread, while the
 * ranking runs through QtConcurrent and reports back through m_wordWatcher. Diary edits only set
 * m_stale, and event() counts again once the window is activated. The two table models at the end
 * hold rows that are replaced as a whole.
 */
#include "view/statistics_window.h"

#include "store/dates.h"
#include "store/diary_handle.h"
#include "window_kit/looks.h"
#include "window_kit/top_level_window.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QLocale>
#include <QPromise>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

namespace view {

namespace {

// Passed to the ranking as its limit. The status line shows the size of the list that came back,
// not this number.
constexpr int kRankedWords = 100;

// Paired by position with the summary's weekdays in showCounts(), so the order here must match
// that array: Monday is index 0, Sunday index 6.
const QString kWeekdays[] = { QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
    QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"), QStringLiteral("星期日") };

// Text for reading, with digit grouping: 1234567 becomes "1,234,567". Code that needs the value
// itself asks the models for Qt::UserRole instead.
QString number(qint64 n)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(n);
}

// Bars of entries on the left axis, a line of characters on the right.
QChart *barChart(const QList<CountsModel::Row> &rows, bool withCharacters)
{
    // The chart has no parent here; it belongs to the caller until QChartView::setChart() takes it
    // over.
    auto *chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto *entries = new QBarSet(QStringLiteral("篇数"));
    entries->setColor(QColor(0x4c, 0x9a, 0x5a));
    // Filled in either case, but owned by the chart only once addSeries() takes it. That is why
    // the branch without characters has to delete it.
    auto *characters = new QLineSeries;
    characters->setName(QStringLiteral("字数"));
    characters->setColor(QColor(0xd0, 0x6a, 0x1c));
    QStringList labels;
    int mostEntries = 0;
    qint64 mostCharacters = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        labels.append(rows[i].label);
        *entries << rows[i].count.entries;
        // The x value is the row index because a bar category axis centres category i at x = i,
        // which puts each point over the middle of its bar.
        characters->append(double(i), double(rows[i].count.characters));
        mostEntries = std::max(mostEntries, rows[i].count.entries);
        mostCharacters = std::max(mostCharacters, rows[i].count.characters);
    }
    auto *bars = new QBarSeries;
    bars->append(entries);
    // A series and an axis must both belong to the chart before attachAxis() can join them, so the
    // add calls come first.
    chart->addSeries(bars);
    auto *categories = new QBarCategoryAxis;
    categories->append(labels);
    chart->addAxis(categories, Qt::AlignBottom);
    bars->attachAxis(categories);
    auto *left = new QValueAxis;
    left->setLabelFormat(QStringLiteral("%d"));
    // At least 1, so that rows without any entries don't collapse the axis to the range 0 to 0.
    // applyNiceNumbers() then adjusts the ends to round tick values.
    left->setRange(0, std::max(1, mostEntries));
    left->applyNiceNumbers();
    left->setTitleText(QStringLiteral("篇"));
    chart->addAxis(left, Qt::AlignLeft);
    bars->attachAxis(left);
    if (withCharacters) {
        chart->addSeries(characters);
        // The line shares the categories with the bars but gets its own value axis, as character
        // counts on the entry axis would flatten the bars.
        characters->attachAxis(categories);
        auto *right = new QValueAxis;
        right->setLabelFormat(QStringLiteral("%d"));
        right->setRange(0, double(std::max<qint64>(1, mostCharacters)));
        right->applyNiceNumbers();
        right->setTitleText(QStringLiteral("字"));
        chart->addAxis(right, Qt::AlignRight);
        characters->attachAxis(right);
    } else {
        delete characters;
    }
    return chart;
}

// The view does not take ownership of the model; the models passed in are children of the panel.
// The name serves both for finding the widget and for screen readers.
QTableView *makeTable(QWidget *parent, const QString &name, QAbstractItemModel *model)
{
    auto *t = new QTableView(parent);
    t->setObjectName(name);
    t->setAccessibleName(name);
    t->setModel(model);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->verticalHeader()->hide();
    // Tab moves on to the next widget instead of stepping through the cells.
    t->setTabKeyNavigation(false);
    return t;
}

QChartView *makeChartView(QWidget *parent, const QString &name)
{
    auto *v = new QChartView(parent);
    v->setObjectName(name);
    v->setAccessibleName(name);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(240);
    // The table under the chart carries the same figures, so keyboard focus goes there and skips
    // the chart.
    v->setFocusPolicy(Qt::NoFocus);
    return v;
}

// A chart above its table, on one tab.
QWidget *chartAndTable(QWidget *parent, QChartView *chart, QTableView *table)
{
    // Both views were created as children of the panel and move to the page here, which then goes
    // into the tab widget. The layout shares the height 3 to 2.
    auto *page = new QWidget(parent);
    chart->setParent(page);
    table->setParent(page);
    auto *column = new QVBoxLayout(page);
    column->addWidget(chart, 3);
    column->addWidget(table, 2);
    return page;
}

} // namespace

// Marks the counts stale when the diary changes while the window is open;
// they are counted again when the person comes back to it.
class StatisticsPanel::DiaryChanges : public store::EditListener {
public:
    // Registers with the diary handle for exactly as long as this object lives, so the handle must
    // outlive the panel. m_diary has to be set before this is constructed.
    explicit DiaryChanges(StatisticsPanel &panel)
        : m_panel(panel)
    {
        m_panel.m_diary.addObserver(this);
    }
    ~DiaryChanges() override { m_panel.m_diary.removeObserver(this); }

    // Like the other callbacks, this only raises the flag. A series of edits thus costs a single
    // recount, made when the window is next activated.
    void ownerAdded(const QString &) override { m_panel.m_stale = true; }
    void entryChanged(const QString &, const QString &, const store::Entry &) override
    {
        m_panel.m_stale = true;
    }
    void entryRemoved(const QString &, const QString &) override { m_panel.m_stale = true; }
    void diaryReplaced(const store::Diary &) override { m_panel.m_stale = true; }

private:
    StatisticsPanel &m_panel;
};

QMainWindow *makeStatisticsWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox)
{
    TopLevelWindow *w = makeTopLevelWindow(
        { QStringLiteral("statisticsWindow"), QStringLiteral("统计"), QSize(960, 700), screen },
        std::move(closeBox));
    w->closeOnEscape();
    w->setPalette(whitePalette());
    w->setAutoFillBackground(true);
    return w;
}

// Creates the widgets, fills them, and only then connects the signals. The window becomes the
// panel's parent and owns it; the diary handle and the word cache are kept as references and must
// outlive it.
StatisticsPanel::StatisticsPanel(QMainWindow *window, store::DiaryHandle &diary, stats::WordCache &words,
    const QString &owner, StatisticsWindowReports reports)
    : QFrame(window)
    , m_diary(diary)
    , m_words(words)
    , m_reports(std::move(reports))
{
    setObjectName(QStringLiteral("statisticsPanel"));
    window->setCentralWidget(this);
    setFont(fontOf(k宋体, 12));

    // The models come before the tables, since makeTable() hands each view its model at once.
    m_yearModel = new CountsModel(QStringLiteral("年份"), this);
    m_monthModel = new CountsModel(QStringLiteral("月份"), this);
    m_weekdayModel = new CountsModel(QStringLiteral("星期"), this);
    m_wordsModel = new WordsModel(this);

    auto *ownerLabel = new QLabel(QStringLiteral("主人"), this);
    ownerBox = new QComboBox(this);
    ownerBox->setObjectName(QStringLiteral("主人"));
    ownerBox->setAccessibleName(QStringLiteral("主人"));
    ownerLabel->setBuddy(ownerBox);
    auto *yearLabel = new QLabel(QStringLiteral("年份"), this);
    yearBox = new QComboBox(this);
    yearBox->setObjectName(QStringLiteral("年份"));
    yearBox->setAccessibleName(QStringLiteral("年份"));
    yearLabel->setBuddy(yearBox);

    summaryText = new QLabel(this);
    summaryText->setObjectName(QStringLiteral("summaryText"));
    summaryText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lets Tab reach the label, so its text can be selected and copied from the keyboard.
    summaryText->setFocusPolicy(Qt::StrongFocus);
    summaryText->setWordWrap(true);

    yearChart = makeChartView(this, QStringLiteral("每年图"));
    yearTable = makeTable(this, QStringLiteral("每年"), m_yearModel);
    monthChart = makeChartView(this, QStringLiteral("每月图"));
    monthTable = makeTable(this, QStringLiteral("每月"), m_monthModel);
    weekdayChart = makeChartView(this, QStringLiteral("星期图"));
    weekdayTable = makeTable(this, QStringLiteral("星期"), m_weekdayModel);

    auto *wordsPage = new QWidget(this);
    wordList = makeTable(wordsPage, QStringLiteral("常用词"), m_wordsModel);
    // makeTable() hides the row header; here it returns because WordsModel numbers its rows with
    // the rank.
    wordList->verticalHeader()->show();
    wordList->setToolTip(QStringLiteral("单击或按回车，在主窗口查找这个词"));
    wordProgress = new QProgressBar(wordsPage);
    wordProgress->setObjectName(QStringLiteral("wordProgress"));
    wordProgress->setAccessibleName(QStringLiteral("分词进度"));
    cancelWords = new QPushButton(QStringLiteral("取消"), wordsPage);
    cancelWords->setObjectName(QStringLiteral("取消"));
    cancelWords->setAccessibleName(QStringLiteral("取消分词"));
    setLook(cancelWords, kTButton);
    wordStatus = new QLabel(wordsPage);
    wordStatus->setObjectName(QStringLiteral("wordStatus"));
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(wordStatus, 1);
    progressRow->addWidget(wordProgress, 2);
    progressRow->addWidget(cancelWords);
    auto *wordsColumn = new QVBoxLayout(wordsPage);
    wordsColumn->addLayout(progressRow);
    wordsColumn->addWidget(wordList, 1);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(chartAndTable(tabs, yearChart, yearTable), QStringLiteral("每年"));
    tabs->addTab(chartAndTable(tabs, monthChart, monthTable), QStringLiteral("每月"));
    tabs->addTab(chartAndTable(tabs, weekdayChart, weekdayTable), QStringLiteral("星期"));
    tabs->addTab(wordsPage, QStringLiteral("常用词"));

    auto *choices = new QHBoxLayout;
    choices->addWidget(ownerLabel);
    choices->addWidget(ownerBox, 1);
    choices->addSpacing(16);
    choices->addWidget(yearLabel);
    choices->addWidget(yearBox, 1);
    choices->addStretch(2);

    auto *column = new QVBoxLayout(this);
    column->addLayout(choices);
    column->addWidget(summaryText);
    column->addWidget(tabs, 1);
    keepWhite(window);

    // Listening starts before the first count, so a later edit cannot go unnoticed.
    m_changes = std::make_unique<DiaryChanges>(*this);
    // The owner box must be filled first: recount() reads the owner from it.
    fillOwners(owner);
    recount();

    QObject::connect(ownerBox, &QComboBox::currentIndexChanged, this, [this] { recount(); });
    // A new year needs no fresh read of the diary, because m_entries already holds every year of
    // the chosen owner.
    QObject::connect(yearBox, &QComboBox::currentIndexChanged, this, [this] {
        showCounts();
        countWords();
    });
    // The row is checked against the current list, which countWords() may have emptied. "this->"
    // is needed for the owner in the box, as the plain name would mean the constructor's
    // parameter.
    auto choose = [this](const QModelIndex &index) {
        if (!index.isValid() || index.row() >= m_wordsModel->words().size())
            return;
        if (m_reports.wordChosen)
            m_reports.wordChosen(m_wordsModel->words()[index.row()].word, this->owner());
    };
    QObject::connect(wordList, &QAbstractItemView::activated, this, choose);
    QObject::connect(wordList, &QAbstractItemView::clicked, this, choose);
    QObject::connect(cancelWords, &QPushButton::clicked, this, [this] { stopWords(); });
    // The watcher already has its first future from recount(). Its signals are delivered through
    // the event loop, so nothing is lost by connecting now, and the progress bar is touched on
    // this thread only.
    QObject::connect(
        &m_wordWatcher, &QFutureWatcherBase::progressRangeChanged, wordProgress, &QProgressBar::setRange);
    QObject::connect(
        &m_wordWatcher, &QFutureWatcherBase::progressValueChanged, wordProgress, &QProgressBar::setValue);
    QObject::connect(&m_wordWatcher, &QFutureWatcherBase::finished, this, [this] { wordsCounted(); });

    ownerBox->setFocus(Qt::OtherFocusReason);
}

StatisticsPanel::~StatisticsPanel()
{
    // The worker reads the word cache: it ends before the window goes.
    m_wordWatcher.disconnect();
    // The connections are cut first so that wordsCounted() cannot run on a panel being destroyed.
    // cancel() merely sets a state that the progress callback reads; the wait lasts until the
    // watched run has returned.
    m_wordWatcher.cancel();
    m_wordWatcher.waitForFinished();
}

// Goes by position: fillOwners() puts the choice for all owners at index 0, and the empty string
// stands for it everywhere else.
QString StatisticsPanel::owner() const
{
    return ownerBox->currentIndex() == 0 ? QString() : ownerBox->currentText();
}

// Reads the number stored with the item, not its text; the item for all years stores 0.
int StatisticsPanel::year() const
{
    return yearBox->currentData().toInt();
}

// Stays true after a cancel until the worker has actually returned.
bool StatisticsPanel::countingWords() const
{
    return m_wordWatcher.isRunning();
}

void StatisticsPanel::fillOwners(const QString &owner)
{
    // Clearing and refilling would emit currentIndexChanged and start recounts halfway through;
    // callers run recount() themselves.
    const QSignalBlocker blocker(ownerBox);
    ownerBox->clear();
    ownerBox->addItem(allOwners());
    // An empty owner name gets no item of its own, because owner() uses the empty string for all
    // owners.
    for (const auto &[name, entries] : m_diary.日记_dict()) {
        if (!name.isEmpty())
            ownerBox->addItem(name);
    }
    // An owner who is no longer in the diary gives -1 and falls back to index 0, all owners.
    const int i = ownerBox->findText(owner);
    ownerBox->setCurrentIndex(owner.isEmpty() || i < 0 ? 0 : i);
}

void StatisticsPanel::fillYears()
{
    // Remembers the year before the box is cleared, so a recount keeps the choice where it can.
    const int chosen = yearBox->count() > 0 ? year() : 0;
    const QSignalBlocker blocker(yearBox);
    yearBox->clear();
    yearBox->addItem(allYears(), 0);
    // Walked backwards, so the box lists the years in the opposite order to the year chart and
    // table.
    const QList<int> years = m_allYears.perYear.keys();
    for (auto it = years.crbegin(); it != years.crend(); ++it)
        yearBox->addItem(QStringLiteral("%1年").arg(*it), *it);
    // If 2023 was chosen and the new owner has no entry from 2023, findData() gives -1 and the box
    // returns to all years.
    const int i = yearBox->findData(chosen);
    yearBox->setCurrentIndex(i < 0 ? 0 : i);
}

// The order matters: the summary needs m_entries, fillYears() needs the summary's years, and
// showCounts() and countWords() need the year left in the box.
void StatisticsPanel::recount()
{
    m_stale = false;
    m_entries = stats::datedEntries(m_diary.日记_dict(), owner());
    m_allYears = stats::summarize(m_entries, store::today());
    fillYears();
    QList<CountsModel::Row> rows;
    for (auto it = m_allYears.perYear.cbegin(); it != m_allYears.perYear.cend(); ++it)
        rows.append({ QStringLiteral("%1年").arg(it.key()), it.value() });
    m_yearModel->setRows(rows);
    // setChart() hands the previous chart back to the caller, so it is deleted here, after the
    // view has let go of it.
    QChart *old = yearChart->chart();
    yearChart->setChart(barChart(rows, true));
    delete old;
    showCounts();
    countWords();
}

void StatisticsPanel::showCounts()
{
    const int y = year();
    // The summary of all years is already at hand; only a single year has to be summarized anew.
    m_summary = y == 0 ? m_allYears : stats::summarize(m_entries, store::today(), y);
    const stats::Summary &s = m_summary;

    QStringList lines;
    lines << QStringLiteral("共 %1 篇，%2 字，平均每篇 %3 字；待办 %4 篇")
                 .arg(number(s.written.entries), number(s.written.characters),
                     number(qRound64(s.averageCharacters())), number(s.toDos));
    // A run of zero days has no dates to show, so it adds nothing to the line.
    auto span = [](const stats::Run &r) {
        return r.days == 0 ? QString()
                           : QStringLiteral("（%1—%2）").arg(store::YMD(r.first), store::YMD(r.last));
    };
    // The longest run belongs to the chosen year, but the current run is taken from all years,
    // whichever year is chosen.
    lines << QStringLiteral("最长连续 %1 天%2；当前连续 %3 天%4")
                 .arg(number(s.longestRun.days), span(s.longestRun), number(m_allYears.currentRun.days),
                     span(m_allYears.currentRun));
    // Without a valid day the line is left out. The writer is named only when all owners are
    // counted together.
    if (s.longestEntryDay.isValid()) {
        const QString who = owner().isEmpty() ? s.longestEntryOwner + QStringLiteral("，") : QString();
        lines << QStringLiteral("最长的一篇：%1（%2%3 字）")
                     .arg(store::YMD(s.longestEntryDay), who, number(s.longestEntryCharacters));
    }
    summaryText->setText(lines.join(u'\n'));
    summaryText->setAccessibleName(lines.join(u' '));

    // The months of the chosen year; of every year, each month of the year summed.
    QList<CountsModel::Row> months;
    // All twelve months get a row, so a month without entries shows as zero and the row index is
    // the month less one.
    for (int m = 1; m <= 12; ++m)
        months.append({ QStringLiteral("%1月").arg(m), {} });
    for (auto it = s.perMonth.cbegin(); it != s.perMonth.cend(); ++it) {
        // Adds up rather than assigns: with all years chosen, 4 entries in March 2022 and 6 in
        // March 2023 both land in row 2 and make 10.
        stats::Count &c = months[it.key().month() - 1].count;
        c.entries += it.value().entries;
        c.characters += it.value().characters;
    }
    m_monthModel->setRows(months);
    QChart *oldMonths = monthChart->chart();
    monthChart->setChart(barChart(months, true));
    delete oldMonths;

    QList<CountsModel::Row> weekdays;
    for (size_t d = 0; d < 7; ++d)
        weekdays.append({ kWeekdays[d], s.weekdays[d] });
    m_weekdayModel->setRows(weekdays);
    QChart *oldWeekdays = weekdayChart->chart();
    weekdayChart->setChart(barChart(weekdays, true));
    delete oldWeekdays;
}

void StatisticsPanel::countWords()
{
    // Asks a run still going to stop; it does not wait for it.
    stopWords();
    const int y = year();
    // The worker gets its own copy of the texts (shared, not duplicated):
    // the diary may be edited meanwhile.
    QList<stats::DatedEntry> entries
        = stats::writtenEntries(m_entries, store::today(), y == 0 ? std::nullopt : std::optional<int>(y));
    m_wordsModel->setWords({});
    wordStatus->setText(QStringLiteral("正在分词……"));
    // With no entries the range is 0 to 0, which Qt draws as a busy bar until the run ends.
    wordProgress->setRange(0, int(entries.size()));
    wordProgress->setValue(0);
    wordProgress->show();
    cancelWords->setEnabled(true);
    // The lambda captures this pointer instead of the panel, so the worker has no access to
    // widgets or members.
    stats::WordCache *cache = &m_words;
    // The watcher follows one future at a time, so from here on wordsCounted() hears about this
    // run only.
    m_wordWatcher.setFuture(QtConcurrent::run(
        [cache](QPromise<QList<stats::WordCount>> &promise, const QList<stats::DatedEntry> &texts) {
            // Created inside the task, so each run has a segmenter of its own and none is shared
            // between threads.
            stats::WordSegmenter segmenter;
            // The callback both reports progress and, by its return value, tells the ranking
            // whether to go on: false once the run has been cancelled.
            const std::optional<QList<stats::WordCount>> ranked
                = cache->rank(texts, kRankedWords, segmenter, [&promise](int done, int total) {
                      promise.setProgressRange(0, total);
                      promise.setProgressValue(done);
                      return !promise.isCanceled();
                  });
            // No ranking means no result is added, which wordsCounted() recognizes by a result
            // count of 0.
            if (ranked)
                promise.addResult(*ranked);
        },
        std::move(entries)));
}

void StatisticsPanel::stopWords()
{
    // A finished future is left alone, so its result isn't marked as cancelled afterwards.
    if (!m_wordWatcher.isRunning())
        return;
    m_wordWatcher.cancel();
}

// Runs on the panel's thread when the watched run ends, whether completed or cancelled.
void StatisticsPanel::wordsCounted()
{
    cancelWords->setEnabled(false);
    const QFuture<QList<stats::WordCount>> future = m_wordWatcher.future();
    // Must come before result(), which needs a result to exist. On this path the progress bar
    // stays visible at its last value.
    if (future.isCanceled() || future.resultCount() == 0) {
        wordStatus->setText(QStringLiteral("已取消"));
        return;
    }
    m_wordsModel->setWords(future.result());
    wordProgress->hide();
    // An empty list is still a result, so texts without countable words get their own message and
    // don't appear as cancelled.
    wordStatus->setText(m_wordsModel->words().isEmpty()
            ? QStringLiteral("没有可数的词")
            : QStringLiteral("最常用的 %1 个词").arg(m_wordsModel->words().size()));
}

bool StatisticsPanel::event(QEvent *e)
{
    // Back in the window after the diary changed: counted again (the words
    // of the entries that did not change are remembered).
    if (e->type() == QEvent::WindowActivate && m_stale) {
        // Read before fillOwners() clears the box. The refill emits no signal, hence the explicit
        // recount(), which also lowers m_stale.
        const QString shown = owner();
        fillOwners(shown);
        recount();
    }
    return QFrame::event(e);
}

CountsModel::CountsModel(const QString &periodHeading, QObject *parent)
    : QAbstractTableModel(parent)
    , m_periodHeading(periodHeading)
{
}

void CountsModel::setRows(QList<Row> rows)
{
    // A full reset makes the views drop their selection and old indexes, so no index into the
    // previous rows stays in use.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CountsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CountsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant CountsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case 0:
            return r.label;
        case 1:
            return number(r.count.entries);
        default:
            return number(r.count.characters);
        }
    }
    // A count of 12345 is displayed as "12,345" but comes back from here as 12345.
    if (role == Qt::UserRole) // the number itself
        return index.column() == 1 ? QVariant(r.count.entries)
            : index.column() == 2  ? QVariant(r.count.characters)
                                   : QVariant(r.label);
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header keeps Qt's default numbering.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return m_periodHeading;
    case 1:
        return QStringLiteral("篇数");
    default:
        return QStringLiteral("字数");
    }
}

WordsModel::WordsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void WordsModel::setWords(QList<stats::WordCount> words)
{
    beginResetModel();
    m_words = std::move(words);
    endResetModel();
}

int WordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_words.size());
}

int WordsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant WordsModel::data(const QModelIndex &index, int role) const
{
    // Guards against an index that points past a list which has since become shorter.
    if (!index.isValid() || index.row() >= m_words.size())
        return {};
    const stats::WordCount &w = m_words[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QVariant(w.word) : QVariant(number(w.count));
    // Speaks the rank with the word and a unit with the count: row 2 with a count of 15 reads "第3
    // …" and "15 次".
    if (role == Qt::AccessibleTextRole)
        return index.column() == 0 ? QStringLiteral("第%1 %2").arg(index.row() + 1).arg(w.word)
                                   : QStringLiteral("%1 次").arg(w.count);
    if (role == Qt::UserRole)
        return index.column() == 0 ? QVariant(w.word) : QVariant(w.count);
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant WordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Row 0 is rank 1; the list keeps the order in which the ranking delivered it.
    if (orientation == Qt::Vertical)
        return section + 1;
    return section == 0 ? QStringLiteral("词") : QStringLiteral("次数");
}

} // namespace view
