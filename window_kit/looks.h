#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

// The named looks shared by every window of the program, and the fonts they
// name. The fonts carry their Windows names (宋体, 黑体, 华文黑体, 微软雅黑);
// font substitution maps them to installed CJK faces.
namespace view {

inline const char *const kLookProperty = "look";
inline const QString kTButton = QStringLiteral("TButton"); // buttons
inline const QString kTLabel = QStringLiteral("TLabel"); // labels
inline const QString k16TLabel = QStringLiteral("16.TLabel"); // counter grid labels
inline const QString kRedSeparator = QStringLiteral("red.TSeparator"); // the red line

inline const QString k宋体 = QStringLiteral("宋体");
inline const QString k黑体 = QStringLiteral("黑体");
inline const QString k华文黑体 = QStringLiteral("华文黑体");
inline const QString k微软雅黑 = QStringLiteral("微软雅黑");

// Font substitutions and the application style sheet of the looks. Run once,
// after the QApplication exists.
void applyLooks(QApplication &app);

// Gives a widget one of the named looks above.
void setLook(QWidget *w, const QString &look);

// The colours of the main window, which stays white on any desktop: black
// text on white, light buttons with black text, and a selection of white on
// dark blue. Every role of every colour group is set, so a dark colour scheme
// of the desktop leaves none of its light texts on the white window; every
// text keeps a contrast of at least 4.5:1 to its background.
QPalette whitePalette();

// Gives `root` and every widget inside it (not the windows it opens, such as
// a combo box's list) the white palette. Under the program's style sheet a
// palette does not pass from a widget to its children by itself.
void keepWhite(QWidget *root);

// A font by family name and point size.
QFont fontOf(const QString &family, int pointSize, bool bold = false);

} // namespace view
