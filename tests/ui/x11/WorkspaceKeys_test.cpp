// A recording workspace embedded in a host's X window, driven by synthesized keys: the
// platform's key codes reach the standard commands, consumed keys stay away from the host,
// and a tool held on a key switches once there and once back. GoogleTest comes before Xlib,
// whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/workspace/WorkspaceTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "engine/ui/workspace/SubWorkspace.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::EventLog;
using test::LoggingCommand;
using test::pumpUntil;

// Logs the editing operations that the keys reach. Most only log, so the tests need no real
// selection or clipboard; undo and redo log and then run the base version against the undo
// history.
class KeyRecordingWorkspace : public SubWorkspace
{
public:
    KeyRecordingWorkspace() : SubWorkspace(55) {}

    void selectAll() override { calls.push_back("selectAll"); }
    void cut() override { calls.push_back("cut"); }
    void copy() override { calls.push_back("copy"); }
    void paste() override { calls.push_back("paste"); }
    void deleteSelection() override { calls.push_back("deleteSelection"); }
    void undo() override
    {
        calls.push_back("undo");
        SubWorkspace::undo();
    }
    void redo() override
    {
        calls.push_back("redo");
        SubWorkspace::redo();
    }

    // In call order; the tests compare it as one joined string.
    EventLog calls;
};

// A component that captures the pointer while its button is held.
class DragArea : public UIComponent
{
public:
    DragArea() { handler.attach(tracker()); }
    DragHandler handler;
};

// Hosts the workspace in a window that logs the key presses reaching it. A test can thus tell a
// key that ran a command (workspace->calls), one that switched the tool (toolLog) and one that was
// passed on to the host (hostKeys).
class WorkspaceKeys : public ::testing::Test
{
protected:
    // The host's screen position is added to editor coordinates to aim the pointer: point (50, 50)
    // of the editor is screen point (110, 90).
    static constexpr int hostX = 60, hostY = 40, width = 400, height = 300;

    void SetUp() override
    {
        display = X11Display::shared().display();
        if (!display)
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        resources = std::make_unique<test::BundleResources>();
        host = std::make_unique<test::HostWindow>(hostX, hostY, width, height);
        // The X server reports key events only to clients that select them.
        XSelectInput(display, host->id, KeyPressMask | KeyReleaseMask);
        hostHandler = X11Display::shared().addHandler(host->id, [this](XEvent& e) {
            // Presses only, so a keystroke counts once. Index 0 takes the unshifted symbol:
            // Shift+Z would be logged as XK_z.
            if (e.type == KeyPress)
                hostKeys.push_back(XLookupKeysym(&e.xkey, 0));
        });

        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(width, height);
        workspace = std::make_shared<KeyRecordingWorkspace>();
        workspace->setFixedSize(width, height);
        workspace->setSelectionCommandsEnabled(true);
        history->setContext(&instance);
        // An operation that does nothing, so that undo, and redo after it, have a step to work on.
        history->addOperation(makeLambdaOperation(L"step", [](PluginInstance&, bool) {}));
        workspace->setUndoHandler(history);
        pointer = std::make_shared<LoggingCommand>("pointer", toolLog, true);
        hand = std::make_shared<LoggingCommand>("hand", toolLog, true);
        workspace->addCommand(nullptr, true, pointer);
        workspace->addCommand(nullptr, true, hand);
        // Space switches to the hand only while it is held down.
        workspace->commandContainer()->bindKey(KeyCodes::Space, hand, true);
        // Makes the pointer the current tool, the one a held Space has to return to.
        pointer->trigger();
        drag = std::make_shared<DragArea>();
        drag->setFixedSize(100, 100);
        drag->setMarginsLeftTop(0, 0);
        workspace->getContentArea()->addChild(drag);
        ui->root()->addChild(workspace);

        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        ASSERT_NE(window->view(), nullptr);
        ui->validate();
        X11Display::shared().sync();
        // A click on the drag area gives the view the keyboard.
        const Rect r = drag->boundsInWindow();
        clickAt(int(r.centerX()), int(r.centerY()));
        // Waits for the click to end as well as for the focus: keys typed while the drag area
        // still held the pointer would run nothing.
        ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused() && !ui->captured(); }));
        // Drops the entries written by the setup's own trigger, so each test's log starts empty.
        toolLog->clear();
    }

    void TearDown() override
    {
        if (!display)
            return;
        if (window)
            window->close();
        // The handler captures this fixture, so it must be gone before the fixture is destroyed.
        // The pointer then moves to the screen's corner, outside the host window, and the events
        // still pending are dispatched.
        X11Display::shared().removeHandler(hostHandler);
        XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
        X11Display::shared().sync();
        X11Display::shared().dispatchPending();
    }

    // Takes editor coordinates and presses and releases in one go; a test that needs the button
    // held sends its own events.
    void clickAt(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, hostX + x, hostY + y, CurrentTime);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }

    // XTest presses physical keys, so the symbol is translated to a key code and any modifier must
    // be pressed separately. Nothing is flushed here; callers do that once their sequence is
    // complete.
    void key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    }

    // Types the key with the modifiers held, then a marker key the host sees, and waits for it.
    void type(KeySym keysym, std::vector<KeySym> modifiers = {})
    {
        // Ctrl+Shift+Z goes out as Ctrl down, Shift down, z down, z up, Shift up, Ctrl up, and
        // then the marker.
        for (KeySym m : modifiers)
            key(m, true);
        key(keysym, true);
        key(keysym, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            key(*it, false);
        settle();
    }

    // F7 reaches no binding, so the view passes it on: once the host has it, every key
    // before it has been handled.
    void settle()
    {
        key(XK_F7, true);
        key(XK_F7, false);
        X11Display::shared().flush();
        // Earlier markers stay in hostKeys, so finding an F7 proves nothing; the count has to
        // grow, for example from 2 to 3 on the third typed key.
        const std::size_t before = std::count(hostKeys.begin(), hostKeys.end(), KeySym(XK_F7));
        ASSERT_TRUE(pumpUntil([&] { return std::size_t(std::count(hostKeys.begin(), hostKeys.end(), KeySym(XK_F7))) > before; }));
    }

    // Modifier presses reach the host by themselves and are left out with the markers. What
    // remains are the keys the view passed on.
    std::vector<KeySym> hostKeysWithoutMarkers() const
    {
        std::vector<KeySym> out;
        for (KeySym k : hostKeys)
            if (k != XK_F7 && k != XK_Control_L && k != XK_Shift_L)
                out.push_back(k);
        return out;
    }

    ::Display* display = nullptr;
    std::unique_ptr<test::BundleResources> resources;
    std::unique_ptr<test::HostWindow> host;
    X11Display::HandlerId hostHandler = 0;
    std::vector<KeySym> hostKeys;
    // The history keeps a pointer to this instance, so it is declared first and destroyed after
    // it.
    PluginInstance instance;
    std::shared_ptr<UndoHandler> history = std::make_shared<UndoHandler>();
    std::shared_ptr<UI> ui;
    std::shared_ptr<KeyRecordingWorkspace> workspace;
    // Shared by both tools, so the log shows the order of events between them.
    std::shared_ptr<EventLog> toolLog = std::make_shared<EventLog>();
    std::shared_ptr<LoggingCommand> pointer;
    std::shared_ptr<LoggingCommand> hand;
    std::shared_ptr<DragArea> drag;
    std::shared_ptr<UIWindowX11> window;
};

// Without detectable auto-repeat, X reports a held key as a stream of release and press pairs, and
// a tool held on a key would flicker back and forth.
TEST_F(WorkspaceKeys, TheDisplayReportsHeldKeysWithoutReleases)
{
    Bool supported = False;
    EXPECT_TRUE(XkbGetDetectableAutoRepeat(display, &supported));
    EXPECT_TRUE(supported);
}

TEST_F(WorkspaceKeys, EditingShortcutsRunTheirOperationsAndStayWithTheEditor)
{
    type(XK_z, {XK_Control_L});
    type(XK_z, {XK_Control_L, XK_Shift_L});
    type(XK_x, {XK_Control_L});
    type(XK_c, {XK_Control_L});
    type(XK_v, {XK_Control_L});
    type(XK_a, {XK_Control_L});
    type(XK_BackSpace);
    type(XK_Delete);
    EXPECT_EQ(test::joinLog(workspace->calls),
              "undo redo cut copy paste selectAll deleteSelection deleteSelection");
    EXPECT_TRUE(hostKeysWithoutMarkers().empty());
    EXPECT_EQ(test::joinLog(*toolLog), ""); // the standard commands leave the tool alone
}

// Disabled differs from unbound: Ctrl+X and Delete run nothing yet do not reach the host, while a
// plain z has no binding and does.
TEST_F(WorkspaceKeys, ADisabledCommandsKeyIsConsumedAndPlainKeysReachTheHost)
{
    workspace->setSelectionCommandsEnabled(false);
    type(XK_x, {XK_Control_L});
    type(XK_Delete);
    type(XK_z);
    EXPECT_TRUE(workspace->calls.empty());
    EXPECT_EQ(hostKeysWithoutMarkers(), (std::vector<KeySym>{XK_z}));
}

TEST_F(WorkspaceKeys, BoundKeysDuringADragRunNothing)
{
    const Rect r = drag->boundsInWindow();
    XTestFakeMotionEvent(display, -1, hostX + int(r.centerX()), hostY + int(r.centerY()), CurrentTime);
    // Pressed without a release, so the drag area keeps the pointer captured while the keys are
    // typed.
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return ui->captured() == drag; }));
    type(XK_z, {XK_Control_L});
    type(XK_v, {XK_Control_L});
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return !ui->captured(); }));
    EXPECT_TRUE(workspace->calls.empty());
    // The same key works again once the button is up, which shows that the drag was what held it
    // back.
    type(XK_v, {XK_Control_L});
    EXPECT_EQ(test::joinLog(workspace->calls), "paste");
}

TEST_F(WorkspaceKeys, AHeldMomentaryKeySwitchesOnceThereAndOnceBack)
{
    // Sent without type(), which would release the key at once.
    key(XK_space, true);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return hand->isChecked(); }));
    // Held past the auto-repeat delay: repeats change nothing.
    pumpUntil([] { return false; }, std::chrono::milliseconds(900));
    EXPECT_TRUE(hand->isChecked());
    key(XK_space, false);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return pointer->isChecked(); }));
    // Makes sure that everything sent so far has been handled before the logs are read.
    settle();
    // Two switches of six entries each: the old tool is deactivated and unchecked before the new
    // one is triggered and checked. A repeat that got through would add entries.
    EXPECT_EQ(test::joinLog(*toolLog),
              "pointer:deactivated pointer:unchecked pointer:handleDeactivate hand:triggered hand:checked "
              "hand:handleTrigger hand:deactivated hand:unchecked hand:handleDeactivate pointer:triggered "
              "pointer:checked pointer:handleTrigger");
    EXPECT_EQ(workspace->commandContainer()->getCurrentCommand(), pointer);
    EXPECT_TRUE(hostKeysWithoutMarkers().empty());
}

} // namespace
} // namespace corvid
