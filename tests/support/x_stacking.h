#pragma once

// What a window manager does besides the focus: the program's windows may
// overlap (the calendar, the search results and the statistics beside or
// over the main window) and, with no window manager, a click goes to the
// window on top. A connection of its own, so that the stacking is asked and
// changed apart from the driver's events.

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

namespace e2e {

class Stacking {
public:
    explicit Stacking(const QByteArray &display)
        : m_c(xcb_connect(display.constData(), nullptr))
    {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Stacking() { xcb_disconnect(m_c); }
    Stacking(const Stacking &) = delete;
    Stacking &operator=(const Stacking &) = delete;

    // Puts the window on top of its siblings, as a click on its frame does.
    void raise(xcb_window_t window)
    {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    // The top-level windows from the bottom of the stack to its top.
    QList<xcb_window_t> order()
    {
        QList<xcb_window_t> windows;
        if (auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr)) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                windows.append(children[i]);
            std::free(tree);
        }
        return windows;
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

} // namespace e2e
