/*
 * Shows the entries a diary search found, as a list in a window of its own, and reports the entry
 * the person picks. The panel runs the searcher and hands the matches to a flat list model, which
 * turns them into rows, with a heading row before each owner's run when all owners are searched.
 * The delegate paints from the model's roles alone, while the model looks up titles and context in
 * the diary whenever a role is asked for. A change of owner, needle or check box goes through one
 * refresh, which replaces the rows and so drops the current row and selection. Picking a row sends
 * back its key together with all of that owner's found keys and its place among them.
 */
#include "view/search_results.h"

#include "export/book.h"
#include "store/dates.h"
#include "store/diary_handle.h"
#include "window_kit/looks.h"
#include "window_kit/top_level_window.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace view {

namespace {

// How much of a line is shown around the place found (UTF-16 units).
constexpr qsizetype kBefore = 24;
// Counted from the end of the found text, so the window is at most 24 units, the found text and 60
// units more, plus an ellipsis at a cut end.
constexpr qsizetype kAfter = 60;
const QString kEllipsis = QStringLiteral("…");

} // namespace

// The window comes back empty: the SearchResultsPanel constructor makes the panel its central
// widget, and from then on the window owns the panel. The white palette shows behind it because
// the background is filled automatically.
QMainWindow *makeSearchResultsWindow(const QSize &screen, std::function<void(QMainWindow *)> closeBox)
{
    TopLevelWindow *w = makeTopLevelWindow(
        { QStringLiteral("searchResultsWindow"), QStringLiteral("查找结果"), QSize(640, 560), screen },
        std::move(closeBox));
    w->closeOnEscape();
    w->setPalette(whitePalette());
    w->setAutoFillBackground(true);
    return w;
}

SearchResultsModel::SearchResultsModel(store::DiaryHandle &diary, search::Searcher &, QObject *parent)
    : QAbstractListModel(parent)
    , m_diary(diary)
{
}

// The matches must arrive with each owner's entries side by side, because a new group starts
// wherever the owner differs from the match before. With matches A, A, B and everyOwner on, the
// rows become heading A (2), A place 0, A place 1, heading B (1), B place 0. Without everyOwner
// the rows match the list one to one.
void SearchResultsModel::setResults(QList<search::Match> matches, bool everyOwner)
{
    beginResetModel();
    m_matches = std::move(matches);
    m_rows.clear();
    m_rows.reserve(m_matches.size() + (everyOwner ? 8 : 0));
    // An index and not a pointer, since appending rows may move the list's storage.
    int heading = -1;
    int place = 0;
    for (int i = 0; i < m_matches.size(); ++i) {
        const QString &owner = m_matches[i].owner;
        if (i == 0 || owner != m_matches[i - 1].owner) {
            place = 0;
            if (everyOwner) {
                heading = static_cast<int>(m_rows.size());
                // A match of -1 marks a heading. Its place starts at 0 and is raised with each
                // entry added below, so it ends as the owner's count, while in an entry row place
                // is the zero-based position.
                m_rows.append({ -1, 0, owner });
            }
        }
        m_rows.append({ i, place++, owner });
        if (everyOwner)
            ++m_rows[heading].place;
    }
    endResetModel();
}

// Keeps the order of the matches, so an entry row's place is the index of its own key in this list
// as long as the owner's matches lie side by side.
QStringList SearchResultsModel::keysOf(const QString &owner) const
{
    QStringList keys;
    for (const search::Match &m : m_matches) {
        if (m.owner == owner)
            keys.append(m.key);
    }
    return keys;
}

int SearchResultsModel::rowOf(const QString &owner, const QString &key) const
{
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        // The heading test comes first because a heading's match of -1 must not be used as an
        // index into the matches.
        if (row.match >= 0 && row.owner == owner && m_matches[row.match].key == key)
            return r;
    }
    return -1;
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    // An owner's heading is passed over by the arrows and a click.
    return m_rows[index.row()].match < 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Cuts the piece of the line around the found text and gives the highlight's start within that
// piece. The entry is looked up at each call, so one that has since been removed, or become too
// short for the recorded position, gives an empty context.
SearchResultsModel::Context SearchResultsModel::contextOf(const search::Match &m) const
{
    const store::Diary &diary = m_diary.日记_dict();
    const auto o = diary.find(m.owner);
    if (o == diary.end())
        return {};
    const auto e = o->second.find(m.key);
    if (e == o->second.end())
        return {};
    const QString text = store::fieldText(e->second, m.inTitle ? store::标题 : store::内容);
    if (m.at < 0 || m.at + m.length > text.size())
        return {};
    // At position 0 the search starts from 0, because -1 would mean the last character to
    // lastIndexOf. If the found text itself begins with a line break at 0, lineStart becomes 1,
    // past the match, which is why the window's start is held at the match below.
    const qsizetype lineStart = text.lastIndexOf(u'\n', m.at - 1 < 0 ? 0 : m.at - 1) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', m.at + m.length);
    if (lineEnd < 0)
        lineEnd = text.size();
    // A line break inside the found text itself stays within the window.
    const qsizetype from = std::max(lineStart > m.at ? m.at : lineStart, m.at - kBefore);
    // With a match of length 2 at 100 in a line from 50 to 300, the window runs from 76 to 162 and
    // the highlight starts at 24, then at 25 once the leading ellipsis is added.
    const qsizetype to = std::min(std::max(lineEnd, m.at + m.length), m.at + m.length + kAfter);
    Context c;
    c.text = text.mid(from, to - from);
    c.start = m.at - from;
    c.length = m.length;
    if (from > 0 && from > lineStart) {
        c.text.prepend(kEllipsis);
        c.start += kEllipsis.size();
    }
    if (to < lineEnd)
        c.text.append(kEllipsis);
    // One line: breaks and tabs inside the window are drawn as spaces.
    for (QChar &ch : c.text) {
        // One character is exchanged for one, so the highlight's start and length still fit.
        if (ch == u'\n' || ch == u'\r' || ch == u'\t')
            ch = u' ';
    }
    return c;
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    // The upper check turns away an index kept from a longer result list.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    if (row.match < 0) {
        const QString heading = QStringLiteral("%1（%2 篇）").arg(row.owner).arg(row.place);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return heading;
        case HeadingRole:
            return true;
        case OwnerRole:
            return row.owner;
        case PlaceRole:
            return row.place;
        default:
            return {};
        }
    }
    const search::Match &m = m_matches[row.match];
    const std::optional<QDate> day = store::readDateText(m.key);
    // A key that does not read as a date is shown as it stands.
    const auto dateText = [&] { return day ? book::dateHeading(*day) : m.key; };
    // A lambda, so that the diary lookup is made just for the roles that show the title. An entry
    // no longer in the diary has an empty title, and its row stays.
    const auto title = [&] {
        const store::Diary &diary = m_diary.日记_dict();
        const auto o = diary.find(m.owner);
        if (o == diary.end())
            return QString();
        const auto e = o->second.find(m.key);
        return e == o->second.end() ? QString() : store::fieldText(e->second, store::标题);
    };
    switch (role) {
    case Qt::DisplayRole:
        return dateText() + QStringLiteral("  ") + title() + u'\n' + contextOf(m).text;
    case Qt::AccessibleTextRole:
        return dateText() + QStringLiteral(" 标题：") + title() + QStringLiteral(" 找到：") + contextOf(m).text;
    case OwnerRole:
        return m.owner;
    case KeyRole:
        return m.key;
    case DateRole:
        // An unreadable key gives an invalid QDate inside the variant, so the caller still
        // receives a date type.
        return day ? QVariant(*day) : QVariant(QDate());
    case HeadingRole:
        return false;
    case DateTextRole:
        return dateText();
    case TitleRole:
        return title();
    case ContextRole:
        return contextOf(m).text;
    case HighlightStartRole:
        return static_cast<int>(contextOf(m).start);
    case HighlightLengthRole:
        return static_cast<int>(contextOf(m).length);
    case PlaceRole:
        return row.place;
    default:
        return {};
    }
}

// ---- The delegate ----

namespace {

// Shared by sizeHint and paint, which must agree on the row's layout.
constexpr int kPadding = 6;

} // namespace

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row as high as two lines: the list lays out thousands of rows
    // without asking each one.
    const QFontMetrics fm(option.font);
    // Three paddings: above the first line, between the lines and below the second. With a font
    // height of 20 the row is 58 high, the first line starts at 6 and the second at 31.
    return QSize(200, 2 * fm.height() + 3 * kPadding);
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view's painter is shared between rows, so each way out of this method restores it.
    painter->save();
    const QPalette palette = whitePalette();
    const QRect r = option.rect;
    const bool heading = index.data(SearchResultsModel::HeadingRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    if (heading)
        painter->fillRect(r, QColor(0xe8, 0xe8, 0xe8));
    else if (selected)
        painter->fillRect(r, QColor(0xcc, 0xe0, 0xff));
    else
        painter->fillRect(r, palette.color(QPalette::Base));
    painter->setPen(QColor(0xdd, 0xdd, 0xdd));
    painter->drawLine(r.bottomLeft(), r.bottomRight());

    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics fm(option.font);
    const QFontMetrics boldMetrics(bold);
    const QRect inner = r.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QColor text = palette.color(QPalette::Text);

    if (heading) {
        painter->setFont(bold);
        painter->setPen(text);
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    // First line: the date, then the title in bold.
    const QString date = index.data(SearchResultsModel::DateTextRole).toString();
    painter->setFont(option.font);
    painter->setPen(QColor(0x55, 0x55, 0x55));
    const QRect line1(inner.left(), inner.top(), inner.width(), fm.height());
    painter->drawText(line1, Qt::AlignLeft | Qt::AlignVCenter, date);
    const int titleLeft = line1.left() + fm.horizontalAdvance(date) + fm.horizontalAdvance(QStringLiteral("  "));
    painter->setFont(bold);
    painter->setPen(text);
    // A long date can leave no room in a narrow row; the width is then held at 0 instead of going
    // negative.
    const QRect titleRect(titleLeft, line1.top(), std::max(0, line1.right() - titleLeft), line1.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        boldMetrics.elidedText(index.data(SearchResultsModel::TitleRole).toString(), Qt::ElideRight, titleRect.width()));

    // Second line: the context, the found text bold on a yellow mark.
    const QString context = index.data(SearchResultsModel::ContextRole).toString();
    const int start = index.data(SearchResultsModel::HighlightStartRole).toInt();
    const int length = index.data(SearchResultsModel::HighlightLengthRole).toInt();
    const QString before = context.left(start);
    const QString found = context.mid(start, length);
    const QString after = context.mid(start + length);
    int x = inner.left();
    const int y = line1.bottom() + kPadding;
    const int right = inner.right();
    // Draws one piece at x and moves x past it, so the three calls below must stay in reading
    // order. Each piece is shortened to the room left, and once the right edge is reached later
    // pieces are dropped. The marked piece is measured in bold because that is how it is drawn.
    const auto piece = [&](const QString &s, bool mark) {
        if (x >= right || s.isEmpty())
            return;
        const QFontMetrics &metrics = mark ? boldMetrics : fm;
        const QString shown = metrics.elidedText(s, Qt::ElideRight, right - x);
        const int w = metrics.horizontalAdvance(shown);
        const QRect box(x, y, w, fm.height());
        painter->setFont(mark ? bold : option.font);
        if (mark)
            painter->fillRect(box, QColor(0xff, 0xe0, 0x66));
        painter->setPen(mark ? QColor(0x9c, 0x00, 0x06) : text);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += w;
    };
    piece(before, false);
    piece(found, true);
    piece(after, false);

    // The keyboard's row keeps a clear frame, selected or not.
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(QColor(0x1a, 0x5f, 0xb4));
        pen.setWidth(2);
        painter->setPen(pen);
        // Without this a brush could fill the frame and cover the text already drawn.
        painter->setBrush(Qt::NoBrush);
        // Drawn one pixel in, so that the two-pixel pen stays inside the row.
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

// ---- The panel ----

SearchResultsPanel::SearchResultsPanel(QMainWindow *window, store::DiaryHandle &diary, search::Searcher &searcher,
    bool variants, SearchResultsReports reports)
    : QFrame(window)
    , m_diary(diary)
    , m_searcher(searcher)
    , m_reports(std::move(reports))
{
    setObjectName(QStringLiteral("searchResultsPanel"));
    window->setCentralWidget(this);
    setFont(fontOf(k宋体, 12));

    m_model = new SearchResultsModel(diary, searcher, this);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setFont(fontOf(k黑体, 14, true));
    everyOwnerBox = new QCheckBox(QStringLiteral("所有主人"), this);
    everyOwnerBox->setObjectName(QStringLiteral("所有主人"));
    everyOwnerBox->setAccessibleName(QStringLiteral("所有主人"));
    everyOwnerBox->setToolTip(QStringLiteral("在每位主人的日记里查找"));
    variantsBox = new QCheckBox(QStringLiteral("简繁通用"), this);
    variantsBox->setObjectName(QStringLiteral("简繁通用"));
    variantsBox->setAccessibleName(QStringLiteral("简繁通用"));
    variantsBox->setToolTip(QStringLiteral("简体与繁体、全角与半角、大小写都当作相同"));
    // Set before toggled is connected below, so the starting value neither runs a search nor is
    // reported as a change.
    variantsBox->setChecked(variants);

    resultList = new QListView(this);
    resultList->setObjectName(QStringLiteral("resultList"));
    resultList->setAccessibleName(QStringLiteral("查找结果"));
    resultList->setModel(m_model);
    // The list does not take ownership of its delegate, so the delegate is given the list as
    // parent to be deleted with it.
    resultList->setItemDelegate(new SearchResultDelegate(resultList));
    // Lets the view measure one row for the whole list; this holds because sizeHint gives headings
    // and entries the same height.
    resultList->setUniformItemSizes(true);
    resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultList->setFont(fontOf(k宋体, 12));
    countLabel->setBuddy(resultList);

    auto *bar = new QHBoxLayout;
    bar->addWidget(countLabel, 1);
    bar->addWidget(everyOwnerBox);
    bar->addWidget(variantsBox);
    auto *column = new QVBoxLayout(this);
    column->addLayout(bar);
    column->addWidget(resultList, 1);

    keepWhite(window);
    // The boxes were created before the list, so without these calls Tab would reach them first.
    setTabOrder(resultList, everyOwnerBox);
    setTabOrder(everyOwnerBox, variantsBox);

    QObject::connect(resultList, &QAbstractItemView::activated, this, [this](const QModelIndex &i) { choose(i); });
    QObject::connect(resultList, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { choose(i); });
    QObject::connect(everyOwnerBox, &QCheckBox::toggled, this, [this] { refresh(); });
    // The new results are in place before the change is reported.
    QObject::connect(variantsBox, &QCheckBox::toggled, this, [this](bool on) {
        refresh();
        if (m_reports.variantsChanged)
            m_reports.variantsChanged(on);
    });
    resultList->setFocus(Qt::OtherFocusReason);
}

SearchResultsPanel::~SearchResultsPanel() = default;

void SearchResultsPanel::showResults(const QString &owner, const QString &needle)
{
    // Remembered so that a check box can repeat the search later without the caller.
    m_owner = owner;
    m_needle = needle;
    refresh();
}

void SearchResultsPanel::refresh()
{
    const bool everyOwner = everyOwnerBox->isChecked();
    m_model->setResults(everyOwner ? m_searcher.findEverywhere(m_needle, variants())
                                   : m_searcher.find(m_owner, m_needle, variants()),
        everyOwner);
    // Counts matches and not rows, since rows include the headings.
    const int found = static_cast<int>(m_model->matches().size());
    countLabel->setText(QStringLiteral("找到 %1 篇").arg(found));
    countLabel->setAccessibleName(QStringLiteral("“%1”找到 %2 篇").arg(m_needle).arg(found));
    // The keyboard starts on the first entry found, not on a heading.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex i = m_model->index(r);
        if (!i.data(SearchResultsModel::HeadingRole).toBool()) {
            // This is row 0 for a single owner and row 1 when headings are shown. When nothing was
            // found there is no row to visit and the list is left without a current one.
            resultList->setCurrentIndex(i);
            break;
        }
    }
}

void SearchResultsPanel::choose(const QModelIndex &index)
{
    // Headings are enabled, so a click on one still arrives here and has to be turned away.
    if (!index.isValid() || index.data(SearchResultsModel::HeadingRole).toBool() || !m_reports.entryChosen)
        return;
    const QString owner = index.data(SearchResultsModel::OwnerRole).toString();
    m_reports.entryChosen(owner, index.data(SearchResultsModel::KeyRole).toString(), m_model->keysOf(owner),
        index.data(SearchResultsModel::PlaceRole).toInt());
}

} // namespace view
