#pragma once

// Input as the window system delivers it: the keyboard focus moves by a click
// or by Tab, and every key and every input-method commit goes to the widget
// that then has the focus (QApplication::focusWidget()), never to an inner
// child the test picked. An editable combo box has the focus itself (its line
// edit has it as focus proxy) and hands keys to its line edit by direct calls
// that event filters on the line edit never see.

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace input {

inline QWidget *focused()
{
    return QApplication::focusWidget();
}

// True when `w` has the keyboard focus (a widget with a focus proxy, such as an
// editable combo box's line edit, counts as its proxy).
inline bool hasFocus(const QWidget *w)
{
    const QWidget *target = w;
    while (target && target->focusProxy())
        target = target->focusProxy();
    return target && focused() == target;
}

// Gives the keyboard focus to `w` as a click into it does: the window is
// activated and `w` gets a focus-in event with the mouse as its reason.
inline bool focus(QWidget *w)
{
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w->window()))
        return false;
    w->setFocus(Qt::MouseFocusReason);
    return hasFocus(w);
}

// A left click into a one-line input (for an editable combo box: into its text
// field), which moves the focus there as a person's click does.
inline bool clickInto(QWidget *w)
{
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w->window()))
        return false;
    QWidget *target = w;
    if (auto *box = qobject_cast<QComboBox *>(w); box && box->lineEdit())
        target = box->lineEdit();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    return hasFocus(w);
}

// Moves the focus with Tab (or Shift+Tab) from the focus widget.
inline void tab(bool backwards = false)
{
    QTest::keyClick(
        focused(), backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
}

inline void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), k, modifiers);
}

inline void keys(const QString &latin)
{
    QTest::keyClicks(focused(), latin);
}

// Text an input method commits (Chinese and everything beyond ASCII).
inline void commit(const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(focused(), &event);
}

// Printable ASCII as keys; everything else (Chinese, other scripts, control
// characters) as an input method or a paste hands it over, in one piece.
inline void type(const QString &text)
{
    const auto isKey = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; };
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        const bool ascii = isKey(text[i]);
        while (end < text.size() && isKey(text[end]) == ascii)
            ++end;
        if (ascii)
            keys(text.mid(i, end - i));
        else
            commit(text.mid(i, end - i));
        i = end;
    }
}

// Types into a one-line input as a person does: click into it, select what is
// there (Ctrl+A), delete it and type the text.
inline bool typeInto(QWidget *w, const QString &text)
{
    if (!clickInto(w))
        return false;
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Delete);
    type(text);
    return true;
}

} // namespace input
