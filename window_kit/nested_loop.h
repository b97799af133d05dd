#pragma once

#include <functional>

namespace view {

// Marks a command that waits in a nested event loop: a box, a dialog, or the
// progress of a picture copy. Meanwhile handlers of other windows can run, and
// none of them may destroy or replace the windows the command runs in.
class NestedLoop {
public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop &) = delete;
    NestedLoop &operator=(const NestedLoop &) = delete;

    // True while any command waits in a nested event loop.
    static bool active();

    // What runs once the last waiting command returned to the event loop
    // (queued, so never inside the command's handler). Empty: nothing.
    static void whenAllReturned(std::function<void()> work);
};

} // namespace view
