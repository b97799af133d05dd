#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QCloseEvent;

// The program's top-level windows (the main window, the restore window and the
// settings window) are built by one helper: object name, title, size, place
// in the middle of the screen, the program's icon, and a close box that runs
// the window's own close function instead of closing.
namespace view {

// The menu bar of the program's windows. Alt enters it, as in every Qt
// window, and so does F10 (a second press leaves it, as Alt does); the item
// chosen is drawn highlighted (the looks' style sheet). A command can tell
// whether a key on the bar chose it (Return or Space on the highlighted item)
// or something else (a click, a screen reader's action).
class MenuBar : public QMenuBar {
public:
    explicit MenuBar(QWidget *parent = nullptr);

    // F10: enters the bar from the keyboard, with its first item
    // highlighted, or leaves it again when it has the focus. Escape, or a
    // command chosen, gives the focus back to where it was.
    void toggleKeyboardMode();
    // True while a command runs that a key on the bar triggered.
    bool triggeredByKey() const { return m_keyTriggering; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // A window without commands (the settings window) shows no empty bar.
    void actionEvent(QActionEvent *event) override;

    void focusOutEvent(QFocusEvent *event) override;

private:
    void leaveKeyboardMode();

    bool m_keyTriggering = false;
    bool m_enteredByF10 = false;
    QPointer<QWidget> m_returnFocusTo;
};

// The menu bar of `window` as a MenuBar (nullptr when it has another one).
MenuBar *menuBarOf(QMainWindow *window);

// A top-level window whose close box asks `closeBox` (given this window)
// instead of closing: the event is always ignored and the function decides
// what goes.
class TopLevelWindow : public QMainWindow {
public:
    std::function<void(QMainWindow *window)> closeBox;

    // Escape runs the close box, for the small windows that one leaves
    // with a key (not the main window, whose close box saves and ends).
    void closeOnEscape();

protected:
    void closeEvent(QCloseEvent *event) override;
};

struct TopLevelLook {
    QString objectName;
    QString title;
    QSize size; // the window's size; empty: the caller places it (placeCentred)
    QSize screen; // it is centred on a screen of this size
};

// Builds the window (not shown): `look`'s name, title and size, at
// ((screen − size) / 2), the icon "tb.ico" when there is one (workFile), and
// the close box routed to `closeBox`.
TopLevelWindow *makeTopLevelWindow(
    const TopLevelLook &look, std::function<void(QMainWindow *window)> closeBox);

// Gives `w` the size `size` at the middle of a screen of size `screen`:
// ((screen − size) / 2), whole numbers cut.
void placeCentred(QWidget *w, const QSize &size, const QSize &screen);

// Centres `w` (at its size hint, when it has not been laid out yet) over the
// window `over`, kept inside the screen's available area: neither in a
// corner of the screen nor partly off a small screen.
void placeOver(QWidget *w, const QWidget *over);

// The size of the screen `near` stands on, or else of the primary screen;
// 1024 × 768 without any.
QSize screenSizeNear(const QWidget *near);

// `w` goes (hidden, deleted once control is back in the event loop) when
// `owner` is destroyed; it is no child of `owner`, so that minimising `owner`
// leaves it on screen. Nothing when `owner` is null.
void goesWith(QWidget *w, QObject *owner);

} // namespace view
