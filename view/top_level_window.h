#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <functional>

class QCloseEvent;

// The program's top-level windows (the main window, the restore window and the
// settings window) are built by one helper: object name, title, size, place
// in the middle of the screen, the program's icon, and a close box that runs
// the window's own close function instead of closing.
namespace view {

// A top-level window whose close box asks `closeBox` (given this window)
// instead of closing: the event is always ignored and the function decides
// what goes.
class TopLevelWindow : public QMainWindow {
public:
    std::function<void(QMainWindow *window)> closeBox;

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

// The size of the screen `near` stands on, or else of the primary screen;
// 1024 × 768 without any.
QSize screenSizeNear(const QWidget *near);

// `w` goes (hidden, deleted once control is back in the event loop) when
// `owner` is destroyed; it is no child of `owner`, so that minimising `owner`
// leaves it on screen. Nothing when `owner` is null.
void goesWith(QWidget *w, QObject *owner);

} // namespace view
