#include "store/store_file.h"
#include "view/main_window.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    store::启动加载(QDir::homePath());
    QMainWindow *w = 主窗口();
    w->show();
    return app.exec();
}
