#include <gtest/gtest.h>

#include "ViewTestSupport.h"
#include "platform/SettingsTestSupport.h"

#include "engine/platform/x11/View.h"

#include <X11/keysym.h>
#include <X11/Xutil.h>


#include <algorithm>
#include <functional>

namespace corvid {
namespace {

using testsupport::FakeWindow;
using testsupport::HostFrame;
using testsupport::pumpUntil;
using testsupport::RecordingUI;

// Pointer, keyboard and focus belong to the server and outlive a test, so a test must not leave a
// key or button pressed, and TearDown moves the pointer away.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = X11Display::shared().display();
        CORVID_REQUIRE_DISPLAY(display);
        frame = std::make_unique<HostFrame>(400, 300);
        ui = std::make_shared<RecordingUI>();
        window = std::make_unique<FakeWindow>();
        window->ui = ui;
        view = std::make_unique<X11View>(ui, window->weakSelf(), frame->window, ui->size.width, ui->size.height);
        ASSERT_NE(view->nativeView(), 0u);
        // Faked input goes to what is on the screen, and XGetImage fails on a window that is not
        // viewable, so no test may start before the view is shown.
        ASSERT_TRUE(pumpUntil([&] { return viewIsViewable(); }));
    }

    void TearDown() override
    {
        // The view goes before the frame because destroying the frame's window also destroys its
        // child windows on the server. The opposite order has a test of its own below.
        view.reset();
        window.reset();
        frame.reset();
        XTestFakeMotionEvent(display, -1, 390, 290, CurrentTime); // park the pointer
        // The sync makes the server finish with the requests above; dispatching then uses up the
        // events they caused, so that they do not turn up in the next test.
        X11Display::shared().sync();
        X11Display::shared().dispatchPending();
    }

    // IsViewable means that the window and all its ancestors are mapped. A mapped view in a frame
    // that is not mapped yet would give IsUnviewable.
    bool viewIsViewable()
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, view->nativeView(), &attributes);
        return attributes.map_state == IsViewable;
    }

    // Reads the pixel back from the server, so it tests what was really sent to the window and not
    // the picture the blitter holds in memory.
    uint32_t screenPixel(int x, int y)
    {
        XImage* image = XGetImage(display, view->nativeView(), x, y, 1, 1, AllPlanes, ZPixmap);
        // The mask below clears the top byte of a real pixel, so this value can never equal one
        // and a failed read shows up as a mismatch.
        if (!image)
            return 0xdeadbeef;
        uint32_t p = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return p;
    }

    // A call recorded earlier satisfies this too. To wait for a new one, clear ui->calls before
    // sending the input.
    bool waitForCall(const std::string& call)
    {
        return pumpUntil([&] { return ui->saw(call); });
    }

    // Coordinates are those of the root window. The tests expect the same numbers back in the
    // view's own coordinates, so they rely on the view lying at the root's top left corner. The
    // events are only sent here; the caller has to pump before the UI sees them.
    void click(unsigned int button, int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        X11Display::shared().flush();
    }

    // Keys go to the window that has the keyboard focus, so call focusView first. The modifier
    // goes down before the key and up after it, so that both events of the key carry it in their
    // state.
    void typeKey(KeySym keysym, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
        X11Display::shared().flush();
    }

    // Clicks into the view so that it holds the keyboard, then forgets the calls.
    void focusView()
    {
        click(Button1, 5, 5);
        ASSERT_TRUE(pumpUntil([&] { return view->isFocused(); }));
        // The focus can arrive before the release does. Without this wait, "up 0" could be
        // recorded after the clear and spoil the exact lists that tests compare.
        ASSERT_TRUE(waitForCall("up 0"));
        ui->calls.clear();
    }

    ::Display* display = nullptr;
    std::unique_ptr<HostFrame> frame;
    std::shared_ptr<RecordingUI> ui;
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<X11View> view;
};

TEST_F(ViewTest, PaintsTheDirtyRegionAndShowsTheFrame)
{
    view->refresh(Region(IRect::makeWH(200, 100)));
    view->drawRect();
    ASSERT_EQ(ui->renders.size(), 1u);
    EXPECT_EQ(ui->renders[0], Region(IRect::makeWH(200, 100)));
    EXPECT_TRUE(view->dirtyRegion().isEmpty());
    // The first and the last pixel of the 200 by 100 region: a picture that is shifted or one
    // pixel short misses one of them.
    EXPECT_EQ(screenPixel(0, 0), 0x3366ccu);
    EXPECT_EQ(screenPixel(199, 99), 0x3366ccu);
}

TEST_F(ViewTest, SeveralRefreshesAreRenderedAsTheirUnionOnce)
{
    view->refresh(Region(IRect::makeXYWH(0, 0, 10, 10)));
    view->refresh(Region(IRect::makeXYWH(50, 50, 10, 10)));
    view->drawRect();
    // The squares lie apart, so rendering their bounding box of 60 by 60 in one go would not pass
    // the comparison.
    Region expected(IRect::makeXYWH(0, 0, 10, 10));
    expected.op(IRect::makeXYWH(50, 50, 10, 10), Region::Op::Union);
    ASSERT_EQ(ui->renders.size(), 1u);
    EXPECT_EQ(ui->renders[0], expected);
}

TEST_F(ViewTest, SameSizeKeepsTheBlitterAndANewSizeCarriesThePictureOver)
{
    view->refresh(Region(IRect::makeWH(200, 100)));
    view->drawRect();
    // Only the address is compared, which shows that the same blitter was kept and not an equal
    // one made.
    const ViewBlitter* first = view->blitter();
    view->drawRect(); // nothing pending: the UI renders an empty region and nothing is sent
    EXPECT_EQ(view->blitter(), first);
    EXPECT_TRUE(ui->renders.back().isEmpty());
    EXPECT_EQ(screenPixel(100, 50), 0x3366ccu);

    ui->size = {300, 150};
    // A second colour tells what is painted from now on from what was carried over.
    ui->fill = 0xff00ff00u;
    view->setSize(300, 150);
    // The old picture covers 200 by 100 of the new 300 by 150. The right strip and the bottom
    // strip cover the rest and overlap in the corner from 200,100 to 300,150.
    view->refresh(Region(IRect::makeXYWH(200, 0, 100, 150))); // the uncovered strips
    view->refresh(Region(IRect::makeXYWH(0, 100, 300, 50)));
    view->drawRect();
    ASSERT_NE(view->blitter(), nullptr);
    EXPECT_EQ(view->blitter()->width(), 300);
    // 10,10 lies in neither strip, so its colour can only come from the old blitter. 250,10 lies
    // in the right strip and 10,120 in the bottom one, so both have the new colour.
    EXPECT_EQ(view->blitter()->target()->pixel(10, 10), 0xff3366ccu); // the old picture, top left
    EXPECT_EQ(view->blitter()->target()->pixel(250, 10), 0xff00ff00u);
    EXPECT_EQ(view->blitter()->target()->pixel(10, 120), 0xff00ff00u);
    EXPECT_EQ(screenPixel(250, 120), 0x00ff00u);
}

TEST_F(ViewTest, ExposedPartsAreShownAgainWithoutRepainting)
{
    pumpUntil([] { return false; }, std::chrono::milliseconds(100)); // the first exposure draws once
    view->refresh(Region(IRect::makeWH(200, 100)));
    view->drawRect();
    // Taken after the explicit draw, so that any later render can only be an answer to the
    // exposure.
    const size_t renders = ui->renders.size();
    // A width and height of 0 mean the rest of the window, so the whole view is exposed.
    XClearArea(display, view->nativeView(), 0, 0, 0, 0, True); // asks for Expose
    X11Display::shared().flush();
    // Waits until the server has handled the clear, so that its Expose event has arrived before
    // the pumping time starts to run.
    XSync(display, False);
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(ui->renders.size(), renders);
    EXPECT_EQ(screenPixel(20, 20), 0x3366ccu);
}

TEST_F(ViewTest, ClicksBecomeButtonsOfTheUI)
{
    click(Button1, 20, 30);
    ASSERT_TRUE(waitForCall("up 0"));
    EXPECT_TRUE(ui->saw("moveTo 20,30"));
    EXPECT_TRUE(ui->saw("down 0"));
    EXPECT_TRUE(view->isFocused());

    ui->calls.clear();
    // The last pixel of the view still belongs to it. X button 3 is button 1 for the UI.
    click(Button3, 200 - 1, 100 - 1);
    ASSERT_TRUE(waitForCall("up 1"));
    EXPECT_TRUE(ui->saw("down 1"));
    // This click follows the first one closely, but with another button and at another place, so
    // it must not count as the second half of a double click.
    EXPECT_FALSE(ui->saw("double 1"));
}

TEST_F(ViewTest, SideButtonsBecomeButtonsThreeAndFour)
{
    // Back and forward of a mouse with side buttons; the middle button is not passed on.
    click(2, 20, 30);
    click(8, 20, 30);
    click(9, 20, 30);
    // The release of the last button sent. Events arrive in order, so anything reported for the
    // middle button would be on record by now and would show in the list.
    ASSERT_TRUE(waitForCall("up 4"));
    std::vector<std::string> buttons;
    // Moves, modifiers and focus calls are recorded in between; only presses and releases are
    // compared.
    std::copy_if(ui->calls.begin(), ui->calls.end(), std::back_inserter(buttons),
                 [](const std::string& c) { return c.rfind("down ", 0) == 0 || c.rfind("up ", 0) == 0; });
    EXPECT_EQ(buttons, (std::vector<std::string>{"down 3", "up 3", "down 4", "up 4"}));
}

TEST_F(ViewTest, ASecondClickIsADoubleClickForTheUIFirst)
{
    // Both clicks of a pair leave in one batch, so the server stamps them well inside the
    // double-click interval however busy this process is.
    const auto buttonCalls = [&] {
        std::vector<std::string> buttons;
        std::copy_if(ui->calls.begin(), ui->calls.end(), std::back_inserter(buttons),
                     [](const std::string& c) {
                         return c.rfind("down ", 0) == 0 || c.rfind("up ", 0) == 0 || c.rfind("double ", 0) == 0;
                     });
        return buttons;
    };
    // Counts the releases, because waitForCall would already be content with the first click's.
    const auto twoUps = [&] { return std::count(ui->calls.begin(), ui->calls.end(), "up 0") == 2; };
    click(Button1, 20, 30);
    click(Button1, 20, 30);
    ASSERT_TRUE(pumpUntil(twoUps));
    // The UI is offered the double click before the second press. It declines here, so the press
    // follows as an ordinary "down 0".
    EXPECT_EQ(buttonCalls(), (std::vector<std::string>{"down 0", "up 0", "double 0", "down 0", "up 0"}));

    // A handled double click sends no press.
    ui->handleDoubleClick = true;
    ui->calls.clear();
    // Far from 20,30, and this first click has to count as a single one again: the list expected
    // below starts with a plain press. The release of the second click is reported even though its
    // press was not.
    click(Button1, 100, 60);
    click(Button1, 100, 60);
    ASSERT_TRUE(pumpUntil(twoUps));
    EXPECT_EQ(buttonCalls(), (std::vector<std::string>{"down 0", "up 0", "double 0", "up 0"}));
}

TEST_F(ViewTest, MotionReportsPositionAndTheThreeModifiers)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), True, CurrentTime);
    XTestFakeMotionEvent(display, -1, 50, 40, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), False, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(waitForCall("moveTo 50,40"));
    auto at = std::find(ui->calls.begin(), ui->calls.end(), "moveTo 50,40");
    // Keeps the three steps back from `at` within the list.
    ASSERT_GE(at - ui->calls.begin(), 3);
    // The modifiers are reported right before the position, in the order 0, 1, 2. Shift is number
    // 0 and held, the other two are reported as up.
    EXPECT_EQ(*(at - 3), "modDown 0");
    EXPECT_EQ(*(at - 2), "modUp 1");
    EXPECT_EQ(*(at - 1), "modUp 2");
    EXPECT_GT(ui->validations, 0); // every event ends with the UI validated
}

// A modifier pressed or let go while the pointer stands still reaches the UI with the next
// pointer event, before it: each event's own X state says what is held.
TEST_F(ViewTest, PointerEventsCarryTheModifiersOfTheirOwnEvent)
{
    // Returns the step instead of sending it, so that the table below can hold it and run it at
    // the right moment.
    const auto button = [&](unsigned int b, bool down) {
        return [this, b, down] { XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime); };
    };
    // X has no wheel events: a notch is a press and release of button 4 for up or 5 for down.
    const auto notch = [&](unsigned int b) {
        return [this, b] {
            XTestFakeButtonEvent(display, b, True, CurrentTime);
            XTestFakeButtonEvent(display, b, False, CurrentTime);
        };
    };
    const std::function<void()> nothing = [] {};
    // `act` sends the event under test, and `call` is what the UI records for it. `before` and
    // `after` do what must happen without the modifier. In "release with Shift", `before` presses
    // the button, so that only the release falls into the time when Shift is held, and "up 1" must
    // then come after a "modDown 0".
    struct Case
    {
        const char* what;
        KeySym modifier;
        int number;
        std::function<void()> before, act, after;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"wheel up with Control", XK_Control_L, 1, nothing, notch(4), nothing, "wheel 0,1"},
        {"wheel down with Shift", XK_Shift_L, 0, nothing, notch(5), nothing, "wheel 0,-1"},
        {"press with Control", XK_Control_L, 1, nothing, button(Button3, true), button(Button3, false), "down 1"},
        {"release with Shift", XK_Shift_L, 0, button(Button3, true), button(Button3, false), nothing, "up 1"},
    };
    // Whether the last report of the modifier before the first `call` says it is down.
    const auto heldAt = [&](const std::string& call, int number) {
        // Later reports replace earlier ones in the loop below. If there is no report at all,
        // `last` stays empty and the answer is "not held".
        const auto event = std::find(ui->calls.begin(), ui->calls.end(), call);
        std::string last;
        for (auto at = ui->calls.begin(); at != event; ++at)
            if (*at == "modDown " + std::to_string(number) || *at == "modUp " + std::to_string(number))
                last = *at;
        return last.rfind("modDown", 0) == 0;
    };
    const auto settle = [&] {
        X11Display::shared().flush();
        pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second case on the pointer already rests at 60,40. The detour through 50,40
        // makes the last step a real motion again.
        XTestFakeMotionEvent(display, -1, 50, 40, CurrentTime);
        XTestFakeMotionEvent(display, -1, 60, 40, CurrentTime);
        X11Display::shared().flush();
        ASSERT_TRUE(waitForCall("moveTo 60,40"));
        c.before();
        settle();

        // Held from here on, with the pointer still.
        ui->calls.clear();
        const KeyCode key = XKeysymToKeycode(display, c.modifier);
        // Key press, event and key release leave in one flush. When the view handles the event the
        // key may already be up again, so only the state stored in the event tells that it was
        // held; asking the server for the current state would give the wrong answer.
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        c.act();
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        X11Display::shared().flush();
        ASSERT_TRUE(waitForCall(c.call));
        EXPECT_TRUE(heldAt(c.call, c.number)) << "the modifier is down when the event reaches the UI";
        c.after();
        settle();

        // Let go, still without motion: the next event says so first.
        c.before();
        settle();
        // Removes only the awaited call. The "modDown" from the first half stays in the list, so a
        // later "modUp" has to override it. After a full clear, a missing report would pass as
        // "not held".
        ui->calls.erase(std::remove(ui->calls.begin(), ui->calls.end(), c.call), ui->calls.end());
        c.act();
        X11Display::shared().flush();
        ASSERT_TRUE(waitForCall(c.call));
        EXPECT_FALSE(heldAt(c.call, c.number)) << "the modifier is up when the event reaches the UI";
        c.after();
        settle();
    }
}

TEST_F(ViewTest, LeavingWithoutButtonsIsReported)
{
    XTestFakeMotionEvent(display, -1, 50, 40, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(waitForCall("moveTo 50,40"));
    XTestFakeMotionEvent(display, -1, 300, 250, CurrentTime); // into the frame, out of the view
    X11Display::shared().flush();
    EXPECT_TRUE(waitForCall("leave"));
}

TEST_F(ViewTest, WheelNotchesArriveAsOneLine)
{
    XTestFakeMotionEvent(display, -1, 50, 40, CurrentTime);
    XTestFakeButtonEvent(display, 4, True, CurrentTime);
    XTestFakeButtonEvent(display, 4, False, CurrentTime);
    XTestFakeButtonEvent(display, 5, True, CurrentTime);
    XTestFakeButtonEvent(display, 5, False, CurrentTime);
    X11Display::shared().flush();
    // The downward notch was sent last, so the upward one is on record as well once this has
    // arrived.
    ASSERT_TRUE(waitForCall("wheel 0,-1"));
    EXPECT_TRUE(ui->saw("wheel 0,1"));
    // The releases that belong to the notches must not reach the UI as releases of a button.
    EXPECT_FALSE(ui->saw("up 0"));
}

TEST_F(ViewTest, KeysBecomeCodesAndText)
{
    focusView();
    typeKey(XK_a);
    ASSERT_TRUE(waitForCall("keyUp 0"));
    // A letter has no key code of its own: the code is 0 and the character comes as text, 97 for
    // "a".
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"keyDown 0", "text 97", "keyUp 0"}));

    // The last entry of `expected` is also the call to wait for. Space gives both a code and text,
    // Return only a code, and with Control held a letter gives a code but no text.
    struct Case {
        KeySym key;
        KeySym modifier;
        std::vector<std::string> expected;
    } cases[] = {
        {XK_space, NoSymbol, {"keyDown 32", "text 32", "keyUp 32"}},
        {XK_Return, NoSymbol, {"keyDown 13", "keyUp 13"}},
        {XK_Left, NoSymbol, {"keyDown 37", "keyUp 37"}},
        {XK_F1, NoSymbol, {"keyDown 0", "keyUp 0"}},
        {XK_z, XK_Control_L, {"keyDown 259", "keyUp 259"}},
    };
    for (const auto& c : cases) {
        ui->calls.clear();
        typeKey(c.key, c.modifier);
        ASSERT_TRUE(waitForCall(c.expected.back()))
            << XKeysymToString(c.key);
        std::vector<std::string> keys;
        std::copy_if(ui->calls.begin(), ui->calls.end(), std::back_inserter(keys),
                     [](const std::string& s) { return s.rfind("key", 0) == 0 || s.rfind("text", 0) == 0; });
        // The modifier key itself arrives as a key without a code of its own.
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const std::string& s) {
                       return c.modifier != NoSymbol && (s == "keyDown 0" || s == "keyUp 0");
                   }),
                   keys.end());
        EXPECT_EQ(keys, c.expected) << XKeysymToString(c.key);
    }
}

// A UI that takes key presses, releases, both or neither (a focused value box takes the
// press of Return and commits; the release then finds no box to take it).
class KeyTakingUI : public RecordingUI
{
public:
    bool takePresses = false;
    bool takeReleases = false;
    // The base class is asked first, so the call is recorded whatever the flag says. The same
    // holds for keyUp.
    bool keyDown(int code) override { return RecordingUI::keyDown(code) || takePresses; }
    bool keyUp(int code) override { return RecordingUI::keyUp(code) || takeReleases; }
};

TEST_F(ViewTest, TheHostGetsAKeysPressAndReleaseTogetherOrNeither)
{
    // A view is given its UI when it is made, so another UI needs a new view. The fixture's `ui`
    // and the window's must be the same object as the view's, or focusView would watch the wrong
    // list.
    view.reset();
    auto keys = std::make_shared<KeyTakingUI>();
    ui = keys;
    window->ui = ui;
    view = std::make_unique<X11View>(ui, window->weakSelf(), frame->window, ui->size.width, ui->size.height);
    ASSERT_TRUE(pumpUntil([&] { return viewIsViewable(); }));
    focusView();

    // What the host's window hears from the view: (type, key code).
    std::vector<std::pair<int, unsigned int>> heard;
    // This replaces the mask this client had on the window and does not add to it, so
    // StructureNotifyMask has to be named along with the key masks.
    XSelectInput(display, frame->window, StructureNotifyMask | KeyPressMask | KeyReleaseMask);
    const auto hostKeys = X11Display::shared().addHandler(frame->window, [&](XEvent& e) {
        if (e.type == KeyPress || e.type == KeyRelease)
            heard.emplace_back(e.type, e.xkey.keycode);
    });

    struct Mode
    {
        const char* what;
        bool presses, releases;
    };
    const Mode modes[] = {
        {"takes presses only", true, false},
        {"takes nothing", false, false},
        {"takes releases only", false, true},
        {"takes both", true, true},
    };
    const KeySym table[] = {XK_Return, XK_a, XK_Escape, XK_Left, XK_Tab, XK_F5};
    for (const Mode& mode : modes) {
        keys->takePresses = mode.presses;
        keys->takeReleases = mode.releases;
        for (const KeySym key : table) {
            SCOPED_TRACE(std::string(mode.what) + ", " + XKeysymToString(key));
            const unsigned int code = XKeysymToKeycode(display, key);
            heard.clear();
            ui->calls.clear();
            typeKey(key);
            ASSERT_TRUE(pumpUntil([&] {
                return std::any_of(ui->calls.begin(), ui->calls.end(),
                                   [](const std::string& c) { return c.rfind("keyUp", 0) == 0; });
            }));
            const std::vector<std::pair<int, unsigned int>> both{{KeyPress, code}, {KeyRelease, code}};
            // The answer to the press decides for both events. With "takes releases only" the host
            // still hears press and release, and with "takes presses only" it hears neither.
            if (mode.presses) {
                X11Display::shared().sync();
                pumpUntil([] { return false; }, std::chrono::milliseconds(40));
                EXPECT_TRUE(heard.empty()) << "the release of a press the editor took is its own too";
            } else {
                // The host's copies can arrive later than the UI's own calls, so they are waited
                // for separately. The comparison then checks their order and key codes too.
                EXPECT_TRUE(pumpUntil([&] { return heard.size() >= 2; }, std::chrono::seconds(2)));
                EXPECT_EQ(heard, both) << "a press the editor left goes to the host with its release";
            }
        }
    }
    // The handler writes to the local `heard`, so it must not stay registered after this test.
    X11Display::shared().removeHandler(hostKeys);
}

TEST_F(ViewTest, FocusIsReportedOnceForEachChange)
{
    focusView();
    XSetInputFocus(display, frame->window, RevertToParent, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(waitForCall("focusLost"));
    // The frame has the focus already, so asking again must not produce a second "focusLost".
    XSetInputFocus(display, frame->window, RevertToParent, CurrentTime);
    X11Display::shared().sync();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(std::count(ui->calls.begin(), ui->calls.end(), "focusLost"), 1);
}

TEST_F(ViewTest, AWarpedPointerIsReplayedInPixelsAfterTheEvent)
{
    ui->scale = 2.0f;
    // The request names a point in the UI's units: 10,20 at scale 2 becomes 20,40 in pixels. It is
    // kept until the next event has been handled, so the real move to 50,40 is recorded before it.
    view->requestPointerReplay(10, 20);
    XTestFakeMotionEvent(display, -1, 50, 40, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(waitForCall("move 20,40 by 0,0"));
    auto move = std::find(ui->calls.begin(), ui->calls.end(), "moveTo 50,40");
    auto replay = std::find(ui->calls.begin(), ui->calls.end(), "move 20,40 by 0,0");
    EXPECT_LT(move, replay);
}

TEST_F(ViewTest, AClosedWindowGetsNoReplayAndAGoneUIGetsNothing)
{
    // Only the window lets go of the UI. The fixture still holds it, so the view goes on sending
    // it events, but the replay is dropped.
    window->ui.reset(); // closed
    view->requestPointerReplay(10, 20);
    XTestFakeMotionEvent(display, -1, 51, 41, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(waitForCall("moveTo 51,41"));
    EXPECT_FALSE(ui->saw("move 10,20 by 0,0"));

    std::weak_ptr<RecordingUI> weak = ui;
    window.reset();
    ui.reset();
    // Shows that the view, which still exists, holds no owning reference to the UI.
    EXPECT_TRUE(weak.expired());
    click(Button1, 30, 30);
    typeKey(XK_a);
    X11Display::shared().sync();
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    const ViewBlitter* before = view->blitter();
    view->refresh(Region(IRect::makeWH(10, 10)));
    view->drawRect(); // does nothing: the dirty region stays for a UI that is gone
    EXPECT_EQ(view->blitter(), before);
    EXPECT_FALSE(view->dirtyRegion().isEmpty());
}

TEST_F(ViewTest, BackingScaleChangesReachTheUI)
{
    window->scale = 2.0f;
    // The view takes the new scale from its window and tells the UI within this call, so no
    // pumping is needed.
    view->backingPropertiesChanged();
    EXPECT_TRUE(ui->saw("backingScale 2"));
}

TEST_F(ViewTest, ClosingRemovesTheViewFromTheHostWindow)
{
    auto children = [&] {
        ::Window root = None, parent = None, *list = nullptr;
        unsigned int count = 0;
        // A query waits for its answer, and the server handles one connection's requests in order.
        // A view destroyed just before is therefore no longer counted.
        XQueryTree(display, frame->window, &root, &parent, &list, &count);
        if (list)
            XFree(list);
        return count;
    };
    EXPECT_EQ(children(), 1u);
    view.reset();
    EXPECT_EQ(children(), 0u);
}

TEST_F(ViewTest, AHostWindowDestroyedFirstLeavesAViewThatClosesQuietly)
{
    testsupport::WarningCapture warnings; // X errors are logged as warnings
    // Takes the view's X window with it, while the X11View object lives on with the id of a window
    // that is gone.
    frame.reset();
    X11Display::shared().sync();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // A request that still used the dead window in the next four calls would come back as an X
    // error.
    view->refresh(Region(IRect::makeWH(10, 10)));
    view->drawRect();
    view->setSize(50, 50);
    view.reset();
    // X errors arrive some time after the request that caused them, so the warnings are read only
    // after another sync and some pumping.
    X11Display::shared().sync();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(warnings.take(), std::vector<std::wstring>{});
    EXPECT_TRUE(X11Display::shared().isOpen());
}

TEST(ViewWithoutParentTest, IsCreatedUnmapped)
{
    CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
    auto ui = std::make_shared<RecordingUI>();
    // With parent 0 and an empty window reference the view still gets an X window, but it is not
    // shown.
    X11View view(ui, {}, 0, 100, 50);
    ASSERT_NE(view.nativeView(), 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(X11Display::shared().display(), view.nativeView(), &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
}

} // namespace
} // namespace corvid
