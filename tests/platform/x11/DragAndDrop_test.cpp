/*
 * Tests drops of files onto a view, first the decoding of URI lists and then the XDND exchange
 * itself. A drag source in the test sends enter, position, and drop or leave messages to the
 * view's window and waits for the status and finished replies. The view turns them into calls on a
 * recording UI, whose hooks play the part of a drop target. Source and view are served by one
 * thread, so each wait has to pump the shared loop.
 */
#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "XdndDragSource.h"

#include "engine/platform/x11/DragAndDrop.h"
#include "engine/platform/x11/View.h"

#include <X11/Xatom.h>

#include <map>

namespace corvid {
namespace {

using testsupport::FakeWindow;
using testsupport::HostFrame;
using testsupport::pumpUntil;
using testsupport::RecordingUI;
using testsupport::XdndDragSource;

TEST(UriListTest, DecodesFileUrisOnly)
{
    // A malformed entry is dropped rather than partly decoded: the truncated escape %2, the
    // non-hex %zz and an encoded zero byte all yield no path. Valid escapes become raw bytes, so
    // %C3%A9 gives the two UTF-8 bytes c3 a9.
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/a/kick.wav\r\nfile:///home/a/snare.wav\r\n", {"/home/a/kick.wav", "/home/a/snare.wav"}},
        {"file:///tmp/with%20space/%C3%A9t%C3%A9.wav", {"/tmp/with space/\xc3\xa9t\xc3\xa9.wav"}},
        {"file://localhost/tmp/x", {"/tmp/x"}},
        {"FILE:///tmp/upper", {"/tmp/upper"}},
        {"# a comment\nfile:///tmp/y\n\n", {"/tmp/y"}},
        {"http://example.com/x.wav\nsmb://server/share/z\nfile://otherhost/tmp/z", {}},
        {"file:///tmp/bad%2", {}},
        {"file:///tmp/bad%zz", {}},
        {"file:///tmp/nul%00byte", {}},
        {"file:relative/path\nfile://", {}},
        {"file:///tmp/q?x=1", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& p : decodeUriList(c.list))
            got.push_back(p.string());
        EXPECT_EQ(got, c.paths) << c.list;
    }
}

// Builds a view inside a host frame for each test. Members are destroyed in reverse order, so the
// view goes before the fake window and UI it was given, and before the frame whose X window is its
// parent.
class XdndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        frame = std::make_unique<HostFrame>(300, 200);
        ui = std::make_shared<RecordingUI>();
        window = std::make_unique<FakeWindow>();
        window->ui = ui;
        view = std::make_unique<X11View>(ui, window->weakSelf(), frame->window, 200, 100);
        // The server must have processed the view's creation before a drag source addresses its
        // window.
        X11Display::shared().sync();
    }

    // Waits for a reply of the given type while pumping the loop that lets the view answer. A
    // timeout is recorded as a failure but doesn't end the test, and the caller still gets a
    // message back.
    XClientMessageEvent await(XdndDragSource& source, const char* type)
    {
        XClientMessageEvent message{};
        EXPECT_TRUE(source.await(type, message, [](auto done, auto timeout) { return pumpUntil(done, timeout); }))
            << type;
        return message;
    }

    std::unique_ptr<HostFrame> frame;
    std::shared_ptr<RecordingUI> ui;
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<X11View> view;
};

TEST_F(XdndTest, TheViewAnnouncesItselfAsADropTarget)
{
    ::Display* display = X11Display::shared().display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, view->nativeView(), X11Display::shared().atom("XdndAware"), 0, 1, False,
                                 XA_ATOM, &type, &format, &count, &remaining, &data),
              Success);
    // Must stop the test on a mismatch, since the next line dereferences the data.
    ASSERT_EQ(count, 1u);
    // Xlib returns format 32 properties as an array of long, even where long has 64 bits.
    EXPECT_EQ(*reinterpret_cast<long*>(data), XdndDropTarget::protocolVersion);
    XFree(data);
}

TEST_F(XdndTest, ADropDeliversThePathListToTheTarget)
{
    std::vector<boost::filesystem::path> delivered;
    // Accepting the payload here keeps the meta mode open until the drop; without it the mode
    // would end at once.
    ui->onBeginMetaMode = [&](const std::shared_ptr<FileDragDropMetaModePayload>& payload) {
        payload->accepted = true; // a drop target takes these files
        delivered = payload->files;
    };
    // The drop reaches the UI as a mouse release, and the flag set here is what makes the finished
    // message report success.
    ui->onMouseUp = [&] {
        if (auto p = view->dragPayload())
            p->dropped = true;
    };
    XdndDragSource source("file:///tmp/one.wav\r\nfile:///tmp/two%20b.wav\r\nhttp://x/y\r\n");
    const ::Window target = view->nativeView();
    source.enter(target, source.atom("text/uri-list"));
    source.position(target, 40, 30);
    XClientMessageEvent status = await(source, "XdndStatus");
    EXPECT_EQ(::Window(status.data.l[0]), target);
    EXPECT_EQ(status.data.l[1] & 1, 0); // not over a target yet: the fake sets no flag
    // The http entry is left out and %20 has become a space, so two of the three listed URIs
    // arrive.
    EXPECT_EQ(delivered, (std::vector<boost::filesystem::path>{"/tmp/one.wav", "/tmp/two b.wav"}));
    EXPECT_TRUE(ui->saw("moveTo 40,30"));

    source.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    XClientMessageEvent finished = await(source, "XdndFinished");
    // In XdndFinished, bit 0 of the second long says whether the drop was accepted, and the third
    // long names the action performed.
    EXPECT_EQ(finished.data.l[1] & 1, 1);
    EXPECT_EQ(Atom(finished.data.l[2]), source.atom("XdndActionCopy"));
    EXPECT_TRUE(ui->saw("up 0"));
    EXPECT_TRUE(ui->saw("endMetaMode"));
    EXPECT_EQ(source.requests, 1); // the data is fetched once per drag
}

TEST_F(XdndTest, FilesNoTargetTakesEndTheMetaModeAtOnce)
{
    XdndDragSource source("file:///tmp/one.wav\r\n");
    const ::Window target = view->nativeView();
    source.enter(target, source.atom("text/uri-list"));
    source.position(target, 10, 10);
    XClientMessageEvent status = await(source, "XdndStatus");
    EXPECT_EQ(status.data.l[1] & 1, 0);
    EXPECT_TRUE(ui->saw("beginMetaMode"));
    // No hook accepts the payload, so the mode has already begun and ended by the time the status
    // arrives.
    EXPECT_TRUE(ui->saw("endMetaMode"));
    source.send(target, "XdndLeave", 0, 0, 0, 0);
    source.send(target, "XdndDrop", 0, CurrentTime, 0, 0); // a drop after leaving is ignored
    X11Display::shared().sync();
    // The condition never holds, so this simply pumps for 50 ms, giving a wrongly handled drop
    // time to show up before its absence is checked.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(ui->saw("up 0"));
}

TEST_F(XdndTest, DraggedTextIsRefusedWithoutAMetaMode)
{
    XdndDragSource source("hello");
    const ::Window target = view->nativeView();
    source.enter(target, source.atom("text/plain"));
    source.position(target, 10, 10);
    XClientMessageEvent status = await(source, "XdndStatus");
    EXPECT_EQ(status.data.l[1] & 1, 0);
    EXPECT_FALSE(ui->saw("beginMetaMode"));
    // The offered type alone decides the refusal; the text itself is never requested.
    EXPECT_EQ(source.requests, 0);
    source.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    XClientMessageEvent finished = await(source, "XdndFinished");
    // Even a refused drop is answered, with the accepted bit clear, so the source isn't left
    // waiting.
    EXPECT_EQ(finished.data.l[1] & 1, 0);
}

} // namespace
} // namespace corvid
