#pragma once

// A drag source for XDND tests: its own connection to the X server, speaking the
// protocol step by step and serving the dragged text/uri-list when asked for it.

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <utility>

namespace corvid::testsupport {

class XdndDragSource {
public:
    explicit XdndDragSource(std::string uriList) : data(std::move(uriList))
    {
        display = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, atom("XdndSelection"), window, CurrentTime);
        XSync(display, False);
    }
    ~XdndDragSource() { XCloseDisplay(display); }
    Atom atom(const char* n) { return XInternAtom(display, n, False); }

    void send(::Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(window);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &e);
        XFlush(display);
    }
    void enter(::Window target, Atom type) { send(target, "XdndEnter", 5L << 24, long(type), 0, 0); }
    void position(::Window target, int x, int y)
    {
        send(target, "XdndPosition", 0, (long(x) << 16) | y, CurrentTime, long(atom("XdndActionCopy")));
    }

    // Serves data requests; returns the next status or finished message of `type`.
    bool poll(const char* type, XClientMessageEvent& out)
    {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == SelectionRequest) {
                const auto& r = e.xselectionrequest;
                XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(display, r.requestor, False, 0, &reply);
                XFlush(display);
                ++requests;
            } else if (e.type == ClientMessage && e.xclient.message_type == atom(type)) {
                out = e.xclient;
                return true;
            }
        }
        return false;
    }

    // Waits up to five seconds for the next message of `type`, serving data requests
    // meanwhile. The main loop does not watch this connection, so a pump that blocked until
    // its timeout would never see the request the target waits on: `pumpUntil(done, timeout)`
    // runs in short slices and the source is looked at between them.
    template <class PumpUntil>
    bool await(const char* type, XClientMessageEvent& out, PumpUntil&& pumpUntil)
    {
        for (int slice = 0; slice < 250; ++slice)
            if (pumpUntil([&] { return poll(type, out); }, std::chrono::milliseconds(20)))
                return true;
        return false;
    }

    ::Display* display = nullptr;
    ::Window window = None;
    std::string data;
    int requests = 0;
};

} // namespace corvid::testsupport
