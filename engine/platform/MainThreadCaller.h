#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/MainLoop.h"

#include <atomic>
#include <memory>

namespace corvid {

// Lets any thread (the audio thread included) ask for `fired` to be emitted on the
// main thread, without waiting and without piling up requests: triggers made while
// a request is on its way are absorbed by it. trigger() allocates nothing and takes
// no lock.
class MainThreadCaller {
public:
    // Binds to MainLoop::current(). Main thread.
    MainThreadCaller();
    ~MainThreadCaller();
    MainThreadCaller(const MainThreadCaller&) = delete;
    MainThreadCaller& operator=(const MainThreadCaller&) = delete;

    // Emitted on the main thread with mask -1. Its first handler is clearPending, so a
    // trigger made by a later handler asks for one more emission.
    EventSlot<MainThreadCaller&> fired;

    // Any thread.
    void trigger() noexcept;

    void clearPending(MainThreadCaller& caller);

private:
    class Cell;

    std::atomic<bool> pending_{false};
    std::shared_ptr<MainLoop> loop_;
    Cell* cell_ = nullptr; // outlives us while a request is queued
};

} // namespace corvid
