#include "engine/platform/x11/Display.h"

#include "engine/platform/DeferredLibraries.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"


#include <X11/XKBlib.h>

#include <algorithm>
#include <poll.h>
#include <string>

namespace corvid {

namespace {

// The display whose handlers are installed; Xlib's handlers are process-wide.
X11Display* installedFor = nullptr;

std::wstring widen(const char* text)
{
    std::wstring out;
    for (const char* p = text; p && *p; ++p)
        out.push_back(wchar_t(static_cast<unsigned char>(*p)));
    return out;
}

} // namespace

X11Display& X11Display::shared()
{
    // Never destroyed: windows and cursors may still refer to it during static teardown.
    static X11Display* instance = new X11Display();
    return *instance;
}

X11Display::~X11Display() { close(); }

::Display* X11Display::display()
{
    if (!display_ && !connectionLost_)
        open();
    return display_;
}

bool X11Display::open()
{
    // Every window needs them (each failure is logged): a library that cannot be opened
    // refuses the window instead of ending the host at its first call.
    if (!deferred::openAll())
        return false;
    ::Display* d = XOpenDisplay(nullptr);
    if (!d) {
        logWarning(L"Cannot open the X display");
        return false;
    }
    display_ = d;
    screen_ = DefaultScreen(d);
    installedFor = this;
    XSetErrorHandler(&X11Display::onError);
    XSetIOErrorHandler(&X11Display::onIOError);
    XSetIOErrorExitHandler(d, &X11Display::onIOErrorExit, this);
    // A held key then sends presses and one release, not release/press pairs: a tool held
    // on a key stays chosen instead of flipping with every repeat.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    ++generation_;
    watchOn(MainLoop::current());
    return true;
}

::Window X11Display::rootWindow() const noexcept { return display_ ? RootWindow(display_, screen_) : 0; }
Visual* X11Display::visual() const noexcept { return display_ ? DefaultVisual(display_, screen_) : nullptr; }
int X11Display::depth() const noexcept { return display_ ? DefaultDepth(display_, screen_) : 0; }

Atom X11Display::atom(const char* name)
{
    if (!display() || !name)
        return None;
    auto found = atoms_.find(name);
    if (found != atoms_.end())
        return found->second;
    Atom a = XInternAtom(display_, name, False);
    atoms_.emplace(name, a);
    return a;
}

X11Display::HandlerId X11Display::addHandler(::Window window, Handler handler)
{
    HandlerId id = nextHandlerId_++;
    handlers_.push_back({id, window, std::make_shared<Handler>(std::move(handler))});
    return id;
}

void X11Display::removeHandler(HandlerId id) noexcept
{
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [id](const Registration& r) { return r.id == id; }),
                    handlers_.end());
}

void X11Display::dispatch(XEvent& event)
{
    // A copy, so handlers may register and unregister; removed ones are skipped.
    std::vector<Registration> targets;
    for (const auto& r : handlers_)
        if (r.window == None || r.window == event.xany.window)
            targets.push_back(r);
    for (const auto& r : targets) {
        bool stillRegistered = std::any_of(handlers_.begin(), handlers_.end(),
                                           [&](const Registration& h) { return h.id == r.id; });
        if (stillRegistered)
            runGuarded([&] { (*r.handler)(event); });
    }
}

void X11Display::dispatchPending()
{
    if (!display_)
        return;
    auto alive = alive_;
    while (display_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        dispatch(event);
        if (!*alive)
            return;
    }
    if (display_)
        XFlush(display_);
}

void X11Display::scheduleDispatch()
{
    if (dispatchScheduled_)
        return;
    auto loop = loop_.lock();
    if (!loop)
        return;
    dispatchScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    loop->post([this, alive] {
        if (alive.expired())
            return;
        dispatchScheduled_ = false;
        dispatchPending();
    });
}

void X11Display::flush()
{
    if (!display_)
        return;
    XFlush(display_);
    if (display_ && XQLength(display_) > 0)
        scheduleDispatch();
}

void X11Display::sync()
{
    if (!display_)
        return;
    XSync(display_, False);
    if (display_ && XQLength(display_) > 0)
        scheduleDispatch();
}

bool X11Display::waitForEvent(::Window window, int type, XEvent& out, std::chrono::milliseconds timeout)
{
    if (!display())
        return false;
    XFlush(display_);
    auto deadline = MainLoop::Clock::now() + timeout;
    for (;;) {
        if (XCheckTypedWindowEvent(display_, window, type, &out)) {
            if (XQLength(display_) > 0)
                scheduleDispatch();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - MainLoop::Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 100)) + 1);
        if (ready > 0)
            XEventsQueued(display_, QueuedAfterReading); // pulls what arrived into the queue
        if (!display_)
            return false;
    }
    if (XQLength(display_) > 0)
        scheduleDispatch();
    return false;
}

void X11Display::watchOn(const std::shared_ptr<MainLoop>& loop)
{
    unwatch();
    // A dispatch posted to the loop being left may never run there (a host's loop goes with
    // its editor, dropping what was posted to it): scheduled again below when needed, or no
    // later one would ever be posted.
    dispatchScheduled_ = false;
    loop_ = loop;
    if (!display_ || !loop)
        return;
    std::weak_ptr<bool> alive = alive_;
    watch_ = loop->addWatch(ConnectionNumber(display_), MainLoop::Readable, [this, alive](unsigned) {
        if (!alive.expired())
            dispatchPending();
    });
    // Events may already wait in Xlib's queue; the descriptor will not report them.
    if (XQLength(display_) > 0)
        scheduleDispatch();
}

void X11Display::unwatch() noexcept
{
    if (watch_ != 0) {
        if (auto loop = loop_.lock())
            runGuarded([&] { loop->removeWatch(watch_); });
        watch_ = 0;
    }
}

void X11Display::close() noexcept
{
    unwatch();
    loop_.reset();
    // Pending posted dispatches see the flag and do nothing.
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
    dispatchScheduled_ = false;
    atoms_.clear();
    if (display_) {
        ::Display* d = display_;
        display_ = nullptr;
        if (!connectionLost_)
            XCloseDisplay(d);
    }
}

int X11Display::onError(::Display* display, XErrorEvent* error)
{
    X11Display* self = installedFor;
    if (self && self->display_ == display && self->trap_) {
        self->trap_->errored_ = true;
        self->trap_->lastError_ = error->error_code;
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    logWarning(L"X error: " + widen(text) + L" (request " + std::to_wstring(int(error->request_code)) +
               L"." + std::to_wstring(int(error->minor_code)) + L", resource " +
               std::to_wstring(static_cast<unsigned long>(error->resourceid)) + L")");
    return 0;
}

int X11Display::onIOError(::Display* display)
{
    X11Display* self = installedFor;
    logWarning(L"The connection to the X server was lost");
    if (self && self->display_ == display)
        self->connectionLost_ = true;
    return 0;
}

void X11Display::onIOErrorExit(::Display* display, void* data)
{
    // Returning keeps the process alive; the connection is dead from here on. It is
    // not closed (Xlib would touch the broken stream) and never reopened.
    auto* self = static_cast<X11Display*>(data);
    if (self && self->display_ == display) {
        self->connectionLost_ = true;
        self->unwatch();
        self->display_ = nullptr;
    }
}

X11Display::ErrorTrap::ErrorTrap()
{
    X11Display& d = X11Display::shared();
    // Errors of earlier requests are not ours. The trap's round trips may pull events into
    // Xlib's queue, where the descriptor no longer reports them: sync() has them dispatched.
    d.sync();
    outer_ = d.trap_;
    d.trap_ = this;
}

X11Display::ErrorTrap::~ErrorTrap()
{
    X11Display& d = X11Display::shared();
    d.sync();
    d.trap_ = outer_;
}

bool X11Display::ErrorTrap::failed()
{
    X11Display::shared().sync();
    return errored_;
}

} // namespace corvid
