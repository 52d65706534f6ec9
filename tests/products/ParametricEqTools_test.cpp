// The parametric EQ graph's tools: switching through the command container (one tool drives
// the view at a time, options row, help text), the zoom and pan drags, double-click resets.
#include "products/ParametricEqToolsTestSupport.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

using test::Section;
using test::ToolFixture;

// Adds only a suite name. Each test gets a new fixture, so no active tool, log entry or axis range
// carries over.
class ParametricEqToolsTest : public ToolFixture
{
};

// Takes one container through test tool, zoom, zoom again, pan, reference and back, checking who
// receives the pointer, what the options area holds and which doc tag the view has.
TEST_F(ParametricEqToolsTest, OneToolDrivesTheViewAndShowsItsRow)
{
    // The view would inherit this tag if it had none of its own, which tells an empty tag set by a
    // tool from a missing one.
    ui->root()->setStyle<styles::DocTag>(L"inherited");
    trigger(*testTool);
    EXPECT_TRUE(log.empty()); // nothing else was switched on
    moveTo(graphCentre());
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_GE(testTool->events, 3);
    EXPECT_FALSE(zoomTool->isDragging());
    EXPECT_FALSE(panTool->isPanning());
    EXPECT_EQ(view->getStyle<styles::DocTag>(), L"Test tool help.");

    trigger(*zoomTool);
    EXPECT_EQ(log, (std::vector<std::string>{"zoom on"}));
    EXPECT_FALSE(testTool->isActive());
    EXPECT_TRUE(zoomTool->isActive());
    EXPECT_EQ(view->getStyle<styles::DocTag>(), L""); // its own, empty
    ASSERT_EQ(optionsArea->children().size(), 1u);
    auto row = std::dynamic_pointer_cast<HListContainer>(optionsArea->children()[0]);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->children().size(), 3u);
    auto icon = std::dynamic_pointer_cast<VectorDrawing>(row->children()[0]);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isOverrideColor());
    EXPECT_EQ(icon->color(), themePalette().text);
    EXPECT_FLOAT_EQ(icon->scale(), 0.6f);
    auto label = std::dynamic_pointer_cast<Label>(row->children()[1]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), L"Zoom view tool");
    const auto& separator = row->children()[2];
    EXPECT_EQ(separator->size().width, 1.0f);
    EXPECT_EQ(separator->size().height, row->size().height - 10.0f); // stretched between its margins
    EXPECT_EQ(separator->backgroundColor(), themePalette().panel_background);

    // The deactivated tool hears nothing more.
    const int before = testTool->events;
    drag(graphCentre(), graphPoint(10, 10));
    EXPECT_EQ(testTool->events, before);

    // The active tool again: off, on, a new row.
    log.clear();
    // Holding the old row keeps it alive, so the new one cannot get the same address and the
    // pointer comparison below means something.
    const auto oldRow = optionsArea->children()[0];
    trigger(*zoomTool);
    EXPECT_EQ(log, (std::vector<std::string>{"zoom off", "zoom on"}));
    ASSERT_EQ(optionsArea->children().size(), 1u);
    EXPECT_NE(optionsArea->children()[0], oldRow);

    log.clear();
    trigger(*panTool);
    EXPECT_EQ(log, (std::vector<std::string>{"zoom off", "pan on"}));
    EXPECT_EQ(view->getStyle<styles::DocTag>(), L"");
    trigger(*referenceTool);
    EXPECT_EQ(view->getStyle<styles::DocTag>(), L"");
    trigger(*testTool);
    EXPECT_EQ(view->getStyle<styles::DocTag>(), L"Test tool help.");
    EXPECT_TRUE(optionsArea->children().empty()); // the test tool has no row
}

// A switch builds the new tool's options row and nothing else: between two tools without a
// row or help text it allocates nothing at all.
TEST_F(ParametricEqToolsTest, ASwitchBetweenToolsWithoutRowsAllocatesNothing)
{
    if (!corvid::test::AllocationCounter::active())
        GTEST_SKIP() << "allocations are not counted in this build";
    std::vector<std::shared_ptr<test::DocTagTool>> tools{std::make_shared<test::DocTagTool>(),
                                                         std::make_shared<test::DocTagTool>()};
    for (const auto& tool : tools) {
        tool->setDocTag(L"");
        tool->setModel(model);
        tool->setView(view);
        container->addCommand(tool->getCommand());
    }
    // Once round, so that lists reach their size.
    trigger(*tools[0]);
    trigger(*tools[1]);
    // Ends with the first tool active, so the two counted triggers are real switches, to the
    // second tool and back.
    trigger(*tools[0]);
    std::size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        // Triggered directly and not through trigger(), whose frame() would add its own work to
        // the count. The count is read before the checks, which may allocate.
        tools[1]->command().trigger();
        tools[0]->command().trigger();
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(tools[0]->isActive());
    EXPECT_FALSE(tools[1]->isActive());
    // The active one still drives the view, the other hears nothing.
    drag(graphCentre(), graphPoint(10, 10));
    EXPECT_GE(tools[0]->events, 3);
    // The second tool has been active twice by now, but no pointer input was sent in that time, so
    // the count must be exactly zero.
    EXPECT_EQ(tools[1]->events, 0);
}

TEST_F(ParametricEqToolsTest, CommandsAreCheckableWithTheirTexts)
{
    struct Case
    {
        ParametricEqTool* tool;
        const wchar_t* label;
        const wchar_t* tooltip;
        const wchar_t* icon;
    };
    for (const Case& c : {Case{zoomTool.get(), L"Zoom view tool", L"Zoom view tool: Zoom both axis in and out.",
                               L"icons/tool_zoom.vec"},
                          Case{panTool.get(), L"Pan view tool", L"Pan view tool: Pan view along both axes.",
                               L"icons/tool_pan.vec"},
                          Case{referenceTool.get(), L"Reference tool",
                               L"Show spectrum reference from sidechain or an audio file.",
                               L"icons/tool_reference.vec"}}) {
        auto command = c.tool->getCommand();
        EXPECT_EQ(command->getLabel(), c.label);
        EXPECT_EQ(command->getTooltip(), c.tooltip);
        EXPECT_EQ(command->getIcon(), c.icon);
        EXPECT_TRUE(command->isCheckable() && command->isEnabled());
        // The empty help text is why the view's tag is empty while one of these tools is active.
        EXPECT_EQ(c.tool->getDocTag(), L"");
    }
}

// This zoom tool gets no view, model or undo handler, and its container is attached to no window,
// so switching must work without them. The fixture's view only shows that nothing outside was
// touched.
TEST_F(ParametricEqToolsTest, AToolWithoutAViewOnlySetsItsFlag)
{
    auto other = std::make_shared<CommandContainer>();
    auto zoom = std::make_shared<ParametricEqZoomTool>();
    other->addCommand(zoom->getCommand());
    const bool mouseEnabled = view->handlesMouseEnabled();
    zoom->getCommand()->trigger();
    EXPECT_TRUE(zoom->isActive());
    EXPECT_EQ(view->handlesMouseEnabled(), mouseEnabled);
    zoom->getCommand()->trigger(); // off and on again
    EXPECT_TRUE(zoom->isActive());
}

// ---- zoom ----

struct ZoomCase
{
    const char* name;
    float dx, dy;
    // Visible range after the drag divided by the range before it, so below 1 means zoomed in.
    double octaveFactor, gainFactor;
};

// Measures two things per drag: how much the ranges changed, and that the frequency and gain under
// the press are still at the same pixel.
TEST_F(ParametricEqToolsTest, ZoomDragScalesAroundThePressedPoint)
{
    trigger(*zoomTool);
    // The factors follow 2^(-dx/50) for octaves and 2^(dy/50) for gain: 50 to the right halves the
    // octaves, 25 up leaves about 0.707 of the gain span. No case goes left, because the whole
    // frequency range is already showing after a reset.
    const ZoomCase cases[] = {
        {"right 50", 50, 0, 0.5, 1.0},
        {"down 50", 0, 50, 1.0, 2.0},
        {"diagonal", 50, 50, 0.5, 2.0},
        {"up 25", 0, -25, 1.0, std::pow(2.0, -0.5)},
        {"still", 0, 0, 1.0, 1.0},
    };
    ASSERT_EQ(view->graphArea()->size().width, 800.0f);
    ASSERT_EQ(view->graphArea()->size().height, 400.0f);
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets both axes; otherwise each case would start from the range the one before it left.
        doubleClick(0);
        ASSERT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 19.0, 1e-6);
        ASSERT_NEAR(view->getFrequencyAxis()->getVisibleMax(), 21000.0, 1e-3);
        ASSERT_NEAR(view->getGainAxis()->getVisibleMax(), 8.5, 1e-6);
        const double octaves = octavesShown();
        const double span = gainSpan();
        const Point press = graphCentre();
        // xToFrequency and yToGain take graph coordinates, so the view's margins come off the
        // window position.
        const float pressX = press.x - ParametricEqView::marginLeft;
        const float pressY = press.y - ParametricEqView::marginTop;
        // Read before the drag, which changes the mapping between pixels and values.
        const float pressedFrequency = view->xToFrequency(pressX);
        const float pressedGain = view->yToGain(pressY);
        drag(press, {press.x + c.dx, press.y + c.dy});
        EXPECT_NEAR(octavesShown() / octaves, c.octaveFactor, 1e-4);
        EXPECT_NEAR(gainSpan() / span, c.gainFactor, 1e-4);
        EXPECT_NEAR(view->frequencyToX(pressedFrequency), pressX, 0.01);
        EXPECT_NEAR(view->gainToY(pressedGain), pressY, 0.01);
        EXPECT_FALSE(zoomTool->isDragging());
        // The four view-range parameters follow.
        EXPECT_FLOAT_EQ(model->viewFrequencyMin.value, float(view->getFrequencyAxis()->getVisibleMin()));
        EXPECT_FLOAT_EQ(model->viewFrequencyMax.value, float(view->getFrequencyAxis()->getVisibleMax()));
        EXPECT_FLOAT_EQ(model->viewGainMin.value, float(view->getGainAxis()->getVisibleMin()));
        EXPECT_FLOAT_EQ(model->viewGainMax.value, float(view->getGainAxis()->getVisibleMax()));
    }
}

TEST_F(ParametricEqToolsTest, ZoomStopsAtTheLimits)
{
    trigger(*zoomTool);
    // Already the whole range: zooming out changes nothing.
    drag(graphCentre(), {graphCentre().x - 200, graphCentre().y});
    // 200 to the left would ask for 2^4 = 16 times the octaves.
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 19.0, 1e-6);
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMax(), 21000.0, 1e-3);
    // Far in: the zoom limit holds and a further drag in keeps the range.
    for (int i = 0; i < 12; ++i)
        drag(graphCentre(), {graphCentre().x + 300, graphCentre().y + 300});
    // Without limits each of the twelve drags would multiply the octaves by 2^-6 and the gain span
    // by 2^6. So the frequency axis now stands at its inner limit, but the gain axis at its outer
    // one, as dragging down widens it.
    const double lo = view->getFrequencyAxis()->getVisibleMin();
    const double hi = view->getFrequencyAxis()->getVisibleMax();
    const double gainLo = view->getGainAxis()->getVisibleMin();
    const double gainHi = view->getGainAxis()->getVisibleMax();
    // Must hold before the ratios below divide by lo and hi. Without a limit, 2^-72 of about ten
    // octaves would be too little for a double to keep the two ends apart.
    ASSERT_TRUE(std::isfinite(lo) && std::isfinite(hi) && hi > lo && gainHi > gainLo);
    drag(graphCentre(), {graphCentre().x + 300, graphCentre().y + 300});
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin() / lo, 1.0, 1e-6);
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMax() / hi, 1.0, 1e-6);
    // Gain is compared by difference and not by ratio, since its limits can be zero or negative.
    EXPECT_NEAR(view->getGainAxis()->getVisibleMin(), gainLo, 1e-6);
    EXPECT_NEAR(view->getGainAxis()->getVisibleMax(), gainHi, 1e-6);
}

// ---- pan ----

TEST_F(ParametricEqToolsTest, PanKeepsTheGrabbedPointUnderThePointer)
{
    trigger(*panTool);
    struct Case
    {
        float dx, dy;
        // True where the drag asks for more than the axis can give: the grabbed point cannot
        // follow the pointer, so its position is not checked.
        bool limited;
    };
    for (const Case& c : {Case{100, 50, false}, Case{-150, -80, false}, Case{3000, 0, true}, Case{0, -3000, true}}) {
        SCOPED_TRACE(c.dx);
        // Narrower than the whole range, so there is room to move. This is one decade over about
        // 800 pixels: 100 to the right divides both ends by 10^(100/800), giving roughly 150 to
        // 1500, while 3000 would ask for 3.75 decades.
        view->getFrequencyAxis()->setVisibleRange(200, 2000);
        view->getGainAxis()->setVisibleRange(-6, 6);
        frame();
        const double octaves = octavesShown();
        const double span = gainSpan();
        const Point press = graphCentre();
        const float grabbedFrequency = view->xToFrequency(press.x - ParametricEqView::marginLeft);
        const float grabbedGain = view->yToGain(press.y - ParametricEqView::marginTop);
        moveTo(press);
        ui->mouseDown(0);
        moveTo({press.x + c.dx, press.y + c.dy});
        // Checked with the button still down: the view has to follow during the drag, not only at
        // the release.
        if (!c.limited) {
            EXPECT_NEAR(view->frequencyToX(grabbedFrequency), press.x + c.dx - ParametricEqView::marginLeft, 0.01);
            EXPECT_NEAR(view->gainToY(grabbedGain), press.y + c.dy - ParametricEqView::marginTop, 0.01);
        }
        ui->mouseUp(0);
        frame();
        EXPECT_NEAR(octavesShown(), octaves, 1e-6); // amount 0 keeps the span
        // Singles out the last case, 3000 up; the one with -80 must keep its gain span like the
        // others.
        if (c.dy > -1000)
            EXPECT_NEAR(gainSpan(), span, 1e-6);
        else // pulled far up: the gain axis widens to keep 0 dB in view
            EXPECT_LE(view->getGainAxis()->getVisibleMin(), 0.0);
        EXPECT_FALSE(panTool->isPanning());
    }
}

// ---- both ----

TEST_F(ParametricEqToolsTest, OnlyTheLeftButtonZoomsOrPansAndNothingIsEdited)
{
    add(0, Section{.cutoff = 1000.0f, .gain = 12.0f});
    frame();
    auto history = rig.undo();
    // Cleared after the section is added, so an undo step found at the end can only come from the
    // tools.
    history->clear();
    for (ParametricEqTool* tool : {static_cast<ParametricEqTool*>(zoomTool.get()),
                                   static_cast<ParametricEqTool*>(panTool.get())}) {
        SCOPED_TRACE(tool->getCommand()->getLabel());
        trigger(*tool);
        view->getFrequencyAxis()->setVisibleRange(200, 2000);
        // Reaches up to 14 so that the section's handle at 12 lies inside the graph and can be
        // pressed.
        view->getGainAxis()->setVisibleRange(-6, 14);
        frame();
        // Reads the axes anew at each call, while start keeps a copy. Comparing the doubles
        // exactly also catches an ignored drag that writes back a slightly rounded range.
        auto range = [&] {
            return std::vector<double>{view->getFrequencyAxis()->getVisibleMin(), view->getFrequencyAxis()->getVisibleMax(),
                                       view->getGainAxis()->getVisibleMin(), view->getGainAxis()->getVisibleMax()};
        };
        const auto start = range();
        // Right press and drag.
        drag(graphCentre(), {graphCentre().x + 60, graphCentre().y + 40}, 2);
        EXPECT_EQ(range(), start);
        // A right release ends a left drag.
        moveTo(graphCentre());
        ui->mouseDown(0);
        // The left button is still down after this, yet the move that follows must not change the
        // range.
        ui->mouseUp(2);
        moveTo({graphCentre().x + 60, graphCentre().y + 40});
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(range(), start);
        // A right double click does nothing, a left one resets both axes.
        doubleClick(2);
        EXPECT_EQ(range(), start);
        doubleClick(0);
        EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 19.0, 1e-6);
        EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMax(), 21000.0, 1e-3);
        EXPECT_GE(view->getGainAxis()->getVisibleMax(), 12.0); // fitted to the section
        // A press on the handle moves the view, not the section.
        view->getFrequencyAxis()->setVisibleRange(200, 2000);
        view->getGainAxis()->setVisibleRange(-6, 14);
        frame();
        const Point handle = graphPoint(view->frequencyToX(1000.0f), view->gainToY(12.0f));
        drag(handle, {handle.x + 50, handle.y + 30});
        // The ranges were set back to those in start after the reset, so a difference here comes
        // from this drag alone.
        EXPECT_NE(range(), start);
        EXPECT_TRUE(view->getSelection().empty());
        EXPECT_EQ(section(0).cutoff.value, 1000.0f);
        EXPECT_EQ(section(0).gain.value, 12.0f);
    }
    // Checked after both tools: they hold the undo handler, but zooming, panning and resetting
    // must leave no undo step.
    EXPECT_FALSE(history->canUndo());
}

} // namespace
} // namespace corvid::equalizer
