#pragma once

#include "engine/platform/MainLoop.h"

#include "pluginterfaces/gui/iplugview.h"

#include <memory>
#include <vector>

namespace corvid {

// The main loop on a host's run loop. Timers, watches and posted calls live in an inner
// poll loop; the host drives it through one short periodic timer and a readable handler
// per watched descriptor, so X events are handled as soon as they arrive. Modal runs
// pump the inner loop directly. Host registrations are made on the main thread.
class Vst3RunLoop final : public MainLoop
{
public:
    // Period of the host timer that pumps the inner loop.
    static constexpr Steinberg::Linux::TimerInterval pumpInterval = 10;

    explicit Vst3RunLoop(Steinberg::Linux::IRunLoop* hostLoop);
    ~Vst3RunLoop() override;

    TimerId addTimer(std::chrono::milliseconds firstDelay, std::chrono::milliseconds period,
                     Callback callback) override;
    void removeTimer(TimerId id) override;
    WatchId addWatch(int fd, unsigned events, std::function<void(unsigned)> callback) override;
    void removeWatch(WatchId id) override;
    void run() override;
    void quit() override;

    // Handles whatever is ready now (the host's timer and descriptor calls land here).
    void pump() noexcept;
    // Gives up every host registration; afterwards nothing runs unless pumped directly.
    void detach() noexcept;

    // While any returned token lives, a loop on this host loop is the engine's main loop
    // and holds the X connection; the last token restores the loop that was current.
    static std::shared_ptr<void> install(Steinberg::Linux::IRunLoop* hostLoop);

private:
    class Handler;
    class WakeRequest final : public Request
    {
    public:
        explicit WakeRequest(Vst3RunLoop& owner) : owner(owner) {}
        void perform() noexcept override;
        void release() noexcept override {}

    private:
        Vst3RunLoop& owner;
    };

    void wake() noexcept override;

    Steinberg::Linux::IRunLoop* host = nullptr;
    // Declared before the inner loop, which releases it if still queued when it goes.
    WakeRequest wakeRequest{*this};
    std::shared_ptr<PollMainLoop> inner = std::make_shared<PollMainLoop>();
    std::atomic<bool> wakeQueued{false};
    Handler* timerHandler = nullptr;
    struct HostWatch
    {
        WatchId id;
        Handler* handler;
    };
    std::mutex watchesMutex;
    std::vector<HostWatch> hostWatches;
};

} // namespace corvid
