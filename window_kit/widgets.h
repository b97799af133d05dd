#pragma once

#include "window_kit/exact_text.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTextEdit>

#include <functional>
#include <optional>

// Small widget classes of the main view.
namespace view {

// A label that is never shown and names `input` to a screen reader, for an
// input without a visible label of its own. (An editable combo box tells its
// text as its name; what it is comes from its label.)
QLabel *hiddenLabelFor(QWidget *input, const QString &text);

// Gives `w` the accessible description `text` and, when that changed it,
// tells assistive tools, so that a screen reader says the new one.
void describe(QWidget *w, const QString &text);

// A multi-line text area whose requested width is a number of characters of
// its own font (the digit 0), as the layout asks for it. Tells the view about
// key presses (so a text change can be told from one made without a key) and
// about the committed text of an input method.
//
// It keeps the text it shows exactly (see exact_text.h): what was put in
// comes back unchanged wherever the person did not edit, a paste or a drop
// brings its text in as it was, and a copy takes the exact text out.
// Shift+Return makes a line break like Return. Ctrl+Tab and Ctrl+Shift+Tab
// leave the area (Tab itself types a tab).
class TextArea : public QTextEdit {
public:
    explicit TextArea(QWidget *parent = nullptr);

    // The text shown, exactly; what the person changed is in it as typed
    // (Return as "\n").
    const QString &exactText() const { return m_exact.text(); }
    // Shows `text`, replacing everything.
    void setExactText(const QString &text);
    // The program changed the document itself so that it shows `text`: the
    // exact text becomes `text`.
    void adoptExactText(const QString &text) { m_exact.reset(text); }

    void setRequestedChars(int chars);
    int requestedChars() const { return m_chars; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // True while a key press is being handled.
    bool inKeyPress() const { return m_inKeyPress; }
    // Ctrl+Tab (true: forwards) and Ctrl+Shift+Tab (false: backwards) move
    // the focus out of the area, whose Tab key types a tab; nullopt for
    // every other key.
    static std::optional<bool> leavesByKeyboard(const QKeyEvent *e);
    // Runs after an input-method event that committed text.
    std::function<void()> onInputMethodCommit;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    int m_chars = 80;
    bool m_inKeyPress = false;
    ExactText m_exact { document() };
};

// A one-line entry whose requested width is a number of characters, and which
// tells the view about committed input-method text.
// It holds a text of any length (a QLineEdit cuts at 32767 characters).
class LineEntry : public QLineEdit {
public:
    explicit LineEntry(QWidget *parent = nullptr);

    void setRequestedChars(int chars);
    QSize sizeHint() const override;

    std::function<void()> onInputMethodCommit;

protected:
    void inputMethodEvent(QInputMethodEvent *e) override;

private:
    int m_chars = 0; // 0: Qt's own width
};

// The row of the content area and the picture area: each gets its requested
// width, width beyond both is shared equally, and when the row is narrower
// than both requests the second (the picture area) gives way first.
class TwoAreaRow : public QLayout {
public:
    explicit TwoAreaRow(QWidget *parent = nullptr)
        : QLayout(parent)
    {
    }
    ~TwoAreaRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

    // The widths the two areas get in a row of the given width.
    static std::pair<int, int> split(int width, int first, int second);

private:
    QList<QLayoutItem *> m_items;
};

} // namespace view
