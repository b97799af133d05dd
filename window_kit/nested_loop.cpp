/*
 * Counts the live NestedLoop objects and, when the count falls back to zero, queues the stored
 * work on the application's event loop.
 */
#include "window_kit/nested_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace view {
namespace {

int nestedLoops = 0;
std::function<void()> &afterLastReturned()
{
    static std::function<void()> work;
    return work;
}

} // namespace

NestedLoop::NestedLoop()
{
    ++nestedLoops;
}

NestedLoop::~NestedLoop()
{
    // Once the command's handler has returned to the event loop.
    if (--nestedLoops == 0 && afterLastReturned())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // Checked again because another command may have begun to wait, or the work may
                // have been emptied, between queuing and this call.
                if (nestedLoops == 0 && afterLastReturned())
                    afterLastReturned()();
            },
            Qt::QueuedConnection);
}

bool NestedLoop::active()
{
    return nestedLoops > 0;
}

void NestedLoop::whenAllReturned(std::function<void()> work)
{
    afterLastReturned() = std::move(work);
}

} // namespace view
