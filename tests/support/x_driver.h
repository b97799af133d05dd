#pragma once

// Drives the built program in a real X server as a person and a window
// manager would, from inside the test or benchmark process: an Xvfb of its
// own, keys and clicks through the XTEST extension, the windows the program
// maps, captures of them, and the close box.
//
// Timing: the X server's DAMAGE extension reports every drawing into the
// program's window with its rectangle, so the time from a key to the first
// drawing in the part of the window that shows the result (the content area
// after "后一篇", the picture area after "后一张") is what the person waits
// for. A button's own pressed look is drawn elsewhere and does not count.

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

// Parts of the diary's main window, as fractions of its size: the content
// area on the left of the lowest row, the picture area on its right.
inline QRectF contentAreaOfWindow()
{
    return QRectF(0.02, 0.6, 0.5, 0.38);
}
inline QRectF pictureAreaOfWindow()
{
    return QRectF(0.72, 0.62, 0.25, 0.33);
}

// A child process started with posix_spawn, so that its end brings its
// resource usage (peak memory) with it, which QProcess does not give.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // Starts `program` with `args` in `folder` (empty: this process's);
    // `passFd`, when not -1, becomes the child's descriptor 3.
    bool start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
        const QString &folder = QString(), int passFd = -1);

    pid_t pid() const { return m_pid; }
    bool ended() const { return m_ended; }
    int exitStatus() const { return m_status; }
    bool exitedNormally() const { return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0; }
    // Peak resident memory of the ended process, in KiB.
    long peakKb() const { return m_usage.ru_maxrss; }

    // Peak resident memory so far of the running process, in KiB (0 when unknown).
    long peakSoFarKb() const;

    // Waits for the end of the process; false when it did not end in time.
    bool waitForEnd(int timeoutMs);

    void terminate() const;

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_ended = false;
    int m_status = 0;
    rusage m_usage {};
};

// An X server of our own and one connection to it.
class XDriver {
public:
    XDriver() = default;
    XDriver(const XDriver &) = delete;
    XDriver &operator=(const XDriver &) = delete;
    ~XDriver();

    // Starts Xvfb (it picks a free display and names it when it is ready)
    // and connects. `error` tells what failed.
    bool start(const QString &xvfb, QString *error);

    QByteArray display() const { return m_display; }

    // The environment of a program shown on this display with `home` as its
    // home folder: Qt's X platform, a UTF-8 locale, no input method daemon.
    QProcessEnvironment environment(const QString &home) const;

    // The next top-level window mapped with this title (waits for it).
    xcb_window_t waitForWindow(const QString &title, int timeoutMs = 60000);

    // Waits until the window is no longer mapped.
    bool waitForUnmap(xcb_window_t window, int timeoutMs = 60000);

    // Whether a window with this title was mapped and is not yet taken by waitForWindow.
    bool windowMappedMeanwhile(const QString &title);

    void focus(xcb_window_t window);

    // Presses and releases the key of an X keysym, with Control held when asked.
    bool key(uint32_t keysym, bool control = false);

    // Presses a key with modifiers held (X keysyms, e.g. 0xffe1 Shift_L,
    // 0xffe3 Control_L, 0xffe9 Alt_L), then releases them in reverse order.
    bool chord(std::initializer_list<uint32_t> modifiers, uint32_t keysym);

    // Types text: characters of the keyboard map with their keys, every
    // other character (Chinese) with a spare key that is given that
    // character's Unicode keysym first, as a keyboard layout of it would.
    // The program reads the new map from the notice the server sends it
    // before the key's events.
    bool type(const QString &text);

    // The text of the CLIPBOARD selection once another client took it over
    // from this driver (see takeClipboard()); nullopt when none did in time.
    std::optional<QString> clipboardAfterCopy(int timeoutMs = 15000);

    // Makes this driver the owner of the CLIPBOARD selection, so that a copy
    // in the program shows as a change of owner.
    void takeClipboard();

    // The next top-level window mapped, whatever its title (a drop-down
    // list, a menu); XCB_WINDOW_NONE when none appears in time.
    xcb_window_t waitForAnyNewWindow(int timeoutMs = 30000);

    // Forgets the windows mapped so far that no one waited for.
    void forgetMappedWindows();

    // Presses the first mouse button at a point of the window.
    void click(xcb_window_t window, int x, int y);

    // Moves the pointer to a point of the window.
    void pointTo(xcb_window_t window, int x, int y);

    // Moves the pointer by a few pixels from where it is.
    void nudgePointer(int dx, int dy);

    // Closes the window through its close box and waits for the program's
    // end; the pointer moves over the window meanwhile, as a person's does on
    // the way to the close box (Qt's X event reader can leave a lone client
    // message waiting for the next event).
    bool closeBoxAndWaitForEnd(xcb_window_t window, ChildProcess &program, int timeoutMs = 60000);

    QSize size(xcb_window_t window) const;

    // Starts reporting what is drawn into the window (see above).
    bool watchDrawing(xcb_window_t window);

    // Forgets what was drawn so far.
    void forgetDrawing();

    // Waits for drawing into a part of the window (fractions of its size;
    // the whole window when empty) since forgetDrawing().
    bool waitForDrawing(xcb_window_t window, const QRectF &part = QRectF(), int timeoutMs = 120000);

    // Waits until nothing has been drawn for `quietMs` (at most `timeoutMs` in all).
    void waitForQuiet(int quietMs = 30, int timeoutMs = 5000);

    // Presses a key and waits for the drawing it causes in a part of the
    // window; returns the milliseconds from the key to that drawing, or -1.
    // Then waits until the program has stopped drawing, so that what it
    // still draws for this key is not taken for the next one's.
    double keyUntilDrawn(xcb_window_t window, uint32_t keysym, const QRectF &part);

    // Sends the events queued so far and waits until the server has them.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    // Sends what a window manager sends when the person clicks the close box.
    void closeBox(xcb_window_t window) { sendProtocolMessage(window, m_delete, XCB_CURRENT_TIME); }

    QImage capture(xcb_window_t window) const;

    // Waits until a part of the window mostly shows a colour (see shows()).
    bool waitUntilShows(xcb_window_t window, const QRectF &part, const QColor &colour, int timeoutMs = 30000);

    // Whether a part of the window (fractions of its size) mostly shows a
    // colour: at least a fifth of its sampled pixels are near it.
    bool shows(xcb_window_t window, const QRectF &part, const QColor &colour) const;

private:
    static bool fail(QString *error, const QString &what);

    xcb_atom_t atom(const char *name) const;

    QString windowTitle(xcb_window_t window) const;

    void sendProtocolMessage(xcb_window_t window, xcb_atom_t protocol, uint32_t value);

    // A key or button event; `delayMs` lets the server wait before it.
    void fake(uint8_t type, uint8_t detail, uint32_t delayMs = 0) const;

    // Reads one event (waiting until the deadline) and files it; false at the deadline.
    bool readEvent(const QDeadlineTimer &deadline);

    void loadKeyboard();

    std::optional<uint8_t> keycodeOf(uint32_t keysym) const;

    ChildProcess m_server;
    QByteArray m_display;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_protocols = XCB_ATOM_NONE;
    xcb_atom_t m_delete = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    uint8_t m_damageEvent = 0;
    uint8_t m_lastKey = 0;
    QElapsedTimer m_sinceLastKey;
    QList<xcb_window_t> m_mapped;
    QList<xcb_window_t> m_unmapped;
    QList<QRect> m_drawn;
    QHash<uint32_t, uint8_t> m_keycodes;
    QHash<uint32_t, bool> m_shifted;
    std::vector<uint8_t> m_spare;
    size_t m_nextSpare = 0;
    uint8_t m_symsPerCode = 0;
    xcb_window_t m_own = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_targetProperty = XCB_ATOM_NONE;
    bool m_selectionNotified = false;
};
