// The bar meter: geometry per direction, pixel counts, reference split, peak mark,
// automatic direction and levels that are not finite.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace corvid {
namespace {

// Checks how a bar meter turns parameter values into whole pixels and how it paints and repaints
// them. makeLevel supplies float parameters, and the fixture's add() puts a sized meter into the
// window and runs a frame, so its geometry is committed. Tests then bind parameters, set levels
// and read the pixel counts back, or render the window and look at pixels. The numbers share one
// base: an inset of 3 on each side, so a bar 100 long has 94 pixels and position p ends at round(p
// * 94).
std::shared_ptr<Parameter<float, false>> makeLevel(float minimum, float maximum)
{
    auto p = std::make_shared<Parameter<float, false>>();
    // The second argument is the starting value, so a fresh parameter sits at position 0 until a
    // test sets a level.
    p->setup(L"Level", minimum, std::make_shared<LinearMapper<float>>(minimum, maximum),
             std::make_shared<RawFormatter<float>>(false, 1, L"dB"), false, L"", false, 2, 0, false);
    return p;
}

// The level parameter has range 0..1, so raw and normalised values are the same number and
// expected pixels follow directly from the raw level. It keeps its value from case to case within
// a test.
class LevelMeterTest : public test::UIFixture<>
{
protected:
    LevelMeterTest() : UIFixture(300, 300) {}

    // The frame at the end commits size and orientation, so callers can read the geometry straight
    // away. The meter sits at (10, 10), and tests that read window pixels have to add that margin
    // themselves.
    std::shared_ptr<TipletLevelMeter> add(float w, float h, int32_t orientation)
    {
        auto meter = std::make_shared<TipletLevelMeter>();
        meter->setOrientation(orientation);
        meter->setFixedSize(w, h);
        meter->setMarginsLeftTop(10, 10);
        ui->root()->addChild(meter);
        frame();
        return meter;
    }

    std::shared_ptr<Parameter<float, false>> level = makeLevel(0, 1);
};

TEST_F(LevelMeterTest, GeometryFollowsTheDirection)
{
    // Orientation 1 runs up, 2 down, 3 left and 4 right. The origin is where pixel 0 starts inside
    // the inset, step is the unit move along the bar, and across is its extent the other way.
    // Running up in a height of 100, the bar starts at y 97 and its first ten pixels span 87..97.
    struct Case
    {
        int32_t orientation;
        float w, h;
        Point origin, step, across;
        int32_t pixelCount;
        Rect firstTen; // pixels 0..10 with the inset
    };
    // The last two rows are tiny meters. A width of 6 less two insets of 3 leaves no pixel, so
    // segmentRect collapses to zero width at x 3. A height of 7 leaves one, so the request for
    // 0..10 is cut to the single pixel 3..4.
    const Case cases[] = {
        {1, 20, 100, {3, 97}, {0, -1}, {14, 0}, 94, {3, 87, 17, 97}},
        {2, 20, 100, {3, 3}, {0, 1}, {14, 0}, 94, {3, 3, 17, 13}},
        {3, 100, 20, {97, 3}, {-1, 0}, {0, 14}, 94, {87, 3, 97, 17}},
        {4, 100, 20, {3, 3}, {1, 0}, {0, 14}, 94, {3, 3, 13, 17}},
        {4, 6, 20, {3, 3}, {1, 0}, {0, 14}, 0, {3, 3, 3, 17}},
        {1, 20, 7, {3, 4}, {0, -1}, {14, 0}, 1, {3, 3, 17, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", " << c.w << " x " << c.h);
        auto meter = add(c.w, c.h, c.orientation);
        meter->setParameter(level);
        EXPECT_EQ(meter->direction(), c.orientation);
        EXPECT_EQ(meter->origin(), c.origin);
        EXPECT_EQ(meter->step(), c.step);
        EXPECT_EQ(meter->across(), c.across);
        EXPECT_EQ(meter->pixelCount(), c.pixelCount);
        const Rect r = meter->segmentRect(0, 10, true);
        EXPECT_FLOAT_EQ(r.left, c.firstTen.left);
        EXPECT_FLOAT_EQ(r.top, c.firstTen.top);
        EXPECT_FLOAT_EQ(r.right, c.firstTen.right);
        EXPECT_FLOAT_EQ(r.bottom, c.firstTen.bottom);
        meter->removeFromParent();
    }
}

TEST_F(LevelMeterTest, SegmentsWithoutInsetReachTheEdgesAcrossTheBar)
{
    auto across = add(100, 20, 4);
    across->setParameter(level);
    // The request -5..500 is clamped to 0..94, which keeps the ends at 3 and 97 along the bar.
    // Without the inset the other axis covers the full 0..20.
    const Rect h = across->segmentRect(-5, 500, false);
    EXPECT_EQ((std::array{h.left, h.top, h.right, h.bottom}), (std::array{3.f, 0.f, 97.f, 20.f}));
    auto upright = add(20, 100, 1);
    upright->setParameter(level);
    // An upright bar counts from the bottom, so pixels 0..4 lie at y 93..97.
    const Rect v = upright->segmentRect(0, 4, false);
    EXPECT_EQ((std::array{v.left, v.top, v.right, v.bottom}), (std::array{0.f, 93.f, 20.f, 97.f}));
}

TEST_F(LevelMeterTest, LevelSplitsAtTheReference)
{
    // The bar's end and the reference are each rounded before the split. Level 0.5 ends at 47 and
    // reference 0.4 at 37.6, rounded to 38, which gives 38 lit and 9 over. Without a reference the
    // whole bar counts as over.
    struct Case
    {
        float level;
        float reference; // raw; NaN none
        int32_t lit, over;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The reference position is not clamped to the bar. 2.0 lies at 188, so all 47 pixels are lit.
    // -1.0 lies at -94, so lit is -94 and over 141, and their sum is still the bar's end, 47.
    const Case cases[] = {
        {0.5f, 0.4f, 38, 9},  {0.5f, none, 0, 47}, {0.3f, 0.4f, 28, 0},
        {1.0f, 1.0f, 94, 0},  {0.0f, 0.4f, 0, 0},  {0.5f, 2.0f, 47, 0}, // a reference past the end
        {0.5f, -1.0f, -94, 141},                                      // and before the start
    };
    auto meter = add(100, 20, 4);
    meter->setParameter(level);
    ASSERT_EQ(meter->pixelCount(), 94);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", reference " << c.reference);
        // Between the first two cases the level stays at 0.5, so a new reference alone has to
        // change the counts.
        meter->setReferenceLevel(c.reference);
        level->setRawValue(c.level, ParameterSource::host);
        frame();
        EXPECT_EQ(meter->litPixels(), c.lit);
        EXPECT_EQ(meter->overPixels(), c.over);
    }
}

TEST_F(LevelMeterTest, ReferenceIsMappedByTheParametersOwnMapper)
{
    auto decibels = makeLevel(-60, 0);
    auto meter = add(100, 20, 4);
    // The raw reference arrives before there is a parameter, so it has to be kept as it is and
    // mapped once the mapper is known.
    meter->setReferenceLevel(-12); // 0.8 of the range: 75 pixels
    meter->setParameter(decibels);
    decibels->setRawValue(-3, ParameterSource::host); // 0.95: 89 pixels
    frame();
    EXPECT_EQ(meter->litPixels(), 75);
    EXPECT_EQ(meter->overPixels(), 14);
}

TEST_F(LevelMeterTest, LevelsThatAreNotFiniteShowAsZero)
{
    auto meter = add(100, 20, 4);
    auto peak = makeLevel(0, 1);
    meter->setParameter(level);
    meter->setSecondaryParameter(peak);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        // Each round starts from a finite 0.5, or 47 pixels, so the zeros below come from the bad
        // value and are not left over from the round before.
        level->setRawValue(0.5f, ParameterSource::host);
        peak->setRawValue(0.5f, ParameterSource::host);
        // What a processor publishes reaches the normalised position unfiltered.
        level->normalised = bad;
        peak->normalised = bad;
        // The direct stores raise no change signal, so refresh() makes the meter read both
        // positions again.
        meter->refresh();
        EXPECT_EQ(meter->litPixels(), 0);
        EXPECT_EQ(meter->overPixels(), 0);
        // 0 and not -1, because a peak parameter is still bound.
        EXPECT_EQ(meter->peakPixel(), 0);
        EXPECT_NO_THROW(test::renderAll(*ui));
    }
}

TEST_F(LevelMeterTest, PeakMarkComesFromTheSecondaryParameter)
{
    auto meter = add(100, 20, 4);
    meter->setParameter(level);
    EXPECT_EQ(meter->peakPixel(), -1);
    auto peak = makeLevel(0, 1);
    meter->setSecondaryParameter(peak);
    EXPECT_EQ(meter->peakPixel(), 0);
    peak->setRawValue(0.75f, ParameterSource::host);
    // 0.75 * 94 is 70.5, which rounds up to 71. No frame runs in between, so the position has to
    // follow the change itself.
    EXPECT_EQ(meter->peakPixel(), 71);
    meter->setSecondaryParameter(nullptr);
    EXPECT_EQ(meter->peakPixel(), -1);
}

TEST_F(LevelMeterTest, UnbindingThePrimaryClearsTheBarButKeepsThePeak)
{
    auto meter = add(100, 20, 4);
    auto peak = makeLevel(0, 1);
    meter->setParameter(level);
    meter->setSecondaryParameter(peak);
    level->setRawValue(0.5f, ParameterSource::host);
    peak->setRawValue(0.6f, ParameterSource::host);
    ASSERT_EQ(meter->overPixels(), 47);
    meter->setParameter(nullptr);
    EXPECT_EQ(meter->litPixels(), 0);
    EXPECT_EQ(meter->overPixels(), 0);
    EXPECT_EQ(meter->peakPixel(), 56);
    level->setRawValue(0.9f, ParameterSource::host); // no longer followed
    // If the old parameter were still followed, 0.9 would show as 85 pixels here.
    EXPECT_EQ(meter->overPixels(), 0);
}

TEST_F(LevelMeterTest, AutomaticDirectionFollowsTheProportionsWhenCommitted)
{
    EXPECT_EQ(add(100, 10, 0)->direction(), TipletLevelMeter::LeftToRight);
    auto upright = add(10, 100, 0);
    EXPECT_EQ(upright->direction(), TipletLevelMeter::BottomToTop);
    // A later change of proportions alone keeps the direction...
    upright->setFixedSize(100, 10);
    frame();
    EXPECT_EQ(upright->direction(), TipletLevelMeter::BottomToTop);
    // ...until the orientation is committed again.
    upright->setOrientation(2);
    // The orientation already was 0. Going through 2, with a frame to commit it, makes the return
    // to 0 a real change that looks at the proportions again.
    frame();
    upright->setOrientation(0);
    frame();
    EXPECT_EQ(upright->direction(), TipletLevelMeter::LeftToRight);
}

TEST_F(LevelMeterTest, ResizingRecomputesThePixelCount)
{
    auto meter = add(100, 20, 4);
    meter->setParameter(level);
    level->setRawValue(1.0f, ParameterSource::host);
    ASSERT_EQ(meter->overPixels(), 94);
    // The level is not set again, so the new count, 50 - 6 = 44, has to be applied to the level
    // already held.
    meter->setFixedSize(50, 20);
    frame();
    EXPECT_EQ(meter->pixelCount(), 44);
    EXPECT_EQ(meter->overPixels(), 44);
}

TEST_F(LevelMeterTest, PaintsNormalAlertAndPeakColours)
{
    auto meter = add(100, 20, 4);
    meter->setStyle<styles::PanelBackgroundColor>(0xFF000000u);
    meter->setStyle<styles::ForegroundColor>(0xFF00FF00u);
    meter->setStyle<styles::AlertColor>(0xFFFF0000u);
    meter->setStyle<styles::HandleColor>(0xFF0000FFu);
    meter->setReferenceLevel(0.25f);
    meter->setParameter(level);
    auto peak = makeLevel(0, 1);
    meter->setSecondaryParameter(peak);
    level->setRawValue(0.5f, ParameterSource::host); // 24 lit, 23 alert
    peak->setRawValue(0.75f, ParameterSource::host); // mark on pixel 70 (70..71)
    auto surface = test::renderAll(*ui);
    // Bar pixel 0 lies at the margin of 10 plus the inset of 3, and y is the middle of the meter's
    // height of 20.
    const int32_t x0 = 10 + 3, y = 10 + 10;
    EXPECT_EQ(surface->pixel(x0 + 5, y), 0xFF00FF00u);
    EXPECT_EQ(surface->pixel(x0 + 30, y), 0xFFFF0000u);
    EXPECT_EQ(surface->pixel(x0 + 60, y), 0xFF000000u);
    // peakPixel() is 71 for this level, but that is the far end of the mark: the one pixel drawn
    // starts at 70, and 71 is background again.
    EXPECT_EQ(surface->pixel(x0 + 70, y), 0xFF0000FFu);
    EXPECT_EQ(surface->pixel(x0 + 71, y), 0xFF000000u);
    EXPECT_EQ(surface->pixel(x0 + 5, 10 + 1), 0xFF000000u); // the inset across the bar
}

// A new level repaints only the stretch between the old and the new ends of the bar, across
// the whole meter: laid over the window as it was, those pixels are a full render's, in every
// direction and at scales 1 and 2, through the reference split and back.
TEST_F(LevelMeterTest, ANewLevelRepaintsOnlyTheStretchItMovesAsAFullRenderWould)
{
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    for (const float scale : {1.0f, 2.0f}) {
        for (const int32_t orientation : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " direction " << orientation);
            ui->root()->removeAllChildren();
            ui->setBackingScale(scale);
            const bool upright = orientation <= 2;
            auto meter = add(upright ? 20 : 100, upright ? 100 : 20, orientation);
            meter->setReferenceLevel(0.75f);
            meter->setParameter(level);
            level->setRawValue(0.2f, ParameterSource::host);
            frame();
            // This surface is carried through the steps below and repainted only inside the dirty
            // region, so a pixel missed in one step stays wrong on it and shows up in the
            // comparison.
            auto screen = test::renderAll(*ui);
            // With the reference at pixel 71 the bar's end goes from 19 to 28, 85, 9, 75 and 80:
            // growth below the split, across it, back, across again, and a last step wholly above
            // it.
            for (const float to : {0.3f, 0.9f, 0.1f, 0.8f, 0.85f}) {
                SCOPED_TRACE(to);
                const int32_t litBefore = meter->litPixels(), before = litBefore + meter->overPixels();
                dirty.setEmpty();
                level->setRawValue(to, ParameterSource::host);
                frame();
                const int32_t litAfter = meter->litPixels(), after = litAfter + meter->overPixels();
                ASSERT_FALSE(dirty.isEmpty());
                // Above the reference the normal part stays as it was: only the red end moves.
                const int32_t from = litBefore != litAfter ? std::min(litBefore, litAfter) : std::min(before, after);
                // One pixel of slack is allowed at each end. From 0.8 to 0.85 the lit part stays
                // 71 and the end moves from 75 to 80, so only 74..81 may be dirty.
                const Rect s = meter->segmentRect(from - 1, std::max(before, after) + 1, false);
                const Rect b = meter->boundsInWindow();
                // The dirty region counts surface pixels while the meter's bounds are in window
                // units, hence the scale.
                const IRect stretch =
                    Rect{(b.left + s.left) * scale, (b.top + s.top) * scale, (b.left + s.right) * scale,
                         (b.top + s.bottom) * scale}
                        .roundOut();
                EXPECT_TRUE(Region(stretch).contains(dirty.bounds()));
                ui->render(screen->canvas(), dirty);
                EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
            }
        }
    }
}

} // namespace
} // namespace corvid
