#pragma once

#include "search/text_search.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QSize>
#include <QStyledItemDelegate>

#include <functional>

namespace store {
class DiaryHandle;
}

namespace view {

// What the results window tells the program that opened it.
struct SearchResultsReports {
    // The person chose a row (a click, Return): the entry `key` of `owner`,
    // the `ownerKeys` the search found for that owner (查找's list) and the
    // row's place among them, where 下一个 goes on from.
    std::function<void(const QString &owner, const QString &key, const QStringList &ownerKeys, int place)>
        entryChosen;
    // 简繁通用 turned on or off: 查找 and 下一个 follow it.
    std::function<void(bool on)> variantsChanged;
    // The person closed the window (its close box or Escape).
    std::function<void()> left;
};

// Builds the results window (title "查找结果", about 640 × 560, centred on a
// screen of size `screen`, "tb.ico" when present). Not shown yet; its close
// box runs `closeBox`.
QMainWindow *makeSearchResultsWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox);

// The rows of a search: one per entry found, and with every owner a heading
// row before each owner's entries. A row's date, title and the line around
// the place found are read from the diary only when the row is drawn.
class SearchResultsModel : public QAbstractListModel {
public:
    enum Role {
        OwnerRole = Qt::UserRole + 1,
        KeyRole,
        DateRole, // QDate; invalid on a heading and for a key that names no day
        HeadingRole, // true on an owner's heading row
        DateTextRole, // "2024年2月10日 星期六"
        TitleRole, // the stored title
        ContextRole, // the stored text around the place found, on one line
        HighlightStartRole, // the place found within ContextRole
        HighlightLengthRole,
        PlaceRole, // the row's place among its owner's entries
    };

    SearchResultsModel(store::DiaryHandle &diary, search::Searcher &searcher, QObject *parent);

    void setResults(QList<search::Match> matches, bool everyOwner);
    const QList<search::Match> &matches() const { return m_matches; }
    // The keys found for `owner`, in stored order.
    QStringList keysOf(const QString &owner) const;
    // The row of an entry; -1 when it is not in the list.
    int rowOf(const QString &owner, const QString &key) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row {
        int match = -1; // into m_matches; -1 on a heading
        int place = 0; // among the owner's entries; on a heading, their count
        QString owner;
    };
    struct Context {
        QString text;
        qsizetype start = 0;
        qsizetype length = 0;
    };
    Context contextOf(const search::Match &m) const;

    store::DiaryHandle &m_diary;
    QList<search::Match> m_matches;
    QList<Row> m_rows;
};

// Draws a row: the date and title, and below them the line around the place
// found with the found text bold on a yellow mark; a heading names the owner.
class SearchResultDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The results window's widgets: the count, the options 所有主人 and 简繁通用,
// and the list. The main view's 查找 fills it (showResults); choosing a row
// is reported, showing stores nothing.
class SearchResultsPanel : public QFrame {
public:
    SearchResultsPanel(QMainWindow *window, store::DiaryHandle &diary, search::Searcher &searcher,
        bool variants, SearchResultsReports reports);
    ~SearchResultsPanel() override;

    // 查找 ran for `needle` with the owner box naming `owner`: the list shows
    // what the options find.
    void showResults(const QString &owner, const QString &needle);
    QString needle() const { return m_needle; }
    QString owner() const { return m_owner; }
    bool variants() const { return variantsBox->isChecked(); }

    QLabel *countLabel; // "找到 37 篇"
    QCheckBox *everyOwnerBox; // "所有主人"
    QCheckBox *variantsBox; // "简繁通用"
    QListView *resultList;
    SearchResultsModel *resultModel() const { return m_model; }

private:
    void refresh();
    void choose(const QModelIndex &index);

    store::DiaryHandle &m_diary;
    search::Searcher &m_searcher;
    SearchResultsReports m_reports;
    SearchResultsModel *m_model;
    QString m_owner;
    QString m_needle;
};

} // namespace view
