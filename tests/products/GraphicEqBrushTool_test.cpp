// The pencil tool: partly covered bands moving part of the way, vertical moves, edit modes,
// clamping and the range it widens, and its cursor and hidden handles.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"

#include <array>
#include <cmath>

namespace corvid::graphiceq {
namespace {

// Drives the pencil tool through the plot's own mouse signals and reads the result back from the
// model's band gains. The helpers emit a GraphPoint directly, so positions are given in band units
// and decibels instead of pixels. A stroke needs a press before its moves, since a move on its own
// draws nothing. Two sets of 31 bands hold the outcome, and the view's edit mode decides which of
// them a stroke changes.
MouseEvent brushMouse(int32_t type, int32_t button = 0)
{
    const bool mods[3] = {false, false, false};
    return MouseEvent(type, 0, button, mods, nullptr, false, 0, 0, 0, 0);
}

class BrushTest : public test::ViewFixture
{
protected:
    BrushTest()
    {
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(undo);
        // Activation comes last because an active tool acts on the view at once: it sets the
        // cursor and hides the handles.
        tool->activate();
        frame();
    }
    // Takes a fractional band position, so 12.5 lies midway between the centres of bands 12 and
    // 13.
    static GraphPoint at(float position, float gain) { return {bandPositionToFrequency(position), gain}; }
    void press(GraphPoint p)
    {
        auto e = brushMouse(MouseEvent::Down);
        view->onPlotMouseDown().emit(e, p);
    }
    void move(GraphPoint p)
    {
        auto e = brushMouse(MouseEvent::Move, MouseEvent::noButton);
        view->onPlotMouseMove().emit(e, p);
    }
    void release(GraphPoint p)
    {
        auto e = brushMouse(MouseEvent::Up);
        view->onPlotMouseUp().emit(e, p);
    }
    void stroke(GraphPoint from, GraphPoint to)
    {
        press(from);
        move(to);
        release(to);
    }
    // Flattens both sets to set * 31 + band, so index 43 is band 12 of set 1. Tests compare whole
    // snapshots exactly.
    std::array<float, 62> bands()
    {
        std::array<float, 62> v{};
        for (int i = 0; i < 31; ++i) {
            v[static_cast<size_t>(i)] = band(0, i).gain.value;
            v[static_cast<size_t>(31 + i)] = band(1, i).gain.value;
        }
        return v;
    }

    std::shared_ptr<GraphicEqBrushTool> tool = std::make_shared<GraphicEqBrushTool>();
};

TEST_F(BrushTest, ClickMovesPartlyCoveredBandsPartOfTheWay)
{
    // Click positions half a fine step off the grid, so that the covered counts are exact.
    struct Case
    {
        float position;
        int32_t band;
        int32_t covered; // of its 32 fine points
    };
    // A click covers 32 fine points in all, split between neighbours: 31 + 1 in the first pair and
    // 24 + 8 in the second.
    const Case cases[] = {
        {12.0f + 1.0f / 64, 12, 31},
        {12.0f + 1.0f / 64, 13, 1},
        {12.0f + 7.0f / 32 + 1.0f / 64, 13, 8},
        {12.0f + 7.0f / 32 + 1.0f / 64, 12, 24},
        {12.0f + 1.0f / 64, 11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " band " << c.band);
        // The expected value below assumes a start from 0 dB, so the previous case's click has to
        // be wiped from set 0.
        for (int i = 0; i < 31; ++i)
            band(0, i).gain.setRawValue(0.0f, ParameterSource::user);
        press(at(c.position, 8.0f));
        release(at(c.position, 8.0f));
        const float n = static_cast<float>(c.covered);
        // Covered points weigh 1 and uncovered ones 0.25. With 8 of 32 covered, the band moves 8 /
        // (8 + 6) of the way, from 0 to about 4.57 dB.
        EXPECT_NEAR(band(0, c.band).gain.value, 8.0f * n / (n + 0.25f * (32 - n)), 1e-4f);
    }
    // One point ≈ 11 %, eight ≈ 57 %.
    EXPECT_NEAR(1.0f / (1.0f + 0.25f * 31), 0.114f, 0.001f);
}

TEST_F(BrushTest, FullyDrawnBandsTakeTheDrawnGain)
{
    // The ends lie outside bands 10 to 14, so those five are fully covered. Bands 9 and 15 may be
    // covered in part and are not checked.
    stroke(at(9.2f, -5.0f), at(14.8f, -5.0f));
    for (int b = 10; b <= 14; ++b) {
        EXPECT_FLOAT_EQ(band(0, b).gain.value, -5.0f) << b;
        EXPECT_FLOAT_EQ(band(1, b).gain.value, -5.0f) << b;
    }
    EXPECT_FLOAT_EQ(band(0, 20).gain.value, 0.0f);
}

TEST_F(BrushTest, VerticalDragChangesNothingAfterTheClick)
{
    press(at(12.0f, 3.0f));
    const auto afterClick = bands();
    move(at(12.0f, 9.0f));
    move(at(12.0f, -9.0f));
    EXPECT_EQ(bands(), afterClick);
    release(at(12.0f, -9.0f));
}

TEST_F(BrushTest, EditModeLeavesTheOtherSetBitExact)
{
    for (int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        for (int i = 0; i < 31; ++i) {
            band(0, i).gain.setRawValue(0.1f * static_cast<float>(i) + 0.0123f, ParameterSource::user);
            band(1, i).gain.setRawValue(-0.07f * static_cast<float>(i) - 0.0456f, ParameterSource::user);
        }
        const auto before = bands();
        view->setEditMode(mode);
        stroke(at(3.3f, 7.0f), at(25.7f, -2.0f));
        const auto after = bands();
        // Mode 1 draws on set 0 and keeps set 1, mode 2 the reverse. The values are offsets into
        // the flattened snapshot.
        const size_t kept = mode == 1 ? 31 : 0;
        const size_t drawn = mode == 1 ? 0 : 31;
        for (size_t i = 0; i < 31; ++i)
            EXPECT_EQ(after[kept + i], before[kept + i]) << i;
        // Shows that the stroke did draw; otherwise a tool that ignored it would pass the
        // comparison above.
        EXPECT_NE(after[drawn + 12], before[drawn + 12]);
    }
}

TEST_F(BrushTest, DrawingBeyondTheLimitsClampsAndWidensTheAxis)
{
    const double startMin = view->getGainAxis()->getVisibleMin();
    stroke(at(9.2f, 20.0f), at(14.8f, 20.0f));
    for (int b = 10; b <= 14; ++b)
        EXPECT_FLOAT_EQ(band(0, b).gain.value, 16.0f) << b;
    frame();
    // Widened by 5 pixels of the range at the press: inside, a little less than 5 pixels now.
    EXPECT_GT(view->gainToY(20.0f), 2.0f);
    EXPECT_LE(view->gainToY(20.0f), 5.0f);
    // Drawing above the top moves just that end of the axis; the lower end stays exactly where it
    // was.
    EXPECT_DOUBLE_EQ(view->getGainAxis()->getVisibleMin(), startMin);

    stroke(at(9.2f, -25.0f), at(14.8f, -25.0f));
    EXPECT_FLOAT_EQ(band(1, 12).gain.value, -16.0f);
    frame();
    EXPECT_LT(view->gainToY(-25.0f), view->plotHeight() - 2.0f);
    EXPECT_GE(view->gainToY(-25.0f), view->plotHeight() - 5.0f);
}

TEST_F(BrushTest, HoverAndUnusablePositionsDrawNothing)
{
    const auto before = bands();
    move(at(12.0f, 9.0f)); // no stroke runs
    // Frequency 0 has no finite place on a logarithmic band scale, and the NaN below has none
    // either, so neither may reach the gains.
    press({0.0f, 4.0f});   // a plot without extent
    move({std::nanf(""), 4.0f});
    release({0.0f, 4.0f});
    EXPECT_EQ(bands(), before);
    EXPECT_FALSE(tool->isDrawing());
}

TEST_F(BrushTest, CrossHairAndHiddenHandlesWhileActive)
{
    const auto cross = MouseCursor::getSystemCursor(SystemMouseCursor::Crosshair);
    EXPECT_TRUE(view->getStyle<styles::MouseCursor>() == cross);
    EXPECT_FALSE(view->handlesVisible());
    tool->deactivate();
    EXPECT_FALSE(view->getStyle<styles::MouseCursor>() == cross);
    EXPECT_TRUE(view->handlesVisible());
}

} // namespace
} // namespace corvid::graphiceq
