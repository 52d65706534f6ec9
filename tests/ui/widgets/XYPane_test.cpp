// The XY pad: presses jump the handle, drags move both parameters in one gesture each,
// fine drags go a fifth as fast, a pad without travel area takes no input, and the ring
// and disc mark the set and the modulated values.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/XYPane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Passed as the argument of modifierDown and modifierUp wherever a test asks for fine mode.
constexpr int shift = 0;

class XYPaneTest : public test::UIFixture<>
{
protected:
    // 216 × 116 at (10, 10): a travel area of 200 × 100 from (18, 18) in the window.
    std::shared_ptr<XYPane> pane = std::make_shared<XYPane>();
    // Both parameters run from 0 to 1 and start at 0.5, so values and normalised values coincide
    // and an untouched pad has its handle in the middle.
    std::shared_ptr<Parameter<float, false>> x = test::makeTestParameter(L"Frequency", 0, 1, 0.5f);
    std::shared_ptr<Parameter<float, false>> y = test::makeTestParameter(L"Resonance", 0, 1, 0.5f);
    test::GestureLog log;

    // The closing frame() lays the pane out, so positions are valid for the first press, and
    // leaves the dirty region empty, which AutomationRedrawsThePane asserts before it changes a
    // value.
    XYPaneTest() : test::UIFixture<>(300, 200)
    {
        pane->setFixedSize(216, 116);
        pane->setMarginsLeftTop(10, 10);
        ui->root()->addChild(pane);
        pane->setXParameter(x);
        pane->setYParameter(y);
        log.watch(*x, "x");
        log.watch(*y, "y");
        frame();
    }
    // A point of the travel area in window units.
    Point at(float nx, float ny) const { return {18 + nx * 200, 18 + (1 - ny) * 100}; }
    // Leaves the button down so that a drag can follow; the caller ends the gesture with mouseUp.
    void press(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        ui->mouseDown(0);
    }
    // Steps from the current pointer position, so repeated calls add up even when the pointer has
    // left the travel area.
    void moveBy(float dx, float dy)
    {
        const Point p = ui->mousePosition();
        ui->mouseMove(p.x + dx, p.y + dy, dx, dy);
    }
};

TEST_F(XYPaneTest, APressJumpsTheHandleUnlessFine)
{
    struct Case
    {
        const char* what;
        Point point;
        bool fine;
        float nx, ny;
    };
    // For {68, 43}, nx = (68 - 18) / 200 = 0.25 and ny = 1 - (43 - 18) / 100 = 0.75. The margin
    // points lie inside the pane but outside the travel area, so they clamp to its corners.
    const Case cases[] = {
        {"inside the travel area", {68, 43}, false, 0.25f, 0.75f},
        {"fine", {68, 43}, true, 0.5f, 0.5f},
        {"in the inset margin, lower left", {12, 124}, false, 0.0f, 0.0f},
        {"in the inset margin, upper right", {224, 12}, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the middle for each case; otherwise the fine press, which must change nothing,
        // would find the 0.25 and 0.75 of the case before it.
        x->setNormalised(0.5f, ParameterSource::host);
        y->setNormalised(0.5f, ParameterSource::host);
        if (c.fine)
            ui->modifierDown(shift);
        press(c.point);
        ui->mouseUp(0);
        if (c.fine)
            ui->modifierUp(shift);
        EXPECT_NEAR(x->getNormalised(), c.nx, 1e-5f);
        EXPECT_NEAR(y->getNormalised(), c.ny, 1e-5f);
    }
}

TEST_F(XYPaneTest, DragsMoveRelativelyAndFineDragsAFifthAsFar)
{
    struct Case
    {
        const char* what;
        bool fine;
        float dx, dy;
        float nx, ny;
    };
    // Without fine mode, 100 units of the 200 wide area add 0.5. Fine mode divides by five: -50 /
    // 200 / 5 = -0.05 gives 0.45, and 50 down of 100 gives 0.5 - 0.1 = 0.4.
    const Case cases[] = {
        {"right", false, 100, 0, 1.0f, 0.5f},
        {"fine right", true, 100, 0, 0.6f, 0.5f},
        {"up", false, 0, -25, 0.5f, 0.75f},
        {"fine down-left", true, -50, 50, 0.45f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain press jumps to the middle and so undoes the previous case. The modifier must
        // go down only afterwards, because a fine press would leave the old values in place.
        press(at(0.5f, 0.5f));
        if (c.fine)
            ui->modifierDown(shift);
        moveBy(c.dx, c.dy);
        if (c.fine)
            ui->modifierUp(shift);
        ui->mouseUp(0);
        EXPECT_NEAR(x->getNormalised(), c.nx, 1e-5f);
        EXPECT_NEAR(y->getNormalised(), c.ny, 1e-5f);
    }
}

TEST_F(XYPaneTest, PastAnEdgeThePointerMustComeBackBeforeTheValueMoves)
{
    press(at(0.5f, 0.5f));
    // The drag keeps counting past the edge: 0.5 + 150 / 200 = 1.25 shows as 1. Going back 50
    // reaches exactly 1.0, and only the next 10 units lower the value, to 0.95.
    moveBy(150, 0);
    EXPECT_FLOAT_EQ(x->getNormalised(), 1.0f);
    moveBy(-50, 0);
    EXPECT_FLOAT_EQ(x->getNormalised(), 1.0f);
    moveBy(-10, 0);
    EXPECT_NEAR(x->getNormalised(), 0.95f, 1e-5f);
    ui->mouseUp(0);
}

TEST_F(XYPaneTest, ADragIsOneGesturePerParameter)
{
    press(at(0.25f, 0.75f));
    // Adds 20 / 200 = 0.1 to x and takes 10 / 100 = 0.1 from y. The gestures nest: x begins first
    // and ends last.
    moveBy(20, 10);
    ui->mouseUp(0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"x begin", "y begin", "x=0.250", "y=0.750", "x=0.350",
                                                     "y=0.650", "y end", "x end"}));
    log.entries.clear();
    ui->modifierDown(shift);
    // A fine press does not jump, so the gesture opens and closes with no value entry between.
    press(at(0.9f, 0.9f));
    ui->mouseUp(0);
    ui->modifierUp(shift);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"x begin", "y begin", "y end", "x end"}));
}

TEST_F(XYPaneTest, APadWithoutTravelAreaIgnoresInput)
{
    // The inset takes 8 units on each side, so a side of 16 leaves a travel area of zero and 10 a
    // negative one. The press at (15, 15) still hits the pane in both sizes.
    for (float side : {16.0f, 10.0f}) {
        SCOPED_TRACE(side);
        pane->setFixedSize(side, side);
        frame();
        press({15, 15});
        moveBy(3, -3);
        ui->mouseUp(0);
        EXPECT_TRUE(log.entries.empty());
        EXPECT_FLOAT_EQ(x->getNormalised(), 0.5f);
        EXPECT_FLOAT_EQ(y->getNormalised(), 0.5f);
    }
}

TEST_F(XYPaneTest, ARightClickAsksForTheContextOfBothParameters)
{
    std::vector<std::vector<std::shared_ptr<ParameterBase>>> requests;
    auto token = std::make_shared<int>(0);
    // The listener sits on the root, so the request has to travel up from the pane to be counted.
    ui->root()->eventSlot<ParameterContextEvent>().connect(
        token, [&requests](ParameterContextEvent& e) { requests.push_back(e.parameters()); });
    ui->mouseMoveTo(50, 50);
    ui->mouseDown(1);
    ui->mouseUp(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), (std::vector<std::shared_ptr<ParameterBase>>{x, y}));

    pane->setXParameter(nullptr);
    ParameterQueryEvent query;
    pane->highlight()->sendEvent(query);
    EXPECT_EQ(query.parameters, std::vector<std::shared_ptr<ParameterBase>>{y});
    EXPECT_EQ(x->onValueChanged.connectionCount(), 1u) << "only the log's: the pane no longer follows it";
}

TEST_F(XYPaneTest, AutomationRedrawsThePane)
{
    ASSERT_TRUE(ui->dirtyRegion().isEmpty());
    y->setNormalised(0.1f, ParameterSource::host);
    EXPECT_FALSE(ui->dirtyRegion().isEmpty());
}

TEST_F(XYPaneTest, RingMarksTheSetValuesAndTheDiscTheModulatedOnes)
{
    // Opaque black behind pure green lets the green channel alone tell how strongly the ring or
    // disc covers a pixel.
    pane->setStyle<styles::PanelBackgroundColor>(0xFF000000u);
    pane->setStyle<styles::ActiveColor>(0xFF00FF00u);
    auto green = [](uint32_t p) { return (p >> 8) & 0xFF; };
    // Renders the whole UI again at each call, so a pixel read after setModulation shows the new
    // state.
    auto pixelAt = [this](Point p) {
        auto surface = test::renderAll(*ui);
        return surface->pixel(int(p.x), int(p.y));
    };
    const Point handle = at(0.5f, 0.5f);
    EXPECT_GT(green(pixelAt(handle)), 0u) << "the disc under the ring";
    EXPECT_GT(green(pixelAt({handle.x + 5, handle.y})), green(pixelAt(handle))) << "the ring is brighter";

    // Moves the disc from 0.5 to 0.75, which is 50 units to the right and well clear of the ring.
    x->setModulation(0.25f);
    const Point modulated = at(0.75f, 0.5f);
    EXPECT_EQ(pixelAt(handle), 0xFF000000u) << "inside the ring, the disc has moved away";
    EXPECT_GT(green(pixelAt(modulated)), 0u);
    EXPECT_GT(green(pixelAt({handle.x + 5, handle.y})), 0u) << "the ring stays at the set value";
}

TEST_F(XYPaneTest, HighlightStripsRunAlongTheLowerAndLeftEdges)
{
    pane->setStyle<styles::PanelBackgroundColor>(0xFF000000u);
    auto& strips = *pane->highlight();
    strips.xColor = 0xFFFF0000u;
    strips.redraw();
    auto surface = test::renderAll(*ui);
    // Both sample points lie in the inset: y = 120 is between the travel area's end at 118 and the
    // pane's edge at 126, and x = 15 is between 10 and 18. A colour of 0 means no strip, so the
    // panel shows through.
    EXPECT_EQ(surface->pixel(110, 120), 0xFFFF0000u) << "along the lower edge";
    EXPECT_EQ(surface->pixel(15, 60), 0xFF000000u) << "no strip on the left";
    strips.xColor = 0;
    strips.yColor = 0xFF0000FFu;
    strips.redraw();
    surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(15, 60), 0xFF0000FFu);
    EXPECT_EQ(surface->pixel(110, 120), 0xFF000000u);
}

} // namespace
} // namespace corvid
