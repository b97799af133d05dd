/*
 * Builds top-level windows that hand their closing to a callback, gives them a menu bar that F10
 * can enter and leave, and places windows on a screen. makeTopLevelWindow joins the parts: it
 * stores the callback, installs the bar and connects F10 to the bar's toggle. On entry the bar
 * notes which widget had the focus; a second F10, a finishing key or a loss of focus within the
 * window ends the mode and clears that note.
 */
#include "window_kit/top_level_window.h"

#include "window_kit/program_files.h"

#include <QActionEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>

namespace view {

MenuBar::MenuBar(QWidget *parent)
    : QMenuBar(parent)
{
    // Keeps the bar a widget inside the window even where the desktop offers a global menu; the
    // focus handling below depends on that.
    setNativeMenuBar(false);
    setVisible(false);
}

void MenuBar::toggleKeyboardMode()
{
    if (hasFocus()) {
        leaveKeyboardMode();
        return;
    }
    if (!isVisible() || actions().isEmpty())
        return;
    // Read before setFocus, after which the focus widget would be the bar itself.
    m_returnFocusTo = QApplication::focusWidget();
    m_enteredByF10 = true;
    setFocus(Qt::MenuBarFocusReason);
    setActiveAction(actions().first());
}

void MenuBar::leaveKeyboardMode()
{
    // The flag is copied and cleared first, because moving the focus below calls focusOutEvent,
    // which must find the mode already ended.
    const bool byF10 = m_enteredByF10;
    m_enteredByF10 = false;
    setActiveAction(nullptr);
    // The QPointer is null if the remembered widget has been destroyed meanwhile, and a widget now
    // in another window is passed over; the bar then just drops the focus.
    if (QWidget *back = m_returnFocusTo; byF10 && back && back->window() == window())
        back->setFocus(Qt::MenuBarFocusReason);
    else if (hasFocus())
        clearFocus();
    m_returnFocusTo = nullptr;
}

void MenuBar::keyPressEvent(QKeyEvent *event)
{
    // Saved instead of assuming false: a key handled while an earlier key's command still runs
    // must leave the flag true for that command.
    const bool before = m_keyTriggering;
    const QPointer<MenuBar> self(this);
    m_keyTriggering = true;
    QMenuBar::keyPressEvent(event);
    if (!self)
        return; // the command closed the window
    m_keyTriggering = before;
    // Qt's own keyboard mode (Alt) ends by itself; the one F10 began ends
    // here, the way Alt's does.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_enteredByF10)
            leaveKeyboardMode();
        break;
    default:
        break;
    }
}

void MenuBar::focusOutEvent(QFocusEvent *event)
{
    QMenuBar::focusOutEvent(event);
    // A box of the command chosen, or another window, takes the focus for a
    // while: the bar gets it back after. Anything else in the window ends
    // the keyboard mode.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    if (m_enteredByF10) {
        // No focus is given back here, since it has already gone to the widget the person chose.
        m_enteredByF10 = false;
        m_returnFocusTo = nullptr;
        setActiveAction(nullptr);
    }
}

void MenuBar::actionEvent(QActionEvent *event)
{
    QMenuBar::actionEvent(event);
    // The constructor hides the bar; it appears with its first action and hides again when the
    // last is removed.
    setVisible(!actions().isEmpty());
}

MenuBar *menuBarOf(QMainWindow *window)
{
    // For a window without a bar, QMainWindow::menuBar() creates a plain QMenuBar, so the cast
    // gives nullptr instead of failing.
    return window ? dynamic_cast<MenuBar *>(window->menuBar()) : nullptr;
}

void TopLevelWindow::closeOnEscape()
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // closeBox is read at each press, so it may be set or replaced after this call.
    QObject::connect(escape, &QShortcut::activated, this, [this] {
        if (closeBox)
            closeBox(this);
    });
}

void TopLevelWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (closeBox)
        closeBox(this);
}

TopLevelWindow *makeTopLevelWindow(
    const TopLevelLook &look, std::function<void(QMainWindow *window)> closeBox)
{
    // The window has no parent, so the caller or the close box has to delete it.
    auto *w = new TopLevelWindow;
    w->closeBox = std::move(closeBox);
    w->setObjectName(look.objectName);
    w->setWindowTitle(look.title);
    auto *bar = new MenuBar(w);
    w->setMenuBar(bar);
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), w);
    QObject::connect(f10, &QShortcut::activated, bar, [bar] { bar->toggleKeyboardMode(); });
    if (!look.size.isEmpty())
        placeCentred(w, look.size, look.screen);
    const QString icon = workFile(QStringLiteral("tb.ico"));
    if (QFileInfo(icon).isFile())
        w->setWindowIcon(QIcon(icon));
    return w;
}

void placeCentred(QWidget *w, const QSize &size, const QSize &screen)
{
    w->resize(size);
    // A window of 800 × 600 on a screen of 1024 × 768 lands at (112, 84). One wider than the
    // screen gets a negative x.
    w->move((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
}

void placeOver(QWidget *w, const QWidget *over)
{
    QSize size = w->size();
    // Without an explicit resize, size() is only Qt's default for a new widget, so the hint is
    // used instead.
    if (!w->testAttribute(Qt::WA_Resized))
        size = w->sizeHint().expandedTo(w->minimumSizeHint());
    QScreen *screen = over ? over->screen() : w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The window's frame is not there before it is shown: the frame of the
    // window it opens over tells how much the window system adds.
    QMargins frame;
    if (over) {
        const QRect outer = over->frameGeometry();
        const QRect inner = over->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    // resize() takes the size without the frame, so the frame is subtracted from the space first
    // and added back for the placing.
    const QSize room = area.size().shrunkBy(frame);
    size = size.boundedTo(room);
    QRect place(QPoint(0, 0), size.grownBy(frame));
    place.moveCenter(over ? over->frameGeometry().center() : area.center());
    // right() is the last column inside, hence the + 1: in an area from 0 to 1023, a place 400
    // wide can start at 624 at most. The size limit above keeps the upper bound from falling below
    // the lower one, as qBound requires.
    place.moveLeft(qBound(area.left(), place.left(), area.right() + 1 - place.width()));
    place.moveTop(qBound(area.top(), place.top(), area.bottom() + 1 - place.height()));
    w->resize(size);
    w->move(place.topLeft()); // a window's place is that of its frame
}

QSize screenSizeNear(const QWidget *near)
{
    QScreen *screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1024, 768);
}

void goesWith(QWidget *w, QObject *owner)
{
    if (!owner)
        return;
    // With `w` as the context object, the connection ends if `w` is destroyed first, so the lambda
    // cannot run on a dead pointer.
    QObject::connect(owner, &QObject::destroyed, w, [w] {
        w->hide();
        w->deleteLater();
    });
}

} // namespace view
