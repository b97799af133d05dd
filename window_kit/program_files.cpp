/*
 * Finds a program file by name, first in the working folder, then in the installed folder, which
 * is reached relative to the executable.
 */
#include "window_kit/program_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace view {

QString installedDataFolder()
{
    // cleanPath works on the text alone, so the folder need not exist.
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(DIARY_SHARE_FROM_BIN));
}

QString workFile(const QString &name)
{
    const QString here = QDir::current().filePath(name);
    if (QFileInfo(here).isFile())
        return here;
    const QString installed = QDir(installedDataFolder()).filePath(name);
    return QFileInfo(installed).isFile() ? installed : here;
}

} // namespace view
