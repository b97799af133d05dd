#include "view/app.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return view::runDiary(app, QDir::homePath());
}
