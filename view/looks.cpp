#include "view/looks.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace view {

void applyLooks(QApplication &app)
{
    const QStringList serif { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC") };
    const QStringList sans { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC") };
    QFont::insertSubstitutions(k宋体, serif);
    QFont::insertSubstitutions(k黑体, sans);
    QFont::insertSubstitutions(k华文黑体, sans);
    QFont::insertSubstitutions(k微软雅黑, sans);

    // Pressed comes last and carries two states, so it wins over hover.
    app.setStyleSheet(QStringLiteral(
        "QPushButton[look=\"TButton\"] { font-family: \"黑体\"; font-size: 16pt; font-weight: bold; }\n"
        "QPushButton[look=\"TButton\"]:hover { color: blue; background-color: lightgreen; }\n"
        "QPushButton[look=\"TButton\"]:pressed:!disabled { color: red; background-color: black; }\n"
        "QLabel[look=\"TLabel\"], QLabel[look=\"16.TLabel\"] { font-family: \"华文黑体\"; font-size: 16pt; "
        "}\n"
        "QFrame[look=\"red.TSeparator\"] { background-color: red; border: none; }\n"
        // The item the keyboard (or the pointer) is on in a menu bar: white
        // on blue, plainly seen, also for those who move through it by keys.
        "QMenuBar::item:selected, QMenuBar::item:pressed { color: white; background-color: blue; }\n"));
}

void setLook(QWidget *w, const QString &look)
{
    w->setProperty(kLookProperty, look);
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QFont fontOf(const QString &family, int pointSize, bool bold)
{
    QFont f(family);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

} // namespace view
