#include <gtest/gtest.h>

#include "ViewTestSupport.h"

#include <functional>
#include <memory>

namespace corvid {
namespace {

// A window of the shared connection counting the client messages it is sent, and another
// client sending them.
class DisplayDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        X11Display& shared = X11Display::shared();
        window = XCreateSimpleWindow(shared.display(), shared.rootWindow(), 0, 0, 1, 1, 0, 0, 0);
        handler = shared.addHandler(window, [this](XEvent& e) { messages += e.type == ClientMessage; });
        shared.sync();
        other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override
    {
        X11Display& shared = X11Display::shared();
        shared.watchOn(MainLoop::current());
        if (handler)
            shared.removeHandler(handler);
        if (window != None)
            XDestroyWindow(shared.display(), window);
        shared.sync();
        if (other)
            XCloseDisplay(other);
    }

    // Sent and handled by the server when this returns: on its way to the shared connection.
    void send()
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(other, "CORVID_TEST_MESSAGE", False);
        e.xclient.format = 32;
        XSendEvent(other, window, False, NoEventMask, &e);
        XSync(other, False);
    }

    ::Window window = None;
    X11Display::HandlerId handler = 0;
    ::Display* other = nullptr;
    int messages = 0;
};

// Events a round trip pulled into Xlib's queue are invisible to the descriptor the loop
// polls: they must still reach their handlers on the watching loop, also when that loop took
// over from one that went without running what was posted to it (a host's run loop goes with
// its editor).
TEST_F(DisplayDispatchTest, EventsQueuedByARoundTripReachTheirHandlersOnTheWatchingLoop)
{
    X11Display& shared = X11Display::shared();
    struct Case {
        const char* name;
        std::function<void()> roundTrip;
        bool loopReplaced;
    };
    const Case cases[] = {
        {"sync", [&] { shared.sync(); }, false},
        {"an error trap", [] { X11Display::ErrorTrap trap; }, false},
        {"an error trap's check", [] { X11Display::ErrorTrap().failed(); }, false},
        {"sync, then another loop", [&] { shared.sync(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loop = std::make_shared<PollMainLoop>();
        shared.watchOn(loop);
        messages = 0;
        send();
        c.roundTrip();
        if (c.loopReplaced) {
            // The dispatch posted to the first loop goes with it, unrun.
            auto next = std::make_shared<PollMainLoop>();
            shared.watchOn(next);
            loop = next;
            send();
            c.roundTrip();
        }
        const int expected = c.loopReplaced ? 2 : 1;
        EXPECT_TRUE(loop->runUntil([&] { return messages == expected; }, std::chrono::seconds(2))) << messages;
    }
}

} // namespace
} // namespace corvid
