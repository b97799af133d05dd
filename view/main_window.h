#pragma once

#include <QMainWindow>

// The main window (filled by the main view).
QMainWindow *主窗口();
