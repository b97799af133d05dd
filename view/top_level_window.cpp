/*
 * Provides the top-level window with its menu bar, and helpers that place windows on a screen.
 * Closing by the close box or, where enabled, Escape goes to the closeBox callback, which decides
 * what happens. The menu bar shows itself only while it has actions, and F10 enters it the way Alt
 * does.
 */
#include "view/top_level_window.h"

#include "view/program_files.h"

#include <QActionEvent>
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
    setNativeMenuBar(false);
    setVisible(false);
}

void MenuBar::toggleKeyboardMode()
{
    // Qt enters the bar when Alt is pressed and released alone; the bar
    // hears that through its filter on the window. The same two events
    // make F10 do exactly what Alt does (the focus comes back where it was
    // when the bar is left).
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    eventFilter(window(), &press);
    eventFilter(window(), &release);
}

void MenuBar::keyPressEvent(QKeyEvent *event)
{
    // Restored rather than cleared, so a nested key press doesn't end the outer one's state.
    const bool before = m_keyTriggering;
    m_keyTriggering = true;
    QMenuBar::keyPressEvent(event);
    m_keyTriggering = before;
}

void MenuBar::actionEvent(QActionEvent *event)
{
    QMenuBar::actionEvent(event);
    // Runs after the base class has handled the added or removed action.
    setVisible(!actions().isEmpty());
}

MenuBar *menuBarOf(QMainWindow *window)
{
    return window ? dynamic_cast<MenuBar *>(window->menuBar()) : nullptr;
}

void TopLevelWindow::closeOnEscape()
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    QObject::connect(escape, &QShortcut::activated, this, [this] {
        if (closeBox)
            closeBox(this);
    });
}

void TopLevelWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from closing the window itself; without a callback it stays
    // open.
    event->ignore();
    if (closeBox)
        closeBox(this);
}

TopLevelWindow *makeTopLevelWindow(
    const TopLevelLook &look, std::function<void(QMainWindow *window)> closeBox)
{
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
    w->move((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
}

void placeOver(QWidget *w, const QWidget *over)
{
    QSize size = w->size();
    // Without an explicit resize, size() isn't meaningful yet, so the size hint is used.
    if (!w->testAttribute(Qt::WA_Resized))
        size = w->sizeHint().expandedTo(w->minimumSizeHint());
    QScreen *screen = over ? over->screen() : w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect place(QPoint(0, 0), size.boundedTo(area.size()));
    place.moveCenter(over ? over->frameGeometry().center() : area.center());
    // An area from 0 to 1919 and a width of 400 allow a left edge up to 1520. The size was bounded
    // to the area first, so the upper limit never falls below the lower.
    place.moveLeft(qBound(area.left(), place.left(), area.right() + 1 - place.width()));
    place.moveTop(qBound(area.top(), place.top(), area.bottom() + 1 - place.height()));
    w->resize(place.size());
    w->move(place.topLeft());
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
    // With w as context, the connection vanishes if w is destroyed first.
    QObject::connect(owner, &QObject::destroyed, w, [w] {
        w->hide();
        w->deleteLater();
    });
}

} // namespace view
