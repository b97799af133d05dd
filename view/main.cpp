#include "view/app.h"
#include "view/export_command.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    // --export FILE ...: a book of the diary, without a window.
    if (view::wantsExport(argc, argv))
        return view::runExportCommand(argc, argv);
    QApplication app(argc, argv);
    return view::runDiary(app, QDir::homePath());
}
