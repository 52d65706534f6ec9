// The dynamics transfer-curve graph: the curve, mix, detector marker and modulated
// thresholds in pixels at scales 1 and 2; the hover targets with their cursors and help;
// threshold and ratio drags with their accumulators, range ends, double clicks, gestures
// and undo steps.
#include "ui/dynamics/DynamicsPanelsTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvid {
namespace {

using dynamics::CurveShape;
using dynamics::DynamicsEditorModel;
using dynamics::Visualizer;
using Target = Visualizer::DragTarget;

// Tests the transfer-curve graph from two sides: what it paints, and how it answers the mouse. One
// fixture places a graph bound to a real editor model at this fixed spot in the window. Pixel
// tests change parameters, render the window and convert graph points to device pixels with the
// scale under test. Input tests move and press a simulated mouse, running a frame after moves so
// that targets, values, labels and bubbles can be read back. A last test checks the guide points
// by calculation alone, with no window.
constexpr float graphLeft = 10, graphTop = 10, graphWidth = 147, graphHeight = 120;

// The test parameter is the UI scale, but only shoot() applies it to the window. The graph is a
// direct child of the root, so its margins are also its window offset at scale 1.
class GraphFixture : public test::UIFixture<::testing::TestWithParam<float>>
{
protected:
    GraphFixture() : UIFixture(300, 200)
    {
        model = std::dynamic_pointer_cast<DynamicsEditorModel>(instance.editorModel);
        graph = std::make_shared<Visualizer>(model);
        graph->setFixedSize(graphWidth, graphHeight);
        graph->setMarginsLeftTop(graphLeft, graphTop);
        ui->root()->addChild(graph);
        frame();
    }

    float scale() const { return GetParam(); }
    void set(Parameter<float, false>& p, float raw) { p.setRawValue(raw, ParameterSource::user); }

    // Sets the scale and runs a frame before rendering, so pending parameter changes reach the
    // picture. at() and centre() multiply by the same scale and therefore fit only surfaces taken
    // here.
    std::shared_ptr<Surface> shoot()
    {
        ui->setUIScale(scale());
        frame();
        return test::renderAll(*ui);
    }
    // The device pixel at graph point (x, y).
    uint32_t at(const Surface& surface, float x, float y) const
    {
        // Floor picks the pixel that contains the point: graph x 5 at scale 2 is (10 + 5) * 2 =
        // pixel 30.
        return surface.pixel(int32_t(std::floor((graphLeft + x) * scale())), int32_t(std::floor((graphTop + y) * scale())));
    }
    // The ink centre of graph column x between graph rows top and bottom, in graph units.
    float centre(const Surface& surface, float x, float top, float bottom) const
    {
        const float c = test::inkCentre(surface, int32_t(std::floor((graphLeft + x) * scale())),
                                        int32_t((graphTop + top) * scale()), int32_t((graphTop + bottom) * scale()),
                                        themePalette().panel_background);
        // The -1 for a column without ink is passed on unconverted. A real centre is divided by
        // the scale and moved from window to graph rows.
        return c < 0 ? c : c / scale() - graphTop;
    }

    test::BundleResources resources;
    PluginInstance instance = test::makeDynamicsInstance("wtot");
    std::shared_ptr<DynamicsEditorModel> model;
    std::shared_ptr<Visualizer> graph;
};

using GraphPixels = GraphFixture;

// Each case is checked three times: in the shape's decibels, in the curve's graph row and in the
// rendered pixels. A failure thus shows which stage went wrong. With ratio 0.5 the output is -30 -
// 10 * 0.5 = -35, and with 2 it is -30 - 10 * 2 = -50.
TEST_P(GraphPixels, TheCurveBendsAtTheLowThresholdByTheLowRatio)
{
    struct Case
    {
        float lowRatio;
        float outputAtMinus40; // dB
    };
    // Low Threshold -30, Knee 0: 10 dB below the threshold, the slope decides.
    const Case cases[] = {{0.5f, -35}, {1, -40}, {2, -50}};
    set(model->lowThreshold, -30);
    set(model->knee, 0);
    const float x = Visualizer::levelX(-40, graphWidth);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << scale() << ", low ratio " << c.lowRatio);
        set(model->lowRatio, c.lowRatio);
        EXPECT_NEAR(graph->rawShape().outputLevel(-40), c.outputAtMinus40, 1e-4f);
        const float expected = Visualizer::levelY(c.outputAtMinus40, graphHeight);
        EXPECT_NEAR(Visualizer::curveY(graph->modulatedShape(), 1, -40, graphHeight), expected, 1e-3f);
        auto surface = shoot();
        // Ink is searched only 6 units either side of the expected row, which keeps other drawing
        // in the column out of the average. The tolerance is half a device pixel plus 0.35: 0.85
        // units at scale 1 and 0.6 at scale 2.
        EXPECT_NEAR(centre(*surface, x, expected - 6, expected + 6), expected, 0.35f + 0.5f / scale());
    }
}

TEST_P(GraphPixels, MixZeroPutsTheCurveOnTheDiagonalAndTheDotOnTheMarker)
{
    set(model->lowRatio, 0.5f);
    set(model->highRatio, 0.25f);
    model->inVu.setRawValue(-10, ParameterSource::host);
    const float xIn = Visualizer::levelX(-10, graphWidth), yIn = Visualizer::levelY(-10, graphHeight);
    struct Case
    {
        float mix;
        bool dotOnMarker;
    };
    // The same input level is used for both mixes, so the dot's move away from the marker comes
    // from the mix alone.
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale() << ", mix " << c.mix);
        set(model->mix, c.mix);
        for (float level : {-60.f, -35.f, -10.f, 10.f}) {
            const float y = Visualizer::curveY(graph->modulatedShape(), c.mix, level, graphHeight);
            if (c.mix == 0) {
                EXPECT_NEAR(y, Visualizer::levelY(level, graphHeight), 1e-3f) << level;
            } else if (level != -35) {
                // Full mix has to move the curve by more than one unit, so that a mix which is
                // ignored cannot pass. Level -35 is exempt and is checked only at mix 0.
                EXPECT_GT(std::abs(y - Visualizer::levelY(level, graphHeight)), 1) << level;
            }
        }
        auto surface = shoot();
        // The input level on the diagonal is the marker's centre. The marker leaves that pixel in
        // the background colour, so the handle colour there means that the dot sits on it.
        const uint32_t middle = at(*surface, xIn, yIn);
        if (c.dotOnMarker)
            EXPECT_LE(test::colourDistance(middle, themePalette().handle), 2) << test::hexColour(middle);
        else
            EXPECT_LE(test::colourDistance(middle, themePalette().panel_background), 2) << test::hexColour(middle);
    }
}

TEST_P(GraphPixels, TheDetectorAtItsFloorIsClippedAway)
{
    // Returns every pixel of the window, so the comparisons also catch stray drawing outside the
    // graph.
    auto pixelsAt = [&](float level) {
        model->inVu.setRawValue(level, ParameterSource::host);
        auto s = shoot();
        std::vector<uint32_t> all;
        for (int32_t y = 0; y < s->height(); ++y)
            for (int32_t x = 0; x < s->width(); ++x)
                all.push_back(s->pixel(x, y));
        return all;
    };
    const auto floor = pixelsAt(-100); // the default
    // The graph starts at -65 dB. Both -100 and -75 lie left of it and must give identical
    // pictures, while -55 is 10 dB inside.
    EXPECT_EQ(floor, pixelsAt(-75)) << "marker, gain line and dot all left of the graph";
    EXPECT_NE(floor, pixelsAt(-55)) << "a level inside the graph shows";
}

TEST_P(GraphPixels, AModulatedThresholdAddsAHalfOpacityLine)
{
    set(model->lowThreshold, -30);
    const float xm = Visualizer::levelX(-25, graphWidth); // 0.1 of the 50 dB range above
    auto column = [&](const Surface& s) {
        // Row 100 is a place where this column is plain background before modulation, which the
        // first check below confirms. Any later colour there is the added line.
        return s.pixel(int32_t(std::round(scale() * (graphLeft + xm))), int32_t((graphTop + 100) * scale()));
    };
    auto plain = shoot();
    EXPECT_EQ(column(*plain), themePalette().panel_background);
    model->lowThreshold.setModulation(0.1f);
    auto modulated = shoot();
    // 128 of 255 is about half opacity. The distance of 2 allowed below leaves room for rounding
    // in the blend.
    const uint32_t expected = test::blendOver(themePalette().modulation, themePalette().panel_background, 128);
    EXPECT_LE(test::colourDistance(column(*modulated), expected), 2) << test::hexColour(column(*modulated));
    // The marker itself stays on the set value.
    EXPECT_FLOAT_EQ(model->lowThreshold.value, -30);
}

INSTANTIATE_TEST_SUITE_P(Scales, GraphPixels, ::testing::Values(1.0f, 2.0f));

// Mouse helpers for the input tests. They work in window coordinates without multiplying by
// scale(), so they hold at scale 1. One decibel is 147 / 80 = 1.8375 units across: -65 maps to
// window x 10 and +15 to 157.
class GraphInput : public GraphFixture
{
protected:
    // Window x of a level on the graph.
    static float windowX(float level) { return graphLeft + (level + 65) * graphWidth / 80; }
    // Hover state is read after a frame, so each move runs one.
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        frame();
    }
    void hover(float level, float y = 60) { moveTo(windowX(level), graphTop + y); }
    // Moves relative to the current mouse position, so successive calls add up within one press.
    // The horizontal step is in decibels, the vertical one in window units.
    void dragBy(float decibels, float dy = 0)
    {
        const Point p = ui->mousePosition();
        ui->mouseMoveTo(p.x + decibels * graphWidth / 80, p.y + dy);
        frame();
    }
    // Sends a complete first click, then the double click. When the double click is not taken, a
    // plain press follows instead, so the final release has a press to match.
    void doubleClick()
    {
        ui->mouseDown(0);
        ui->mouseUp(0);
        if (!ui->mouseDoubleClick(0))
            ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
};

TEST_P(GraphInput, HoverTargetsFollowTheThresholdsAndRatioHandles)
{
    const std::wstring lowHelp = L"Click and drag to adjust threshold for upwards compression or expansion.";
    const std::wstring highHelp = L"Click and drag to adjust threshold for downwards compression.";
    const std::wstring bothHelp = L"Click and drag to move both thresholds.";
    const std::wstring lowRatioHelp = L"Click and drag to adjust ratio for upwards compression or expansion.";
    const std::wstring highRatioHelp = L"Click and drag to adjust ratio for downwards compression.";
    struct Case
    {
        float low, high;
        float x, y; // graph point
        Target target;
        int32_t cursor;
        const std::wstring* help;
        float lowRatio = 1;
    };
    auto atLevel = [](float level) { return (level + 65) * graphWidth / 80; };
    // A strip reaches 2.5 dB either side of its centre. Around -40, the levels -37.6 and -42.4 are
    // inside and -43 already belongs to the ratio. With thresholds at -30 and -24 the shared strip
    // runs from -29.5 to -24.5, so -30 still picks the low threshold.
    const Case cases[] = {
        // 20 dB apart: 5 dB strips around each threshold, both between them.
        {-40, -20, atLevel(-40), 60, Target::LowThreshold, 7, &lowHelp},
        {-40, -20, atLevel(-37.6f), 60, Target::LowThreshold, 7, &lowHelp},
        {-40, -20, atLevel(-42.4f), 60, Target::LowThreshold, 7, &lowHelp},
        {-40, -20, atLevel(-43), 60, Target::LowRatio, 6, &lowRatioHelp},
        {-40, -20, atLevel(-30), 60, Target::BothThresholds, 4, &bothHelp},
        {-40, -20, atLevel(-20), 60, Target::HighThreshold, 7, &highHelp},
        {-40, -20, atLevel(-17), 60, Target::HighRatio, 8, &highRatioHelp},
        // 6 dB apart: one 5 dB strip for both at their midpoint, -27.
        {-30, -24, atLevel(-27), 60, Target::BothThresholds, 4, &bothHelp},
        {-30, -24, atLevel(-30), 60, Target::LowThreshold, 7, &lowHelp},
        {-30, -24, atLevel(-23), 60, Target::HighThreshold, 7, &highHelp},
        {-30, -24, atLevel(-35), 60, Target::LowRatio, 6, &lowRatioHelp},
        {-30, -24, atLevel(-19), 60, Target::HighRatio, 8, &highRatioHelp},
        // Strong expansion puts the low-ratio handle on the bottom edge inside the low
        // threshold's strip: within 7 px of it the ratio wins.
        {-50, -20, atLevel(-51), 60, Target::LowThreshold, 7, &lowHelp, 30},
        {-50, -20, atLevel(-51), 115, Target::LowRatio, 6, &lowRatioHelp, 30},
        // Outside the graph.
        {-40, -20, -1, 60, Target::None, -1, nullptr},
        {-40, -20, graphWidth + 1, 60, Target::None, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " at (" << c.x << ", " << c.y << ")");
        set(model->lowThreshold, c.low);
        set(model->highThreshold, c.high);
        set(model->lowRatio, c.lowRatio);
        // A threshold stops at the other one, and low is set first, while high still has the
        // previous case's value. These checks end the test if a value was held back, before a
        // wrong target can mislead.
        ASSERT_FLOAT_EQ(model->lowThreshold.value, c.low);
        ASSERT_FLOAT_EQ(model->highThreshold.value, c.high);
        moveTo(graphLeft + c.x, graphTop + c.y);
        EXPECT_EQ(graph->target(), c.target);
        EXPECT_EQ(graph->cursorKind(), c.cursor);
        // With no text of its own the graph reports the same help as the root, so the root's text
        // is the expected value.
        if (c.help)
            EXPECT_EQ(graph->getStyle<styles::DocTag>(), *c.help);
        else
            EXPECT_EQ(graph->getStyle<styles::DocTag>(), ui->root()->getStyle<styles::DocTag>()) << "its own text cleared";
        moveTo(290, 190); // off the graph between cases
        EXPECT_EQ(graph->target(), Target::None);
    }
}

// The drag adds to an unclamped accumulator and the parameter shows it clamped to the range. If
// each move started from the clamped value instead, the second drag would give -50 + 5 = -45
// rather than stay at -50.
TEST_P(GraphInput, ALowThresholdDragPastTheRangeEndWaitsForTheAccumulatorAndShiftFineTunes)
{
    set(model->lowThreshold, -45);
    set(model->highThreshold, -20);
    hover(-45);
    ASSERT_EQ(graph->target(), Target::LowThreshold);
    ui->mouseDown(0);
    dragBy(-15); // accumulator -60
    EXPECT_FLOAT_EQ(model->lowThreshold.value, -50);
    dragBy(5); // -55: still beyond the end
    EXPECT_FLOAT_EQ(model->lowThreshold.value, -50);
    dragBy(6); // -49
    EXPECT_NEAR(model->lowThreshold.value, -49, 0.05f);
    dragBy(0, 40); // vertical moves change no threshold
    EXPECT_NEAR(model->lowThreshold.value, -49, 0.05f);
    ui->modifierDown(0); // shift: a tenth of the step
    // Fine tuning turns these 10 dB into 1 dB, from -49 to -48.
    dragBy(10);
    EXPECT_NEAR(model->lowThreshold.value, -48, 0.05f);
    ui->modifierUp(0);
    ui->mouseUp(0);
    frame();
}

TEST_P(GraphInput, BothThresholdsKeepTheirSpanAtTheRangeEnds)
{
    set(model->lowThreshold, -30);
    set(model->highThreshold, -24);
    hover(-27);
    ASSERT_EQ(graph->target(), Target::BothThresholds);
    ui->mouseDown(0);
    // The accumulators reach -60 and -54. Clamped one by one, both thresholds would end at -50 and
    // lose their span; here the low one stops at -50 and the high one stays 6 dB above it.
    dragBy(-30);
    EXPECT_NEAR(model->lowThreshold.value, -50, 0.05f);
    EXPECT_NEAR(model->highThreshold.value, -44, 0.05f);
    dragBy(80); // accumulators -30 + 50 = 20 and 26: the upper end holds them
    EXPECT_NEAR(model->highThreshold.value, 0, 0.05f);
    EXPECT_NEAR(model->lowThreshold.value, -6, 0.05f);
    ui->mouseUp(0);
    frame();
}

TEST_P(GraphInput, ThresholdBubblesShowWhileDraggedAndSpreadWhenClose)
{
    struct Case
    {
        float low, high;
        float lowX, highX; // anchors while both are dragged
    };
    // Anchors are kept at least 43 apart. For -30 and -24 the middle is -27, at x 69.825, which
    // gives 48.325 and 91.325. For -50 and -48 the middle is at 29.4, so the left anchor would be
    // 7.9; it is held at 21 and the right one follows at 64. For -2 and 0 the right anchor would
    // be 139.1 and is held at 129.
    const Case cases[] = {
        {-40, -10, Visualizer::levelX(-40, graphWidth), Visualizer::levelX(-10, graphWidth)}, // far apart: at the markers
        {-30, -24, 48.325f, 91.325f},    // spread 21.5 either side of their middle
        {-50, -48, 21, 64},              // the left end holds them in
        {-2, 0, 86.0f, 129},             // the right end shifts both left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        // A threshold stops at the other one: open the range first.
        model->highThreshold.setRawValue(0, ParameterSource::host);
        model->lowThreshold.setRawValue(c.low, ParameterSource::host);
        model->highThreshold.setRawValue(c.high, ParameterSource::host);
        hover((c.low + c.high) / 2);
        ASSERT_EQ(graph->target(), Target::BothThresholds);
        ui->mouseDown(0);
        // The press alone has to bring up the bubbles; no movement is needed, only a frame.
        frame();
        EXPECT_TRUE(graph->lowThresholdOverlay().isShown());
        EXPECT_TRUE(graph->highThresholdOverlay().isShown());
        EXPECT_NEAR(graph->lowThresholdOverlay().anchor.x, c.lowX, 1e-3f);
        EXPECT_NEAR(graph->highThresholdOverlay().anchor.x, c.highX, 1e-3f);
        // Bubbles hang from a point one unit below the graph's bottom edge, at 121.
        EXPECT_FLOAT_EQ(graph->lowThresholdOverlay().anchor.y, graphHeight + 1);
        ui->mouseUp(0);
        frame();
        EXPECT_FALSE(graph->lowThresholdOverlay().isShown());
        moveTo(290, 190);
    }
    // A single threshold's drag shows only its own bubble.
    model->lowThreshold.setRawValue(-40, ParameterSource::host);
    model->highThreshold.setRawValue(-10, ParameterSource::host);
    hover(-40);
    ui->mouseDown(0);
    frame();
    EXPECT_TRUE(graph->lowThresholdOverlay().isShown());
    EXPECT_FALSE(graph->highThresholdOverlay().isShown());
    ui->mouseUp(0);
    frame();
}

TEST_P(GraphInput, RatiosDragAlongTheirAxesAndADoubleClickResetsThem)
{
    set(model->lowThreshold, -40);
    set(model->highThreshold, -20);
    hover(-55);
    ASSERT_EQ(graph->target(), Target::LowRatio);
    const float before = model->lowRatio.getNormalised();
    ui->mouseDown(0);
    dragBy(0, 20); // down: towards expansion
    // The normalised ratio changes by 0.005 a unit, so 20 units down lower it by 0.1.
    EXPECT_NEAR(model->lowRatio.getNormalised(), before - 0.005f * 20, 1e-4f);
    ui->mouseUp(0);
    frame();
    // Makes sure the drag left a value other than 1; otherwise the double click reset below would
    // prove nothing.
    EXPECT_NE(model->lowRatio.value, 1.0f);
    EXPECT_EQ(graph->lowRatioLabel()->text(), model->lowRatio.getText());
    // The mouse is still at -55 dB, outside the threshold strip, so the double click lands on the
    // same ratio.
    doubleClick();
    EXPECT_FLOAT_EQ(model->lowRatio.value, 1.0f);

    hover(-10);
    ASSERT_EQ(graph->target(), Target::HighRatio);
    const float high = model->highRatio.getNormalised();
    ui->mouseDown(0);
    dragBy(0, 10);
    // Down raises this ratio, whereas it lowers the other. The step is 10 * 0.005 * √2 = 0.0707,
    // larger than the low ratio's for the same vertical move.
    EXPECT_NEAR(model->highRatio.getNormalised(), high + 0.070710676f, 1e-4f);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(graph->highRatioLabel()->text(), model->highRatio.getText());
    doubleClick();
    EXPECT_FLOAT_EQ(model->highRatio.value, 1.0f);

    // On a threshold strip a double click changes nothing.
    hover(-40);
    ASSERT_EQ(graph->target(), Target::LowThreshold);
    doubleClick();
    EXPECT_FLOAT_EQ(model->lowThreshold.value, -40);
    EXPECT_FLOAT_EQ(model->highThreshold.value, -20);
}

// While the button is down the target stays fixed, even with the mouse far outside. It is worked
// out again from the mouse position on release.
TEST_P(GraphInput, ReleasingOutsideTheGraphEndsWithNoTarget)
{
    set(model->lowThreshold, -40);
    set(model->highThreshold, -20);
    hover(-40);
    ui->mouseDown(0);
    moveTo(290, 190);
    EXPECT_EQ(graph->target(), Target::LowThreshold) << "the target holds while the drag runs";
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(graph->target(), Target::None);
    EXPECT_EQ(graph->cursorKind(), -1);
}

TEST_P(GraphInput, EachDragIsOneGesturePerParameterAndOneUndoStep)
{
    struct Case
    {
        float level;
        Target target;
        int lowGestures, highGestures;
    };
    const Case cases[] = {{-40, Target::LowThreshold, 1, 0},
                          {-20, Target::HighThreshold, 0, 1},
                          {-30, Target::BothThresholds, 1, 1},
                          {-55, Target::LowRatio, 0, 0}};
    auto undo = instance.editor->getUndoHandler();
    ASSERT_NE(undo, nullptr);
    undo->setContext(&instance);
    // Every case starts from the same values and an empty undo history, because the closing
    // canUndo() check allows for the drag's step alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.target));
        model->lowThreshold.setRawValue(-40, ParameterSource::host);
        model->highThreshold.setRawValue(-20, ParameterSource::host);
        undo->clear();
        model->lowRatio.setRawValue(1, ParameterSource::host);
        // Begins and ends are counted separately, index 0 for low and 1 for high, so a gesture
        // that opens and never closes is caught.
        int begins[2] = {}, ends[2] = {}, ratioGestures = 0;
        auto token = std::make_shared<int>(0);
        model->lowThreshold.onGestureBegin.connect(token, [&] { ++begins[0]; });
        model->lowThreshold.onGestureEnd.connect(token, [&] { ++ends[0]; });
        model->highThreshold.onGestureBegin.connect(token, [&] { ++begins[1]; });
        model->highThreshold.onGestureEnd.connect(token, [&] { ++ends[1]; });
        model->lowRatio.onGestureBegin.connect(token, [&] { ++ratioGestures; });
        hover(c.level);
        ASSERT_EQ(graph->target(), c.target);
        ui->mouseDown(0);
        // Three moves within one press, one of them backwards, must still make a single gesture
        // and a single undo step.
        dragBy(2);
        dragBy(2);
        dragBy(-1);
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(begins[0], c.lowGestures);
        EXPECT_EQ(ends[0], c.lowGestures);
        EXPECT_EQ(begins[1], c.highGestures);
        EXPECT_EQ(ends[1], c.highGestures);
        EXPECT_EQ(ratioGestures, c.target == Target::LowRatio ? 1 : 0);
        ASSERT_TRUE(undo->canUndo());
        // For the shared target this one undo has to restore both thresholds.
        undo->undo();
        EXPECT_FLOAT_EQ(model->lowThreshold.value, -40);
        EXPECT_FLOAT_EQ(model->highThreshold.value, -20);
        EXPECT_FLOAT_EQ(model->lowRatio.value, 1);
        EXPECT_FALSE(undo->canUndo()) << "one step";
        // The handlers refer to counters that live only for this pass of the loop, so they are
        // removed before the pass ends.
        model->lowThreshold.onGestureBegin.disconnect(token);
        model->lowThreshold.onGestureEnd.disconnect(token);
        model->highThreshold.onGestureBegin.disconnect(token);
        model->highThreshold.onGestureEnd.disconnect(token);
        model->lowRatio.onGestureBegin.disconnect(token);
        moveTo(290, 190);
    }
}

TEST_P(GraphInput, AHighlightedTargetPulsesTheWholeGraphThroughItsLayer)
{
    auto* globals = model->getGlobals();
    ASSERT_NE(globals, nullptr);
    // Taken before the highlight starts, as the reference for the tint check below.
    const auto plain = shoot();
    EXPECT_FALSE(graph->hasLayerPaint());
    globals->highlightedTarget.setRawValue(model->highThreshold.targetId, ParameterSource::user);
    frame();
    frame();
    ASSERT_TRUE(graph->hasLayerPaint());
    EXPECT_TRUE(graph->layerPaint().colorFilter().has_value()) << "the handler's highlight paint";
    EXPECT_TRUE(graph->isUpdatePending()) << "pulses while the highlight lasts";
    const auto lit = shoot();
    const uint32_t background = themePalette().panel_background;
    // Graph point (5, 30) is bare background in the plain picture. A changed colour there shows
    // that the effect covers the whole graph and not just its lines.
    EXPECT_NE(at(*lit, 5, 30), background) << "drawn through the layer: tinted";
    EXPECT_EQ(at(*plain, 5, 30), background);
    // An empty target id ends the highlight, and the layer paint must go with it.
    globals->highlightedTarget.setRawValue(ModulationTargetId{}, ParameterSource::user);
    frame();
    frame();
    EXPECT_FALSE(graph->hasLayerPaint());
}

TEST_P(GraphInput, RatioLabelsShowTheTargetAndModulation)
{
    const ThemePalette& theme = themePalette();
    // Reads the style anew on each call, since the colour changes with hovering and modulation.
    auto lowColour = [&] { return graph->lowRatioLabel()->getStyle<styles::TextColor>(); };
    EXPECT_EQ(lowColour(), theme.active);
    set(model->lowThreshold, -40);
    hover(-55);
    ASSERT_EQ(graph->target(), Target::LowRatio);
    EXPECT_EQ(lowColour(), theme.handle);
    EXPECT_EQ(graph->highRatioLabel()->getStyle<styles::TextColor>(), theme.active);
    // The mouse leaves first, so the hover colour plays no part in the modulation check.
    moveTo(290, 190);
    auto m = model->addModulation(ModulationSourceId{ModulationOwner::self, 0}, model->lowRatio.targetId);
    ASSERT_NE(m, nullptr);
    frame();
    EXPECT_EQ(lowColour(), theme.modulation);
    model->removeModulation(m);
    frame();
    EXPECT_EQ(lowColour(), theme.active);
    set(model->lowRatio, 0.25f);
    // The label shows the inverse of a ratio below 1: 1 / 0.25 = 4.
    EXPECT_EQ(graph->lowRatioLabel()->text(), L"4.0:1");
}

// Scale 1 only, because the mouse helpers take graph units as window units.
INSTANTIATE_TEST_SUITE_P(Scales, GraphInput, ::testing::Values(1.0f));

TEST(DynamicsGraphGuide, StartAndEndPointsStayInsideTheGraph)
{
    // Strong expansion below -20 dB: the start would lie far below the bottom edge.
    const CurveShape expand = CurveShape::make(-20, 4, -10, 1, 0);
    // Point 0 is the start, 1 the low threshold, 3 the end, and 4 and 5 are the handles. Extended
    // to the left edge at -65, the line would be 45 * 4 = 180 dB below the threshold, at -200. It
    // is therefore cut where it meets the bottom edge, which puts the start right of x 0.
    const auto p = Visualizer::guidePoints(expand, graphWidth, graphHeight);
    EXPECT_FLOAT_EQ(p[0].y, graphHeight);
    EXPECT_GT(p[0].x, 0);
    EXPECT_FLOAT_EQ(p[1].x, Visualizer::levelX(-20, graphWidth));
    EXPECT_FLOAT_EQ(p[3].x, graphWidth);
    EXPECT_FLOAT_EQ(p[3].y, 0) << "unity above: ends at the top right corner";
    // The handles sit 3 px in from the ends, towards the thresholds.
    EXPECT_NEAR(std::hypot(p[4].x - p[0].x, p[4].y - p[0].y), 3, 1e-4f);
    EXPECT_NEAR(std::hypot(p[5].x - p[3].x, p[5].y - p[3].y), 3, 1e-4f);
}

} // namespace
} // namespace corvid
