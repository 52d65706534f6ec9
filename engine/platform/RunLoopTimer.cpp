/*
 * Emits `fired` from a MainLoop timer. handle_ and loop_ are set and cleared together, so stop()
 * removes the timer from the loop it was added to, whichever thread's loop is current by then.
 */
#include "engine/platform/RunLoopTimer.h"

#include "engine/platform/ExceptionReporting.h"

#include <algorithm>
#include <chrono>

namespace corvid {

RunLoopTimer::~RunLoopTimer() { stop(); }

void RunLoopTimer::start(int intervalMs, bool repeat)
{
    stop();
    // A negative interval counts as 0.
    const std::chrono::milliseconds interval(std::max(intervalMs, 0));
    auto loop = MainLoop::current();
    handle_ = loop->addTimer(interval, repeat ? interval : std::chrono::milliseconds(0),
                             [this] { callout(); });
    loop_ = std::move(loop);
}

void RunLoopTimer::stop()
{
    if (!handle_)
        return;
    loop_->removeTimer(*handle_);
    handle_.reset();
    loop_.reset();
}

void RunLoopTimer::callout() noexcept
{
    runGuarded([this] { fired.emit(*this, -1); });
}

} // namespace corvid
