/*
 * Builds the titled main window without showing it; it has no parent.
 */
#include "view/main_window.h"

QMainWindow *主窗口()
{
    auto *w = new QMainWindow;
    w->setWindowTitle(QStringLiteral("日记_Voranel"));
    return w;
}
