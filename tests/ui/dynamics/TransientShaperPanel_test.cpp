// The transient shaper's panel: its controls, made when first shown; the shape view's
// curve, regions, ticks, glow and modulated brackets at scales 1 and 2; ticks that stay on
// the knob lines wherever the panel sits; repaints only when an input changed.
#include "ui/dynamics/DynamicsPanelsTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

using transientshaper::KnobLines;
using transientshaper::TransientShapeView;
using transientshaper::TransientShaperEditorModel;
using transientshaper::TransientShaperPanel;

// Runs its tests once per UI scale. A test sets model parameters, lets frame() pass the change on,
// then renders the window and reads pixels through a Shot. Expected positions are written in view
// units, so one table of numbers serves both scales and the conversion to pixels stays in Shot.
class ShaperFixture : public test::UIFixture<::testing::TestWithParam<float>>
{
protected:
    ShaperFixture() : UIFixture(300, 260)
    {
        model = std::dynamic_pointer_cast<TransientShaperEditorModel>(instance.editorModel);
    }

    float scale() const { return GetParam(); }

    // A content area of the standard width at `left` holding a shape view as the panel
    // places it.
    std::shared_ptr<TransientShapeView> placeView(float left = 0)
    {
        // The side margins of 5 leave the view 147 of the 157 units of UITiplet::width. With a top
        // margin of 75 inside a content area placed at 10, the view starts 85 units below the
        // window's top.
        auto content = std::make_shared<UIComponent>();
        content->setFixedSize(UITiplet::width, TransientShaperPanel::contentHeight);
        content->setMarginsLeftTop(left, 10);
        auto view = std::make_shared<TransientShapeView>(model);
        view->setMarginTop(75);
        view->setMarginsHorizontal(5, 5);
        content->addChild(view);
        ui->root()->addChild(content);
        ui->setUIScale(scale());
        frame();
        frame();
        return view;
    }

    // The view's pixels: window surface and the view's top-left in pixels.
    struct Shot
    {
        std::shared_ptr<Surface> surface;
        int32_t left, top;
        float s;
        // The offset is floored after scaling, so a unit coordinate selects the pixel that
        // contains it. With the view 5 units from the window's edge, x = 3.5 is pixel 5 + 3 = 8 at
        // scale 1 and pixel 10 + 7 = 17 at scale 2.
        int32_t px(float x) const { return left + int32_t(std::floor(x * s)); }
        int32_t py(float y) const { return top + int32_t(std::floor(y * s)); }
        uint32_t at(float x, float y) const { return surface->pixel(px(x), py(y)); }
        // The ink centre of unit column x (pixel centre) between unit rows top and bottom,
        // back in view units.
        float centre(float x, float rowTop, float rowBottom, uint32_t background) const
        {
            // A negative result is handed on as it is. Shifting and scaling it would turn it into
            // a number that no longer stands out from a real coordinate.
            const float c = test::inkCentre(*surface, px(x) , py(rowTop), py(rowBottom), background);
            return c < 0 ? c : (c - float(top)) / s;
        }
        // The topmost inked row in unit columns [x0, x1), from unit row y0 down, in units.
        float topInk(float x0, float x1, float y0, float y1, uint32_t background) const
        {
            // Scans downwards from the top row, so the first pixel that differs by at least 8
            // decides. The result is that row's upper edge: at scale 2, ink starting 10 pixels
            // below the view's top gives 5. Both ranges are half open, and -1 means that no ink
            // was found.
            for (int32_t y = py(y0); y < py(y1); ++y)
                for (int32_t x = px(x0); x < px(x1); ++x)
                    if (test::colourDistance(surface->pixel(x, y), background) >= 8)
                        return float(y - top) / s;
            return -1;
        }
    };
    Shot shoot(const TransientShapeView& view)
    {
        // The bounds are in units, so the corner is scaled and rounded to a whole pixel before
        // px() and py() add their floored offsets to it.
        const Rect r = view.boundsInWindow();
        return {test::renderAll(*ui), int32_t(std::lround(r.left * scale())), int32_t(std::lround(r.top * scale())),
                scale()};
    }

    // Stands for an edit by the user. The output values that light the view are set with the host
    // as their source instead.
    void set(Parameter<float, false>& p, float raw) { p.setRawValue(raw, ParameterSource::user); }

    // Members are constructed in the order of their declaration and destroyed in reverse, so the
    // resources exist before the instance is made and outlast it.
    test::BundleResources resources;
    PluginInstance instance = test::makeDynamicsInstance("wttr");
    std::shared_ptr<TransientShaperEditorModel> model;
    const uint32_t background = themePalette().control_background;
    const uint32_t active = themePalette().active;
};

using ShapeView = ShaperFixture;

// Each case sets all three parameters, so nothing carries over from the case before. In the table
// the outer points move 11.5 units for a raw change of 1, as in 17.5 - 11.5 = 6 for full Attack,
// while Pump lowers the middle by 9.5 to 27.
TEST_P(ShapeView, CurveFollowsAttackPumpAndSustain)
{
    struct Case
    {
        float attack, pump, sustain; // raw
        float first, middle, end;    // expected y of the three points, h = 35
    };
    const Case cases[] = {
        {0, 0, 0, 17.5f, 17.5f, 17.5f},  // the defaults: up from (3, 31), then flat
        {1, 0, 0, 6, 17.5f, 17.5f},      // Attack +100 %
        {0, 1, 0, 17.5f, 27, 17.5f},     // Pump 100 %
        {0, 0, -1, 17.5f, 17.5f, 29},    // Sustain -100 %
        {-1, 1, 1, 29, 27, 6},
    };
    auto view = placeView();
    // The expected heights in the table hold for a view of this size only, so a different size
    // stops the test here instead of failing in every case.
    ASSERT_FLOAT_EQ(view->size().width, 147);
    ASSERT_FLOAT_EQ(view->size().height, 35);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << scale() << ": " << c.attack << ", " << c.pump << ", " << c.sustain);
        set(model->attack, c.attack);
        set(model->pump, c.pump);
        set(model->sustain, c.sustain);
        frame();
        const Shot shot = shoot(*view);
        // Half a pixel expressed in units: 0.5 at scale 1 and 0.25 at scale 2. It widens the
        // tolerances by what pixel rounding can add.
        const float half = 0.5f / scale();
        // The first point is the curve's top (or bottom) at x = 7: a 1.5-wide stroke reaches
        // 0.75 beyond it.
        if (c.first <= 17.5f) {
            // Checked for a high first point only. With Attack at -100 % the point lies at 29 and
            // the curve climbs on to 27, so the topmost ink nearby need not belong to it. For a
            // first point at 6 the stroke's top is expected at 5.25.
            EXPECT_NEAR(shot.topInk(5, 10, 3, 32, background), c.first - 0.75f, 0.5f + half);
        }
        // Column 59.5 is halfway between the region borders 39 and 80. Starting the search at row
        // 3 keeps the bracket along y = 2 out of the measured centre.
        EXPECT_NEAR(shot.centre((39 + 80) / 2.0f, 3, 32, background), c.middle, 0.3f + half);
        EXPECT_NEAR(shot.centre(141, 3, 32, background), c.end, 0.3f + half);
        // The curve starts at the bottom left, (3, 31).
        EXPECT_GT(shot.centre(4, 5, 32, background), std::min(c.first, 25.0f) - 0.5f);
    }
}

TEST_P(ShapeView, RegionsAndTicksSitOnTheStandardWidth)
{
    auto view = placeView();
    EXPECT_EQ(TransientShapeView::regionBorders(147), (std::array<float, 2>{39, 80}));
    // Ticks are in the view's own coordinates: content x 33 less the view's left margin of 5 gives
    // 28.
    const auto ticks = view->tickPositions();
    EXPECT_EQ(ticks, (std::array<float, 3>{28, 48, 119}));
    const Shot shot = shoot(*view);
    // Stricter than the threshold of 8 in topInk(), so a faint trace of antialiasing does not
    // count as a bracket or a tick.
    auto inked = [&](float x, float y) { return test::colourDistance(shot.at(x, y), background) >= 24; };
    // Brackets along the top edge (y = 2) over [3, 36], [42, 77] and [83, 144].
    for (float x : {3.5f, 20.f, 35.5f, 42.5f, 60.f, 76.5f, 83.5f, 120.f, 143.5f})
        EXPECT_TRUE(inked(x, 2.2f)) << x;
    // These columns fall in the gaps beside and between the brackets. Both inner gaps are centred
    // on a region border, 3 units to either side: 36 to 42 around 39, and 77 to 83 around 80.
    for (float x : {1.f, 38.5f, 40.f, 79.f, 81.f, 145.8f})
        EXPECT_FALSE(inked(x, 2.2f)) << x;
    // Each tick rises from its bracket to the top edge.
    for (float t : ticks) {
        // The tick may fall on either side of a pixel boundary. At scale 1 the two samples around
        // 28 read pixels 27 and 28, and ink in one of them is enough.
        EXPECT_TRUE(inked(t - 0.3f, 0.2f) || inked(t + 0.3f, 0.2f)) << t;
        // Bare pixels 2.5 units to either side show that the ink above is a narrow tick and not a
        // bracket that reaches the top edge.
        EXPECT_FALSE(inked(t - 2.5f, 0.2f)) << t;
        EXPECT_FALSE(inked(t + 2.5f, 0.2f)) << t;
    }
}

TEST_P(ShapeView, OutputsLightTheFillAndTheGlow)
{
    struct Case
    {
        float transient, pump, sustain;
        int left, right; // the fill's gradient alpha at x = 1 and beyond x = 120
    };
    // The last case covers rounding: 0.5 * 255 = 127.5 becomes 128 and 0.25 * 255 = 63.75 becomes
    // 64. Its Pump output of 1 must show at neither sample point.
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 255, 0}, {0, 0, 1, 0, 255}, {0.5f, 1, 0.25f, 128, 64}};
    auto view = placeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << scale() << ": " << c.transient << ", " << c.sustain);
        model->transientOutput.setRawValue(c.transient, ParameterSource::host);
        model->pumpOutput.setRawValue(c.pump, ParameterSource::host);
        model->sustainOutput.setRawValue(c.sustain, ParameterSource::host);
        frame();
        const Shot shot = shoot(*view);
        // The fill is faint: its gradient alpha is scaled by 16 / 255, so 255 gives 16, 128 gives
        // about 8 and 0 leaves the plain background. The point (1, 10) lies left of the curve's
        // start and below the bracket row, so neither adds to the colour.
        EXPECT_LE(test::colourDistance(shot.at(1, 10), test::blendOver(active, background, c.left * 16 / 255.0f)), 1)
            << test::hexColour(shot.at(1, 10));
        // At x = 138 the gradient has already reached its last stop, and y = 8 is well above the
        // flat curve at 17.5, so the sustain alpha is read undiluted.
        EXPECT_LE(test::colourDistance(shot.at(138, 8), test::blendOver(active, background, c.right * 16 / 255.0f)), 1)
            << test::hexColour(shot.at(138, 8));
    }
    // All outputs at 1: the 4-wide glow around the flat curve is the line colour itself.
    for (auto* p : {&model->transientOutput, &model->pumpOutput, &model->sustainOutput})
        p->setRawValue(1, ParameterSource::host);
    frame();
    Shot lit = shoot(*view);
    // The sample lies 1.4 above the curve's centre at 17.5. That is beyond the stroke's half width
    // of 0.75 but inside the glow's half width of 2, so the full line colour here has to come from
    // the glow.
    EXPECT_LE(test::colourDistance(lit.at(100, 16.1f), active), 2) << test::hexColour(lit.at(100, 16.1f));
    for (auto* p : {&model->transientOutput, &model->pumpOutput, &model->sustainOutput})
        p->setRawValue(0, ParameterSource::host);
    frame();
    Shot dark = shoot(*view);
    // The same point with the outputs back at 0. Without this half the test would also pass if the
    // stroke itself were wide enough to cover it.
    EXPECT_GT(test::colourDistance(dark.at(100, 16.1f), active), 40) << "no glow without output";
}

TEST_P(ShapeView, ABracketTurnsTheModulationColourWhileItsParameterIsModulated)
{
    auto view = placeView();
    const uint32_t modulation = themePalette().modulation;
    // Compares two distances instead of demanding an exact colour, because an antialiased bracket
    // pixel is a mix with the background.
    auto closer = [](uint32_t pixel, uint32_t a, uint32_t b) {
        return test::colourDistance(pixel, a) < test::colourDistance(pixel, b);
    };
    // The target is Pump, whose bracket is the middle one, region 1. Attack's and Sustain's
    // brackets are sampled too, to show that they keep the normal colour.
    auto m = model->addModulation(ModulationSourceId{ModulationOwner::self, 0}, model->pump.targetId);
    ASSERT_NE(m, nullptr);
    frame();
    EXPECT_TRUE(view->isRegionModulated(1));
    Shot shot = shoot(*view);
    EXPECT_TRUE(closer(shot.at(60, 2.2f), modulation, active)) << test::hexColour(shot.at(60, 2.2f));
    EXPECT_TRUE(closer(shot.at(20, 2.2f), active, modulation)) << test::hexColour(shot.at(20, 2.2f));
    EXPECT_TRUE(closer(shot.at(120, 32.8f), active, modulation)) << test::hexColour(shot.at(120, 32.8f));

    // The colour has to follow the model in both directions, so removing the modulation must bring
    // the bracket back to the active colour after the next frame.
    model->removeModulation(m);
    frame();
    EXPECT_FALSE(view->isRegionModulated(1));
    shot = shoot(*view);
    EXPECT_TRUE(closer(shot.at(60, 2.2f), active, modulation)) << test::hexColour(shot.at(60, 2.2f));
}

// ShapeView is an alias of ShaperFixture. ShaperPanel is a class of its own and has its own
// instantiation further down; gtest does not run a parameterised suite that has none.
INSTANTIATE_TEST_SUITE_P(Scales, ShapeView, ::testing::Values(1.0f, 2.0f));

TEST(TransientShapeViewMath, GradientStopsAndOutputAlphas)
{
    // The expected stops agree with distances divided by 120: the middles of the first two
    // regions, 19.5 and 59.5, give 0.1625 and 0.4958, and the full width gives 147 / 120 = 1.225,
    // which is cut to 1.
    const auto p = TransientShapeView::gradientPositions(147);
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(p[1], 0.1625f);
    EXPECT_NEAR(p[2], 0.4958f, 1e-4f);
    EXPECT_FLOAT_EQ(p[3], 1) << "1.225 clamps to the end";
    EXPECT_FLOAT_EQ(p[4], 1);
    // Neighbouring stops may be equal, as the last two are above, but must not decrease even when
    // the regions shrink to almost nothing.
    const auto narrow = TransientShapeView::gradientPositions(4); // borders 1 and 2: still ascending
    for (size_t i = 1; i < narrow.size(); ++i)
        EXPECT_LE(narrow[i - 1], narrow[i]);

    const struct
    {
        // Values are rounded, not truncated: 0.999 * 255 = 254.7 becomes 255. Those outside 0 to 1
        // are clamped. NaN has to be caught and give 0, since converting it to an integer is
        // undefined behaviour in C++.
        float value;
        int alpha;
    } alphas[] = {{0, 0}, {1, 255}, {0.5f, 128}, {0.999f, 255}, {-0.2f, 0}, {2, 255},
                  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : alphas)
        EXPECT_EQ(TransientShapeView::outputAlpha(c.value), c.alpha) << c.value;
}

class ShaperPanel : public ShaperFixture
{
protected:
    // Makes a new panel on every call and leaves it attached, so a test that calls it repeatedly
    // has to remove the previous panel itself.
    std::shared_ptr<TransientShaperPanel> show(float left)
    {
        auto panel = std::make_shared<TransientShaperPanel>(instance.controller);
        panel->setMarginsLeftTop(left, 0);
        ui->root()->addChild(panel);
        // Filling is done by hand here; adding the panel to the root is not relied on to create
        // the controls.
        panel->populate();
        frame();
        // Attaching restored the stored size and scale; the test sets its own.
        ui->root()->setFixedSize(300, 300);
        ui->setUIScale(scale());
        frame();
        frame();
        return panel;
    }
};

TEST_P(ShaperPanel, TicksMeetTheKnobLinesWhereverTheContentSits)
{
    for (float left : {0.f, 40.f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale() << ", panel at x " << left);
        auto panel = show(left);
        const auto& view = panel->shapeView();
        // The same three numbers are expected at both panel positions, because they are relative
        // to the view and must not take in where the panel sits in the window.
        EXPECT_EQ(view->tickPositions(), (std::array<float, 3>{28, 48, 119}));
        if (left == 0) { // the content starts at the window's edge: window points give the same ticks
            EXPECT_FLOAT_EQ(view->windowToLocal({33, 0}).x, 28);
        }
        const Rect content = panel->frame()->contentArea->boundsInWindow();
        const Rect shape = view->boundsInWindow();
        // The knob lines must end exactly where the view begins, or a gap or an overlap would show
        // between a line and its tick.
        ASSERT_FLOAT_EQ(shape.top - content.top, KnobLines::bottom);
        auto surface = test::renderAll(*ui);
        // The reference colour is taken at the height where the lines are tested but only 2 units
        // from the left edge, away from them.
        const uint32_t panelColour = surface->pixel(int32_t((content.left + 2) * scale()), int32_t((content.top + 70) * scale()));
        for (float x : KnobLines::tickX) {
            const float wx = content.left + x;
            // Returns the strongest difference from the background within about one unit around
            // the line, so the result does not depend on how the line falls on the pixels. For wx
            // = 33 it reads pixels 32 and 33 at scale 1, and 64 to 67 at scale 2.
            auto inkAt = [&](float y, uint32_t bg) {
                const int32_t py = int32_t(y * scale());
                int best = 0;
                for (int32_t px = int32_t((wx - 0.6f) * scale()); px <= int32_t((wx + 0.5f) * scale()); ++px)
                    best = std::max(best, test::colourDistance(surface->pixel(px, py), bg));
                return best;
            };
            EXPECT_GE(inkAt(content.top + 70, panelColour), 40) << "the line at content x " << x;
            EXPECT_GE(inkAt(shape.top + 0.2f, background), 40) << "the tick under it";
            // Three units to the right the view's top row must be bare, which shows that the ink
            // just found is the tick and not an edge running along the view.
            EXPECT_LT(test::colourDistance(surface->pixel(int32_t((wx + 3) * scale()), int32_t((shape.top + 0.2f) * scale())), background), 8);
        }
        // Without this the first panel would still be in the window when the second one is shown
        // and measured.
        panel->removeFromParent();
    }
}

TEST_P(ShaperPanel, ControlsAreMadeOnFirstShowAndBoundToTheirParameters)
{
    auto panel = std::make_shared<TransientShaperPanel>(instance.controller);
    EXPECT_EQ(panel->frame(), nullptr) << "nothing before the panel is shown";
    EXPECT_EQ(panel->attackKnob(), nullptr);
    // The height already includes the content's 196 units although no control exists yet, so
    // filling the panel later does not change the space it asks for.
    EXPECT_FLOAT_EQ(panel->fixedSize().height,
                    LazyTipletPanel::frameHeight(196, instance.controller->getHostKind()));
    panel = show(0);
    EXPECT_FLOAT_EQ(panel->frame()->contentArea->fixedSize().height, 196);
    const auto& content = panel->frame()->contentArea->children();
    // Asserted because the lines below index up to element 6.
    ASSERT_EQ(content.size(), 7u);
    EXPECT_EQ(content[0], panel->knobLines());
    EXPECT_EQ(content[1], panel->attackKnob());
    EXPECT_EQ(content[2], panel->sustainKnob());
    EXPECT_EQ(content[3], panel->pumpKnob());
    EXPECT_EQ(content[4], panel->shapeView());
    EXPECT_EQ(content[5], panel->speedRow());
    EXPECT_EQ(content[6], panel->inputSelector());
    // A second call must find the panel filled and add nothing to it.
    panel->populate();
    EXPECT_EQ(panel->frame()->contentArea->children().size(), 7u) << "made once";

    const struct
    {
        const std::shared_ptr<TipletKnob>& knob;
        ParameterBase* parameter;
        // The raw values of Attack and Sustain run to both sides of zero, so their knobs start
        // from the middle, 0.5. Pump and Speed start from the lower end.
        float origin;
    } knobs[] = {{panel->attackKnob(), &model->attack, 0.5f},
                 {panel->sustainKnob(), &model->sustain, 0.5f},
                 {panel->pumpKnob(), &model->pump, 0},
                 {panel->speedKnob(), &model->speed, 0}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_FLOAT_EQ(k.knob->origin, k.origin);
        EXPECT_EQ(k.knob->sizeVariant, 1);
    }
    EXPECT_FALSE(panel->speedKnob()->showLabel);
    EXPECT_EQ(panel->speedLabel()->text(), L"Speed");
    EXPECT_EQ(panel->clipButton()->parameter().get(), &model->clip);
    EXPECT_EQ(panel->inputSelector()->getStyle<styles::DocTag>(),
              L"Allow a secondary audio input to control the audio volume of the main signal.");

    // Placement in the content: Attack left, Sustain right, Pump centred, the view 5 in.
    const Rect c = panel->frame()->contentArea->boundsInWindow();
    EXPECT_FLOAT_EQ(panel->attackKnob()->boundsInWindow().left - c.left, 20);
    EXPECT_FLOAT_EQ(c.right - panel->sustainKnob()->boundsInWindow().right, 20);
    const Rect pump = panel->pumpKnob()->boundsInWindow();
    // Half of the 157 units is 78.5, so the tolerance of 0.5 allows a knob placed on a whole unit.
    EXPECT_NEAR((pump.left + pump.right) / 2 - c.left, UITiplet::width / 2, 0.5f);
    EXPECT_FLOAT_EQ(pump.top - c.top, 25);
    const Rect view = panel->shapeView()->boundsInWindow();
    EXPECT_FLOAT_EQ(view.left - c.left, 5);
    EXPECT_FLOAT_EQ(view.width(), 147);
    // The view ends at 75 + 35 = 110, which leaves 10 units above the speed row.
    EXPECT_FLOAT_EQ(panel->speedRow()->boundsInWindow().top - c.top, 120);
    EXPECT_FLOAT_EQ(panel->inputSelector()->boundsInWindow().top - c.top, 155);
}

TEST_P(ShaperPanel, TheRegisteredProductShowsThisPanel)
{
    auto editor = std::dynamic_pointer_cast<ProductEditor<TransientShaperPanel>>(instance.editor);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->getPanel(), nullptr);
    // This test never calls populate(): creating the product must give it the right panel type
    // without building the controls.
    EXPECT_EQ(editor->getPanel()->frame(), nullptr) << "never shown: no frame, no controls";
    EXPECT_EQ(editor->getPanel()->attackKnob(), nullptr);
}

TEST_P(ShaperPanel, TheShapeViewRepaintsOnlyWhenAnInputChanged)
{
    auto panel = show(0);
    const auto& view = panel->shapeView();
    test::renderAll(*ui);
    // Taken after a render, so the paints of the first layout are already counted.
    const int settled = view->redrawCount();
    // Guards the comparisons below: a counter that never moved would satisfy the "no repaint"
    // check without proving anything.
    ASSERT_GT(settled, 0);
    for (int i = 0; i < 5; ++i) {
        frame();
        test::renderAll(*ui);
    }
    EXPECT_EQ(view->redrawCount(), settled) << "ticks without a change paint nothing";
    set(model->attack, 0.5f);
    frame();
    test::renderAll(*ui);
    frame();
    test::renderAll(*ui);
    // Two frames have passed since the change but only one repaint may be added, so a change must
    // not leave the view repainting on later ticks.
    EXPECT_EQ(view->redrawCount(), settled + 1);
    model->sustainOutput.setRawValue(0.7f, ParameterSource::host);
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(view->redrawCount(), settled + 2);
}

// Not parameterised by scale and without an instance member, since its test needs an instance made
// for the hosted kind.
class HostedShaperPanel : public test::UIFixture<>
{
protected:
    HostedShaperPanel() : UIFixture(300, 300) {}
    test::BundleResources resources;
};

TEST_F(HostedShaperPanel, InsideAModularHostTheFrameHasNoFooterAndTheKeyInputOffersOnlyOff)
{
    PluginInstance hosted = test::makeDynamicsInstance("wttr", UITiplet::hostedKind);
    auto panel = std::make_shared<TransientShaperPanel>(hosted.controller);
    EXPECT_FLOAT_EQ(panel->fixedSize().height, LazyTipletPanel::frameHeight(196, UITiplet::hostedKind))
        << "no footer";
    // Added directly and not through show(), which belongs to the other fixture and takes its
    // scale from the test parameter.
    ui->root()->addChild(panel);
    panel->populate();
    frame();
    ASSERT_NE(panel->frame(), nullptr);
    EXPECT_TRUE(panel->frame()->isHosted());
    EXPECT_EQ(panel->frame()->footer(), nullptr);
    ASSERT_NE(panel->inputSelector(), nullptr);
    const auto& selector = panel->inputSelector()->selector();
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(selector->getChoices(), nullptr);
    std::vector<std::wstring> names;
    // The names are collected in order and compared as one list, so an additional input would fail
    // the test as surely as a missing "Off".
    for (const auto& entry : selector->getChoices()->getEntries())
        names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::wstring>{L"Off"});
    // The tick positions must be the same as outside a host, because the content keeps its layout
    // when the footer is absent.
    EXPECT_FLOAT_EQ(panel->shapeView()->tickPositions()[0], 28);
}

INSTANTIATE_TEST_SUITE_P(Scales, ShaperPanel, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
