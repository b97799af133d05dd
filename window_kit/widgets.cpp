/*
 * Implements the text inputs and the row layout of the main view. TextArea displays through
 * QTextEdit while m_exact keeps the characters as given: pastes and drops announce their source to
 * it before the document changes, key presses and input methods withdraw a source still waiting,
 * and copying reads from it. Both inputs turn a character count into a requested width and report
 * committed input-method text through a callback, after the base class has handled the event.
 * TwoAreaRow divides its width between two items according to their size hints.
 */
#include "window_kit/widgets.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCursor>

#include <limits>

namespace view {

// Call this once the input has its parent and object name: both are read here, and later changes
// do not reach the label. The label belongs to the input's parent, not to the input.
QLabel *hiddenLabelFor(QWidget *input, const QString &text)
{
    auto *label = new QLabel(text, input->parentWidget());
    label->setObjectName(input->objectName() + QStringLiteral("_name"));
    label->setBuddy(input);
    label->hide();
    return label;
}

void describe(QWidget *w, const QString &text)
{
    if (w->accessibleDescription() == text)
        return;
    w->setAccessibleDescription(text);
    QAccessibleEvent changed(w, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

TextArea::TextArea(QWidget *parent)
    : QTextEdit(parent)
{
}

void TextArea::setRequestedChars(int chars)
{
    if (chars == m_chars)
        return;
    m_chars = chars;
    // Makes the surrounding layout ask for the size hint again; without it the new width would
    // wait for some other layout change.
    updateGeometry();
}

QSize TextArea::sizeHint() const
{
    const QFontMetrics fm(font());
    const int frame = 2 * frameWidth();
    // The scroll bar's width is counted even while the bar is hidden, so that its appearance does
    // not take columns from the requested characters.
    const int scroll = verticalScrollBar()->sizeHint().width();
    const int margin = 2 * static_cast<int>(document()->documentMargin());
    return { m_chars * fm.horizontalAdvance(QLatin1Char('0')) + frame + scroll + margin,
        3 * fm.lineSpacing() + frame + margin };
}

QSize TextArea::minimumSizeHint() const
{
    const int frame = 2 * frameWidth();
    return { verticalScrollBar()->sizeHint().width() + frame + 8,
        QFontMetrics(font()).lineSpacing() + frame };
}

void TextArea::setExactText(const QString &text)
{
    setPlainText(text);
    // Comes after setPlainText, so that whatever the document's change did to m_exact is replaced
    // by the text as given.
    m_exact.reset(text);
}

void TextArea::keyPressEvent(QKeyEvent *e)
{
    // The move is called on QWidget explicitly, because QTextEdit's own override refuses to move
    // the focus while Tab types into the text.
    if (const std::optional<bool> forwards = leavesByKeyboard(e)) {
        // Tab is typed into the text: Ctrl+Tab and Ctrl+Shift+Tab move the
        // focus on (or back) instead, as in Qt's other text areas.
        QWidget::focusNextPrevChild(*forwards);
        e->accept();
        return;
    }
    // A source still waiting from an earlier paste or drop does not belong to this key's change.
    // If the key itself pastes, insertFromMimeData sets a new one during the base call.
    m_exact.setPendingSource(std::nullopt);
    m_inKeyPress = true;
    if (e->matches(QKeySequence::InsertLineSeparator) && !isReadOnly()) {
        // Shift+Return would put U+2028 into the text; the person means a new line.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QTextEdit::keyPressEvent(&enter);
        // Carries the substitute's result over to the real event, so that an ignored key still
        // passes on to the parent widget.
        e->setAccepted(enter.isAccepted());
    } else {
        QTextEdit::keyPressEvent(e);
    }
    m_inKeyPress = false;
}

std::optional<bool> TextArea::leavesByKeyboard(const QKeyEvent *e)
{
    if (!(e->modifiers() & Qt::ControlModifier) || (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return std::nullopt;
    // Shift+Tab usually arrives as Key_Backtab, but may also come as Key_Tab with Shift held; both
    // give false.
    if (e->key() == Qt::Key_Backtab)
        return false;
    if (e->key() == Qt::Key_Tab)
        return !(e->modifiers() & Qt::ShiftModifier);
    return std::nullopt;
}

void TextArea::insertFromMimeData(const QMimeData *source)
{
    // Without rich text the area inserts the source's plain text, line breaks
    // turned into block breaks; the exact text takes it as it came.
    // A drop inserts inside an edit block, whose change is reported after
    // this returns: the source waits for that change (or the next input).
    if (source && !acceptRichText())
        m_exact.setPendingSource(source->text());
    QTextEdit::insertFromMimeData(source);
}

QMimeData *TextArea::createMimeDataFromSelection() const
{
    // selectionStart() is the smaller position whichever way the person selected, so the slice
    // runs forwards. With rich text accepted, Qt's own copy is used, matching insertFromMimeData,
    // which then sets no source.
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection() || acceptRichText())
        return QTextEdit::createMimeDataFromSelection();
    auto *mime = new QMimeData;
    mime->setText(m_exact.slice(selection.selectionStart(), selection.selectionEnd()));
    return mime;
}

void TextArea::inputMethodEvent(QInputMethodEvent *e)
{
    const bool commits = !e->commitString().isEmpty();
    m_exact.setPendingSource(std::nullopt);
    m_inKeyPress = true; // the commit's text change ends its own step below
    QTextEdit::inputMethodEvent(e);
    m_inKeyPress = false;
    // Runs once m_inKeyPress is false again, so a callback asking inKeyPress() is not told that a
    // key is being handled. Events that only change the text being composed commit nothing and do
    // not call it.
    if (commits && onInputMethodCommit)
        onInputMethodCommit();
}

LineEntry::LineEntry(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
}

void LineEntry::setRequestedChars(int chars)
{
    if (chars == m_chars)
        return;
    m_chars = chars;
    updateGeometry();
}

QSize LineEntry::sizeHint() const
{
    // The base hint supplies the height; only the width is replaced below.
    QSize hint = QLineEdit::sizeHint();
    if (m_chars > 0) {
        QStyleOptionFrame opt;
        initStyleOption(&opt);
        const QMargins tm = textMargins();
        const int w
            = m_chars * fontMetrics().horizontalAdvance(QLatin1Char('0')) + tm.left() + tm.right() + 4;
        // The style adds its own frame and padding to the content width. With 20 characters, a
        // digit 8 pixels wide and no text margins, that content width is 164.
        hint.setWidth(
            style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, hint.height()), this).width());
    }
    return hint;
}

void LineEntry::inputMethodEvent(QInputMethodEvent *e)
{
    const bool commits = !e->commitString().isEmpty();
    QLineEdit::inputMethodEvent(e);
    if (commits && onInputMethodCommit)
        onInputMethodCommit();
}

TwoAreaRow::~TwoAreaRow()
{
    // The layout owns its items. Each is taken out of the list before it is deleted; deleting an
    // item leaves the widget it stands for alive.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TwoAreaRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *TwoAreaRow::itemAt(int index) const
{
    // value() gives nullptr for an index out of range, which is how QLayout's callers find the
    // end.
    return m_items.value(index);
}

QLayoutItem *TwoAreaRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize TwoAreaRow::sizeHint() const
{
    QSize s;
    for (QLayoutItem *item : m_items) {
        const QSize h = item->sizeHint();
        s.setWidth(s.width() + h.width());
        s.setHeight(std::max(s.height(), h.height()));
    }
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TwoAreaRow::minimumSize() const
{
    QSize s;
    for (QLayoutItem *item : m_items) {
        const QSize h = item->minimumSize();
        s.setWidth(s.width() + h.width());
        s.setHeight(std::max(s.height(), h.height()));
    }
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// With requests of 400 and 300, a width of 1000 gives 550 and 450; an odd spare pixel goes to the
// second. A width of 600 gives 400 and 200, and 350 gives 350 and 0. A negative width counts as 0.
std::pair<int, int> TwoAreaRow::split(int width, int first, int second)
{
    if (width >= first + second) {
        const int extra = width - first - second;
        const int a = first + extra / 2;
        return { a, width - a };
    }
    const int a = std::min(first, std::max(0, width));
    return { a, std::max(0, width - a) };
}

void TwoAreaRow::setGeometry(const QRect &rect)
{
    // Must come first: it stores the rectangle from which contentsRect() takes off the margins.
    QLayout::setGeometry(rect);
    const QRect r = contentsRect();
    if (m_items.isEmpty())
        return;
    if (m_items.size() == 1) {
        m_items.first()->setGeometry(r);
        return;
    }
    const int firstHint = m_items[0]->sizeHint().width();
    const int secondHint = m_items[1]->sizeHint().width();
    const auto [a, b] = split(r.width(), firstHint, secondHint);
    m_items[0]->setGeometry(QRect(r.x(), r.y(), a, r.height()));
    // Starts where the first ends; as split's two widths add up to the row's width, the areas
    // neither overlap nor leave a gap.
    m_items[1]->setGeometry(QRect(r.x() + a, r.y(), b, r.height()));
}

} // namespace view
