/*
 * Creates and runs an own top-level X window and turns the server's events on it into close, limit
 * and resize steps for the UI inside. TopLevelWindow registers a handler for its X window and,
 * when it has a host window, a second one on that host's top-level ancestor. Both handlers pass
 * what they see to the WindowController, which reaches the UIWindow and the UI through weak
 * references and skips a step whose target is gone. Sizes cross three units on the way: X pixels
 * divided by the window's scale give points, and points divided by the UI scale give UI units.
 * Closing notifies the controller first and destroys the X window last, with flags that keep
 * nested or repeated closes from running twice.
 */
#include "engine/platform/x11/Window.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvid {

// ---- WindowController ----

void WindowController::windowShouldClose()
{
    if (auto window = data_.window.lock())
        window->onCloseRequested.emit(*window, -1);
}

void WindowController::windowWillClose()
{
    if (closed_)
        return;
    // Set before calling out, so a close that comes back here from UIWindow::close or an onClosed
    // listener returns at once.
    closed_ = true;
    if (auto window = data_.window.lock()) {
        window->close();
        // close() may have destroyed the last strong owner of nothing but the UI; the
        // window object itself is alive while its self reference locks.
        window->onClosed.emit(*window, -1);
    }
}

void WindowController::parentWillClose()
{
    if (auto window = data_.window.lock()) {
        window->close();
        return;
    }
    // With the UIWindow gone there is still an X window to take down. TopLevelWindow's constructor
    // points this callback at its own close().
    if (closeWindow)
        closeWindow();
}

SizeF WindowController::windowWillResize(SizeF proposed) const
{
    auto ui = data_.ui.lock();
    if (!ui)
        return proposed;
    auto root = ui->rootComponent();
    if (!root)
        return proposed;
    // The root's limits are in UI units and the proposal is in points, so the limits are
    // multiplied by the UI scale: a minimum width of 400 at scale 1.5 turns a proposed 500 into
    // 600.
    const double k = ui->uiScale();
    const SizeF minimum = root->minSize();
    const SizeF maximum = root->maxSize();
    auto limit = [k](double value, double low, double high) {
        // The upper limit is applied last, so it wins if the two limits contradict each other.
        return std::min(high * k, std::max(value, low * k));
    };
    return {float(limit(proposed.width, minimum.width, maximum.width)),
            float(limit(proposed.height, minimum.height, maximum.height))};
}

void WindowController::windowDidResize(SizeF content)
{
    auto ui = data_.ui.lock();
    if (!ui)
        return;
    auto root = ui->rootComponent();
    if (!root)
        return;
    const float k = ui->uiScale();
    // Written as a negation so that NaN is turned away along with zero and negative scales, before
    // the divisions below.
    if (!(k > 0))
        return;
    const SizeF old = root->fixedSize();
    const SizeF now{content.width / k, content.height / k};
    root->setFixedSize(now.width, now.height);
    // Repaints the vertical strip between the old and new right edges, then the horizontal one
    // between the bottom edges. Growing from 400 x 300 to 500 x 350 marks x 400 to 500 over the
    // height of 350, then y 300 to 350 over the width of 500.
    ui->invalidateRect({std::min(now.width, old.width), 0, std::max(now.width, old.width), now.height});
    ui->invalidateRect({0, std::min(now.height, old.height), now.width, std::max(now.height, old.height)});
    ui->validate();
}

// ---- TopLevelWindow ----

namespace {

bool hasProperty(::Display* display, ::Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for zero bytes of the value: the reply still names the property's type, which is None
    // when the window has no such property.
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

void setAtomProperty(::Display* display, ::Window window, Atom property, Atom value)
{
    // Xlib takes format 32 data as an array of longs, whatever the size of a long, which is why an
    // Atom can be passed by its address.
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
}

} // namespace

::Window topLevelAncestor(::Window window)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window == 0)
        return 0;
    // The windows climbed here can belong to other clients and may disappear between two requests.
    X11Display::ErrorTrap trap;
    const Atom wmState = shared.atom("WM_STATE");
    ::Window current = window;
    ::Window withState = 0;
    // Climbs towards the root and remembers the lowest window that carries WM_STATE. A window
    // manager may wrap that window in a frame of its own, so the root's direct child is the answer
    // only if no WM_STATE was met. The climb goes on after a match, because a failed query further
    // up still makes the result 0. The step limit bounds the loop.
    for (int depth = 0; depth < 64; ++depth) {
        if (withState == 0 && hasProperty(display, current, wmState))
            withState = current;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return withState ? withState : current;
        current = parent;
    }
    return withState ? withState : current;
}

TopLevelWindow::TopLevelWindow(WindowKind kind, bool resizable, int width, int height, float scale, WindowData data)
    : kind_(kind), resizable_(resizable), scale_(scale > 0 ? scale : 1.0f), controller_(std::move(data)),
      width_(std::max(1, width)), height_(std::max(1, height))
{
    // The order matters: the X window must exist before its properties are set, and the controller
    // must hold its data before updateSizeHints asks it for limits. Without a display the window
    // id stays 0 and the other methods return early.
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return;
    XSetWindowAttributes attributes{};
    // Brings the ConfigureNotify and DestroyNotify events that onEvent handles. Client messages
    // need no mask.
    attributes.event_mask = StructureNotifyMask;
    attributes.background_pixel = BlackPixel(display, shared.screen());
    window_ = XCreateWindow(display, shared.rootWindow(), 0, 0, unsigned(width_), unsigned(height_), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);

    Atom protocols[] = {shared.atom("WM_DELETE_WINDOW")};
    // Announces that this window handles close requests itself, so the window manager sends a
    // message, which onEvent passes to windowShouldClose, in place of cutting the connection.
    XSetWMProtocols(display, window_, protocols, 1);

    const Atom windowType = shared.atom("_NET_WM_WINDOW_TYPE");
    if (kind_ == WindowKind::Panel)
        setAtomProperty(display, window_, windowType, shared.atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    else
        setAtomProperty(display, window_, windowType, shared.atom("_NET_WM_WINDOW_TYPE_NORMAL"));
    if (kind_ == WindowKind::Borderless) {
        // Motif hints: flags = decorations, decorations = none.
        long hints[5] = {2, 0, 0, 0, 0};
        const Atom motif = shared.atom("_MOTIF_WM_HINTS");
        XChangeProperty(display, window_, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                        5);
    }
    XClassHint classHint{const_cast<char*>("corvid"), const_cast<char*>("Corvid")};
    XSetClassHint(display, window_, &classHint);

    if (controller_.data().parentWindow != 0) {
        parentTop_ = topLevelAncestor(controller_.data().parentWindow);
        // Ties the window to the host's top-level window, so a window manager can keep it above
        // that one.
        if (parentTop_ != 0)
            XSetTransientForHint(display, window_, parentTop_);
        watchParent();
    }
    updateSizeHints();

    // The handler holds its own reference to the flag, so it can still be read after this object
    // is gone. The captured `this` may be used only while the flag is true.
    auto alive = alive_;
    handler_ = shared.addHandler(window_, [this, alive](XEvent& event) {
        if (*alive)
            onEvent(event);
    });
    controller_.closeWindow = [this] { close(); };
    shared.flush();
}

TopLevelWindow::~TopLevelWindow()
{
    *alive_ = false;
    // Skipped when close() has already run or is still running further up the stack. Otherwise
    // closed_ is set first, so a close() reached from the controller's callbacks does nothing.
    if (!closed_) {
        closed_ = true;
        runGuarded([&] { controller_.windowWillClose(); });
    }
    release();
}

void TopLevelWindow::watchParent()
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || parentTop_ == 0)
        return;
    X11Display::ErrorTrap trap;
    // An event mask belongs to one client on one window, and XSelectInput replaces it whole. The
    // current mask is read first so that the new bit can be added to it.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, parentTop_, &attributes))
        return;
    // Our own windows already carry masks of this connection: add to them, never replace.
    XSelectInput(display, parentTop_, attributes.your_event_mask | StructureNotifyMask);
    // The parent may have gone between the two requests; then there is nothing to watch.
    if (trap.failed())
        return;
    auto alive = alive_;
    parentHandler_ = shared.addHandler(parentTop_, [this, alive](XEvent& event) {
        if (*alive && event.type == DestroyNotify && event.xdestroywindow.window == parentTop_)
            runGuarded([&] { controller_.parentWillClose(); });
    });
}

void TopLevelWindow::onEvent(XEvent& event)
{
    X11Display& shared = X11Display::shared();
    auto alive = alive_;
    runGuarded([&] {
        switch (event.type) {
        case ClientMessage:
            if (event.xclient.message_type == shared.atom("WM_PROTOCOLS")
                && Atom(event.xclient.data.l[0]) == shared.atom("WM_DELETE_WINDOW"))
                controller_.windowShouldClose();
            break;
        case ConfigureNotify: {
            if (event.xconfigure.window != window_)
                break;
            controller_.windowDidMove();
            // A notice the server sent before it handled our last resize is stale: taking
            // its size would undo that resize (and ours would answer it again).
            if (event.xconfigure.serial < resizeSerial_)
                break;
            const int w = event.xconfigure.width;
            const int h = event.xconfigure.height;
            // A plain move sends the same event with an unchanged size and ends here, as does the
            // notice for a size that resize() has already stored.
            if (w == width_ && h == height_)
                break;
            width_ = w;
            height_ = h;
            // Without a window manager nothing enforces the limits: apply them here.
            const SizeF limited = controller_.windowWillResize({w / scale_, h / scale_});
            // Rounding brings an unlimited size back to the same pixels after the trip through
            // points: 601 pixels at scale 1.5 become about 400.67 points and then 601 again.
            // Truncation could give 600 and look like a limit.
            const int lw = std::max(1, int(std::lround(limited.width * scale_)));
            const int lh = std::max(1, int(std::lround(limited.height * scale_)));
            if (resizable_ && (lw != w || lh != h)) {
                resize(lw, lh);
                break;
            }
            controller_.windowDidResize({w / scale_, h / scale_});
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == window_ && !closed_) {
                // Destroyed behind our back (the server or another client): close as usual.
                window_ = 0;
                if (*alive)
                    close();
            }
            break;
        default:
            break;
        }
    });
}

void TopLevelWindow::show()
{
    ::Display* display = X11Display::shared().display();
    if (!display || window_ == 0)
        return;
    XMapRaised(display, window_);
    X11Display::shared().flush();
}

void TopLevelWindow::raise()
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window_ == 0)
        return;
    XMapRaised(display, window_);
    // Window managers activate on request of the _NET_ACTIVE_WINDOW message.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_;
    message.xclient.message_type = shared.atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;
    message.xclient.data.l[1] = CurrentTime;
    // Sent to the root window with the substructure masks, since that is where a window manager
    // listens for such requests.
    XSendEvent(display, shared.rootWindow(), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    shared.flush();
}

bool TopLevelWindow::setTitle(const std::wstring& title)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window_ == 0)
        return false;
    const std::string text = toUtf8(title);
    const Atom utf8 = shared.atom("UTF8_STRING");
    // _NET_WM_NAME is the UTF-8 title of newer window managers, WM_NAME the older property that
    // others read. The length passed is in bytes, not characters.
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"})
        XChangeProperty(display, window_, shared.atom(name), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    shared.flush();
    return true;
}

IRect TopLevelWindow::frame() const
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window_ == 0)
        return {};
    X11Display::ErrorTrap trap;
    int x = 0, y = 0;
    ::Window child = 0;
    // Translates the window's own origin to root coordinates. Its plain x and y would be relative
    // to a window manager's frame if it has been placed in one.
    XTranslateCoordinates(display, window_, shared.rootWindow(), 0, 0, &x, &y, &child);
    if (trap.failed())
        return {};
    return IRect::makeXYWH(x, y, width_, height_);
}

void TopLevelWindow::move(int x, int y)
{
    ::Display* display = X11Display::shared().display();
    if (!display || window_ == 0)
        return;
    XMoveWindow(display, window_, x, y);
    X11Display::shared().flush();
}

void TopLevelWindow::resize(int width, int height)
{
    ::Display* display = X11Display::shared().display();
    width = std::max(1, width);
    height = std::max(1, height);
    if (!display || window_ == 0)
        return;
    // Stored before the hints are updated, because a fixed-size window takes its limits from these
    // fields. The hints go out before the resize, so the new size does not conflict with old
    // limits.
    width_ = width;
    height_ = height;
    updateSizeHints();
    // Read just before XResizeWindow, so it is the number of that very request. If it is 120,
    // onEvent ignores the size in a notice with serial 118 and looks at one with 120.
    resizeSerial_ = NextRequest(display);
    XResizeWindow(display, window_, unsigned(width), unsigned(height));
    X11Display::shared().flush();
}

void TopLevelWindow::updateSizeHints()
{
    ::Display* display = X11Display::shared().display();
    if (!display || window_ == 0)
        return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize | PMaxSize;
    if (resizable_) {
        // The limits are found by proposing an extremely small and an extremely large size and
        // taking what comes back. A minimum of 400 UI units at UI scale 1.5 gives 600 points, and
        // 1200 pixels at window scale 2. Without a UI or root the proposals return unchanged and
        // are clamped to 1 and 32767.
        const SizeF low = controller_.windowWillResize({0, 0});
        const SizeF high = controller_.windowWillResize({1e7f, 1e7f});
        auto px = [this](float points) { return int(std::clamp(std::lround(points * scale_), 1L, 32767L)); };
        hints->min_width = px(low.width);
        hints->min_height = px(low.height);
        hints->max_width = std::max(hints->min_width, px(high.width));
        hints->max_height = std::max(hints->min_height, px(high.height));
    } else {
        hints->min_width = hints->max_width = width_;
        hints->min_height = hints->max_height = height_;
    }
    XSetWMNormalHints(display, window_, hints);
    XFree(hints);
}

void TopLevelWindow::close()
{
    if (closed_)
        return;
    closed_ = true;
    // A local copy of the flag, because the controller's callbacks may delete this object. After
    // that no member may be touched.
    auto alive = alive_;
    runGuarded([&] { controller_.windowWillClose(); });
    if (!*alive)
        return; // destroyed meanwhile: the destructor released everything
    release();
}

void TopLevelWindow::release() noexcept
{
    X11Display& shared = X11Display::shared();
    // Handlers go before the window, so the DestroyNotify caused below does not come back to
    // onEvent. Each id is zeroed as it is used, which makes a second call harmless, and a window
    // the server has already destroyed has id 0 and is skipped.
    if (handler_)
        shared.removeHandler(std::exchange(handler_, 0));
    if (parentHandler_)
        shared.removeHandler(std::exchange(parentHandler_, 0));
    if (::Display* display = shared.display(); display && window_ != 0) {
        X11Display::ErrorTrap trap;
        XDestroyWindow(display, std::exchange(window_, 0));
        shared.flush();
    }
}

} // namespace corvid
