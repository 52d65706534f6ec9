#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvid {

// The engine's main loop: timers, calls posted from any thread, file-descriptor
// watches and nested runs. Callbacks all run on the thread that runs the loop (the
// main thread). Back ends differ only in how they wait and wake; the poll loop here
// serves tests, our own windows and idle-driven hosts.
class MainLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Callback = std::function<void()>;
    using TimerId = std::uint64_t;
    using WatchId = std::uint64_t;

    enum FdEvents : unsigned { Readable = 1u, Writable = 2u, Hangup = 4u, Error = 8u };

    // A request handed to the loop without allocating (safe from the audio thread).
    // The loop calls perform() once on its own thread and then release(); a request
    // still queued when the loop goes away gets release() only. A request must not be
    // queued twice at the same time.
    class Request {
    public:
        virtual ~Request() = default;
        virtual void perform() noexcept = 0;
        virtual void release() noexcept = 0;

    private:
        friend class MainLoop;
        Request* next = nullptr;
    };

    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    virtual ~MainLoop();

    // Any thread: run `call` on the loop thread in a later turn. Calls and requests
    // posted from any threads run in the order they were posted.
    void post(Callback call);
    void post(Request& request) noexcept;

    // Any thread. A period of zero fires once; the callback then stays registered as
    // spent until removeTimer. Removing an unknown or spent id does nothing.
    virtual TimerId addTimer(std::chrono::milliseconds firstDelay, std::chrono::milliseconds period,
                             Callback callback) = 0;
    virtual void removeTimer(TimerId id) = 0;

    // Any thread. `events` is a mask of FdEvents; the callback gets what was seen.
    virtual WatchId addWatch(int fd, unsigned events, std::function<void(unsigned)> callback) = 0;
    virtual void removeWatch(WatchId id) = 0;

    // Loop thread: run until quit() (nestable: a run inside a callback is a modal run;
    // quit() ends the innermost one).
    virtual void run() = 0;
    virtual void quit() = 0;

    // The loop engine code uses. Unless a back end was installed, a process-wide poll
    // loop is created on first use. setCurrent(nullptr) drops the installed one.
    static std::shared_ptr<MainLoop> current();
    static void setCurrent(std::shared_ptr<MainLoop> loop);
    // Any thread: post to the loop current at this moment. A caller that kept
    // current() and posted later could reach a loop that was replaced, and pumped for
    // the last time, in between.
    static void postToCurrent(Callback call);

protected:
    // Any thread, after the posted list turned from empty to non-empty.
    virtual void wake() noexcept = 0;
    // Loop thread: run the posted requests that are ready, stopping early when the
    // innermost run was asked to quit; true when any ran.
    bool dispatchPosted();
    virtual bool quitRequested() const noexcept { return false; }
    // Releases queued requests without running them; back ends call it on destruction.
    void discardPosted() noexcept;

private:
    void push(Request& request) noexcept;
    void takeIncoming() noexcept;

    std::atomic<Request*> incoming_{nullptr}; // lock-free stack, newest first
    Request* readyHead_ = nullptr;            // loop thread only, oldest first
    Request* readyTail_ = nullptr;
};

// Our own back end: poll(2) over an eventfd (posted calls), the watched descriptors
// and the nearest timer on the monotonic clock.
class PollMainLoop final : public MainLoop {
public:
    PollMainLoop();
    ~PollMainLoop() override;

    TimerId addTimer(std::chrono::milliseconds firstDelay, std::chrono::milliseconds period,
                     Callback callback) override;
    void removeTimer(TimerId id) override;
    WatchId addWatch(int fd, unsigned events, std::function<void(unsigned)> callback) override;
    void removeWatch(WatchId id) override;
    void run() override;
    void quit() override;

    // Loop thread: wait up to `timeout` for something to do, do what is ready; true
    // when any callback ran.
    bool runOnce(std::chrono::milliseconds timeout);
    // Loop thread: pump until `done` holds or `timeout` passes; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds period;
        Callback callback;
        bool spent = false;
        bool firing = false;
    };
    struct Watch {
        int fd;
        unsigned events;
        std::function<void(unsigned)> callback;
    };

    void wake() noexcept override;
    bool quitRequested() const noexcept override;
    bool fireDueTimers();
    std::chrono::milliseconds timeUntilNextTimer(std::chrono::milliseconds limit);

    int wakeFd_ = -1;
    std::mutex tablesMutex_; // timers and watches; never held while a callback runs
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    std::map<WatchId, std::shared_ptr<Watch>> watches_;
    std::uint64_t nextId_ = 1;
    std::vector<bool*> runStack_; // quit flags of the nested runs, innermost last
};

} // namespace corvid
