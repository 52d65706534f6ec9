/*
 * Checks how a UI's size, scale and lifetime are tied to real X windows. Sizes travel both ways: a
 * change of the UI's root goes out through validate() to the view and its top-level window, and a
 * resize of that window comes back through WindowController, which limits it and divides it by the
 * UI scale. The controller is tested on its own with plain values; the rest opens windows on the
 * server. Server answers arrive as events, so those tests sync or pump before they look at the
 * result.
 */
#include <gtest/gtest.h>

#include "WindowTestUI.h"
#include "support/DisplayRequirement.h"

#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/platform/x11/Window.h"

#include <X11/Xatom.h>

namespace corvid::window {
namespace {

using test::FakeUI;
using test::HostWindow;
using test::pumpUntil;

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
    }

    ::Display* display() { return X11Display::shared().display(); }

    ::Window parentOf(::Window w)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // Asks the server who the parent is. Of the results only the list of children has to be
        // freed, and it is null for a window without any.
        XQueryTree(display(), w, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent;
    }

    // The size as the server knows it, which can still differ from what the window object has
    // asked for.
    ISize sizeOf(::Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display(), w, &a);
        return {a.width, a.height};
    }

    void sendCloseRequest(::Window w) { test::sendCloseRequest(w); }

    std::shared_ptr<FakeUI> ui = std::make_shared<FakeUI>();
};

// ---- controller ----

TEST(WindowController, ResizeRequestsAreLimitedByTheRootTimesTheUIScale)
{
    auto ui = std::make_shared<FakeUI>();
    ui->userScale = 2;
    ui->root->minimum = {100, 50};
    ui->root->maximum = {400, 300};
    WindowController controller(WindowData{ui, {}, 0});
    struct Case
    {
        SizeF proposed;
        SizeF expected;
    };
    // At UI scale 2 the minimum of 100 by 50 becomes 200 by 100 and the maximum of 400 by 300
    // becomes 800 by 600. 500 by 300 lies between them and passes unchanged.
    const Case cases[] = {
        {{10, 10}, {200, 100}},
        {{500, 300}, {500, 300}},
        {{1000, 1000}, {800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller.windowWillResize(c.proposed), c.expected) << c.proposed.width;

    // A maximum below the minimum wins.
    ui->root->maximum = {40, 20};
    // The maximum is now 80 by 40 after scaling, below the minimum of 200 by 100, so it has to be
    // applied last.
    EXPECT_EQ(controller.windowWillResize({300, 300}), (SizeF{80, 40}));

    // The controller does not keep the UI alive. Without one there are no limits, and the proposal
    // comes back as it is.
    ui.reset();
    EXPECT_EQ(controller.windowWillResize({7, 9}), (SizeF{7, 9}));
}

TEST(WindowController, DidResizeSetsTheRootAndRepaintsTheUncoveredStrips)
{
    auto ui = std::make_shared<FakeUI>();
    ui->userScale = 2;
    ui->root->fixed = {200, 100};
    WindowController controller(WindowData{ui, {}, 0});

    controller.windowDidResize({500, 200}); // 100 points wider at UI scale 2
    EXPECT_EQ(ui->root->fixed, (SizeF{250, 100}));
    ASSERT_EQ(ui->invalidated.size(), 2u);
    // The right strip runs from the old width of 200 to the new 250. The height stays at 100, so
    // the bottom strip is still reported but is empty.
    EXPECT_EQ(ui->invalidated[0], (Rect{200, 0, 250, 100}));
    EXPECT_EQ(ui->invalidated[1], (Rect{0, 100, 250, 100}));
    EXPECT_EQ(ui->validations, 1);

    ui->invalidated.clear();
    controller.windowDidResize({300, 240}); // narrower, taller
    EXPECT_EQ(ui->root->fixed, (SizeF{150, 120}));
    // The root shrinks from 250 to 150 in width, and the strip still has its smaller edge on the
    // left. The bottom strip covers the gain from 100 to 120 at the new width.
    EXPECT_EQ(ui->invalidated[0], (Rect{150, 0, 250, 120}));
    EXPECT_EQ(ui->invalidated[1], (Rect{0, 100, 150, 120}));
}

TEST(WindowController, CloseRequestOnlyAsksTheOwner)
{
    UIWindow window;
    window.setCloseOnRequest(false);
    int requests = 0;
    window.onCloseRequested.connect([&](UIWindow&) { ++requests; });
    // No UI is needed for this: the request goes to the window's signal alone.
    WindowController controller(WindowData{{}, window.weakSelf(), 0});
    controller.windowShouldClose();
    EXPECT_EQ(requests, 1);
}

// ---- own windows ----

TEST_F(WindowTest, OnlyAWindowWithoutParentCanBecomeMain)
{
    HostWindow host;
    TopLevelWindow withParent(WindowKind::Window, false, 50, 40, 1, WindowData{{}, {}, host.id});
    TopLevelWindow alone(WindowKind::Panel, false, 50, 40, 1, WindowData{});
    EXPECT_TRUE(withParent.canBecomeKeyWindow());
    EXPECT_FALSE(withParent.canBecomeMainWindow());
    EXPECT_TRUE(alone.canBecomeMainWindow());

    ::Window transientFor = 0;
    // The tie to the host is the transient-for hint, which window managers use to keep such a
    // window with its owner.
    ASSERT_TRUE(XGetTransientForHint(display(), withParent.id(), &transientFor));
    EXPECT_EQ(transientFor, host.id);
}

TEST_F(WindowTest, EmbeddedViewIsAChildOfTheHostWindow)
{
    HostWindow host;
    UIWindowX11 window;
    window.open(WindowKind::Embedded, 0, host.id, ui);
    ASSERT_TRUE(window.isOpen());
    const ::Window view = window.getNativeView();
    ASSERT_NE(view, 0u);
    EXPECT_EQ(parentOf(view), host.id);
    EXPECT_EQ(sizeOf(view), (ISize{200, 100}));
    EXPECT_EQ(ui->window().get(), &window);
    EXPECT_EQ(window.ownWindow(), nullptr);
    EXPECT_TRUE(window.isRefreshing());
    // Opening asks for a repaint of the whole root, since a new view has no picture yet.
    ASSERT_FALSE(ui->invalidated.empty());
    EXPECT_EQ(ui->invalidated.back(), (Rect{0, 0, 200, 100}));

    // A second open changes nothing, not even the UI.
    auto other = std::make_shared<FakeUI>();
    window.open(WindowKind::Window, 0, 0, other);
    EXPECT_EQ(window.getUI(), ui);
    EXPECT_EQ(window.getNativeView(), view);

    // Closing undoes the link from both sides: the window forgets the UI and its view, and the UI
    // forgets the window.
    window.close();
    EXPECT_FALSE(window.isOpen());
    EXPECT_EQ(window.getNativeView(), 0u);
    EXPECT_EQ(window.getUI(), nullptr);
    EXPECT_EQ(ui->window(), nullptr);
    EXPECT_FALSE(window.isRefreshing());
}

TEST_F(WindowTest, EmbeddedWithoutParentPlacesTheViewNowhere)
{
    UIWindowX11 window;
    window.open(WindowKind::Embedded, 0, 0, ui);
    ASSERT_NE(window.getNativeView(), 0u);
    // With no parent given, the view's X window hangs directly under the root window.
    EXPECT_EQ(parentOf(window.getNativeView()), X11Display::shared().rootWindow());
}

TEST_F(WindowTest, OpenWithoutUIDoesNothing)
{
    UIWindowX11 window;
    window.open(WindowKind::Window, 0, 0, nullptr);
    EXPECT_FALSE(window.isOpen());
}

TEST_F(WindowTest, TickEmitsOnTickBeforeValidating)
{
    UIWindowX11 window;
    window.open(WindowKind::Embedded, 0, 0, ui);
    std::vector<int> validationsSeen;
    window.onTick.connect([&](UIWindow&) { validationsSeen.push_back(ui->validations); });
    // The handler notes the count before the tick's own validation, so it takes a second tick to
    // see that the first one was followed by a validation.
    ASSERT_TRUE(pumpUntil([&] { return validationsSeen.size() >= 2; }));
    EXPECT_GT(validationsSeen[1], validationsSeen[0]);
}

TEST_F(WindowTest, ClosedEventsPerKindOnDestruction)
{
    struct Case
    {
        WindowKind kind;
        bool open;
        int closedEvents;
    };
    // An open top-level window reports its closing twice when destroyed, an embedded one once, and
    // a window that was never opened stays silent.
    const Case cases[] = {
        {WindowKind::Window, true, 2},
        {WindowKind::Embedded, true, 1},
        {WindowKind::Window, false, 0},
    };
    for (const auto& c : cases) {
        // Declared outside the inner block because the window's destructor still calls the
        // handler.
        int closed = 0;
        {
            UIWindowX11 window;
            window.onClosed.connect([&](UIWindow&) { ++closed; });
            if (c.open)
                window.open(c.kind, 0, 0, ui);
        }
        EXPECT_EQ(closed, c.closedEvents) << int(c.kind) << c.open;
    }
}

TEST_F(WindowTest, CloseButtonClosesOnlyWhileCloseOnRequest)
{
    for (bool closeOnRequest : {true, false}) {
        int requests = 0, closed = 0; // outlive the window, whose destructor still reports
        UIWindowX11 window;
        window.setCloseOnRequest(closeOnRequest);
        window.onCloseRequested.connect([&](UIWindow&) { ++requests; });
        window.onClosed.connect([&](UIWindow&) { ++closed; });
        window.open(WindowKind::Window, WindowFlags::Resizable, 0, ui);
        ASSERT_NE(window.ownWindow(), nullptr);
        sendCloseRequest(window.ownWindow()->id());
        // The request is reported in both rounds, so it is what the test waits for. A closing that
        // follows from it must be complete by the same moment.
        ASSERT_TRUE(pumpUntil([&] { return requests > 0; }));
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(window.isOpen(), !closeOnRequest);
        EXPECT_EQ(closed, closeOnRequest ? 1 : 0);
    }
}

TEST_F(WindowTest, ClosingTheParentClosesTheOwnWindow)
{
    auto host = std::make_unique<HostWindow>();
    UIWindowX11 window;
    int closed = 0;
    window.onClosed.connect([&](UIWindow&) { ++closed; });
    window.open(WindowKind::Borderless, 0, host->id, ui);
    ASSERT_TRUE(window.isOpen());
    host.reset();
    // The window learns of its host's end through an event, so it is still open until the loop has
    // run.
    ASSERT_TRUE(pumpUntil([&] { return !window.isOpen(); }));
    EXPECT_EQ(closed, 1);
}

TEST_F(WindowTest, UIPixelSizeChangeResizesViewAndWindow)
{
    UIWindowX11 window;
    window.open(WindowKind::Window, 0, 0, ui);
    ASSERT_NE(window.ownWindow(), nullptr);
    // Opening has already asked for repaints; only the one caused by the new size should be left
    // in the list.
    ui->invalidatedPixels.clear();
    ui->root->fixed = {320, 240};
    // validate() notices that the rounded pixel size differs from the stored one and emits the
    // change, which the window follows with its view and its own X window.
    ui->validate();
    X11Display::shared().sync();
    EXPECT_EQ(sizeOf(window.getNativeView()), (ISize{320, 240}));
    EXPECT_EQ(sizeOf(window.ownWindow()->id()), (ISize{320, 240}));
    ASSERT_FALSE(ui->invalidatedPixels.empty());
    EXPECT_EQ(ui->invalidatedPixels.back(), (IRect{0, 0, 320, 240}));
}

TEST_F(WindowTest, ResizingTheOwnWindowResizesTheRoot)
{
    ui->userScale = 2;
    UIWindowX11 window;
    window.open(WindowKind::Window, WindowFlags::Resizable, 0, ui);
    ASSERT_NE(window.ownWindow(), nullptr);
    XResizeWindow(display(), window.ownWindow()->id(), 600, 300); // as a window manager would
    // 600 by 300 pixels at UI scale 2 make a root of 300 by 150, while the view keeps the full
    // pixel size.
    ASSERT_TRUE(pumpUntil([&] { return ui->root->fixed == SizeF{300, 150}; }));
    EXPECT_EQ(sizeOf(window.getNativeView()), (ISize{600, 300}));
}

// Two sizes asked before the server answered the first: its notice of the first size comes
// after the second was asked and must not take the window back to it.
TEST_F(WindowTest, ANoticeOfAnEarlierSizeDoesNotUndoTheLastOne)
{
    UIWindowX11 window;
    window.open(WindowKind::Window, WindowFlags::Resizable, 0, ui);
    ASSERT_NE(window.ownWindow(), nullptr);
    // Gets the notices caused by opening out of the way, so that only the two sizes below are
    // under way.
    ASSERT_TRUE(test::pumpUntilServerSettled());
    ui->root->fixed = {320, 240};
    ui->validate();
    // No events are handled between the two requests, so the notice for 320 by 240 is bound to
    // arrive when 400 by 300 is already wanted.
    ui->root->fixed = {400, 300};
    ui->validate();
    // Taking an old notice for a new wish would send out another resize, whose notice could do the
    // same again, and the queue might never run empty.
    ASSERT_TRUE(test::pumpUntilServerSettled()) << "the window never settles";
    EXPECT_EQ(ui->root->fixed, (SizeF{400, 300}));
    EXPECT_EQ(sizeOf(window.ownWindow()->id()), (ISize{400, 300}));
}

TEST_F(WindowTest, ResizeBelowTheMinimumIsRaised)
{
    ui->root->minimum = {150, 80};
    UIWindowX11 window;
    window.open(WindowKind::Window, WindowFlags::Resizable, 0, ui);
    XResizeWindow(display(), window.ownWindow()->id(), 50, 50);
    // The server may first carry out the 50 by 50, and the window then asks for its minimum, so
    // the test waits for the final size.
    ASSERT_TRUE(pumpUntil([&] { return sizeOf(window.ownWindow()->id()) == ISize{150, 80}; }));
}

TEST_F(WindowTest, CloseEndsTheModalRun)
{
    UIWindowX11 window;
    window.open(WindowKind::Panel, 0, 0, ui);
    EXPECT_TRUE(window.setTitle(L"Notice ü"));
    auto loop = MainLoop::current();
    // Set up before the modal run, which blocks here and leaves the timer as the way to reach
    // close().
    const auto timer = loop->addTimer(std::chrono::milliseconds(30), std::chrono::milliseconds(0),
                                      [&] { window.close(); });
    window.runModal(); // returns only through close
    loop->removeTimer(timer);
    EXPECT_FALSE(window.isOpen());
}

TEST_F(WindowTest, CloseLeavesAnotherWindowOfTheUIAlone)
{
    UIWindowX11 first;
    UIWindowX11 second;
    first.open(WindowKind::Embedded, 0, 0, ui);
    // The UI now belongs to the second window. Closing the first may clear the UI's reference only
    // if that still points to itself.
    ui->setWindow(second.selfReference());
    first.close();
    EXPECT_EQ(ui->window().get(), &second);
}

TEST_F(WindowTest, BackingScaleSwitchRescalesAnOpenUIOnce)
{
    UIWindowX11 window;
    window.open(WindowKind::Embedded, 0, 0, ui);
    // Drops what opening may have reported, so that only the switch is counted.
    ui->backingScaleCalls.clear();
    const int validations = ui->validations;
    window.setBackingScaleEnabled(false);
    ASSERT_EQ(ui->backingScaleCalls, std::vector<float>{1.0f});
    EXPECT_GT(ui->validations, validations);
    // The setting is off already, so repeating it must not rescale the UI again.
    window.setBackingScaleEnabled(false);
    EXPECT_EQ(ui->backingScaleCalls.size(), 1u);
    EXPECT_EQ(window.getBackingScale(), 1.0f);
}

TEST_F(WindowTest, WeakReferencesExpireWithTheWindow)
{
    std::weak_ptr<UIWindow> weak;
    {
        UIWindowX11 window; // on the stack, as modal dialogs keep theirs
        window.open(WindowKind::Embedded, 0, 0, ui);
        // No shared pointer owns a window on the stack, so the reference must expire through the
        // window's own destruction.
        weak = ui->shownBy;
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ui->window(), nullptr);
}

TEST_F(WindowTest, DestroyingTheWindowFromOnClosedIsSafe)
{
    auto window = std::make_unique<UIWindowX11>();
    window->open(WindowKind::Window, 0, 0, ui);
    // The window is destroyed while it is still emitting this signal and handling the close
    // message, so nothing on the way back may touch it. Should the destructor report once more,
    // the inner reset finds the pointer already null, because unique_ptr clears it before
    // deleting.
    window->onClosed.connect([&](UIWindow&) { window.reset(); });
    sendCloseRequest(window->ownWindow()->id());
    ASSERT_TRUE(pumpUntil([&] { return window == nullptr; }));
}

} // namespace
} // namespace corvid::window
