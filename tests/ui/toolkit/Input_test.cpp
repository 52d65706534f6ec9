// Input dispatch: hit testing, hover, capture with and without a locked cursor, the
// two phases, click focus, keys and Tab order, typed events, and components that go
// away while they hold the pointer or the keyboard.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

// An empty list for events whose parameters do not matter to a test. Being a vector, it selects
// the constructor that takes a list rather than the one that takes a single pointer.
const std::vector<std::shared_ptr<ParameterBase>> noParameters;

// Names components and records every event they see, as "name:type/phase".
class Recorder
{
public:
    std::vector<std::string> log;

    // The default list holds the eight types that mouseName() can name. Each type is connected for
    // both phases; the order in the log comes from the dispatch, not from the order of connecting
    // here.
    void watchMouse(UIComponent& c, const std::string& name,
                    std::initializer_list<int> types = {0, 1, 2, 3, 4, 5, 6, 7})
    {
        for (int type : types)
            for (int phase : {EventPhase::Bubble, EventPhase::Capture})
                c.mouseEventSlot(type, phase).connect(token, [this, name, type, phase](MouseEvent& e) {
                    log.push_back(name + ":" + mouseName(type) + (phase == EventPhase::Capture ? "/c" : ""));
                    (void)e;
                });
    }
    void watchKeys(UIComponent& c, const std::string& name)
    {
        // Keys are recorded in the bubble phase alone. An entry such as field:key3=0'x' means type
        // 3, key code 0 and character x; the quoted part is left out when the character is 0.
        for (int type = 0; type < KeyEvent::typeCount; ++type)
            c.keyEventSlot(type, EventPhase::Bubble).connect(token, [this, name](KeyEvent& e) {
                log.push_back(name + ":key" + std::to_string(e.type()) + "=" + std::to_string(e.keyCode())
                              + (e.character() ? "'" + std::string(1, char(e.character())) + "'" : ""));
            });
    }
    void watchFocus(UIComponent& c, const std::string& name)
    {
        c.focusEventSlot(FocusEvent::Gained, EventPhase::Bubble).connect(token, [this, name](FocusEvent& e) {
            // Focus events bubble, so a component also hears those of its descendants. Comparing
            // the two targets keeps the ones that are its own.
            if (e.target().get() == e.currentTarget().get())
                log.push_back(name + ":gained");
        });
        c.focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(token, [this, name](FocusEvent& e) {
            if (e.target().get() == e.currentTarget().get())
                log.push_back(name + ":lost");
        });
    }
    static std::string mouseName(int type)
    {
        // The event type is the index, so the names must stay in the order of the type values, and
        // a type outside 0 to 7 must not be passed.
        static const char* names[] = {"move", "down", "up", "double", "enter", "leave", "captureLost", "wheel"};
        return names[type];
    }
    void clear() { log.clear(); }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// A 200 by 100 window on a clock that moves when settle() says so. A test places components, calls
// settle() to have them laid out, and then feeds the UI positions, buttons and keys as a platform
// view would. What comes out is read from the UI's own state and from rec, whose log shows the
// order in which components were told.
class Input : public ::testing::Test
{
protected:
    // Declared before ui, which is built on it, so that it also outlives it.
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 200, 100);
    std::shared_ptr<UIRoot> root = ui->root();
    Recorder rec;

    void settle()
    {
        // The time step makes this validation a later tick than the last one; tests that change
        // what lies under a still pointer settle twice before they look at the hover.
        clock.now += 20;
        ui->validate();
    }
    // Pointer at a point in UI units (scale 1: pixels are units).
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        ui->validate();
    }
    void click(float x, float y, int button = 0)
    {
        moveTo(x, y);
        ui->mouseDown(button);
        ui->mouseUp(button);
        ui->validate();
    }
};

TEST_F(Input, HitTestingFindsTheDeepestTopmostEnabledComponent)
{
    // In window positions the panel spans 10 to 110 by 10 to 70, the button 15 to 45 by 15 to 35
    // and the overlap 30 to 60 by 25 to 45.
    auto panel = place(root, 10, 10, 100, 60);
    auto button = place(panel, 5, 5, 30, 20);
    auto label = place(panel, 50, 5, 30, 20);
    label->setMouseEnabled(false);
    auto overlap = place(panel, 20, 15, 30, 20); // over the button's lower right corner
    auto closed = place(root, 120, 10, 60, 60);
    closed->setMouseChildren(false);
    auto inside = place(closed, 5, 5, 20, 20);
    auto hidden = place(root, 10, 75, 20, 20);
    hidden->setVisibility(UIComponent::Hidden);
    auto small = place(root, 150, 75, 40, 20);
    // The rectangle is in the component's own coordinates: of its 150 to 190 across, just 150 to
    // 160 can be hit.
    small->setHitRect({0, 0, 10, 10});
    settle();

    struct Case
    {
        float x, y;
        // When false, the search ignores the mouse-enabled and mouse-children settings, so the
        // label and the component inside the closed one are found.
        bool mouseOnly;
        UIComponent* expected;
    } cases[] = {
        {16, 16, true, button.get()},
        {35, 30, true, overlap.get()},    // the later sibling wins
        {65, 20, true, panel.get()},      // the label passes the pointer to its parent
        {65, 20, false, label.get()},
        {130, 20, true, closed.get()},    // no descent into its children
        {130, 20, false, inside.get()},
        {15, 80, true, root.get()},       // hidden: not hit
        {155, 80, true, small.get()},
        {175, 80, true, root.get()},      // outside its hit rectangle
        {10, 10, true, panel.get()},      // left and top edges belong to it
        {110, 20, true, root.get()},      // right edge does not
        {-5, 5, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui->hoveredComponentAt(c.mouseOnly, c.x, c.y).get(), c.expected) << c.x << "," << c.y;
}

TEST_F(Input, HoverLeavesBeforeItEntersAndAnnouncesTheChange)
{
    auto a = place(root, 0, 0, 50, 50);
    auto b = place(root, 100, 0, 50, 50);
    settle();
    rec.watchMouse(*a, "a", {MouseEvent::Enter, MouseEvent::Leave});
    rec.watchMouse(*b, "b", {MouseEvent::Enter, MouseEvent::Leave});
    std::vector<UIComponent*> hovered;
    ui->onHoverChanged.connect([&](UIComponent* c) { hovered.push_back(c); });
    bool leaveSeenOutside = false;
    a->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect([&](MouseEvent& e) {
        leaveSeenOutside = !e.pointerInside() && e.button() == MouseEvent::noButton;
    });

    moveTo(10, 10);
    moveTo(20, 10);
    moveTo(110, 10);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"a:enter/c", "a:enter", "a:leave/c", "a:leave", "b:enter/c",
                                                 "b:enter"}));
    EXPECT_EQ(hovered, (std::vector<UIComponent*>{a.get(), b.get()}));
    EXPECT_TRUE(leaveSeenOutside);

    ui->mouseLeave();
    EXPECT_EQ(ui->hovered(), nullptr);
    // With no capture held, leaving resets the position to (-1, -1), outside the window; under a
    // capture the position is kept.
    EXPECT_EQ(ui->mousePosition(), (Point{-1, -1}));
    EXPECT_EQ(hovered.back(), nullptr);
}

TEST_F(Input, AMovedComponentIsFoundUnderTheStillPointerOnTheNextTick)
{
    auto a = place(root, 0, 0, 50, 50);
    settle();
    moveTo(80, 10);
    EXPECT_EQ(ui->hovered(), root);
    // The component now spans 60 to 110 and so lies under the pointer, which has stayed at 80 and
    // sends no event of its own.
    a->setMarginsLeftTop(60, 0);
    settle(); // layout moves it; the hover is checked again after the passes
    settle();
    EXPECT_EQ(ui->hovered(), a);
}

TEST_F(Input, EventsTravelDownInTheCapturePhaseAndBackUp)
{
    auto panel = place(root, 10, 10, 100, 60);
    auto button = place(panel, 5, 5, 30, 20);
    settle();
    rec.watchMouse(*root, "root", {MouseEvent::Down});
    rec.watchMouse(*panel, "panel", {MouseEvent::Down});
    rec.watchMouse(*button, "button", {MouseEvent::Down});
    std::vector<std::string> unhandled;
    // These slots belong to the window and run once the event has passed the root unstopped, which
    // is why there is no current target.
    ui->mouseSlots[MouseEvent::Down].connect([&](MouseEvent& e) {
        unhandled.push_back(e.currentTarget() ? "with a target" : "window");
    });
    Point local;
    button->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([&](MouseEvent& e) {
        // The button's corner is at (15, 15) in the window, so a press at (17, 18) is at (2, 3) in
        // it.
        local = e.localPosition();
    });
    moveTo(17, 18);
    EXPECT_FALSE(ui->mouseDown(0));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"root:down/c", "panel:down/c", "button:down/c", "button:down",
                                                 "panel:down", "root:down"}));
    EXPECT_EQ(unhandled, std::vector<std::string>{"window"});
    EXPECT_EQ(local, (Point{2, 3}));

    rec.clear();
    // Stopping in the capture phase cuts off the rest of the way down and the whole way back up:
    // the button hears nothing, and the press counts as handled.
    panel->mouseEventSlot(MouseEvent::Down, EventPhase::Capture).connect([](MouseEvent& e) { e.stopPropagation(); });
    EXPECT_TRUE(ui->mouseDown(0));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"root:down/c", "panel:down/c"}));
    EXPECT_EQ(ui->focused(), root) << "a press stopped on the way down focuses the root";
}

TEST_F(Input, APressFocusesTheNearestFocusableComponentOrTheRoot)
{
    auto field = place(root, 10, 10, 100, 60);
    field->setFocusable(true);
    auto button = place(field, 5, 5, 30, 20);
    auto list = place(root, 120, 10, 60, 60);
    list->setKeepsFocusOnClick(true);
    // A click on the item looks upwards from it and meets the list before the root, so the focus
    // is left alone.
    auto item = place(list, 0, 0, 60, 20);
    auto disabledField = place(root, 10, 75, 50, 20);
    disabledField->setFocusable(true);
    disabledField->setMouseEnabled(false);
    settle();
    rec.watchFocus(*field, "field");

    click(17, 17);
    EXPECT_EQ(ui->focused(), field);
    click(125, 15);
    EXPECT_EQ(ui->focused(), field) << "a list that keeps the focus leaves it in the field";
    click(190, 90);
    EXPECT_EQ(ui->focused(), root) << "empty space focuses the root";
    click(20, 80);
    EXPECT_EQ(ui->focused(), root) << "not mouse-enabled: not hit, not focused by a click";
    EXPECT_EQ(rec.log, (std::vector<std::string>{"field:gained", "field:lost"}));
    EXPECT_TRUE(root->hasFocus());
    field->focus();
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(Input, ACaptureTakesEveryMouseEventAndHoversOnlyItsComponent)
{
    auto knob = place(root, 10, 10, 40, 40);
    auto other = place(root, 100, 10, 40, 40);
    settle();
    knob->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([&](MouseEvent& e) {
        // The capture begins inside the press handler, as a control would take it, and stopping
        // the event makes mouseDown() answer true.
        ui->captureMouse(knob, false);
        e.stopPropagation();
    });
    knob->mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connect([&](MouseEvent&) { ui->releaseMouseCapture(); });
    rec.watchMouse(*knob, "knob", {MouseEvent::Move, MouseEvent::Enter, MouseEvent::Leave, MouseEvent::CaptureLost});
    rec.watchMouse(*other, "other", {MouseEvent::Move, MouseEvent::Enter});
    std::vector<std::pair<UIComponent*, bool>> captures;
    ui->onCaptureChanged.connect([&](UIComponent* c, bool locked) { captures.push_back({c, locked}); });

    moveTo(20, 20);
    EXPECT_TRUE(ui->mouseDown(0));
    rec.clear();
    moveTo(110, 20); // off the knob, over the other
    // While the knob holds the capture, the pointer is either over the knob or over nothing; the
    // other component is not hovered though the pointer is on it.
    EXPECT_EQ(ui->hovered(), nullptr);
    moveTo(20, 20); // back over it
    EXPECT_EQ(ui->hovered(), knob);
    // Going off, the leave comes before the move, and coming back the enter does, so the hover
    // state is up to date when a move handler runs.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"knob:leave/c", "knob:leave", "knob:move/c", "knob:move",
                                                 "knob:enter/c", "knob:enter", "knob:move/c", "knob:move"}));
    ui->mouseLeave();
    EXPECT_EQ(ui->mousePosition(), (Point{20, 20})) << "a capture keeps the position";
    rec.clear();
    ui->mouseUp(0); // the pointer is still over the knob: hovered again, then released
    EXPECT_EQ(rec.log, (std::vector<std::string>{"knob:enter/c", "knob:enter", "knob:captureLost/c",
                                                 "knob:captureLost"}));
    EXPECT_EQ(captures, (std::vector<std::pair<UIComponent*, bool>>{{knob.get(), false}, {nullptr, false}}));
    EXPECT_EQ(ui->captured(), nullptr);
}

// Stands in for the platform window: it writes down the pointer calls in order and claims success
// for them. lockSupported decides which of the two ways of holding a cursor the UI uses, warping
// it back or a real lock.
struct PointerWindow : UIWindow
{
    bool lockSupported = false;
    std::vector<std::string> calls;
    bool warpPointer(float& x, float& y) override
    {
        calls.push_back("warp " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        // The landing point goes back through the references, since the pointer is put on a whole
        // pixel. This lets the caller recognise the move that the warp itself causes.
        x = std::round(x);
        y = std::round(y);
        return true;
    }
    bool showCursor() override
    {
        calls.push_back("show");
        return true;
    }
    bool hideCursor() override
    {
        calls.push_back("hide");
        return true;
    }
    void setPointerLocked(bool on) override { calls.push_back(on ? "lock" : "unlock"); }
    bool supportsPointerLock() override { return lockSupported; }
};

TEST_F(Input, ALockedCursorStaysWhereTheCaptureBeganWhileDeltasMove)
{
    auto window = std::make_shared<PointerWindow>();
    ui->setWindow(window);
    auto knob = place(root, 10, 10, 40, 40);
    settle();
    std::vector<Point> deltas;
    knob->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect([&](MouseEvent& e) {
        deltas.push_back(e.delta());
    });
    moveTo(20, 20);
    ui->captureMouse(knob, true);
    EXPECT_TRUE(ui->isCursorLocked());
    // Moves the pointer 5 right and 2 up. The knob gets that delta, while the cursor is warped
    // back and mousePosition() stays where it was.
    ui->mouseMove(25, 18, 5, -2);
    ui->mouseMove(20, 20, 0, 0); // the warp's own move lands on the spot: no new warp
    EXPECT_EQ(ui->mousePosition(), (Point{20, 20}));
    EXPECT_EQ(deltas.back(), (Point{0, 0}));
    EXPECT_EQ(deltas[deltas.size() - 2], (Point{5, -2}));
    ui->releaseMouseCapture();
    // One warp for two moves: had the echo at (20, 20) caused another, the two would go on
    // answering each other.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide", "warp 20,20", "show"}));

    window->calls.clear();
    window->lockSupported = true;
    ui->captureMouse(knob, true);
    ui->mouseMove(30, 30, 10, 10);
    EXPECT_EQ(ui->mousePosition(), (Point{30, 30})) << "a real pointer lock reports positions as they come";
    ui->releaseMouseCapture();
    // The lock replaces the warps; it is taken after hiding the cursor and given up after showing
    // it.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"hide", "lock", "show", "unlock"}));

    window->calls.clear();
    // With pen input the lock request reaches the window in no form, not even as a hidden cursor.
    ui->setPenInput(true);
    ui->captureMouse(knob, true);
    EXPECT_FALSE(ui->isCursorLocked()) << "a pen never locks";
    ui->releaseMouseCapture();
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(Input, AtAnyScaleTheWarpsOwnMoveBringsNoNewWarp)
{
    auto window = std::make_shared<PointerWindow>();
    ui->setWindow(window);
    auto knob = place(root, 0, 0, 200, 100);
    settle();
    // Scales whose units do not map whole pixels back to themselves exactly.
    for (const float scale : {1.1f, 1.3f, 1.75f}) {
        ui->setUIScale(scale);
        settle();
        for (int pixel = 20; pixel < 60; ++pixel) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", pixel " + std::to_string(pixel));
            ui->mouseMoveTo(float(pixel), float(pixel));
            ui->captureMouse(knob, true);
            window->calls.clear();
            ui->mouseMoveTo(float(pixel + 7), float(pixel - 3));
            ASSERT_EQ(window->calls.size(), 1u) << "a real move warps back";
            // The warp lands on a whole pixel and the window reports that move back.
            for (int echo = 0; echo < 3; ++echo)
                ui->mouseMoveTo(float(pixel), float(pixel));
            // At scale 1.1, for example, pixel 21 is about 19.09 units, and converting back may
            // miss 21 by a rounding error. The comparison has to allow for that, or the three
            // echoes would add warps of their own.
            EXPECT_EQ(window->calls.size(), 1u) << "each landing warped again";
            ui->releaseMouseCapture();
        }
    }
}

TEST_F(Input, KeysGoToTheFocusAndUnhandledOnesReachTheWindowSlots)
{
    auto field = place(root, 10, 10, 50, 20);
    field->setFocusable(true);
    settle();
    rec.watchKeys(*field, "field");
    rec.watchKeys(*root, "root");
    std::vector<int> windowKeys;
    ui->keySlots[KeyEvent::KeyDown].connect([&](KeyEvent& e) { windowKeys.push_back(e.keyCode()); });

    EXPECT_FALSE(ui->keyDown(KeyCodes::Escape));
    EXPECT_EQ(windowKeys, std::vector<int>{KeyCodes::Escape}) << "nobody focused: still the window slots";
    field->focus();
    rec.clear();
    // Characters are stopped at the field and so miss the root, while the key events below go on
    // to it.
    field->keyEventSlot(KeyEvent::Character, EventPhase::Bubble).connect([](KeyEvent& e) { e.stopPropagation(); });
    EXPECT_TRUE(ui->textInput('x'));
    EXPECT_FALSE(ui->keyDown(KeyCodes::Paste));
    EXPECT_FALSE(ui->keyUp(KeyCodes::Paste));
    // The types in the log are 3 for a character, 1 for key down and 2 for key up; 255 is the code
    // of the paste key.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"field:key3=0'x'", "field:key1=255", "root:key1=255",
                                                 "field:key2=255", "root:key2=255"}));
}

TEST_F(Input, ModifierChangesAreReportedOnce)
{
    std::vector<std::string> seen;
    ui->keySlots[KeyEvent::ModifiersChanged].connect([&](KeyEvent& e) {
        seen.push_back(std::string(e.isModifierDown(Modifiers::Shift) ? "S" : "-")
                       + (e.isModifierDown(Modifiers::Command) ? "C" : "-"));
    });
    int changes = 0;
    ui->onModifiersChanged.connect([&](const bool* states) {
        ++changes;
        // The slot gets a pointer to the UI's own modifier array, not to a copy, so it shows later
        // changes too.
        EXPECT_EQ(states, ui->modifiers().data());
    });
    EXPECT_FALSE(ui->modifierDown(Modifiers::Shift));
    EXPECT_FALSE(ui->modifierDown(Modifiers::Shift));
    ui->modifierDown(Modifiers::Command);
    ui->modifierUp(Modifiers::Shift);
    ui->modifierUp(Modifiers::Shift);
    // Five calls make three changes: the second Shift press and the second Shift release find the
    // state as they would set it.
    EXPECT_EQ(seen, (std::vector<std::string>{"S-", "SC", "-C"}));
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(ui->isModifierDown(Modifiers::Command));
}

TEST_F(Input, TabCyclesInsideTheNearestTabGroup)
{
    auto dialog = place(root, 0, 0, 200, 100);
    dialog->setTabGroup(true);
    std::vector<std::shared_ptr<Probe>> fields;
    for (int i = 0; i < 3; ++i) {
        fields.push_back(place(dialog, float(i) * 60, 0, 50, 20));
        fields.back()->setFocusable(true);
    }
    // It overlaps the dialog's area but is a child of the root, and the group is found through
    // parents, not positions.
    auto outside = place(root, 0, 80, 20, 20);
    outside->setFocusable(true);
    settle();

    EXPECT_FALSE(ui->keyDown(KeyCodes::Tab)) << "nothing focused: Tab does nothing";
    EXPECT_EQ(ui->focused(), nullptr);

    fields[0]->focus();
    // Every step starts from the field reached by the one before, so the third Tab wraps from 2 to
    // 0 and the first with Shift wraps from 0 back to 2.
    struct Case
    {
        bool shift;
        int expected;
    } cases[] = {{false, 1}, {false, 2}, {false, 0}, {true, 2}, {true, 1}, {true, 0}, {true, 2}};
    for (const Case& c : cases) {
        if (c.shift)
            ui->modifierDown(Modifiers::Shift);
        EXPECT_TRUE(ui->keyDown(KeyCodes::Tab));
        if (c.shift)
            ui->modifierUp(Modifiers::Shift);
        EXPECT_EQ(ui->focused(), fields[size_t(c.expected)]) << (c.shift ? "shift-" : "") << "Tab";
    }

    outside->focus();
    EXPECT_FALSE(ui->keyDown(KeyCodes::Tab)) << "outside any tab group the focus stays";
    EXPECT_EQ(ui->focused(), outside);
}

TEST_F(Input, TabFollowsTabIndicesThenTreeOrder)
{
    struct Indexed : Probe
    {
        void index(int32_t i) { setTabIndex(i); }
    };
    root->setTabGroup(true);
    std::vector<std::shared_ptr<Indexed>> items;
    for (int32_t index : {2, 1, 1, -1, 0}) {
        items.push_back(place<Indexed>(root, float(items.size()) * 30, 0, 20, 20));
        items.back()->setFocusable(true);
        items.back()->index(index);
    }
    settle();
    items[4]->focus(); // index 0
    std::vector<size_t> order;
    for (int i = 0; i < 5; ++i) {
        ui->keyDown(KeyCodes::Tab);
        // Translates the focused component into its place in items; a focus on something else
        // would leave the list short.
        for (size_t k = 0; k < items.size(); ++k)
            if (ui->focused() == items[k])
                order.push_back(k);
    }
    // From item 4 with index 0, Tab goes to items 1 and 2, both index 1, then to item 0 with index
    // 2, and wraps to item 4. Item 3 is skipped although it is focusable.
    EXPECT_EQ(order, (std::vector<size_t>{1, 2, 0, 4, 1})) << "index 1 twice in tree order, -1 never";
}

TEST_F(Input, TypedEventsBubbleUntilStopped)
{
    auto panel = place(root, 0, 0, 100, 100);
    auto control = place(panel, 0, 0, 10, 10);
    settle();
    std::vector<std::string> log;
    root->eventSlot<ParameterContextEvent>().connect([&](ParameterContextEvent& e) {
        log.push_back("root");
        EXPECT_EQ(e.target(), control);
        EXPECT_EQ(e.currentTarget(), root);
    });
    int requests = 0;
    ui->onNeedsValidation.connect([&] { ++requests; });
    ParameterContextEvent unstopped(std::shared_ptr<ParameterBase>(), nullptr);
    control->sendEvent(unstopped);
    EXPECT_EQ(log, std::vector<std::string>{"root"});
    EXPECT_EQ(requests, 1) << "past the root unstopped: a validation is asked for";

    // This slot is between the sender and the root, so stopping here keeps the event from the root
    // and also saves the validation request.
    panel->eventSlot<ParameterContextEvent>().connect([&](ParameterContextEvent& e) {
        log.push_back("panel");
        e.stopPropagation();
    });
    log.clear();
    requests = 0;
    ParameterContextEvent stopped(noParameters, nullptr);
    control->sendEvent(stopped);
    EXPECT_EQ(log, std::vector<std::string>{"panel"});
    EXPECT_EQ(requests, 0);

    auto loose = std::make_shared<UIComponent>();
    ParameterContextEvent nowhere(noParameters, nullptr);
    loose->sendEvent(nowhere);
    EXPECT_EQ(nowhere.target(), nullptr) << "detached: nothing happens";
}

TEST_F(Input, EveryEntryPointIsBracketedEvenWhenAHandlerThrows)
{
    int begins = 0, ends = 0;
    ui->onInputBegin.connect([&] { ++begins; });
    ui->onInputEnd.connect([&] { ++ends; });
    moveTo(10, 10);
    ui->mouseDown(0);
    ui->keyDown(KeyCodes::Return);
    ui->modifierDown(Modifiers::Option);
    ui->modifierDown(Modifiers::Option); // returns early, still bracketed
    ui->viewFocusGained();              // not an input event
    // The five are the move, the press, the key and the two modifier calls; the validation in
    // moveTo() and gaining the view focus open no bracket.
    EXPECT_EQ(begins, 5);
    EXPECT_EQ(ends, 5);
    root->mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connect([](MouseEvent&) {
        throw std::runtime_error("handler failed");
    });
    // The exception reaches the caller, and the end signal is still sent on the way out, so code
    // that pairs the two signals stays in balance.
    EXPECT_THROW(ui->mouseUp(0), std::runtime_error);
    EXPECT_EQ(ends, 6);
}

TEST_F(Input, EventRecordsCarryWhatThePlatformGave)
{
    struct Seen
    {
        Point delta;
        bool inverted = false;
        int button = -1;
    } wheel;
    root->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).connect([&](MouseEvent& e) {
        wheel = {e.delta(), e.isDirectionInverted(), e.button()};
    });
    // Two pixels to a unit from here on, so moveTo(10, 10) is at (5, 5) in units.
    ui->setBackingScale(2);
    settle();
    moveTo(10, 10);
    ui->mouseWheel(true, 0.5f, -3);
    EXPECT_EQ(wheel.delta, (Point{0.5f, -3})) << "wheel deltas are not scaled";
    EXPECT_TRUE(wheel.inverted);
    EXPECT_EQ(wheel.button, MouseEvent::noButton);

    Point moveDelta;
    root->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect([&](MouseEvent& e) { moveDelta = e.delta(); });
    ui->mouseMove(30, 20, 10, 4);
    EXPECT_EQ(moveDelta, (Point{5, 2})) << "move deltas are UI units";
    EXPECT_EQ(ui->mousePosition(), (Point{15, 10}));

    FocusEvent uncancelable(FocusEvent::Gained);
    // An event that is not cancelable ignores stopPropagation(), so a handler cannot keep it from
    // the others.
    uncancelable.cancelable = false;
    uncancelable.stopPropagation();
    EXPECT_FALSE(uncancelable.isStopped());
    const bool mods[3] = {false, true, false};
    KeyEvent paste(mods, KeyCodes::Paste, true);
    EXPECT_EQ(paste.type(), KeyEvent::KeyDown);
    EXPECT_EQ(paste.character(), 0);
    EXPECT_TRUE(paste.isModifierDown(Modifiers::Command));
    // There are three states, so 7 is outside them and must answer false instead of reading past
    // the array.
    EXPECT_FALSE(paste.isModifierDown(7));
    MouseEvent enter(MouseEvent::Enter, 0, MouseEvent::noButton, mods, nullptr, false, 1, 2, 0, 0);
    EXPECT_TRUE(enter.pointerInside());
    EXPECT_EQ(enter.payload().type, nullptr) << "never null: the empty payload";
}

TEST_F(Input, TheHoveredComponentsCursorIsAnnouncedAndFollowsItsStyles)
{
    auto link = place(root, 10, 10, 40, 20);
    link->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    settle();
    std::vector<MouseCursor> cursors;
    ui->onCursorChanged.connect([&](const MouseCursor& c) { cursors.push_back(c); });
    moveTo(15, 15);
    moveTo(16, 15);
    ASSERT_EQ(cursors.size(), 1u) << "only when the hover changes";
    EXPECT_TRUE(cursors[0] == MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    link->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));
    settle();
    ASSERT_EQ(cursors.size(), 2u) << "a style change of the hovered component";
    EXPECT_TRUE(cursors[1] == MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));
    moveTo(150, 50);
    EXPECT_TRUE(cursors.back() == MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
    link->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::Crosshair));
    settle();
    EXPECT_TRUE(cursors.back() == MouseCursor::getSystemCursor(SystemMouseCursor::Arrow))
        << "no longer hovered: its styles no longer move the cursor";
}

TEST_F(Input, RemovingAComponentThatHoldsHoverCaptureOrFocusClearsThem)
{
    auto panel = place(root, 10, 10, 100, 60);
    auto knob = place(panel, 5, 5, 30, 20);
    knob->setFocusable(true);
    settle();
    rec.watchMouse(*knob, "knob", {MouseEvent::Leave, MouseEvent::CaptureLost});
    rec.watchFocus(*knob, "knob");
    moveTo(20, 20);
    knob->focus();
    ui->captureMouse(knob, false);
    ASSERT_EQ(ui->hovered(), knob);
    rec.clear();

    panel->removeFromParent(); // the knob leaves with its parent
    EXPECT_EQ(ui->hovered(), nullptr);
    EXPECT_EQ(ui->captured(), nullptr);
    EXPECT_EQ(ui->focused(), nullptr);
    // The knob is told of all three losses: the focus first, then the hover, then the capture.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"knob:lost", "knob:leave/c", "knob:leave", "knob:captureLost/c",
                                                 "knob:captureLost"}));
    rec.clear();
    ui->mouseDown(0);
    ui->mouseMove(25, 25, 5, 5);
    ui->keyDown(KeyCodes::Return);
    EXPECT_TRUE(rec.log.empty()) << "nothing reaches the removed component any more";
    settle();
    settle();
    EXPECT_EQ(ui->hovered(), root) << "the next tick finds what is under the pointer";
}

TEST_F(Input, HandlersMayDestroyTheirOwnComponents)
{
    std::weak_ptr<UIComponent> watch;
    {
        // The inner block drops the test's own pointer, so the tree is left as the sole owner and
        // removal is what can destroy the component.
        auto doomed = place(root, 10, 10, 40, 40);
        watch = doomed;
        doomed->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(doomed->tracker(), [&](MouseEvent&) {
            // Goes through the weak pointer because a slot that held the component's shared
            // pointer would make it own itself, and it would not expire.
            watch.lock()->removeFromParent();
        });
        doomed->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([](MouseEvent& e) {
            e.stopPropagation(); // runs after the removal, on the same event
        });
    }
    settle();
    moveTo(20, 20);
    // True shows that the second handler ran after the removal, on a component kept alive by the
    // dispatch.
    EXPECT_TRUE(ui->mouseDown(0));
    EXPECT_TRUE(watch.expired()) << "gone once the dispatch let go of it";
    ui->mouseUp(0);
    settle();

    // Each case arms a handler that removes its component and then fires the event for it, so
    // different dispatch paths in the UI are checked for keeping the component alive.
    struct Case
    {
        const char* what;
        std::function<void(Probe&)> arm;
        std::function<void(Probe&)> fire;
    } cases[] = {
        {"update", [](Probe& p) { p.onUpdateHook = [](Probe& q) { q.removeFromParent(); }; },
         [](Probe& p) { p.requestUpdate(); }},
        {"focus lost",
         [](Probe& p) {
             p.setFocusable(true);
             p.focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect([&p](FocusEvent&) {
                 p.removeFromParent();
             });
         },
         [this](Probe& p) {
             p.focus();
             ui->setFocus(root);
         }},
        {"typed event",
         [](Probe& p) {
             p.eventSlot<ParameterContextEvent>().connect([&p](ParameterContextEvent&) { p.removeFromParent(); });
         },
         [](Probe& p) {
             ParameterContextEvent e(noParameters, nullptr);
             p.sendEvent(e);
         }},
        {"resized", [](Probe& p) { p.onResized().connect([&p] { p.removeFromParent(); }); },
         [](Probe& p) { p.setFixedSize(77, 77); }},
        {"capture lost",
         [this](Probe& p) {
             p.mouseEventSlot(MouseEvent::CaptureLost, EventPhase::Bubble).connect([&p](MouseEvent&) {
                 p.removeFromParent();
             });
             ui->captureMouse(p.tracker(), false);
         },
         [this](Probe&) { ui->releaseMouseCapture(); }},
    };
    for (const Case& c : cases) {
        std::weak_ptr<UIComponent> gone;
        Probe* raw = nullptr;
        {
            auto p = place(root, 60, 10, 30, 30);
            gone = p;
            // A raw pointer, as a shared one would keep the component alive and the check below
            // would fail. It is valid up to the firing because the tree holds the component.
            raw = p.get();
            c.arm(*p);
            settle();
        }
        // Only the tree holds it now; whatever fires the handler must keep it alive.
        c.fire(*raw);
        // The update and resize cases just ask for work when they fire; it is done here, and their
        // handlers run with it.
        settle();
        EXPECT_TRUE(gone.expired()) << c.what;
        // An empty root shows that the removal took place, and lets the next case start without
        // leftovers.
        EXPECT_EQ(root->children().size(), 0u) << c.what;
    }
}

TEST_F(Input, ADoubleClickAnswersWhetherItWasHandled)
{
    auto c = place(root, 0, 0, 50, 50);
    settle();
    moveTo(10, 10);
    EXPECT_FALSE(ui->mouseDoubleClick(0));
    // A handler reports the double click as handled by stopping the event.
    c->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).connect([](MouseEvent& e) { e.stopPropagation(); });
    EXPECT_TRUE(ui->mouseDoubleClick(0));
}

TEST_F(Input, ViewFocusIsAnnouncedWithoutAnInputBracket)
{
    std::vector<std::string> log;
    ui->onViewFocusGained.connect([&] { log.push_back("gained"); });
    ui->onViewFocusLost.connect([&] { log.push_back("lost"); });
    // Would put input into the list if either focus call opened a bracket.
    ui->onInputBegin.connect([&] { log.push_back("input"); });
    ui->viewFocusGained();
    ui->viewFocusLost();
    EXPECT_EQ(log, (std::vector<std::string>{"gained", "lost"}));
}

} // namespace
} // namespace corvid
