#pragma once

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <memory>

namespace corvid {

// Carries restart requests (IComponentHandler::restartComponent) raised on any thread, the
// audio thread included, to a thread the host takes them on. The interface asks for the
// host's UI thread: while an editor has put the engine's main loop on the host's run loop,
// the request is made there. Without an editor no host call is sure to come on the UI
// thread (Ardour 7 makes none while it plays), so one thread of the adapter's own makes it,
// as hosts on this platform take it: Ardour 7 resets its latency under its process lock,
// JUCE hosts hand it to their message thread.
class Vst3Restarts
{
public:
    Vst3Restarts();
    // Waits for a call to the host in progress; none follows.
    ~Vst3Restarts();
    Vst3Restarts(const Vst3Restarts&) = delete;
    Vst3Restarts& operator=(const Vst3Restarts&) = delete;

    // The handler the requests go to; null drops them. Waits for a call in progress to the
    // handler it replaces, so the host may free that one as soon as this returns.
    void setHandler(Steinberg::Vst::IComponentHandler* handler);

    // Any thread: allocates nothing and takes no lock. Requests made before the host is
    // told are told in one call.
    void request(Steinberg::int32 flags) noexcept;

private:
    class RestartThread;
    class Cell;

    std::shared_ptr<RestartThread> thread;
    Cell* cell = nullptr; // outlives us while a request is on its way
};

} // namespace corvid
