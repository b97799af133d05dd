/*
 * Runs programs as child processes and drives their windows through an X server of its own, with
 * input faked by the XTEST extension. XDriver::start() launches Xvfb, learns its display, connects
 * and loads the keyboard; the other driver methods need that connection. readEvent() takes one
 * event at a time and files it in the lists of mapped and unmapped windows, the list of drawn
 * rectangles or the clipboard flag. The waiting methods call it in a loop and look at that shared
 * state after each event, so what one wait reads stays on record for a later one until something
 * clears it.
 */
#include "x_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// A child not yet reaped is killed outright, and the blocking waitpid() then collects it so that
// no zombie stays behind. Once m_ended is set the pid may already belong to another process, so it
// must not be signalled.
ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

// Gives the child exactly the environment in env and, if passFd is not negative, that descriptor
// as its number 3. posix_spawn() does not search PATH, so program has to be a path. When the spawn
// works but no pidfd can be had, the result is false while m_pid stays set, which leaves the child
// for the destructor to kill.
bool ChildProcess::start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
    const QString &folder, int passFd)
{
    std::vector<QByteArray> argBytes { program.toLocal8Bit() };
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    // These pointers lead into the buffers of argBytes, so they are taken only once that vector is
    // full, and it must live until posix_spawn() has returned. envp depends on envBytes in the
    // same way.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString &e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray dir = folder.toLocal8Bit();
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    // The copy made by dup2 loses the close-on-exec flag, so descriptor 3 stays open in the
    // program even if passFd itself is closed by the exec.
    if (passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    // A pidfd becomes readable when its process ends, which lets waitForEnd() wait with a timeout;
    // waitpid() has none.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    return m_pidfd >= 0;
}

// Takes the peak resident memory from the kernel's status file: strtol() skips the blanks after
// the six characters of "VmHWM:" and stops before the unit, so "VmHWM:   5120 kB" gives 5120. The
// result is 0 if the file cannot be opened or has no such line, as for a process that has ended,
// so it must be asked while the child runs.
long ChildProcess::peakSoFarKb() const
{
    FILE *f = std::fopen(QByteArray("/proc/" + QByteArray::number(m_pid) + "/status").constData(), "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

// Reaps the child as soon as the pidfd reports its end, keeping the exit status and resource usage
// in m_status and m_usage. After a timeout the child is untouched and the call can be repeated;
// after a success further calls return true at once.
bool ChildProcess::waitForEnd(int timeoutMs)
{
    if (m_ended)
        return true;
    pollfd p { m_pidfd, POLLIN, 0 };
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int r = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (r > 0)
            break;
        // A signal that interrupts poll() only starts another round, with the time that is left
        // and not the full timeout.
        if (r == 0 || (r < 0 && errno != EINTR))
            return false;
    }
    if (::wait4(m_pid, &m_status, 0, &m_usage) != m_pid)
        return false;
    m_ended = true;
    return true;
}

void ChildProcess::terminate() const
{
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, SIGTERM);
}

// The connection is closed before the server is told to stop, and the server then gets up to five
// seconds to leave.
XDriver::~XDriver()
{
    if (m_c)
        xcb_disconnect(m_c);
    m_server.terminate();
    m_server.waitForEnd(5000);
}

// With -displayfd the server picks a free display number itself and writes it to descriptor 3 when
// it is ready, so several runs can go side by side and no fixed delay is needed. On failure the
// reason goes to *error.
bool XDriver::start(const QString &xvfb, QString *error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(error, "pipe");
    const bool started
        = m_server.start(xvfb, { "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
            QProcessEnvironment::systemEnvironment(), QString(), fds[1]);
    ::close(fds[1]);
    // The driver's copy of the write end is closed by now. If it stayed open, a server that died
    // early would not give an end of file, and the loop below would sit out its 30 seconds.
    if (!started) {
        ::close(fds[0]);
        return fail(error, "Xvfb did not start");
    }
    QByteArray number;
    pollfd p { fds[0], POLLIN, 0 };
    QDeadlineTimer deadline(30000);
    // The number may come in pieces, so only the newline marks it as complete: "1" followed by
    // "2\n" becomes display ":12".
    while (!number.endsWith('\n') && ::poll(&p, 1, static_cast<int>(deadline.remainingTime())) > 0) {
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n'))
        return fail(error, "Xvfb did not tell its display");
    m_display = ':' + number.trimmed();
    m_c = xcb_connect(m_display.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, never null, so the error has to be asked
    // for.
    if (xcb_connection_has_error(m_c))
        return fail(error, "cannot connect to " + m_display);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    // Top-level windows being mapped and unmapped.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Without this selection no map or unmap events would arrive and the waits for windows would
    // time out. Windows mapped earlier are not reported, so the driver has to be started before
    // the program under test.
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    m_protocols = atom("WM_PROTOCOLS");
    m_delete = atom("WM_DELETE_WINDOW");
    m_netWmName = atom("_NET_WM_NAME");
    m_utf8 = atom("UTF8_STRING");
    m_clipboard = atom("CLIPBOARD");
    m_targetProperty = atom("DIARY_E2E_CLIPBOARD");
    // A window of the driver's own, never mapped: it owns and receives
    // the clipboard when the driver reads it.
    m_own = xcb_generate_id(m_c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    const uint32_t ownMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only window must have depth 0 and border width 0; XCB_COPY_FROM_PARENT is that zero
    // depth.
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_own, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        screen->root_visual, XCB_CW_EVENT_MASK, &ownMask);
    loadKeyboard();
    return true;
}

// Call it after start(), which sets m_display. HOME and the runtime directory both point into the
// given folder, so that settings and sockets kept there stay apart from the user's own, and the
// xcb platform is forced because Qt might otherwise choose Wayland on a Wayland desktop.
QProcessEnvironment XDriver::environment(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(m_display));
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("QT_QPA_PLATFORMTHEME");
    env.insert("LANG", "C.UTF-8");
    env.insert("LC_ALL", "C.UTF-8");
    // An ibus or fcitx front end without its daemon waits on D-Bus calls.
    env.insert("QT_IM_MODULE", "compose");
    return env;
}

// A window mapped before the call counts too. The match is taken out of m_mapped, so a second call
// with the same title waits for another window or for a new mapping. Titles are fetched again
// after every event, since a program may set one after mapping.
xcb_window_t XDriver::waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (auto it = m_mapped.begin(); it != m_mapped.end(); ++it) {
            if (windowTitle(*it) == title) {
                const xcb_window_t w = *it;
                m_mapped.erase(it);
                return w;
            }
        }
        if (!readEvent(deadline))
            return XCB_WINDOW_NONE;
    }
}

// An unmapping that was read earlier satisfies this at once; readEvent() strikes the window from
// m_unmapped when it is mapped again.
bool XDriver::waitForUnmap(xcb_window_t window, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_unmapped.contains(window)) {
        if (!readEvent(deadline))
            return false;
    }
    return true;
}

// The expired deadline makes readEvent() drain what has already arrived without waiting. The
// window stays in m_mapped, so waitForWindow() can still fetch it.
bool XDriver::windowMappedMeanwhile(const QString &title)
{
    QDeadlineTimer none(0);
    while (readEvent(none)) { }
    for (xcb_window_t w : m_mapped) {
        if (windowTitle(w) == title)
            return true;
    }
    return false;
}

void XDriver::focus(xcb_window_t window)
{
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The server handles requests in order, so the reply to this query shows that the focus has
    // been set, and keys faked afterwards go to the new window.
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
}

// The key goes to whichever window has the focus, and true means only that it was sent. m_shifted
// says whether the symbol sits on the key's second level: for "A" on the key of "a", Shift goes
// down, the key goes down and up, then Shift goes up. False means that no key carries the symbol.
bool XDriver::key(uint32_t keysym, bool control)
{
    const auto code = keycodeOf(keysym);
    if (!code)
        return false;
    const auto ctrl = keycodeOf(0xffe3); // Control_L
    const auto shift = keycodeOf(0xffe1); // Shift_L
    const bool shifted = m_shifted.value(keysym, false);
    if (control && ctrl)
        fake(XCB_KEY_PRESS, *ctrl);
    if (shifted && shift)
        fake(XCB_KEY_PRESS, *shift);
    // A release and a press of the same key within one millisecond of
    // the server's clock read as the key's auto-repeat, which buttons
    // ignore: a press that follows so closely is delayed by the server.
    const bool tooSoon = *code == m_lastKey && m_sinceLastKey.isValid() && m_sinceLastKey.elapsed() < 2;
    fake(XCB_KEY_PRESS, *code, tooSoon ? 2 : 0);
    fake(XCB_KEY_RELEASE, *code);
    m_lastKey = *code;
    m_sinceLastKey.start();
    if (shifted && shift)
        fake(XCB_KEY_RELEASE, *shift);
    if (control && ctrl)
        fake(XCB_KEY_RELEASE, *ctrl);
    xcb_flush(m_c);
    return true;
}

// Holds the modifiers in the order given and lets them go in reverse, as a hand would. key() still
// adds Shift by itself if the symbol needs it.
bool XDriver::chord(std::initializer_list<uint32_t> modifiers, uint32_t keysym)
{
    std::vector<uint8_t> held;
    for (uint32_t m : modifiers) {
        const auto code = keycodeOf(m);
        if (!code)
            return false;
        fake(XCB_KEY_PRESS, *code);
        held.push_back(*code);
    }
    const bool ok = key(keysym);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    xcb_flush(m_c);
    return ok;
}

// Types through the existing keys where it can and puts other characters on spare keys. It stops
// with false at the first character it cannot type; those before it have been sent by then.
bool XDriver::type(const QString &text)
{
    // Whole code points are needed, since a character outside the basic plane is two units in a
    // QString but one key symbol.
    for (const uint c : text.toUcs4()) {
        if (c < 0x7f && keycodeOf(c)) {
            if (!key(c))
                return false;
            continue;
        }
        if (m_spare.empty())
            return false;
        // X writes a Unicode character as 0x01000000 plus its code point: U+65E5 becomes
        // 0x010065E5.
        const xcb_keysym_t sym = 0x01000000 + c;
        if (!m_keycodes.contains(sym)) {
            // The character gets a spare key of its own for as long as
            // possible: the program reads the whole map again when it
            // handles the notice of a change, and a key changed again
            // before that would read as its newer character.
            const uint8_t code = m_spare[m_nextSpare++ % m_spare.size()];
            // The spare keys are handed out in a circle. With two of them, the third new character
            // takes the key of the first, whose entry must go or it would later be typed as the
            // third.
            for (auto it = m_keycodes.begin(); it != m_keycodes.end();) {
                if (*it == code && it.key() >= 0x01000000)
                    it = m_keycodes.erase(it);
                else
                    ++it;
            }
            std::vector<xcb_keysym_t> syms(m_symsPerCode, 0);
            syms[0] = sym;
            // The same symbol on the second level makes the key give this character with or
            // without Shift.
            if (syms.size() > 1)
                syms[1] = sym;
            xcb_change_keyboard_mapping(m_c, 1, code, m_symsPerCode, syms.data());
            m_keycodes.insert(sym, code);
            m_shifted.insert(sym, false);
        }
        if (!key(sym))
            return false;
    }
    return true;
}

// Call takeClipboard() before the copy: only an owner other than the driver's window counts, which
// tells a fresh copy from an old one. The owner is then asked to store the text as UTF-8 in a
// property of m_own, and one deadline covers both waits.
std::optional<QString> XDriver::clipboardAfterCopy(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        auto *owner = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr);
        const xcb_window_t o = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(owner);
        if (o != XCB_WINDOW_NONE && o != m_own)
            break;
        if (deadline.hasExpired())
            return std::nullopt;
        readEvent(QDeadlineTimer(20));
    }
    // Cleared before the request, or the answer to an earlier one would end the wait below.
    m_selectionNotified = false;
    xcb_convert_selection(m_c, m_own, m_clipboard, m_utf8, m_targetProperty, XCB_CURRENT_TIME);
    xcb_flush(m_c);
    while (!m_selectionNotified) {
        if (!readEvent(deadline))
            return std::nullopt;
    }
    // The 1 deletes the property once it is read in full. The length counts units of four bytes,
    // so up to 4 MiB are fetched. If the owner refused the conversion there is no property, and
    // the result is an empty text and not nullopt.
    auto *reply = xcb_get_property_reply(m_c,
        xcb_get_property(m_c, 1, m_own, m_targetProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (!reply)
        return std::nullopt;
    const QString text = QString::fromUtf8(
        static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

void XDriver::takeClipboard()
{
    xcb_set_selection_owner(m_c, m_own, m_clipboard, XCB_CURRENT_TIME);
    sync();
}

// Hands out the window waiting longest in m_mapped, whatever its title; menus and other popups
// count as well. To get only what opens from now on, call forgetMappedWindows() first.
xcb_window_t XDriver::waitForAnyNewWindow(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_mapped.isEmpty()) {
        if (!readEvent(deadline))
            return XCB_WINDOW_NONE;
    }
    return m_mapped.takeFirst();
}

void XDriver::forgetMappedWindows()
{
    // Pending events are read before the list is cleared; the other way round they would fill it
    // again.
    QDeadlineTimer none(0);
    while (readEvent(none)) { }
    m_mapped.clear();
}

// Fake motion takes screen coordinates, so the window's own are translated first. The button goes
// down on whatever lies under the pointer, so the spot must not be covered. If the window is gone
// there is no reply and nothing is clicked.
void XDriver::click(xcb_window_t window, int x, int y)
{
    auto *reply = xcb_translate_coordinates_reply(
        m_c, xcb_translate_coordinates(m_c, window, m_root, int16_t(x), int16_t(y)), nullptr);
    if (!reply)
        return;
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, reply->dst_x, reply->dst_y, 0);
    std::free(reply);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    xcb_flush(m_c);
}

void XDriver::pointTo(xcb_window_t window, int x, int y)
{
    auto *reply = xcb_translate_coordinates_reply(
        m_c, xcb_translate_coordinates(m_c, window, m_root, int16_t(x), int16_t(y)), nullptr);
    if (!reply)
        return;
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, reply->dst_x, reply->dst_y, 0);
    std::free(reply);
    xcb_flush(m_c);
}

void XDriver::nudgePointer(int dx, int dy)
{
    // The detail 1 makes the motion relative to where the pointer is; click() and pointTo() pass 0
    // for an absolute position.
    xcb_test_fake_input(
        m_c, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, int16_t(dx), int16_t(dy), 0);
    xcb_flush(m_c);
}

// Waits in slices of 300 ms and moves the pointer one pixel left, then right, in between, so the
// program keeps getting input while it shuts down. The last slice can run past timeoutMs.
bool XDriver::closeBoxAndWaitForEnd(xcb_window_t window, ChildProcess &program, int timeoutMs)
{
    pointTo(window, 40, 4);
    closeBox(window);
    QDeadlineTimer deadline(timeoutMs);
    for (int step = 0; !deadline.hasExpired(); ++step) {
        if (program.waitForEnd(300))
            return true;
        nudgePointer(step % 2 ? 1 : -1, 0);
    }
    return false;
}

QSize XDriver::size(xcb_window_t window) const
{
    auto *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
    const QSize s = g ? QSize(g->width, g->height) : QSize();
    std::free(g);
    return s;
}

// Must succeed before any wait for drawing can work. The server assigns the extension's event
// numbers at run time, so the number is kept for readEvent() to compare. The version has to be
// negotiated before other Damage requests, and the raw level reports every drawing operation
// without the damage having to be subtracted after each event.
bool XDriver::watchDrawing(xcb_window_t window)
{
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &xcb_damage_id);
    if (!damage || !damage->present)
        return false;
    m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
    const xcb_damage_damage_t d = xcb_generate_id(m_c);
    xcb_damage_create(m_c, d, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    return true;
}

void XDriver::forgetDrawing()
{
    QDeadlineTimer none(0);
    while (readEvent(none)) { }
    m_drawn.clear();
}

// part is given in fractions of the window: left 0.5, top 0, width 0.5 and height 1 of an 800 by
// 600 window is the right half, from x 400 and 400 wide. An empty part means the whole window.
// Drawing already recorded counts, and so does that of any other watched window, so call
// forgetDrawing() before the action to be observed.
bool XDriver::waitForDrawing(xcb_window_t window, const QRectF &part, int timeoutMs)
{
    const QSize s = size(window);
    const QRect area = part.isEmpty() ? QRect(QPoint(0, 0), s)
                                      : QRect(int(part.left() * s.width()), int(part.top() * s.height()),
                                          int(part.width() * s.width()), int(part.height() * s.height()));
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const QRect &r : std::as_const(m_drawn)) {
            if (r.intersects(area))
                return true;
        }
        // None of these touched the area, so they need not be tested again.
        m_drawn.clear();
        if (!readEvent(deadline))
            return false;
    }
}

// Each drawing starts a new quiet period, while other events leave the running one alone. The end
// is checked between periods, so the call can last up to quietMs longer than timeoutMs.
void XDriver::waitForQuiet(int quietMs, int timeoutMs)
{
    QDeadlineTimer end(timeoutMs);
    for (;;) {
        m_drawn.clear();
        QDeadlineTimer quiet(quietMs);
        while (m_drawn.isEmpty() && readEvent(quiet)) { }
        if (m_drawn.isEmpty() || end.hasExpired())
            return;
    }
}

// Returns the milliseconds from sending the key to the first drawing in part, or -1 if the key is
// unknown or nothing was drawn in time. Old drawing is dropped first so that it cannot end the
// measurement, and the wait for quiet comes after the clock is read, so that it is not counted.
double XDriver::keyUntilDrawn(xcb_window_t window, uint32_t keysym, const QRectF &part)
{
    forgetDrawing();
    QElapsedTimer clock;
    clock.start();
    if (!key(keysym) || !waitForDrawing(window, part))
        return -1;
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    waitForQuiet();
    return elapsed;
}

// Gives a null image if the window is gone, unmapped or partly off the screen, since the server
// then refuses the request, or if the pixels are not 24 bits deep in four bytes each.
QImage XDriver::capture(xcb_window_t window) const
{
    const QSize s = size(window);
    if (s.isEmpty())
        return {};
    auto *reply = xcb_get_image_reply(m_c,
        xcb_get_image(
            m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(s.width()), uint16_t(s.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image;
    if (reply->depth == 24 && xcb_get_image_data_length(reply) >= s.width() * s.height() * 4) {
        // The first QImage only borrows the reply's memory, which is freed below, hence the deep
        // copy.
        image = QImage(xcb_get_image_data(reply), s.width(), s.height(), s.width() * 4, QImage::Format_RGB32)
                    .copy();
    }
    std::free(reply);
    return image;
}

// Looks at least once, even with a timeout of 0, and then again after each event or 50 ms,
// whichever comes first.
bool XDriver::waitUntilShows(xcb_window_t window, const QRectF &part, const QColor &colour, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!shows(window, part, colour)) {
        if (deadline.hasExpired())
            return false;
        readEvent(QDeadlineTimer(50));
    }
    return true;
}

// Samples every fourth pixel both ways and wants at least a fifth of the samples to be within 49
// of the colour in red, green and blue. A part of 100 by 40 pixels gives 25 * 10 = 250 samples, so
// 50 must match. An empty part has no samples and gives false; it does not stand for the whole
// window as in waitForDrawing().
bool XDriver::shows(xcb_window_t window, const QRectF &part, const QColor &colour) const
{
    const QImage shot = capture(window);
    if (shot.isNull())
        return false;
    int hits = 0;
    int all = 0;
    const int x0 = int(part.left() * shot.width()), x1 = int(part.right() * shot.width());
    const int y0 = int(part.top() * shot.height()), y1 = int(part.bottom() * shot.height());
    for (int y = y0; y < y1; y += 4) {
        for (int x = x0; x < x1; x += 4) {
            const QColor c = shot.pixelColor(x, y);
            ++all;
            if (qAbs(c.red() - colour.red()) < 50 && qAbs(c.green() - colour.green()) < 50
                && qAbs(c.blue() - colour.blue()) < 50)
                ++hits;
        }
    }
    return all > 0 && hits * 5 >= all;
}

bool XDriver::fail(QString *error, const QString &what)
{
    if (error)
        *error = what;
    return false;
}

xcb_atom_t XDriver::atom(const char *name) const
{
    auto *reply
        = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Reads up to 1024 units of four bytes. A window that is gone, or has no such property in UTF-8,
// gets an empty title.
QString XDriver::windowTitle(xcb_window_t window) const
{
    auto *reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, m_netWmName, m_utf8, 0, 1024), nullptr);
    QString title;
    if (reply)
        title = QString::fromUtf8(
            static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

void XDriver::sendProtocolMessage(xcb_window_t window, xcb_atom_t protocol, uint32_t value)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_protocols;
    event.data.data32[0] = protocol;
    event.data.data32[1] = value;
    event.data.data32[2] = window;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(m_c);
}

// Only queues the request; the caller has to flush the connection. The server holds the event back
// for delayMs milliseconds.
void XDriver::fake(uint8_t type, uint8_t detail, uint32_t delayMs) const
{
    xcb_test_fake_input(m_c, type, detail, delayMs, XCB_WINDOW_NONE, 0, 0, 0);
}

// Handles one event at most and returns true even for a kind it does not record, so callers must
// check their own condition. False means that the deadline passed or the connection broke. It does
// not flush, so requests whose effects are awaited must have been sent before.
bool XDriver::readEvent(const QDeadlineTimer &deadline)
{
    // Asked before poll(), because xcb may already hold events it read from the socket along with
    // a reply, and poll() would not wake for those.
    xcb_generic_event_t *event = xcb_poll_for_event(m_c);
    while (!event) {
        if (xcb_connection_has_error(m_c))
            return false;
        pollfd p { xcb_get_file_descriptor(m_c), POLLIN, 0 };
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        ::poll(&p, 1, int(left));
        event = xcb_poll_for_event(m_c);
    }
    // The top bit marks events sent by another client, as the clipboard owner's answer is: 31
    // arrives as 159 and would match no case without the mask.
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
        m_mapped.push_back(e->window);
        m_unmapped.removeAll(e->window);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto *e = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
        m_unmapped.push_back(e->window);
        m_mapped.removeAll(e->window);
        break;
    }
    case XCB_SELECTION_NOTIFY:
        m_selectionNotified = true;
        break;
    default:
        // X errors come through here with type 0; the first test keeps them from passing as
        // drawing while m_damageEvent is zero.
        if (m_damageEvent && (event->response_type & 0x7f) == m_damageEvent) {
            const auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            m_drawn.push_back(QRect(e->area.x, e->area.y, e->area.width, e->area.height));
        }
        break;
    }
    std::free(event);
    return true;
}

// The reply holds a row of per symbols for each keycode. With first 8 and per 7, keycode 38 is row
// 30: index 210 is the plain symbol and 211 the one with Shift. Higher levels are left out, since
// key() can reach only these two.
void XDriver::loadKeyboard()
{
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto *reply = xcb_get_keyboard_mapping_reply(
        m_c, xcb_get_keyboard_mapping(m_c, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (!reply)
        return;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    m_symsPerCode = uint8_t(per);
    for (int i = 0; i < count; ++i) {
        bool empty = true;
        for (int level = 0; level < per; ++level)
            empty = empty && syms[i * per + level] == 0;
        // Spare keys for typing characters the map lacks (not the
        // lowest one, which some servers keep for themselves).
        if (empty && first + i > 8)
            m_spare.push_back(uint8_t(first + i));
        for (int level = 0; level < qMin(per, 2); ++level) {
            const xcb_keysym_t sym = syms[i * per + level];
            // The first place found wins, so a key with the same symbol on both levels is typed
            // without Shift.
            if (sym != 0 && !m_keycodes.contains(sym)) {
                m_keycodes.insert(sym, uint8_t(first + i));
                m_shifted.insert(sym, level == 1);
            }
        }
    }
    std::free(reply);
}

// Knows the keys found by loadKeyboard() and the characters type() has since put on spare keys.
std::optional<uint8_t> XDriver::keycodeOf(uint32_t keysym) const
{
    const auto it = m_keycodes.constFind(keysym);
    return it == m_keycodes.cend() ? std::nullopt : std::optional<uint8_t>(*it);
}
