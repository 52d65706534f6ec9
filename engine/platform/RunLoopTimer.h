#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/MainLoop.h"

#include <memory>
#include <optional>

namespace corvid {

// A periodic or one-shot callback on the main loop (MainLoop::current() at start).
// The loop does not keep the object alive: the destructor stops the timer.
class RunLoopTimer {
public:
    RunLoopTimer() = default;
    ~RunLoopTimer();
    RunLoopTimer(const RunLoopTimer&) = delete;
    RunLoopTimer& operator=(const RunLoopTimer&) = delete;

    // Emitted with mask -1 at each firing, on the loop's thread.
    EventSlot<RunLoopTimer&> fired;

    // Replaces a running timer. First firing after intervalMs, then every intervalMs
    // when `repeat`; otherwise once (the spent timer is held until stop or start).
    void start(int intervalMs, bool repeat);
    void stop();

private:
    void callout() noexcept;

    std::shared_ptr<MainLoop> loop_;
    std::optional<MainLoop::TimerId> handle_;
};

} // namespace corvid
