// The parametric EQ's large window shown in a real window, driven by the X server's synthesized
// input: a click on the 0 dB line adds a filter as one undo step, the workspace's keys undo,
// redo and delete it, and the picker flips the copy button's label. GoogleTest comes before
// Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "products/ProductTestRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Region.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/GainAxis.h"
#include "products/equalizer/editor/ParametricEqTool.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace corvid::equalizer {
namespace {

using corvid::test::pumpUntil;

// Embeds the large editor in a host window and plays a user to it: input goes out through the X
// server, comes back as events that pumpUntil lets the window handle, and ends as changes in the
// rig's model. Tests then read the model, the undo handler and the view. Since nothing sent has
// arrived when the sending call returns, they wait for a state before checking it or sending input
// that depends on it. Points start in graph or window coordinates and are shifted to the screen
// before use.
class ParametricEqWindow : public ::testing::Test
{
protected:
    // Where SetUp places the host window. The screen helpers add the same offset, so moving the
    // window any other way would make the clicks miss.
    static constexpr int hostX = 20, hostY = 20;
    static constexpr int width = int(UIEqualizerLarge::width), height = int(UIEqualizerLarge::height);

    void SetUp() override
    {
        // Stored before the check because GoogleTest runs TearDown even after a skip, and TearDown
        // tells from the null pointer that there is nothing to undo.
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
        large = std::make_shared<UIEqualizerLarge>(
            rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
        large->setMargins(0);
        ui->root()->addChild(large);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        ASSERT_NE(window->view(), nullptr);
        // Lays the tree out now, as the helpers read boundsInWindow() and the axes before any
        // input is sent.
        ui->validate();
        X11Display::shared().sync();
        // Drops whatever steps the set-up recorded, so that a later canUndo() of false means the
        // test's own step was the only one.
        rig.undo()->clear();
    }

    void TearDown() override
    {
        if (!display)
            return;
        if (window)
            window->close();
        // The pointer belongs to the server and outlives the window. Parking it at (0, 0), outside
        // the host's corner at (20, 20), keeps the next test's window from opening under it.
        XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
        X11Display::shared().sync();
        // The connection is shared between tests, so events still queued for the closed window are
        // handled here and not in the next test.
        X11Display::shared().dispatchPending();
    }

    ParametricEqView& view() const { return *large->workspace()->view(); }
    // Adds the graph area's place in the window and the host's on the screen: with the area's left
    // edge at 60, graph x 100 becomes 20 + 60 + 100 = 180. Units count as pixels, with no scaling.
    Point screenPoint(float graphX, float graphY) const
    {
        const Rect area = view().graphArea()->boundsInWindow();
        return {hostX + area.left + graphX, hostY + area.top + graphY};
    }
    Point screenCentreOf(const UIComponent& c) const
    {
        const Rect r = c.boundsInWindow();
        return {hostX + r.centerX(), hostY + r.centerY()};
    }
    void moveTo(Point p)
    {
        // The -1 means the pointer's current screen. Rounding to the nearest pixel, 120.6 to 121,
        // avoids the leftward bias of truncation.
        XTestFakeMotionEvent(display, -1, int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
        X11Display::shared().flush();
    }
    // Presses only once the UI has something under the pointer. A failed ASSERT here leaves just
    // this helper; the calling test runs on to its own checks.
    void click(Point p)
    {
        moveTo(p);
        ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }
    // Holds the modifiers in the order given, taps the key, then lets them go. The releases
    // matter, since the server's keyboard state outlasts the test and a held Ctrl would alter
    // later input.
    void keys(std::initializer_list<KeySym> held, KeySym key)
    {
        for (KeySym k : held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
        for (KeySym k : held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), False, CurrentTime);
        X11Display::shared().flush();
    }
    int activeSections() const
    {
        int n = 0;
        for (const auto& s : rig.model->sections)
            n += s.active.value ? 1 : 0;
        return n;
    }

    // Declared first and so destroyed last, after the editor and window built on its controller.
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    ::Display* display = nullptr;
    std::unique_ptr<corvid::test::BundleResources> resources;
    std::unique_ptr<corvid::test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIEqualizerLarge> large;
    std::shared_ptr<UIWindowX11> window;
};

TEST_F(ParametricEqWindow, AClickAddsAFilterThatTheKeysUndoRedoAndDelete)
{
    ASSERT_EQ(activeSections(), 0);
    int gestures = 0;
    // Counts gestures across all sections, so a click that switched on a second section or began
    // twice would show.
    for (auto& s : rig.model->sections)
        s.active.onGestureBegin.connect([&](ParameterBase&) { ++gestures; });
    click(screenPoint(view().frequencyToX(1000), view().gainToY(0)));
    // Waiting for the capture to end as well means the release has been handled and the gesture is
    // over before the undo.
    ASSERT_TRUE(pumpUntil([&] { return activeSections() == 1 && !ui->captured(); }));
    EXPECT_EQ(gestures, 1);
    // Fake keys go to whichever window has the focus, so none are sent until the view has it.
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused(); }));

    keys({XK_Control_L}, XK_z);
    ASSERT_TRUE(pumpUntil([&] { return activeSections() == 0; }));
    EXPECT_FALSE(rig.undo()->canUndo());
    keys({XK_Control_L, XK_Shift_L}, XK_z);
    ASSERT_TRUE(pumpUntil([&] { return activeSections() == 1; }));

    // Selects explicitly, so the deletion does not hinge on what redo leaves selected.
    large->workspace()->selectAll();
    keys({}, XK_Delete);
    ASSERT_TRUE(pumpUntil([&] { return activeSections() == 0; }));
    EXPECT_TRUE(view().getSelection().empty());
}

// The select tool's drag in the workspace: a real drag of a filter's handle moves its cutoff
// as one undo step, and a real Ctrl+Z puts it back.
TEST_F(ParametricEqWindow, ARealDragOfAHandleMovesTheFilterInOneStep)
{
    auto& section = rig.model->sections[0];
    {
        AtomicBlock block(*rig.model);
        section.type.setRawValue(FilterSectionConstants::peak, ParameterSource::user);
        section.cutoff.setRawValue(500.0f, ParameterSource::user);
        section.gain.setRawValue(6.0f, ParameterSource::user);
        section.active.setRawValue(true, ParameterSource::user);
    }
    ui->validate();
    // Makes the prepared filter the baseline: the undo below must return to 500 Hz and not take
    // the filter away.
    rig.undo()->clear();
    const Point from = screenPoint(view().frequencyToX(500), view().gainToY(6));
    moveTo(from);
    ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    // Four moves of 20 pixels, 80 in all, at a constant height, so the gain should stay at 6.
    for (int step = 1; step <= 4; ++step)
        moveTo({from.x + 20.0f * float(step), from.y});
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    ASSERT_TRUE(pumpUntil([&] { return section.cutoff.value > 600.0f && !ui->captured(); }))
        << section.cutoff.value;
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused(); }));

    keys({XK_Control_L}, XK_z);
    ASSERT_TRUE(pumpUntil([&] { return section.cutoff.value == 500.0f; })) << section.cutoff.value;
    // One undo used up the history, so the four moves were recorded as a single step.
    EXPECT_FALSE(rig.undo()->canUndo());
    EXPECT_EQ(section.gain.value, 6.0f);
}

// The zoom tool chosen in the workspace: a real drag 50 units to the right halves the octaves
// shown around the pressed frequency, leaves the gain span, edits nothing, and the four
// view-range parameters follow.
TEST_F(ParametricEqWindow, ARealZoomDragHalvesTheOctavesShown)
{
    std::shared_ptr<ParametricEqTool> zoom;
    for (const auto& tool : large->workspace()->tools())
        if (std::dynamic_pointer_cast<ParametricEqZoomTool>(tool))
            zoom = tool;
    ASSERT_NE(zoom, nullptr);
    zoom->getCommand()->trigger();
    ui->validate();
    const auto frequencies = view().getFrequencyAxis();
    const auto gains = view().getGainAxis();
    // Octaves are the base-2 logarithm of the frequency ratio: 20 to 20000 would give about 9.97,
    // and a halved view about 4.98.
    auto octaves = [&] { return std::log2(frequencies->getVisibleMax() / frequencies->getVisibleMin()); };
    const double octavesBefore = octaves();
    const double spanBefore = gains->getVisibleMax() - gains->getVisibleMin();
    // Taken before the drag, because the zoom changes the mapping that the later check compares
    // against.
    const float pressX = view().frequencyToX(1000);
    const Point from = screenPoint(pressX, view().gainToY(0));
    moveTo(from);
    ASSERT_TRUE(pumpUntil([&] { return ui->hovered() != nullptr; }));
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    for (int step = 1; step <= 5; ++step)
        moveTo({from.x + 10.0f * float(step), from.y});
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    X11Display::shared().flush();
    // The loose 0.75 only shows that the zoom has begun; the released capture shows that the drag
    // is complete, so the exact ratio can be checked next.
    ASSERT_TRUE(pumpUntil([&] { return !ui->captured() && octaves() < octavesBefore * 0.75; }))
        << octaves();
    EXPECT_NEAR(octaves() / octavesBefore, 0.5, 1e-3);
    EXPECT_NEAR(gains->getVisibleMax() - gains->getVisibleMin(), spanBefore, 1e-6);
    EXPECT_NEAR(view().frequencyToX(1000), pressX, 0.5);
    EXPECT_FALSE(rig.undo()->canUndo());
    EXPECT_FLOAT_EQ(rig.model->viewFrequencyMin.value, float(frequencies->getVisibleMin()));
    EXPECT_FLOAT_EQ(rig.model->viewFrequencyMax.value, float(frequencies->getVisibleMax()));
    EXPECT_FLOAT_EQ(rig.model->viewGainMin.value, float(gains->getVisibleMin()));
    EXPECT_FLOAT_EQ(rig.model->viewGainMax.value, float(gains->getVisibleMax()));
}

TEST_F(ParametricEqWindow, ThePickerFlipsTheCopyLabel)
{
    const auto& controls = *large->configurationControls();
    ASSERT_EQ(controls.copyButton()->text(), L"Copy to B");
    click(screenCentreOf(*controls.picker()->boxB()));
    // Configuration 1 is the one boxB selects, after which the copy button names the other.
    ASSERT_TRUE(pumpUntil([&] { return rig.model->configuration.value == 1; }));
    EXPECT_EQ(controls.copyButton()->text(), L"Copy to A");
}

// Shown and settled with the host stopped: the window neither paints nor blits while its
// frame clock runs on.
TEST_F(ParametricEqWindow, AnIdleWindowPaintsAndBlitsNothing)
{
    // Without a first blit, the unchanged counts below would also hold for a window that never
    // drew.
    ASSERT_TRUE(pumpUntil([&] { return window->view()->blitCount() > 0; }));
    int ticks = 0;
    auto token = std::make_shared<int>(0);
    ui->onTick.connect(token, [&](UI&) { ++ticks; });
    // Past the first frames' settling.
    pumpUntil([&] { return ticks >= 20; }, std::chrono::seconds(2));
    // Connected only after the settling, so the first frames' dirty regions are not counted.
    int dirty = 0;
    ui->onDirtyRegion.connect(token, [&](const Region&) { ++dirty; });
    const int blits = window->view()->blitCount();
    const int ticksBefore = ticks;
    pumpUntil([&] { return ticks >= ticksBefore + 30; }, std::chrono::seconds(3));
    // The wait above may also end by its time limit. With no ticks, the zero counts that follow
    // would prove nothing.
    EXPECT_GT(ticks, ticksBefore) << "the clock ran";
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(window->view()->blitCount(), blits);
}

} // namespace
} // namespace corvid::equalizer
