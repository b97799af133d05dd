#pragma once

#include "stats/statistics.h"
#include "stats/words.h"

#include <QComboBox>
#include <QFrame>
#include <QFutureWatcher>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSize>
#include <QTabWidget>
#include <QTableView>

#include <functional>
#include <memory>

class QChartView;

namespace store {
class DiaryHandle;
}

namespace view {

class CountsModel;
class WordsModel;

// What the statistics window tells the program that opened it.
struct StatisticsWindowReports {
    // The person chose a word (a click, Return): the main view searches the
    // diary of `owner` for it (empty `owner`: every owner was counted, the
    // main view keeps its own).
    std::function<void(const QString &word, const QString &owner)> wordChosen;
    // The person closed the window (its close box or Escape).
    std::function<void()> left;
};

// Builds the statistics window (title "统计", about 960 × 700, centred on a
// screen of size `screen`). Not shown yet; its close box runs `closeBox`.
QMainWindow *makeStatisticsWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox);

// The statistics window's widgets: for one owner or every owner ("所有主人")
// and every year or one, the entries and characters per year and per month
// (charts, and tables a screen reader reads), the weekdays, the runs of
// days, the longest entry, and the most used words. The words are counted
// on another thread from a copy of the texts, with `words` remembering each
// entry's counts across openings.
class StatisticsPanel : public QFrame {
public:
    StatisticsPanel(QMainWindow *window, store::DiaryHandle &diary, stats::WordCache &words,
        const QString &owner, StatisticsWindowReports reports);
    ~StatisticsPanel() override;

    static QString allOwners() { return QStringLiteral("所有主人"); }
    static QString allYears() { return QStringLiteral("所有年份"); }

    // The owner counted; empty for every owner.
    QString owner() const;
    // The year counted; 0 for every year.
    int year() const;
    // The counts shown (of the chosen year) and of every year.
    const stats::Summary &summary() const { return m_summary; }
    const stats::Summary &allYearsSummary() const { return m_allYears; }
    // True while the words are being counted.
    bool countingWords() const;

    QComboBox *ownerBox; // "主人"
    QComboBox *yearBox; // "年份"
    QLabel *summaryText;
    QTabWidget *tabs;
    QChartView *yearChart;
    QTableView *yearTable; // 每年
    QChartView *monthChart;
    QTableView *monthTable; // 每月
    QChartView *weekdayChart;
    QTableView *weekdayTable; // 星期
    QTableView *wordList; // 常用词
    QProgressBar *wordProgress;
    QPushButton *cancelWords; // "取消"
    QLabel *wordStatus;

    CountsModel *yearModel() const { return m_yearModel; }
    CountsModel *monthModel() const { return m_monthModel; }
    CountsModel *weekdayModel() const { return m_weekdayModel; }
    WordsModel *wordsModel() const { return m_wordsModel; }

protected:
    bool event(QEvent *event) override;

private:
    class DiaryChanges;
    void fillOwners(const QString &owner);
    void fillYears();
    void recount();
    void showCounts();
    void countWords();
    void wordsCounted();
    void stopWords();

    store::DiaryHandle &m_diary;
    stats::WordCache &m_words;
    StatisticsWindowReports m_reports;
    std::unique_ptr<DiaryChanges> m_changes;
    QList<stats::DatedEntry> m_entries; // the owner's (or every owner's), by day
    stats::Summary m_allYears;
    stats::Summary m_summary;
    CountsModel *m_yearModel;
    CountsModel *m_monthModel;
    CountsModel *m_weekdayModel;
    WordsModel *m_wordsModel;
    QFutureWatcher<QList<stats::WordCount>> m_wordWatcher;
    bool m_stale = false;
};

// Rows of a label with entries and characters (a year, a month, a weekday).
class CountsModel : public QAbstractTableModel {
public:
    struct Row {
        QString label;
        stats::Count count;
    };
    CountsModel(const QString &periodHeading, QObject *parent);
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString m_periodHeading;
    QList<Row> m_rows;
};

// The most used words, ranked.
class WordsModel : public QAbstractTableModel {
public:
    explicit WordsModel(QObject *parent);
    void setWords(QList<stats::WordCount> words);
    const QList<stats::WordCount> &words() const { return m_words; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<stats::WordCount> m_words;
};

} // namespace view
