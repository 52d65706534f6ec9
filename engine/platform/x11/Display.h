#pragma once

#include "engine/platform/MainLoop.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvid {

// The process's one connection to the X server. Main thread only (Xlib is not made
// thread-safe for us: hosts may run their own connections on other threads). Opened
// lazily on first use; its descriptor is watched on the main loop and every event is
// handed to the handlers registered for its window. X errors are logged, never fatal;
// a lost connection is logged and the object then reports itself closed.
class X11Display {
public:
    using Handler = std::function<void(XEvent&)>;
    using HandlerId = std::uint64_t;

    static X11Display& shared();

    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Opens on first call; nullptr when no server can be reached (logged once per
    // attempt). Never throws.
    ::Display* display();
    bool isOpen() const noexcept { return display_ != nullptr; }
    // Changes whenever a new connection is opened: resources cached per connection
    // (cursors) compare it to know they are stale.
    std::uint64_t generation() const noexcept { return generation_; }

    // Only valid while open.
    int screen() const noexcept { return screen_; }
    ::Window rootWindow() const noexcept;
    Visual* visual() const noexcept;
    int depth() const noexcept;

    // Interned atom, cached; None when not open.
    Atom atom(const char* name);

    // Events whose `xany.window` is `window` go to its handlers, in registration
    // order. `window` None observes every event. Handlers may add or remove handlers
    // (including themselves) while one runs.
    HandlerId addHandler(::Window window, Handler handler);
    void removeHandler(HandlerId id) noexcept;

    // Handle every event queued or readable now. Called by the main-loop watch; safe
    // to call directly (tests, after a synchronous round trip).
    void dispatchPending();

    // Sends buffered requests. If earlier calls pulled events into Xlib's queue (so
    // the descriptor will not wake the loop for them), schedules a dispatch.
    void flush();
    // Round trip: every request sent has been handled (errors reported) on return.
    void sync();

    // Waits for an event of `type` on `window`, leaving other events queued for normal
    // dispatch. Used for the few synchronous protocols (selection conversion).
    bool waitForEvent(::Window window, int type, XEvent& out, std::chrono::milliseconds timeout);

    // Moves the descriptor watch to `loop` (the host's loop once it offers one).
    void watchOn(const std::shared_ptr<MainLoop>& loop);

    // Closes the connection (plug-in unload, tests). Windows must be gone by now. A
    // later display() opens a new one; after a lost connection it stays closed.
    void close() noexcept;

    // While alive, X errors on this display are recorded instead of logged: for
    // requests that may fail harmlessly (a parent or drag target that just went away).
    // The destructor syncs so errors of requests made in the scope are seen.
    class ErrorTrap {
    public:
        ErrorTrap();
        ~ErrorTrap();
        ErrorTrap(const ErrorTrap&) = delete;
        ErrorTrap& operator=(const ErrorTrap&) = delete;
        // Syncs, then answers whether any error arrived since construction.
        bool failed();
        int lastErrorCode() const noexcept { return lastError_; }

    private:
        friend class X11Display;
        ErrorTrap* outer_ = nullptr;
        int lastError_ = 0;
        bool errored_ = false;
    };

private:
    X11Display() = default;
    ~X11Display();

    bool open();
    void unwatch() noexcept;
    void dispatch(XEvent& event);
    void scheduleDispatch();
    static int onError(::Display* display, XErrorEvent* error);
    static int onIOError(::Display* display);
    static void onIOErrorExit(::Display* display, void* self);

    ::Display* display_ = nullptr;
    int screen_ = 0;
    std::unordered_map<std::string, Atom> atoms_;
    struct Registration {
        HandlerId id;
        ::Window window;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Registration> handlers_;
    HandlerId nextHandlerId_ = 1;
    std::weak_ptr<MainLoop> loop_;
    MainLoop::WatchId watch_ = 0;
    bool dispatchScheduled_ = false;
    bool connectionLost_ = false;
    std::uint64_t generation_ = 0;
    ErrorTrap* trap_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvid
