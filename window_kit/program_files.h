#pragma once

#include <QString>

// The program's own files beside it (the icon, the welcome picture, the help).
namespace view {

// The folder the program's own files are installed in: share/voranel-diary
// beside the folder of the program (/usr/bin → /usr/share/voranel-diary). A
// program run from its build folder has none there.
QString installedDataFolder();

// One of the program's own files ("tb.ico", "Solvena.png", "help.txt"): the
// one in the working folder when it is there, else the installed one, so the
// installed program started from any folder (a terminal in /, the desktop's
// menu) finds its files. When neither exists, the working folder's path.
QString workFile(const QString &name);

} // namespace view
