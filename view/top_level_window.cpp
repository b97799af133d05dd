#include "view/top_level_window.h"

#include "view/program_files.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

namespace view {

void TopLevelWindow::closeEvent(QCloseEvent *event)
{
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
    QObject::connect(owner, &QObject::destroyed, w, [w] {
        w->hide();
        w->deleteLater();
    });
}

} // namespace view
