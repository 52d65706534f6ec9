// The flagship's VU meter: the dB scale and its angles, the ball's place and fade, the
// smoothing against the frame clock, the clip light's states, and readings that would
// otherwise put NaN into the drawing.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "products/vandrel/ui/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace corvid::vandrel {
namespace vandrel_meter_test {

// The meter reports its angles in radians, and the expectations below are written in degrees.
constexpr float degrees = 180.0f / std::numbers::pi_v<float>;

// The range ends at 2^30, so the small counts used here are far from the mapper's upper limit and
// are not altered by it.
std::shared_ptr<Parameter<int32_t, false>> makeCounter(int32_t value)
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Clip Counter", value, std::make_shared<LinearMapper<int32_t>>(0, 1 << 30), nullptr, false, L"", false,
             2, 0, false);
    return p;
}

TEST(VandrelMeterScale, LevelsMapToScalePositions)
{
    // The last two entries lie beyond the scale: +10 dB must give position 0 and -1000 dB position
    // 1. In between, the first 6 dB are linear (3 dB is 0.0967, 6 dB is 0.1933), and from there
    // each doubling of the level in dB adds about 0.1613, so -192 dB ends at 0.1933 + 5 × 0.1613 =
    // 1.
    const float levels[] = {0, -3, -6, -12, -24, -48, -96, -192, 10, -1000};
    const float positions[] = {0, 0.0967f, 0.1933f, 0.3547f, 0.5160f, 0.6773f, 0.8387f, 1, 0, 1};
    for (size_t i = 0; i < std::size(levels); ++i)
        EXPECT_NEAR(Meter::positionOfLevel(levels[i]), positions[i], 1e-4f) << levels[i];
    // Y grows downwards, so negative angles point above the horizontal. The scale sweeps 108
    // degrees from right to left.
    EXPECT_NEAR(Meter::angleOfPosition(0) * degrees, -35.5f, 0.01f);
    EXPECT_NEAR(Meter::angleOfPosition(1) * degrees, -143.5f, 0.01f);
}

class VandrelMeterTest : public corvid::test::UIFixture<>
{
protected:
    VandrelMeterTest() : corvid::test::UIFixture<>(400, 200)
    {
        // The meter fills 307 × 150 at the window's top left, which puts its middle at x = 153.5.
        // The angle arithmetic and the press position in the tests below depend on this size.
        meter->setFixedSize(307, 150);
        ui->root()->addChild(meter);
        frame();
    }
    // Binding is left to each test, so that the unbound meter can be looked at too. The clip light
    // takes `clips` as its baseline.
    void bind(int32_t clips = 0)
    {
        counter = makeCounter(clips);
        meter->setParameters(rms, peak, counter);
    }
    // Sets both readings, lets `ms` pass and paints.
    void show(float rmsValue, float peakValue, uint32_t ms)
    {
        // The values are written straight into the fields, so the repaint is requested by hand.
        // The clock moves before the render because smoothing uses the time that has passed when
        // the meter paints.
        rms->value = rmsValue;
        peak->value = peakValue;
        meter->redraw();
        clock.now += ms;
        corvid::test::renderAll(*ui);
    }
    // Button 0 is the left one and 1 the right one. The point lies inside the meter's right part.
    void press(int button)
    {
        ui->mouseMoveTo(290, 100);
        ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }

    std::shared_ptr<Meter> meter = std::make_shared<Meter>();
    std::shared_ptr<Parameter<float, false>> rms = corvid::test::makeTestParameter(L"VU RMS", 0, 10, 0);
    std::shared_ptr<Parameter<float, false>> peak = corvid::test::makeTestParameter(L"VU Peak", 0, 10, 0);
    std::shared_ptr<Parameter<int32_t, false>> counter;
};

TEST_F(VandrelMeterTest, FullScaleAndAboveSitAtTheRightEnd)
{
    bind();
    // 1.0 is exactly 0 dB and 10.0 lies above it. Both must end at the same place: seen from the
    // pivot (153.5, 204) the ball is 140.03 to the right and 99.88 up, which is -35.5 degrees.
    for (float value : {1.0f, 10.0f}) {
        for (int i = 0; i < 4; ++i)
            show(value, value, 200);
        EXPECT_NEAR(meter->ballCentre().x, 293.53f, 0.01f) << value;
        EXPECT_NEAR(meter->ballCentre().y, 104.12f, 0.01f) << value;
        EXPECT_EQ(meter->ballAlpha(), 255);
        EXPECT_NEAR(meter->peakAngle() * degrees, -35.5f, 0.01f);
    }
}

TEST_F(VandrelMeterTest, MinusTwelveDecibelsSitsAtItsAngle)
{
    bind();
    // The RMS reading is a mean square and the peak reading an amplitude. 10^-1.2 is about 0.0631,
    // or -12 dB by 10·log10; its root, about 0.251, is -12 dB by 20·log10. Both markers therefore
    // belong at one angle: -35.5 - 0.3547 × 108 = -73.8 degrees.
    const float meanSquare = std::pow(10.0f, -1.2f);
    for (int i = 0; i < 4; ++i)
        show(meanSquare, std::sqrt(meanSquare), 200);
    EXPECT_NEAR(meter->smoothedRms(), -12.0f, 1e-3f);
    const float angle = std::atan2(meter->ballCentre().y - 204, meter->ballCentre().x - 153.5f);
    EXPECT_NEAR(angle * degrees, -73.8f, 0.05f);
    EXPECT_NEAR(meter->peakAngle() * degrees, -73.8f, 0.05f);
}

TEST_F(VandrelMeterTest, SmoothingFollowsTheTimeBetweenPaints)
{
    bind();
    struct Case
    {
        uint32_t ms;
        float share;
    };
    // The step covers 1 - exp(-0.06 × ms) of the distance: 16 ms gives about 0.617. At 200 ms the
    // exponent expected is 6, not 12, so a long gap counts as 100 ms. With no time passed nothing
    // moves.
    for (const Case c : {Case{16, 1 - std::exp(-0.96f)}, Case{200, 1 - std::exp(-6.0f)}, Case{0, 0}}) {
        SCOPED_TRACE(c.ms);
        for (int i = 0; i < 6; ++i)
            show(0.01f, 0.1f, 200); // settled at -20 dB
        const float from = meter->smoothedRms();
        show(1.0f, 1.0f, c.ms); // towards 0 dB
        // The share is the part of the way from the old level to 0 dB that one paint covered.
        EXPECT_NEAR((meter->smoothedRms() - from) / (0.0f - from), c.share, 1e-3f);
        EXPECT_NEAR((meter->smoothedPeak() - from) / (0.0f - from), c.share, 1e-3f);
    }
}

TEST_F(VandrelMeterTest, SilenceHidesTheBallAndPutsTheLineAtTheBottom)
{
    bind();
    EXPECT_EQ(meter->smoothedRms(), Meter::startLevel);
    show(0, 0, 200);
    EXPECT_EQ(meter->ballAlpha(), 0);
    EXPECT_NEAR(meter->peakAngle() * degrees, -143.5f, 0.01f);
    // Each long paint leaves exp(-6), about 0.25 %, of the distance, so it takes further paints to
    // come within 0.1 of the floor. That floor is finite: -379.3 is 10·log10 of about 1.18e-38,
    // and -758.6 is 20·log10 of the same number.
    show(0, 0, 200);
    show(0, 0, 200);
    EXPECT_NEAR(meter->smoothedRms(), -379.3f, 0.1f);
    EXPECT_NEAR(meter->smoothedPeak(), -758.6f, 0.1f);
}

TEST_F(VandrelMeterTest, ReadingsThatAreNotFiniteCountAsSilence)
{
    bind();
    // A smoother builds on its previous result, so a single NaN let through would stay in it for
    // good. Infinity runs second, from a meter already at silence, and must leave it there.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        show(bad, bad, 200);
        show(bad, bad, 200);
        show(bad, bad, 200);
        EXPECT_NEAR(meter->smoothedRms(), -379.3f, 0.1f);
        EXPECT_NEAR(meter->smoothedPeak(), -758.6f, 0.1f);
        EXPECT_TRUE(std::isfinite(meter->ballCentre().x));
        EXPECT_EQ(meter->ballAlpha(), 0);
    }
}

TEST_F(VandrelMeterTest, WithoutImagesOnlyTheLineDrawsAndUnboundNothing)
{
    // This executable's resources hold no skin: the three pictures are empty.
    const IRect all{0, 0, 400, 200};
    EXPECT_TRUE(corvid::test::inkBounds(*corvid::test::renderAll(*ui), all).isEmpty()) << "unbound";
    bind();
    show(1, 1, 200);
    const IRect ink = corvid::test::inkBounds(*corvid::test::renderAll(*ui), all);
    EXPECT_FALSE(ink.isEmpty());
    // The meter is 307 wide; ink narrower than 20 leaves room for the thin peak line and for no
    // background.
    EXPECT_LT(ink.width(), 20);
}

TEST_F(VandrelMeterTest, ClipLightFollowsTheCounterUntilALeftPress)
{
    bind(5);
    frame();
    EXPECT_FALSE(meter->isClipLit());
    // The baseline is 5 from binding, so a count of 6 lights the lamp.
    counter->setRawValue(6, ParameterSource::host);
    EXPECT_TRUE(meter->isClipLit());
    press(1);
    EXPECT_TRUE(meter->isClipLit()) << "a right press";
    press(0);
    EXPECT_FALSE(meter->isClipLit());
    EXPECT_EQ(meter->clipBaseline(), 6);
    // The lamp latches: 7 lights it, and a return to 6, the baseline of the last press, does not
    // put it out.
    counter->setRawValue(7, ParameterSource::host);
    counter->setRawValue(6, ParameterSource::host);
    EXPECT_TRUE(meter->isClipLit()) << "back at the baseline, still lit";
    // The new counter is passed in directly while the member `counter` still holds the old one, so
    // the change to 100 below goes to a counter the meter has let go of.
    meter->setParameters(rms, peak, makeCounter(9));
    EXPECT_FALSE(meter->isClipLit()) << "rebinding clears it";
    EXPECT_EQ(meter->clipBaseline(), 9);
    counter->setRawValue(100, ParameterSource::host);
    EXPECT_FALSE(meter->isClipLit()) << "the old counter is no longer heard";
}

} // namespace vandrel_meter_test
} // namespace corvid::vandrel
