// Fade containers on an injected frame clock: the fade-in of a new container, the curve
// and its quantised layer alpha, reversals, hiding and removing, hover-driven fades.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/FadeContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvid {
namespace {

using test::place;

class Fades : public test::UIFixture<>
{
protected:
    // Moves the clock and runs one frame step.
    void at(uint32_t ms)
    {
        clock.now = start + ms;
        ui->validate();
    }
    // The layer alpha byte, 255 when no layer is used.
    static int alpha(const FadeContainer& c) { return c.hasLayerPaint() ? c.layerPaint().alpha() : 255; }

    // A container that begins a fade from 0 to 1 now, on the frame clock. (Its own
    // fade-in is timed from its construction on the wall clock, which the frame clock
    // meets only within a millisecond or so.)
    std::shared_ptr<FadeContainer> attached(bool restart = true)
    {
        auto fade = std::make_shared<FadeContainer>();
        ui->root()->addChild(fade);
        start = clock.now;
        if (restart) {
            fade->fadeTo(0, true);
            fade->fadeTo(1, false);
        }
        return fade;
    }

    uint32_t start = 0;
};

TEST_F(Fades, ANewContainerFadesInFromZeroOverAFifthOfASecond)
{
    // The layer alpha of the fade-in after `ms`: 1 - (1 - t)^4 of 255, truncated.
    auto fadeInAlpha = [](uint32_t ms) {
        const double u = 1 - std::min(double(ms) / 200.0, 1.0);
        return int((1 - u * u * u * u) * 255);
    };
    // Its fade began at construction on the wall clock, so every frame is as much further
    // into it as the wall clock moved until the container was attached: nothing on a quiet
    // machine, a few milliseconds on a loaded one.
    const uint32_t before = getCurrentTimeMillis();
    auto fade = attached(false);
    const uint32_t late = getCurrentTimeMillis() - before;
    ui->validate();
    EXPECT_TRUE(fade->hasLayerPaint());
    EXPECT_LE(alpha(*fade), fadeInAlpha(late)) << "the first frame shows nothing";
    at(100);
    EXPECT_GE(alpha(*fade), 239) << "1 - 0.5^4 = 0.9375 of 255, truncated";
    EXPECT_LE(alpha(*fade), fadeInAlpha(100 + late));
    EXPECT_TRUE(fade->isUpdatePending());
    if (late < 10) {
        at(190);
        EXPECT_TRUE(fade->hasLayerPaint());
    }
    at(210);
    EXPECT_FALSE(fade->hasLayerPaint()) << "at full opacity no layer is used";
    EXPECT_FALSE(fade->isUpdatePending()) << "and no more frames are asked for";
}

TEST_F(Fades, AlphaIsQuantisedDownSoOnlyFullOpacityDropsTheLayer)
{
    auto fade = attached();
    at(165); // eased 0.99906
    EXPECT_TRUE(fade->hasLayerPaint());
    EXPECT_EQ(alpha(*fade), 254);
}

TEST_F(Fades, ReversingHalfWayContinuesFromTheOpacityShown)
{
    auto fade = attached();
    at(100);
    fade->fadeTo(0, false);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 0.9375f);
    at(200);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 0.9375f * (1 - 0.9375f)) << "the fade-out takes the full duration";
    at(300);
    EXPECT_EQ(alpha(*fade), 0);
    EXPECT_FALSE(fade->isUpdatePending());
    EXPECT_EQ(fade->visibility(), UIComponent::Visible) << "without a flag it just stays at 0";
}

TEST_F(Fades, TheSameTargetDoesNotRestartAndImmediatelyJumpsToTheEnd)
{
    auto fade = attached();
    at(100);
    fade->fadeTo(1, false);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 0.9375f);
    fade->fadeTo(1, true);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 1.0f);
    EXPECT_FALSE(fade->hasLayerPaint());
    fade->fadeTo(0, true);
    EXPECT_EQ(alpha(*fade), 0);
    EXPECT_EQ(fade->targetOpacity(), 0.0f);
}

TEST_F(Fades, FadingOutAndHidingEndsGoneAndShowingFadesInFromZero)
{
    auto fade = attached();
    at(300);
    fade->fadeOutAndHide();
    at(400);
    EXPECT_EQ(fade->visibility(), UIComponent::Visible);
    at(500);
    EXPECT_EQ(fade->visibility(), UIComponent::Gone);
    fade->showAndFadeIn();
    EXPECT_EQ(fade->visibility(), UIComponent::Visible);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 0.0f);
    at(600);
    EXPECT_EQ(alpha(*fade), 239);
    at(700);
    EXPECT_EQ(fade->visibility(), UIComponent::Visible) << "the hide request was withdrawn";
}

TEST_F(Fades, FadingOutAndRemovingLeavesTheParent)
{
    auto fade = attached();
    at(300);
    fade->fadeOutAndRemove();
    at(450);
    EXPECT_NE(fade->parent(), nullptr);
    at(500);
    EXPECT_EQ(fade->parent(), nullptr);

    // Already at target 0 and idle: the removal waits for the next update.
    auto idle = attached();
    idle->fadeTo(0, true);
    idle->fadeOutAndRemove();
    EXPECT_NE(idle->parent(), nullptr);
    idle->requestUpdate();
    at(20);
    EXPECT_EQ(idle->parent(), nullptr);

    auto now = attached();
    now->fadeOutAndRemove();
    now->finishFade();
    EXPECT_EQ(now->parent(), nullptr) << "finishing the fade removes it at once";
}

TEST_F(Fades, AClockThatStepsBackShowsTheStartOpacity)
{
    auto fade = attached();
    at(300);
    fade->fadeTo(0, false);
    clock.now = start + 250;
    ui->validate();
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 1.0f);
    EXPECT_TRUE(fade->isUpdatePending()) << "it lasts until the clock has passed its end again";
    at(500);
    EXPECT_FLOAT_EQ(fade->currentOpacity(), 0.0f);
}

TEST_F(Fades, TheSubtreeIsDrawnWithTheOpacity)
{
    auto fade = attached();
    auto box = place(fade, 10, 10, 20, 20);
    box->setBackgroundColor(0xFFFFFFFFu);
    at(100);
    auto surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(15, 15) >> 24, 239u);
    at(200);
    surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(15, 15), 0xFFFFFFFFu);
}

// A container that asks for a step on every tick (as a tooltip waiting out its delay does)
// repaints only when the step changes its layer: settled at 0 or at full opacity nothing, in a
// fade every step.
class PollingFade : public FadeContainer
{
public:
    void update() override
    {
        FadeContainer::update();
        requestUpdate();
    }
};

TEST_F(Fades, AStepThatKeepsTheLayerRepaintsNothing)
{
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const struct
    {
        const char* what;
        float target;
        bool settled;
    } cases[] = {{"settled at 0", 0, true}, {"settled at 1", 1, true}, {"fading in", 1, false}, {"fading out", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fade = std::make_shared<PollingFade>();
        ui->root()->addChild(fade);
        place(fade, 10, 10, 20, 20)->setBackgroundColor(0xFFFFFFFFu);
        fade->fadeTo(1 - c.target, true);
        fade->fadeTo(c.target, c.settled);
        frame();
        dirty = Region();
        for (int tick = 0; tick < 5; ++tick) {
            frame();
            EXPECT_TRUE(fade->isUpdatePending());
        }
        EXPECT_EQ(dirty.isEmpty(), c.settled);
        ui->root()->removeChild(fade);
        frame();
    }
}

TEST_F(Fades, AHoverFadeContainerShowsWhileItsSourceIsHovered)
{
    auto row = place(ui->root(), 0, 0, 100, 30);
    auto controls = std::make_shared<HoverFadeContainer>();
    controls->setMargins(0);
    row->addChild(controls);
    start = clock.now;
    at(20);
    EXPECT_EQ(alpha(*controls), 0) << "transparent without a source";
    ui->mouseMoveTo(10, 10);
    at(500);
    EXPECT_EQ(alpha(*controls), 0) << "and it stays so";

    controls->setHoverSource(row);
    ui->mouseMoveTo(150, 60);
    ui->mouseMoveTo(10, 10);
    start = clock.now;
    at(100);
    EXPECT_EQ(alpha(*controls), 239);
    at(200);
    EXPECT_EQ(alpha(*controls), 255);
    ui->mouseMoveTo(150, 60);
    start = clock.now;
    at(200);
    EXPECT_EQ(alpha(*controls), 0);
    EXPECT_EQ(controls->visibility(), UIComponent::Visible) << "it never goes on its own";
}

} // namespace
} // namespace corvid
