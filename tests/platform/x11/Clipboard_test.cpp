/*
 * Tests the clipboard against other X clients that have their own connection to the same server.
 * In one direction the test sets our text and lets the other client request it; in the other, an
 * owner running on its own thread answers requests from getClipboardText(). The exchange follows
 * the X selection protocol: a request names a target and a property, the owner fills the property,
 * and a SelectionNotify event reports the outcome. A reply whose property is None means refusal.
 */
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

#include "engine/platform/x11/Clipboard.h"

#include <X11/Xatom.h>

#include <atomic>
#include <thread>

namespace corvid {
namespace {

using testsupport::pumpUntil;

// Another client on its own connection.
class OtherClient {
public:
    OtherClient()
    {
        display = XOpenDisplay(nullptr);
        if (display)
            window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }
    // Closing the connection also destroys the window, and the server then drops any selection
    // that window owned.
    ~OtherClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    ::Display* display = nullptr;
    ::Window window = None;
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { CORVID_REQUIRE_DISPLAY(X11Display::shared().display()); }
};

TEST_F(ClipboardTest, TextRoundTrips)
{
    // Covers a character outside the BMP and an empty text, which must also be accepted.
    for (const std::wstring text : {L"plain", L"\u00e9t\u00e9 \U0001F3B5", L""}) {
        ASSERT_TRUE(setClipboardText(text));
        EXPECT_EQ(getClipboardText(), text);
    }
}

TEST_F(ClipboardTest, OtherClientsReadOurTextAsUtf8)
{
    ASSERT_TRUE(setClipboardText(L"gain \u00b1 6 dB"));
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    // Asks the owner to store the text as UTF-8 in the property OUT of our window; the answer
    // comes later as an event.
    XConvertSelection(other.display, other.atom("CLIPBOARD"), other.atom("UTF8_STRING"), other.atom("OUT"),
                      other.window, CurrentTime);
    XFlush(other.display);
    XEvent event{};
    ASSERT_TRUE(pumpUntil([&] {
        // Returns at once whether or not the reply is there, so pumpUntil can repeat it. A
        // blocking wait would hold up this thread.
        return XCheckTypedWindowEvent(other.display, other.window, SelectionNotify, &event) == True;
    }));
    ASSERT_EQ(event.xselection.property, other.atom("OUT"));
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The True deletes the property once it is read, so the second request starts without it. The
    // length of 1024 counts 32-bit units, not bytes.
    ASSERT_EQ(XGetWindowProperty(other.display, other.window, other.atom("OUT"), 0, 1024, True, AnyPropertyType,
                                 &type, &format, &count, &remaining, &data),
              Success);
    EXPECT_EQ(type, other.atom("UTF8_STRING"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "gain \xc2\xb1 6 dB");
    XFree(data);

    // A target we do not offer is refused.
    XConvertSelection(other.display, other.atom("CLIPBOARD"), other.atom("image/png"), other.atom("OUT"),
                      other.window, CurrentTime);
    XFlush(other.display);
    ASSERT_TRUE(pumpUntil([&] {
        return XCheckTypedWindowEvent(other.display, other.window, SelectionNotify, &event) == True;
    }));
    EXPECT_EQ(event.xselection.property, Atom(None));
}

// Owns CLIPBOARD on its own thread and serves `offered` (UTF8_STRING) or refuses text.
class OwningClient {
public:
    explicit OwningClient(std::string offered, bool servesText) : text(std::move(offered)), servesText(servesText)
    {
        XSetSelectionOwner(client.display, client.atom("CLIPBOARD"), client.window, CurrentTime);
        // Waits until the server has processed the change of owner, so a read right after
        // construction is directed to this client.
        XSync(client.display, False);
        // Started last, when the members are ready; from here on the connection is used by serve()
        // alone until the join.
        thread = std::thread([this] { serve(); });
    }
    ~OwningClient()
    {
        // The thread must have ended before the members are destroyed, because serve() uses the
        // connection that client closes.
        stop = true;
        thread.join();
    }

private:
    void serve()
    {
        while (!stop) {
            // XPending doesn't block, so the outer loop gets to see stop even when no requests
            // come.
            while (XPending(client.display)) {
                XEvent e;
                XNextEvent(client.display, &e);
                if (e.type != SelectionRequest)
                    continue;
                const auto& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // Refusal is the default; it is replaced only when the text has really been
                // stored.
                reply.xselection.property = None;
                if (servesText && r.target == client.atom("UTF8_STRING")) {
                    // Must come before the event is sent, since the requestor reads the property
                    // as soon as it is notified.
                    XChangeProperty(client.display, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(client.display, r.requestor, False, 0, &reply);
                // Without this the reply could stay in the output buffer while the thread sleeps.
                XFlush(client.display);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    OtherClient client;
    std::string text;
    bool servesText;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST_F(ClipboardTest, ReadsTheTextAnotherClientOwns)
{
    OwningClient owner("caf\xc3\xa9", true);
    EXPECT_EQ(getClipboardText(), L"caf\u00e9");
}

TEST_F(ClipboardTest, ClipboardWithoutTextGivesEmpty)
{
    // Here the clipboard has an owner that answers but refuses, which differs from having no owner
    // at all.
    OwningClient owner("", false);
    EXPECT_EQ(getClipboardText(), L"");
}

TEST_F(ClipboardTest, LosingTheSelectionDropsOurText)
{
    ASSERT_TRUE(setClipboardText(L"ours"));
    {
        OwningClient owner("theirs", true);
        // Repeated because we learn of the loss through a SelectionClear event, which may not have
        // been handled yet.
        ASSERT_TRUE(pumpUntil([] { return getClipboardText() == L"theirs"; }));
    }
    // The owner's window is gone with its connection: nobody owns the clipboard.
    EXPECT_EQ(getClipboardText(), L"");
}

} // namespace
} // namespace corvid
