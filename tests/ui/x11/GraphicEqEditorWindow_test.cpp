// The graphic EQ's large window shown in a real window, driven by the X server's synthesized
// input: a sculpt drag on the plot is one undo entry that Ctrl+Z takes back exactly, the
// picker swaps the configurations, and a saved state brings both back. GoogleTest comes
// before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "products/ProductTestRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Region.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqView.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace corvid::graphiceq {
namespace {

using corvid::test::pumpUntil;

// The rig supplies model, controller and undo history, and the large view is shown over them in an
// embedded window. Tests turn places in the view into screen coordinates, inject input through
// XTest, then pump events until the model or the UI shows the effect. Injected input is
// asynchronous, so nothing may be read straight after it without a wait.
class GraphicEqWindow : public ::testing::Test
{
protected:
    // Used both to place the host window and to work out screen points, so the two cannot drift
    // apart. The sums count one UI unit as one pixel.
    static constexpr int hostX = 20, hostY = 20;
    static constexpr int width = int(UIGraphicEqLarge::width), height = int(UIGraphicEqLarge::height);

    void SetUp() override
    {
        display = X11Display::shared().display();
        if (!display)
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        resources = std::make_unique<corvid::test::BundleResources>();
        host = std::make_unique<corvid::test::HostWindow>(hostX, hostY, width, height);
        rig.model->setSampleRate(48000);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(width, height);
        ui->root()->setStyles(defaultStyleSheet());
        large = std::make_shared<UIGraphicEqLarge>(
            rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
        large->setMargins(0);
        ui->root()->addChild(large);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        ASSERT_NE(window->view(), nullptr);
        ui->validate();
        X11Display::shared().sync();
        // Comes last, so that nothing done while setting up is left in the history the tests count
        // and undo.
        rig.undo()->clear();
    }

    void TearDown() override
    {
        // A null display means SetUp skipped, and the XTest call below needs a display.
        if (!display)
            return;
        if (window)
            window->close();
        // The pointer is shared by the whole server. Its new place at the corner lies outside the
        // host window, which starts at 20, 20, so the next test does not begin with something
        // hovered.
        XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
        X11Display::shared().sync();
        X11Display::shared().dispatchPending();
    }

    GraphicEqView& view() const { return *large->workspace()->view(); }
    Point screenPoint(float plotX, float plotY) const
    {
        // With the plot at 60 from the window's left, plotX = 100 gives 20 + 60 + 100 = 180 on the
        // screen.
        const Rect plot = view().getPlotArea()->boundsInWindow();
        return {hostX + plot.left + plotX, hostY + plot.top + plotY};
    }
    Point screenCentreOf(const UIComponent& c) const
    {
        const Rect r = c.boundsInWindow();
        return {hostX + r.centerX(), hostY + r.centerY()};
    }
    void moveTo(Point p)
    {
        XTestFakeMotionEvent(display, -1, int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
        X11Display::shared().flush();
    }
    void click(Point p)
    {
        moveTo(p);
        // Any hovered component ends this wait, even one from before the move. The press still
        // lands at p, because the motion was sent first and events arrive in order. A failed
        // ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }
    void keys(std::initializer_list<KeySym> held, KeySym key)
    {
        // XTest takes keycodes, so each keysym is looked up in the server's current map. The held
        // keys go down before the main key and come up after it, which makes the chord.
        for (KeySym k : held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
        for (KeySym k : held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), False, CurrentTime);
        X11Display::shared().flush();
    }
    std::array<float, 62> bands() const
    {
        // bandsA fills places 0 to 30 and bandsB 31 to 61, so band 9 of bandsB is at 40. Comparing
        // the whole array also catches a band that should not have moved.
        std::array<float, 62> all{};
        for (size_t i = 0; i < 31; ++i) {
            all[i] = rig.model->bandsA[i].gain.value;
            all[31 + i] = rig.model->bandsB[i].gain.value;
        }
        return all;
    }

    // Declared first and so destroyed last, after the view that was given its controller.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    ::Display* display = nullptr;
    std::unique_ptr<corvid::test::BundleResources> resources;
    std::unique_ptr<corvid::test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIGraphicEqLarge> large;
    std::shared_ptr<UIWindowX11> window;
};

TEST_F(GraphicEqWindow, ASculptDragIsOneUndoEntryThatCtrlZTakesBackExactly)
{
    const auto before = bands();
    constexpr int band = 15;
    const int32_t entries = rig.undo()->getChangeCounter();
    const float x = view().frequencyToX(graphicEqBandFrequency(band));
    const float y = view().gainToY(0.0f);
    moveTo(screenPoint(x, y));
    ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    // Four steps of 12 pixels, 48 in all. Screen y grows downwards, so taking away from y raises
    // the gain.
    for (int step = 1; step <= 4; ++step)
        moveTo(screenPoint(x, y - 12.0f * float(step)));
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    // The end of the capture is awaited too: the value passes 1 while the button is still down,
    // and the entries are counted only after the gesture is over.
    ASSERT_TRUE(pumpUntil([&] { return rig.model->bandsA[band].gain.value > 1.0f && !ui->captured(); }));
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);
    // Synthesized keys go to whichever window has the focus, so Ctrl+Z sent too early would be
    // lost.
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused(); }));

    keys({XK_Control_L}, XK_z);
    ASSERT_TRUE(pumpUntil([&] { return bands() == before; }));
    // The history was empty before the drag, so one undo has to leave nothing behind.
    EXPECT_FALSE(rig.undo()->canUndo());
}

TEST_F(GraphicEqWindow, ThePickerSwapsTheConfigurationsAndASavedStateKeepsBoth)
{
    // Gives the first configuration a value of its own, so that the second can be told from it.
    rig.model->bandsA[3].gain.setRawValue(7.0f, ParameterSource::user);
    const auto shapeA = bands();
    const auto& controls = *large->configurationControls();
    ASSERT_EQ(controls.copyButton()->text(), L"Copy to B");
    click(screenCentreOf(*controls.picker()->boxB()));
    ASSERT_TRUE(pumpUntil([&] { return rig.model->configuration.value == 1; }));
    EXPECT_EQ(controls.copyButton()->text(), L"Copy to A");
    // bandsA and bandsB are not the two configurations. Both tables belong to the one selected,
    // and picking the other replaces the live values in each.
    EXPECT_NE(bands(), shapeA);
    rig.model->bandsB[9].gain.setRawValue(-5.0f, ParameterSource::user);
    const auto shapeB = bands();

    // Saved with the second configuration selected, so the 7 set in the first is not among the
    // live values and has to come from what the state stores beside them.
    const std::string saved = rig.save();
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> other{"wtge", 1};
    other.load(saved);
    EXPECT_EQ(other.model->configuration.value, 1);
    EXPECT_EQ(other.model->bandsB[9].gain.value, -5.0f);
    // Set on the model with no window involved; the bands have to change within this call, as
    // nothing is pumped before the next check.
    other.model->configuration.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(other.model->bandsA[3].gain.value, 7.0f);

    click(screenCentreOf(*controls.picker()->boxA()));
    ASSERT_TRUE(pumpUntil([&] { return rig.model->configuration.value == 0; }));
    // The -5 written to bandsB[9] stayed with the second configuration, so place 40 is back at its
    // earlier value too.
    EXPECT_EQ(bands(), shapeA);
    (void)shapeB;
}

// Shown and settled with the host stopped: the window neither paints nor blits while its
// frame clock runs on.
TEST_F(GraphicEqWindow, AnIdleWindowPaintsAndBlitsNothing)
{
    // The first blit shows that the window has been drawn at all; an idle count before that would
    // say nothing.
    ASSERT_TRUE(pumpUntil([&] { return window->view()->blitCount() > 0; }));
    int ticks = 0;
    auto token = std::make_shared<int>(0);
    ui->onTick.connect(token, [&](UI&) { ++ticks; });
    // Past the first frames' settling.
    pumpUntil([&] { return ticks >= 20; }, std::chrono::seconds(2));
    int dirty = 0;
    // Connected only after the settling, so the first frames' regions are not counted.
    ui->onDirtyRegion.connect(token, [&](const Region&) { ++dirty; });
    const int blits = window->view()->blitCount();
    const int ticksBefore = ticks;
    pumpUntil([&] { return ticks >= ticksBefore + 30; }, std::chrono::seconds(3));
    // Without this, a clock that had stopped would let the two checks below pass for the wrong
    // reason.
    EXPECT_GT(ticks, ticksBefore) << "the clock ran";
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(window->view()->blitCount(), blits);
}

} // namespace
} // namespace corvid::graphiceq
