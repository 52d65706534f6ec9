// The sculpt tool: the bell's shape and grip, edit modes, Size by wheel and slider, the
// preview's span and colours, and a press that comes before any move.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/plot/ShadedBodePlot.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace corvid::graphiceq {
namespace {

// Plays mouse events into the graph view's plot signals and reads what the sculpt tool does to the
// band gains, its preview components and the rendered pixels. The fixture wires the tool to the
// model, view and undo handler before activating it, so a test body starts with the tool in use. A
// stroke is press, move and release, with points given as frequency and gain instead of pixels;
// the gain change is measured from the press. Size, edit mode and hover state carry over within a
// test, so the order of steps matters. This helper builds an event with no modifier keys held.
MouseEvent bellMouse(int32_t type, int32_t button = 0, float wheel = 0.0f)
{
    const bool mods[3] = {false, false, false};
    return MouseEvent(type, 0, button, mods, nullptr, false, 0, 0, 0, wheel);
}

class BellTest : public test::ViewFixture
{
protected:
    // The tool gets its model, view and undo handler before activate(), which attaches the overlay
    // and hides the handles; the frame then lets the view settle before the first event.
    BellTest()
    {
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(undo);
        tool->activate();
        frame();
    }
    // A point exactly on a band's centre, so the bell's distance to that band is zero and the band
    // takes the full drag.
    GraphPoint at(int32_t band, float gain) { return {graphicEqBandFrequency(band), gain}; }
    void move(GraphPoint p)
    {
        auto e = bellMouse(MouseEvent::Move, MouseEvent::noButton);
        view->onPlotMouseMove().emit(e, p);
    }
    void press(GraphPoint p, int32_t button = 0)
    {
        auto e = bellMouse(MouseEvent::Down, button);
        view->onPlotMouseDown().emit(e, p);
    }
    void release(GraphPoint p, int32_t button = 0)
    {
        auto e = bellMouse(MouseEvent::Up, button);
        view->onPlotMouseUp().emit(e, p);
    }
    // The wheel event is sent at a fixed point, band 10 at 0 dB, wherever the last move went. The
    // tests therefore check Size and the span's width after it, not the span's position.
    void wheel(float units)
    {
        auto e = bellMouse(MouseEvent::Wheel, MouseEvent::noButton, units);
        view->onPlotWheel().emit(e, at(10, 0));
    }
    // A vertical drag of dy dB pressed on a band centre.
    void verticalDrag(int32_t band, float dy)
    {
        move(at(band, 0));
        press(at(band, 0));
        move(at(band, dy));
        release(at(band, dy));
    }
    // Snapshot of both sets in one array, A at 0 to 30 and B at 31 to 61, so that "nothing
    // changed" is a single exact comparison.
    std::array<float, 62> bands()
    {
        std::array<float, 62> v{};
        for (int i = 0; i < 31; ++i) {
            v[static_cast<size_t>(i)] = band(0, i).gain.value;
            v[static_cast<size_t>(31 + i)] = band(1, i).gain.value;
        }
        return v;
    }

    std::shared_ptr<GraphicEqBellTool> tool = std::make_shared<GraphicEqBellTool>();
};

// One point on the bell. The expected value is 6 * exp(-2 * (distance / size)^2), so half of Size
// acts as the standard deviation: size 2 at distance 1 and size 10 at distance 5 both give the
// factor 0.6065.
struct BellCase
{
    float size;
    int32_t distance;
    float expected; // dB for a +6 dB drag
};

TEST_F(BellTest, VerticalDragRaisesAGaussianBell)
{
    const BellCase cases[] = {
        {2, 0, 6.0f}, {2, 1, 3.639f}, {2, 2, 0.812f}, {2, 3, 0.067f}, {10, 5, 6.0f * 0.6065f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " distance " << c.distance);
        // A drag adds to the gains already there, so both sets go back to 0 dB before each case or
        // the bells would pile up.
        for (int i = 0; i < 31; ++i) {
            band(0, i).gain.setRawValue(0.0f, ParameterSource::user);
            band(1, i).gain.setRawValue(0.0f, ParameterSource::user);
        }
        tool->getSize()->setRawValue(c.size, ParameterSource::user);
        verticalDrag(12, 6.0f);
        // Set A is read to the right of the centre and set B to the left, which checks the bell's
        // symmetry and that both sets move with one drag.
        EXPECT_NEAR(band(0, 12 + c.distance).gain.value, c.expected, 0.01f);
        EXPECT_NEAR(band(1, 12 - c.distance).gain.value, c.expected, 0.01f);
    }
}

TEST_F(BellTest, SidewaysMovementLowersTheGripForTheRestOfTheDrag)
{
    move(at(12, 0));
    press(at(12, 0));
    // Two bands sideways with Size 2 give exp(-2 * (2 / 2)^2) = 0.1353, just under the 0.1354
    // bound.
    move(at(14, 1)); // two bands with Size 2: exp(-2)
    EXPECT_LE(tool->getGrip(), 0.1354f);
    // Returning to the pressed band does not restore the grip: the lowest value reached in this
    // drag stays in force, so the same bound is checked again.
    move(at(12, 6)); // back at the press
    EXPECT_LE(tool->getGrip(), 0.1354f);
    // A bell with full grip would have lifted band 12 by 6 dB.
    EXPECT_LT(band(0, 12).gain.value, 6.0f);
    release(at(12, 6));
}

TEST_F(BellTest, PressAndReleaseWithoutMoveChangeNoBand)
{
    band(0, 5).gain.setRawValue(3.0f, ParameterSource::user);
    const auto before = bands();
    // The press is at 4 dB, not 0, so a tool that took the pointer's height as the change, instead
    // of the distance from the press, would lift band 12 here. Band 5 holds 3 dB to show that
    // existing gains survive.
    move(at(12, 4));
    press(at(12, 4));
    release(at(12, 4));
    EXPECT_EQ(bands(), before);
    EXPECT_FALSE(tool->isDragging());
}

TEST_F(BellTest, RightButtonDoesNothing)
{
    const auto before = bands();
    move(at(12, 0));
    // Button 1 goes through the same press, move and release as an ordinary drag, so the button is
    // what makes the difference.
    press(at(12, 0), 1);
    move(at(12, 6));
    release(at(12, 6), 1);
    EXPECT_EQ(bands(), before);
}

TEST_F(BellTest, EditModeChoosesTheSetsAndPreviews)
{
    struct Case
    {
        int32_t mode;
        bool movesA, movesB;
    };
    // Mode 1 edits set A, mode 2 set B and mode 0 both. The sets start at different gains, 2 and
    // -3 dB, so that copying one onto the other would show.
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}}) {
        SCOPED_TRACE(c.mode);
        band(0, 12).gain.setRawValue(2.0f, ParameterSource::user);
        band(1, 12).gain.setRawValue(-3.0f, ParameterSource::user);
        view->setEditMode(c.mode);
        frame();
        // The starting gains are read after the mode switch, so that a change made by the switch
        // itself would not count as part of the drag.
        const float a = band(0, 12).gain.value;
        const float b = band(1, 12).gain.value;
        move(at(12, 0));
        press(at(12, 0));
        move(at(12, 4));
        // Visibility is checked with the button still held; a set that the mode leaves out has its
        // preview removed, not just left flat.
        EXPECT_EQ(tool->preview(0)->visibility(), c.movesA ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(tool->preview(1)->visibility(), c.movesB ? UIComponent::Visible : UIComponent::Gone);
        release(at(12, 4));
        EXPECT_EQ(band(0, 12).gain.value != a, c.movesA);
        EXPECT_EQ(band(1, 12).gain.value != b, c.movesB);
        // With both sets moving, the drag is relative: each rises by 4 dB and the 5 dB gap between
        // them stays.
        if (c.movesA && c.movesB) {
            EXPECT_NEAR(band(0, 12).gain.value - a, 4.0f, 1e-4f);
            EXPECT_NEAR(band(0, 12).gain.value - band(1, 12).gain.value, a - b, 1e-4f);
        }
    }
}

TEST_F(BellTest, WheelStepsSizeWithinItsRange)
{
    wheel(1);
    // One wheel unit is a twentieth of the range 1 to 10, 0.45, so the starting Size of 2 becomes
    // 2.45. Thirty units would cover 13.5, more than the whole range, which proves the stop at
    // either end.
    EXPECT_NEAR(tool->getSize()->value, 2.45f, 1e-4f);
    for (int i = 0; i < 30; ++i)
        wheel(1);
    EXPECT_FLOAT_EQ(tool->getSize()->value, 10.0f);
    for (int i = 0; i < 30; ++i)
        wheel(-1);
    EXPECT_FLOAT_EQ(tool->getSize()->value, 1.0f);
}

TEST_F(BellTest, PreviewSpansSizeBandsAroundThePointer)
{
    move(at(12, 0));
    frame();
    ASSERT_TRUE(tool->isHovering());
    const auto& box = *tool->dashBox();
    EXPECT_EQ(box.visibility(), UIComponent::Visible);
    // Size 2 reaches two bands to either side of band 12, hence positions 10 and 14. The edges are
    // compared in pixels, with half a pixel allowed for rounding.
    const float xL = view->frequencyToX(bandPositionToFrequency(10));
    const float xR = view->frequencyToX(bandPositionToFrequency(14));
    EXPECT_NEAR(box.position().x, xL, 0.5f);
    EXPECT_NEAR(box.size().width, xR - xL, 0.5f);
    // The wheel widens the span at once.
    wheel(2);
    frame();
    EXPECT_GT(tool->dashBox()->size().width, xR - xL + 1);
    // Leaving the plot hides it.
    auto leave = bellMouse(MouseEvent::Leave, MouseEvent::noButton);
    view->onPlotMouseLeave().emit(leave);
    EXPECT_EQ(box.visibility(), UIComponent::Gone);
}

TEST_F(BellTest, HoveringTheSizeSliderPreviewsAtThePlotsMiddle)
{
    auto panel = tool->createOptionsPanel();
    // The slider is found by its place, second child of the panel's last row, so reordering the
    // options panel breaks this lookup; the cast and the assertion after it catch that.
    auto row = panel->children().back();
    auto slider = std::dynamic_pointer_cast<TipletSlider>(row->children().at(1));
    ASSERT_TRUE(slider);
    auto enter = bellMouse(MouseEvent::Enter, MouseEvent::noButton);
    slider->mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).emit(enter);
    EXPECT_TRUE(tool->isHovering());
    // The slider lies outside the plot and gives no frequency of its own, so the preview is
    // centred on the plot's middle pixel, which need not be a band's centre.
    EXPECT_FLOAT_EQ(tool->getPointerFrequency(), view->xToFrequency(view->plotWidth() / 2));
    EXPECT_EQ(tool->dashBox()->visibility(), UIComponent::Visible);
    auto leave = bellMouse(MouseEvent::Leave, MouseEvent::noButton);
    slider->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).emit(leave);
    EXPECT_FALSE(tool->isHovering());
    EXPECT_EQ(tool->dashBox()->visibility(), UIComponent::Gone);
}

TEST_F(BellTest, PreviewColoursFollowTheEqMode)
{
    struct Case
    {
        int32_t eqMode;
        uint32_t a, b;
    };
    const auto& theme = themePalette();
    // Mode 0 uses the theme's left and right colours for rows 0 and 1, mode 1 uses mid and side.
    for (const Case& c : {Case{0, theme.left, theme.right}, Case{1, theme.mid, theme.side}}) {
        model->eqMode.setRawValue(c.eqMode, ParameterSource::user);
        // The move comes after the mode change, so the shader read below belongs to the new mode.
        move(at(12, 0));
        for (int32_t row = 0; row < 2; ++row) {
            const auto& shader = tool->preview(row)->curveShader();
            ASSERT_TRUE(shader);
            const uint32_t color = row == 0 ? c.a : c.b;
            // The mask clears the top eight bits, the alpha, and keeps the colour. The gradient
            // thus goes from transparent to full over the first 2 % of the span and back over the
            // last 2 %, without shifting its hue.
            EXPECT_EQ(shader->colors(), (std::vector<uint32_t>{color & 0xFFFFFFu, color, color, color & 0xFFFFFFu}));
            EXPECT_EQ(shader->positions(), (std::vector<float>{0.0f, 0.02f, 0.98f, 1.0f}));
        }
    }
}

TEST_F(BellTest, PressWithoutPriorMoveCentresOnThePress)
{
    // First event after choosing the tool, then again after hovering the Size slider.
    press(at(20, 0));
    move(at(20, 5));
    release(at(20, 5));
    EXPECT_NEAR(band(0, 20).gain.value, 5.0f, 1e-4f);

    auto panel = tool->createOptionsPanel();
    // Entering the slider moves the tool's pointer to the middle of the plot. The press on band 4
    // must replace that position, or the bell would rise around the middle instead.
    auto slider = panel->children().back()->children().at(1);
    auto enter = bellMouse(MouseEvent::Enter, MouseEvent::noButton);
    slider->mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).emit(enter);
    auto leave = bellMouse(MouseEvent::Leave, MouseEvent::noButton);
    slider->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).emit(leave);
    press(at(4, 0));
    move(at(4, -5));
    release(at(4, -5));
    // The first bell cannot disturb this value: band 4 is 16 bands from band 20, and with Size 2
    // the factor there is exp(-128).
    EXPECT_NEAR(band(0, 4).gain.value, -5.0f, 1e-4f);
}

TEST_F(BellTest, ZeroSizePlotWritesNothing)
{
    const auto before = bands();
    // The degenerate part is the point, not the plot: frequency 0 has no finite logarithm and so
    // no band position. The NaN arrives in mid-drag, where a stroke could already be writing.
    press({0.0f, 0.0f});
    move({0.0f, 3.0f});
    move({std::nanf(""), 3.0f});
    release({0.0f, 3.0f});
    // A NaN written to a gain would fail this too, since NaN does not equal itself.
    EXPECT_EQ(bands(), before);
}

TEST_F(BellTest, ActivationHidesHandlesAndAttachesTheOverlay)
{
    EXPECT_FALSE(view->handlesVisible());
    // The fixture has already activated the tool, so this checks the active state first;
    // deactivate() then has to give the handles back and detach the overlay.
    EXPECT_EQ(tool->overlay()->parent(), view->getPlotArea());
    tool->deactivate();
    EXPECT_TRUE(view->handlesVisible());
    EXPECT_FALSE(tool->overlay()->parent());
}

} // namespace
} // namespace corvid::graphiceq

namespace corvid::graphiceq {
namespace {

// The preview's added light per pixel column: the brightest channel difference over the column.
std::vector<int> addedLight(const Surface& with, const Surface& without, float scale, float top, float height)
{
    // Columns start at 0 and take the maximum, so a spot that the preview darkens counts as no
    // light instead of a negative amount.
    std::vector<int> out(static_cast<size_t>(with.width()), 0);
    for (int32_t x = 0; x < with.width(); ++x)
        for (auto y = int32_t(top * scale); y < int32_t((top + height) * scale); ++y) {
            // Surfaces are indexed in device pixels, which is why the top and height are
            // multiplied by the scale. The loop reads the three low bytes of a pixel and leaves
            // out the top one.
            const uint32_t a = with.pixel(x, y);
            const uint32_t b = without.pixel(x, y);
            for (int c = 0; c < 3; ++c)
                out[static_cast<size_t>(x)] =
                    std::max(out[static_cast<size_t>(x)], int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF));
        }
    return out;
}

TEST_F(BellTest, PreviewFadesOverTheOuterTwoPercentOfItsSpan)
{
    // With Size 10 around band 15 the span runs from band 5 to band 25, so both faded edges lie
    // well inside the plot's 0 to 30.
    tool->getSize()->setRawValue(10.0f, ParameterSource::user);
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        move(at(15, 0));
        frame();
        // The same view is rendered with and without the hover, so the difference between the two
        // surfaces is the preview's own light; curves and grid cancel out.
        const auto shown = corvid::test::renderAll(*ui);
        auto leave = bellMouse(MouseEvent::Leave, MouseEvent::noButton);
        view->onPlotMouseLeave().emit(leave);
        frame();
        const auto hidden = corvid::test::renderAll(*ui);
        const float xL = view->frequencyToX(bandPositionToFrequency(15.0f - 10.0f));
        const float xR = view->frequencyToX(bandPositionToFrequency(15.0f + 10.0f));
        const float span = xR - xL;
        const auto light = addedLight(*shown, *hidden, scale, GraphicEqView::marginTop, view->plotHeight());
        // From here on this name hides the fixture's at(): it takes an x in plot coordinates, adds
        // the left margin and returns the light in that pixel column.
        auto at = [&](float x) { return light[static_cast<size_t>((GraphicEqView::marginLeft + x) * scale)]; };
        const int full = at(xL + span / 2);
        // Demands a clearly visible middle first, because the comparisons below would mean little
        // against a faint preview.
        ASSERT_GT(full, 40);
        // Inside the fade (clear of the dashed edge at xL + 1) dimmer than the middle.
        EXPECT_LT(at(xL + 0.015f * span), full * 0.9);
        EXPECT_LT(at(xR - 0.015f * span), full * 0.9);
        EXPECT_GT(at(xL + 0.1f * span), full / 2);
        // Nothing beyond the span.
        EXPECT_EQ(at(xL - 8), 0);
        EXPECT_EQ(at(xR + 8), 0);
    }
}

} // namespace
} // namespace corvid::graphiceq

namespace corvid::graphiceq {
namespace {

// The overlay's layer comes and goes with the hover without a repaint of its own: whatever the
// previews' own repaints leave, laid over the frame before, is the view painted afresh.
TEST_F(BellTest, HoverRepaintsLeaveTheViewAsPaintedAfresh)
{
    // Collects what the view itself reports as needing repaint. Regions are united because one
    // step may report several before they are painted.
    Region dirty;
    const auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const auto leave = [&] {
        auto e = bellMouse(MouseEvent::Leave, MouseEvent::noButton);
        view->onPlotMouseLeave().emit(e);
    };
    struct Step
    {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"hover", [&] { move(at(12, 0)); }},
        {"move along", [&] { move(at(20, 3)); }},
        {"leave", leave},
        {"mix while away", [&] { model->mix.setRawValue(0.6f, ParameterSource::user); }},
        {"hover again", [&] { move(at(5, -2)); }},
        {"mix while over", [&] { model->mix.setRawValue(0.8f, ParameterSource::user); }},
        {"leave again", leave},
    };
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        frame();
        const auto shown = corvid::test::renderAll(*ui);
        // Drops what the scale change and full render reported, so that the first step starts with
        // its own damage alone.
        dirty = Region();
        for (const auto& step : steps) {
            step.apply();
            frame();
            // Paints just the reported region over the previous picture. A place that changed
            // without being reported keeps its old pixels and shows up in the comparison below.
            ui->render(shown->canvas(), dirty);
            dirty = Region();
            // Marks the whole component tree for redrawing, so the reference picture cannot reuse
            // anything a component kept from before. It is a std::function because the lambda has
            // to call itself.
            std::function<void(UIComponent&)> redrawAll = [&](UIComponent& c) {
                c.redraw();
                for (const auto& child : c.children())
                    redrawAll(*child);
            };
            redrawAll(*ui->root());
            const auto fresh = corvid::test::renderAll(*ui);
            // Marking the tree reported damage as well. Left in place, it would make the next step
            // repaint far more than its own changes and hide a missing repaint.
            dirty = Region();
            EXPECT_EQ(corvid::test::differingPixels(*shown, *fresh), 0) << step.what;
        }
    }
}

} // namespace
} // namespace corvid::graphiceq
