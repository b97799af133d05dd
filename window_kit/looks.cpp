#include "window_kit/looks.h"

#include <QApplication>
#include <QColor>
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

QPalette whitePalette()
{
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        { QPalette::Window, white },
        { QPalette::WindowText, black },
        { QPalette::Base, white },
        { QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7) },
        { QPalette::Text, black },
        { QPalette::PlaceholderText, QColor(0x6D, 0x6D, 0x6D) },
        { QPalette::Button, QColor(0xEF, 0xEF, 0xEF) },
        { QPalette::ButtonText, black },
        { QPalette::BrightText, white },
        { QPalette::Light, white },
        { QPalette::Midlight, QColor(0xF7, 0xF7, 0xF7) },
        { QPalette::Mid, QColor(0xB8, 0xB8, 0xB8) },
        { QPalette::Dark, QColor(0x9F, 0x9F, 0x9F) },
        { QPalette::Shadow, QColor(0x76, 0x76, 0x76) },
        { QPalette::Highlight, QColor(0x1F, 0x5F, 0xBF) },
        { QPalette::HighlightedText, white },
        { QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC) },
        { QPalette::ToolTipText, black },
        { QPalette::Link, QColor(0x00, 0x00, 0xEE) },
        { QPalette::LinkVisited, QColor(0x55, 0x1A, 0x8B) },
    };
    QPalette p;
    for (const auto &[role, colour] : roles)
        p.setColor(role, colour);
    // Disabled texts are grey, still readable on white.
    const QColor disabled(0x6D, 0x6D, 0x6D);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

void keepWhite(QWidget *root)
{
    const QPalette white = whitePalette();
    root->setPalette(white);
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->isWindow())
            continue;
        // A widget with a look was polished already, and the style sheet's
        // polish puts back the palette it found at its first one: polished
        // again around the new palette, it keeps that one.
        const bool looked = w->property(kLookProperty).isValid();
        if (looked)
            w->style()->unpolish(w);
        w->setPalette(white);
        if (looked)
            w->style()->polish(w);
    }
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
