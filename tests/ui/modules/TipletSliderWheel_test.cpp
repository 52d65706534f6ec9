// The module slider and wheel: press to jump, drag steps from the track length, the
// overshoot rule, labels, and what they paint; the wheel's turn and spring-back.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/modules/TipletWheel.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvid {
namespace {

using test::colourDistance;
using test::hexColour;

class TipletSliderTest : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    std::shared_ptr<TipletSlider> slider = std::make_shared<TipletSlider>();
    std::shared_ptr<Parameter<float, false>> level = test::makeTestParameter(L"Level", 0, 1, 0);
    // The space above the slider lets the overshoot test move the mouse past the top of the track
    // and stay inside the window.
    static constexpr float top = 40;

    TipletSliderTest() : test::UIFixture<>(200, 150)
    {
        slider->setMarginsLeftTop(10, top);
        ui->root()->addChild(slider);
        slider->setParameter(level);
    }
    // Orientation 1 is vertical and 0 horizontal. The closing frame lays the slider out, so
    // presses and painting that follow see the new track.
    void shape(float w, float h, int orientation, bool label)
    {
        slider->setFixedSize(w, h);
        slider->setOrientation(orientation);
        slider->setShowLabel(label);
        frame();
    }
};

TEST_F(TipletSliderTest, APressJumpsToThePressedPlace)
{
    struct Case
    {
        const char* name;
        float w, h;
        int orientation;
        bool label;
        float x, y; // in the slider
        float expected;
    };
    // The track starts and ends 3 units inside the slider, and a label takes another 17 at the
    // top. Vertical with a label it runs from y 20 to 97, with its middle at 58.5; without one
    // from 3 to 97, with its middle at 50. Horizontally, 120 units wide, it runs from x 3 to 117,
    // with its middle at 60.
    const Case cases[] = {
        {"vertical, bottom of the track", 20, 100, 1, true, 10, 97, 0},
        {"vertical, top of the track", 20, 100, 1, true, 10, 20, 1},
        {"vertical, middle", 20, 100, 1, true, 10, 58.5f, 0.5f},
        {"vertical without label", 20, 100, 1, false, 10, 50, 0.5f},
        {"below the track clamps", 20, 100, 1, true, 10, 99, 0},
        {"horizontal, middle", 120, 30, 0, true, 60, 25, 0.5f},
        {"horizontal, left end", 120, 30, 0, true, 3, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shape(c.w, c.h, c.orientation, c.label);
        // No case expects 0.3, so a press that did nothing cannot pass.
        level->setNormalised(0.3f, ParameterSource::host);
        ui->mouseMoveTo(10 + c.x, top + c.y);
        ui->mouseDown(0);
        // Checked while the button is still down: the jump belongs to the press, not to the
        // release.
        EXPECT_NEAR(level->getNormalised(), c.expected, 1e-4);
        ui->mouseUp(0);
        frame(1000);
    }
}

TEST_F(TipletSliderTest, ARightPressDoesNotJump)
{
    shape(20, 100, 1, true);
    level->setNormalised(0.3f, ParameterSource::host);
    // A left press here would jump to (97 - 30) / 77, about 0.87, so a jump could not be mistaken
    // for the old 0.3.
    ui->mouseMoveTo(20, top + 30);
    ui->mouseDown(1);
    ui->mouseUp(1);
    EXPECT_FLOAT_EQ(level->getNormalised(), 0.3f);
}

TEST_F(TipletSliderTest, OneTrackLengthCoversTheRangeInOneGesture)
{
    shape(120, 30, 0, true);
    test::GestureLog log;
    log.watch(*level);
    // The press lands in the middle of the 114 unit track and sets 0.5; moving 11.4 units adds a
    // tenth. Jump and drag must share one gesture, hence a single "begin" with "end" as the last
    // entry.
    ui->mouseMoveTo(10 + 60, top + 20);
    ui->mouseDown(0);
    ui->mouseMoveTo(10 + 60 + 11.4f, top + 20);
    ui->mouseUp(0);
    EXPECT_NEAR(level->getNormalised(), 0.6f, 1e-3) << "1/114 per unit";
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
    EXPECT_EQ(log.entries.back(), "end");
}

TEST_F(TipletSliderTest, AnOvershootHasToComeBackFirst)
{
    shape(20, 100, 1, false);
    ui->mouseMoveTo(20, top + 50); // jumps to 0.5
    ui->mouseDown(0);
    EXPECT_FLOAT_EQ(level->getNormalised(), 0.5f);
    ui->mouseMoveTo(20, top + 50 - 47 - 30); // 30 units past the top
    EXPECT_FLOAT_EQ(level->getNormalised(), 1);
    // Moving back from 30 to 10 units past the end must not lower the value yet. Had the overshoot
    // been thrown away, these 20 units would already have taken off 20 / 94, leaving about 0.79.
    ui->mouseMoveTo(20, top + 50 - 47 - 10);
    EXPECT_FLOAT_EQ(level->getNormalised(), 1) << "still beyond the end";
    // Now 9.4 units below the top of the 94 unit track, which is 1 - 0.1 = 0.9: the value is under
    // the mouse again.
    ui->mouseMoveTo(20, top + 50 - 47 + 9.4f);
    EXPECT_NEAR(level->getNormalised(), 0.9f, 1e-3);
    ui->mouseUp(0);
}

TEST_F(TipletSliderTest, TheLabelAndTheBubble)
{
    shape(20, 100, 1, true);
    ASSERT_TRUE(slider->label());
    EXPECT_EQ(slider->label()->text(), L"Level");
    EXPECT_FLOAT_EQ(slider->labelBand, 17);
    // A text set here replaces the parameter's own name.
    slider->setLabelText(L"Out");
    frame();
    EXPECT_EQ(slider->label()->text(), L"Out");
    // The bubble is anchored at half the width of 20 and 2 units below the height of 100.
    EXPECT_FLOAT_EQ(slider->valueOverlay.anchor.x, 10);
    EXPECT_FLOAT_EQ(slider->valueOverlay.anchor.y, 102);
    slider->setShowLabel(false);
    frame();
    EXPECT_FALSE(slider->label());
    EXPECT_FLOAT_EQ(slider->labelBand, 0);
}

TEST_F(TipletSliderTest, TheFillShowsTheModulatedValue)
{
    shape(20, 100, 1, false);
    level->setNormalised(0.25f, ParameterSource::host);
    // Value and modulation add up to 0.75 for the fill, while the marks must ignore the
    // modulation. The pixels below are picked so that confusing the two would show.
    level->setModulation(0.5f);
    frame();
    const auto surface = test::renderAll(*ui);
    // Track from y 3 to 97: the fill reaches 97 - 0.75 * 94 = 26.5.
    EXPECT_LE(colourDistance(surface->pixel(20, top + 30), themePalette().active), 2) << hexColour(surface->pixel(20, top + 30));
    EXPECT_LE(colourDistance(surface->pixel(20, top + 23), themePalette().encoder), 2) << hexColour(surface->pixel(20, top + 23));
    // The marks stay at the unmodulated value: y = 97 - 0.25 * 94 = 73.5.
    EXPECT_LE(colourDistance(surface->pixel(10, top + 73), 0xFFFFFFFFu), 8) << hexColour(surface->pixel(10, top + 73));
    EXPECT_LE(colourDistance(surface->pixel(29, top + 73), 0xFFFFFFFFu), 8);
    EXPECT_LE(colourDistance(surface->pixel(14, top + 40), themePalette().panel_background), 2) << "the slot";
}

TEST_F(TipletSliderTest, HorizontalFillGrowsToTheRight)
{
    shape(120, 30, 0, false);
    level->setNormalised(0.5f, ParameterSource::host);
    frame();
    const auto surface = test::renderAll(*ui);
    // Track from x 3 to 117 (turned): the fill ends at 60.
    EXPECT_LE(colourDistance(surface->pixel(10 + 40, top + 15), themePalette().active), 2)
        << hexColour(surface->pixel(50, top + 15));
    EXPECT_LE(colourDistance(surface->pixel(10 + 80, top + 15), themePalette().encoder), 2)
        << hexColour(surface->pixel(90, top + 15));
}

class TipletWheelTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<TipletWheel> wheel = std::make_shared<TipletWheel>();
    // Its default of 0 is the middle of -1 to 1, so the wheel starts at a normalised 0.5.
    std::shared_ptr<Parameter<float, false>> bend = test::makeTestParameter(L"Bend", -1, 1, 0);

    TipletWheelTest() : test::UIFixture<>(200, 150)
    {
        wheel->setFixedSize(40, 103);
        wheel->setShowLabel(false);
        ui->root()->addChild(wheel);
        wheel->setParameter(bend);
        frame();
    }
    // One complete left drag from a fixed point on the wheel. The long frame afterwards gives
    // anything that follows the release time to finish.
    void drag(float dx, float dy)
    {
        ui->mouseMoveTo(20, 50);
        ui->mouseDown(0);
        ui->mouseMoveTo(20 + dx, 50 + dy);
        ui->mouseUp(0);
        frame(1000);
    }
    // The row of the centre rib: the first row from the top in the slot's middle column in
    // the handle colour.
    int centreRibRow()
    {
        // Returns -1 when no row matches, which fails every row range used below, so an unpainted
        // rib cannot pass unnoticed.
        const auto surface = test::renderAll(*ui);
        for (int y = 0; y < 103; ++y)
            if (colourDistance(surface->pixel(20, y), themePalette().handle) <= 40)
                return y;
        return -1;
    }
};

TEST_F(TipletWheelTest, UpwardDragsTurnItAndSidewaysDoNothing)
{
    // A hundred units cover the whole range: 50 up goes from 0.5 to 1, then 25 down to 0.75.
    // Unlike on the slider, the press itself does not move the value.
    drag(0, -50);
    EXPECT_NEAR(bend->getNormalised(), 1.0f, 1e-4) << "from 0.5 by 50 units";
    drag(0, 25);
    EXPECT_NEAR(bend->getNormalised(), 0.75f, 1e-4);
    drag(60, 0);
    EXPECT_NEAR(bend->getNormalised(), 0.75f, 1e-4);
}

TEST_F(TipletWheelTest, ItCanSpringBackOnRelease)
{
    wheel->setResetOnRelease(true);
    test::GestureLog log;
    log.watch(*bend);
    // Without the reset the drag would end at 0.8. The value must be back at its default, and the
    // log must still show one gesture that ends last, so the return may not open a second one.
    drag(0, -30);
    EXPECT_FLOAT_EQ(bend->getNormalised(), 0.5f);
    EXPECT_EQ(log.entries.back(), "end");
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
}

TEST_F(TipletWheelTest, TheCentreRibFollowsTheValue)
{
    struct Case
    {
        float value;
        // Both rows are inclusive. The ranges for the three values do not overlap, so each one
        // also shows that the rib moved the right way.
        int fromRow, toRow;
    };
    // The window spans y 2.5 to 100.5; the middle is 51.5.
    const Case cases[] = {{0.5f, 48, 53}, {1.0f, 2, 16}, {0.0f, 87, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        bend->setNormalised(c.value, ParameterSource::host);
        frame();
        const int row = centreRibRow();
        EXPECT_GE(row, c.fromRow);
        EXPECT_LE(row, c.toRow);
    }
}

TEST_F(TipletWheelTest, WithoutAParameterItRestsInTheMiddle)
{
    wheel->setParameter(nullptr);
    frame();
    const int row = centreRibRow();
    EXPECT_GE(row, 48);
    EXPECT_LE(row, 53);
    // Nothing is checked after this drag; it only has to run through without a parameter to
    // change.
    drag(0, -40);
}

// Where the ribs crowd at the top and bottom they share pixels, their areas there adding up.
// Pinned at turns that put ribs on and between pixel rows, at two scales and
// at a place between pixels (the window's edges then fall inside pixels).
TEST_F(TipletWheelTest, TheCylinderLooksAsPinnedAtEveryTurn)
{
    struct Case
    {
        float scale;
        float left;
        float value;
        // Checksum of the whole rendered window, so any change to what is painted there, colours
        // included, alters it.
        uint64_t pinned;
    };
    const Case cases[] = {
        {1, 0, 0.0f, 12611876799812831401ull},     {1, 0, 0.13f, 17218126757475957654ull},
        {1, 0, 0.5f, 9218859899933520686ull},     {1, 0, 0.77f, 5572414454231787029ull},
        {1, 0, 1.0f, 18287996831937648800ull},      {1, 0.3f, 0.31f, 17804719739337469906ull},
        {1, 0.3f, 0.92f, 5151044169847836951ull},  {2, 0, 0.0f, 6246518516879627831ull},
        {2, 0, 0.41f, 8194096596998635945ull},     {2, 0, 1.0f, 2357534147305244747ull},
        {2, 0.3f, 0.62f, 7353468631122531625ull},  {1.5f, 0.3f, 0.23f, 4237451661070845200ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " left " << c.left << " value " << c.value);
        ui->setBackingScale(c.scale);
        wheel->setMarginsLeftTop(c.left, 0);
        bend->setNormalised(c.value, ParameterSource::host);
        frame();
        const uint64_t sum = test::pixelChecksum(*test::renderAll(*ui));
        // A mismatch prints the new sum with its suffix, ready to be copied into the table.
        EXPECT_EQ(sum, c.pinned) << sum << "ull";
    }
}

// A new value repaints the cylinder's window alone, the slot under it laid on as kept; the
// pixels are a full render's, at each scale and at places between pixels (the kept slot
// follows each).
TEST_F(TipletWheelTest, ATurnRepaintsItsWindowAsAFullRenderWould)
{
    Region dirty;
    auto life = std::make_shared<int>(0);
    // One change may announce several regions, so they are joined until the loop empties the
    // collection again.
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    struct Place
    {
        float scale;
        float left;
    };
    const Place places[] = {{1, 0}, {1.5f, 0.3f}, {2, 0}, {2, 0.3f}, {1, 0.3f}, {1.5f, 0}};
    for (const Place& p : places) {
        ui->setBackingScale(p.scale);
        wheel->setMarginsLeftTop(p.left, 0);
        frame();
        // A full render of the starting state. The loop then paints only the dirty parts onto this
        // same surface, so an error left by one value is still there when the next is compared.
        auto screen = test::renderAll(*ui);
        // Each value differs from the one before it, also across places (0.35 to 0.6), so every
        // round has something to repaint. The step from 0.6 to 0.61 is a tiny turn; 1 and 0 are
        // the two ends.
        for (const float to : {0.6f, 0.61f, 1.0f, 0.0f, 0.35f}) {
            SCOPED_TRACE(testing::Message() << "scale " << p.scale << " left " << p.left << " to " << to);
            dirty.setEmpty();
            bend->setNormalised(to, ParameterSource::host);
            frame();
            ASSERT_FALSE(dirty.isEmpty());
            // The wheel is 40 units wide, so the repainted area must stay under half of it: fewer
            // than 20 pixels at scale 1, fewer than 30 at 1.5.
            EXPECT_LT(dirty.bounds().width(), int32_t(20 * p.scale)) << "the window alone";
            ui->render(screen->canvas(), dirty);
            EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
        }
    }
}

TEST_F(TipletWheelTest, TheLabelTakesItsBand)
{
    test::BundleResources resources;
    wheel->setShowLabel(true);
    frame();
    ASSERT_TRUE(wheel->label());
    EXPECT_EQ(wheel->label()->text(), L"Bend");
    EXPECT_FLOAT_EQ(wheel->topMargin, 18);
    // One unit below the wheel's height of 103.
    EXPECT_FLOAT_EQ(wheel->valueOverlay.anchor.y, 104);
}

} // namespace
} // namespace corvid
