/*
 * Starts the built program on a private X display, brings its main window to its first drawing,
 * closes it as a person would, and reads back what it stored as JSON. initTestCase() starts the
 * server before it calls prepare(), so a test class's set-up can already use m_x; without Xvfb the
 * macro's skip returns first. startAndShow() joins startProgram() and showMainWindow(), and
 * closeAndWaitForEnd() then takes the same process and window.
 */
#include "x_session.h"

#include <QDate>
#include <QJsonDocument>

namespace e2e {

int pixelsNear(const QImage &shot, const QRect &part, const QColor &colour)
{
    int hits = 0;
    // bottom() and right() are the last row and column inside a QRect, hence <=.
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 12 && qAbs(c.green() - colour.green()) < 12
                && qAbs(c.blue() - colour.blue()) < 12)
                ++hits;
        }
    }
    return hits;
}

int pixelsNear(const QImage &shot, const QRectF &fraction, const QColor &colour)
{
    // int() drops the fraction: a quarter of a capture 101 pixels wide starts at 25.
    const QRect part(int(fraction.x() * shot.width()), int(fraction.y() * shot.height()),
        int(fraction.width() * shot.width()), int(fraction.height() * shot.height()));
    return pixelsNear(shot, part, colour);
}

QString dataFolderIn(const QString &home)
{
    return home + QStringLiteral("/Orvo_fold/日记_Voranel_data");
}

QString storeIn(const QString &home)
{
    return dataFolderIn(home) + QStringLiteral("/日记数据_dict.txt");
}

QString historyIn(const QString &home)
{
    return dataFolderIn(home) + QStringLiteral("/日记数据_dict(备份).txt");
}

QString journalIn(const QString &home)
{
    return dataFolderIn(home) + QStringLiteral("/日记数据_dict.journal");
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(files::read(path)).object();
}

QString todaysStoredText(const QString &home, const QString &owner)
{
    return readJson(storeIn(home))
        .value(owner)
        .toObject()
        .value(QDate::currentDate().toString(Qt::ISODate))
        .toObject()
        .value(QStringLiteral("内容"))
        .toString(QStringLiteral("<none>"));
}

bool startProgram(ChildProcess &program, const QProcessEnvironment &env, const QStringList &args)
{
    return program.start(QStringLiteral(DIARY_PROGRAM), args, env, QStringLiteral(DIARY_ASSETS));
}

xcb_window_t showMainWindow(XDriver &x)
{
    const xcb_window_t window = x.waitForWindow(QStringLiteral("日记_Voranel"));
    if (window == XCB_WINDOW_NONE)
        return window;
    x.focus(window);
    // Drawing done before this call is not reported, so the colour is asked first: waiting alone
    // could time out on an area already painted.
    if (!x.watchDrawing(window))
        return XCB_WINDOW_NONE;
    // The first display: the welcome screen or an entry, drawn into the content area.
    if (!x.shows(window, contentAreaOfWindow(), Qt::white)
        && !x.waitForDrawing(window, contentAreaOfWindow()))
        return XCB_WINDOW_NONE;
    return window;
}

void XTest::initTestCase()
{
    E2E_START_X(m_x);
    prepare();
}

xcb_window_t XTest::startAndShow(ChildProcess &program, const QProcessEnvironment &env, const QStringList &args)
{
    if (!startProgram(program, env, args))
        return XCB_WINDOW_NONE;
    return showMainWindow(m_x);
}

bool XTest::closeAndWaitForEnd(ChildProcess &program, xcb_window_t window)
{
    m_x.closeBox(window);
    return program.waitForEnd(60000) && program.exitedNormally();
}

} // namespace e2e
