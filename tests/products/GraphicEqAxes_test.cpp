// The curve view's axes: band ticks by spacing, gain steps by span and strip height, the
// band-fitting reset, note names with and without cents and the note ticks.
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvid::graphiceq {
namespace {

// Drives the axis classes directly, without a window: a test sets a visible range, asks for ticks
// and compares values, positions and labels with figures worked out beforehand. Axis spacing is
// passed as a fraction of the axis length, such as 26.0 / 260, while noteTicks takes a width in
// pixels. A requested range may be widened before it is stored, so the zoom tests read it back.
// The reset test also builds a plugin model, because there the range comes from band gains. This
// helper reduces ticks to their values so that a whole row compares in one assertion.
std::vector<double> values(const std::vector<AxisTick>& ticks)
{
    std::vector<double> out;
    for (const auto& t : ticks)
        out.push_back(t.value());
    return out;
}

TEST(GraphicEqFrequencyAxis, BandStepFollowsTheSpacing)
{
    FrequencyAxis axis;
    struct Case
    {
        double spacing;
        size_t count;
        int step;
    };
    // The switch lies just above 0.1: a spacing of exactly 0.1 keeps step 1 and 31 ticks, while
    // 0.1000001 moves to step 2, giving bands 0, 2, ... 30, which is 16 ticks. The limit is
    // inclusive, and step 2 still holds at 1.0.
    for (const Case c : {Case{0.1, 31, 1}, Case{0.1000001, 16, 2}, Case{0.02, 31, 1}, Case{1.0, 16, 2}}) {
        SCOPED_TRACE(c.spacing);
        const auto ticks = axis.ticks(c.spacing);
        ASSERT_EQ(ticks.size(), c.count);
        for (size_t i = 0; i < ticks.size(); ++i) {
            const int band = static_cast<int>(i) * c.step;
            EXPECT_EQ(ticks[i].step(), band);
            EXPECT_EQ(ticks[i].value(), static_cast<double>(graphicEqBandFrequency(band)));
            EXPECT_EQ(ticks[i].text(), bandShortText(band));
        }
    }
    EXPECT_EQ(axis.ticks(0.11).back().text(), L"20k");
    EXPECT_EQ(axis.ticks(0.05)[22].text(), L"3.15k");
}

TEST(GraphicEqFrequencyAxis, UnusableSpacingsGiveNoTicks)
{
    FrequencyAxis axis;
    GainAxis gain;
    // 1.0 is still accepted by the frequency axis in the test before, so 1.5 probes beyond a full
    // axis length. NaN needs its own case because comparisons with it are false, so a plain "<= 0"
    // test would let it through.
    for (double spacing : {0.0, -0.5, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(axis.ticks(spacing).empty()) << spacing;
        EXPECT_TRUE(gain.ticks(spacing).empty()) << spacing;
    }
}

TEST(GraphicEqFrequencyAxis, ZoomedInsideOneBandKeepsEveryBandTick)
{
    FrequencyAxis axis;
    axis.setVisibleRange(990, 1010); // below the narrowest span: clamped to 1/20 of the range
    const auto ticks = axis.ticks(0.05);
    ASSERT_EQ(ticks.size(), 31u);
    // Ticks are not cut to the visible range. The outer bands keep positions below 0 and above 1,
    // so code that draws them must expect positions off the strip.
    EXPECT_LT(ticks.front().position(), 0.0);
    EXPECT_GT(ticks.back().position(), 1.0);
    const double span = std::log(axis.getVisibleMax() / axis.getVisibleMin());
    EXPECT_NEAR(span, std::log(axis.getLimitMax() / axis.getLimitMin()) / 20, 1e-9);
}

TEST(GraphicEqGainAxis, StepsFollowSpanAndStripHeight)
{
    struct Case
    {
        double min, max, pixels;
        std::vector<double> expected;
        std::wstring secondLabel;
    };
    // With 260 pixels the spacing is 26 / 260 = 0.1 of the span. A 63 dB span then needs at least
    // 6.3 dB between ticks and gets 12; a 4 dB span needs 0.4 and gets 0.5. Labels use the minus
    // sign U+2212, not the ASCII hyphen.
    const std::vector<Case> cases = {
        {-31.5, 31.5, 260, {-24, -12, 0, 12, 24}, L"\u221212"},
        {-2, 2, 260, {-2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2}, L"\u22121.5"},
    };
    for (const auto& c : cases) {
        GainAxis axis;
        axis.setVisibleRange(c.min, c.max);
        const auto ticks = axis.ticks(26.0 / c.pixels);
        EXPECT_EQ(values(ticks), c.expected);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_EQ(ticks[1].text(), c.secondLabel);
    }
    // The narrowest span, 3.15 dB, on 500 pixels: quarter steps with two decimals.
    GainAxis narrow;
    // 26 / 500 of 3.15 dB is about 0.164 dB, so 0.25 is wide enough. The first multiple of 0.25
    // inside -1.575 is -1.5, which is why the ticks do not start at the range's end.
    narrow.setVisibleRange(-1.575, 1.575);
    const auto ticks = narrow.ticks(26.0 / 500);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().value(), -1.5);
    EXPECT_EQ(ticks[1].value(), -1.25);
    EXPECT_EQ(ticks[1].text(), L"\u22121.25");
    EXPECT_EQ(ticks.back().text(), L"+1.50");
}

TEST(GraphicEqGainAxis, KeepsZeroVisibleAndStopsAtItsZoomLimit)
{
    GainAxis axis;
    EXPECT_EQ(axis.getVisibleMin(), -8.5);
    EXPECT_EQ(axis.getVisibleMax(), 8.5);
    // The request leaves out 0 dB. One percent of the 10 dB top is 0.1, so the lower end has to
    // come down to -0.1 or below; the 1e-9 absorbs rounding.
    axis.setVisibleRange(2, 10);
    EXPECT_LE(axis.getVisibleMin(), -0.1 + 1e-9); // widened to hold 0 dB with a 1 % margin
    // A 1 dB request is widened to 3.15 dB, a twentieth of the 63 dB between -31.5 and 31.5.
    axis.setVisibleRange(-0.5, 0.5);
    EXPECT_NEAR(axis.getVisibleMax() - axis.getVisibleMin(), 3.15, 1e-9);
}

TEST(GraphicEqGainAxis, ResetFitsTheBands)
{
    auto instance = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<GraphicEqEditorModel>(instance.editorModel);
    ASSERT_TRUE(model);
    GainAxis axis;
    axis.setModel(model);
    struct Case
    {
        int band;
        bool setB;
        float gain;
        double expected;
    };
    // The reset takes the largest gain magnitude of either set plus ten percent, but no less than
    // 8.5: -12 gives 12 * 1.1 = 13.2 and 16 gives 17.6, while 7 gives 7.7 and falls back to 8.5.
    // The result is symmetric, so a cut widens the top as well.
    for (const Case c : {Case{0, false, 0.0f, 8.5}, Case{4, false, -12.0f, 13.2}, Case{30, true, 16.0f, 17.6},
                         Case{12, true, 7.0f, 8.5}}) {
        // Both sets are flattened first, or the -12 dB left by an earlier case would still decide
        // the range in a later one.
        for (auto& band : model->bandsA)
            band.gain.setRawValue(0.0f, ParameterSource::user);
        for (auto& band : model->bandsB)
            band.gain.setRawValue(0.0f, ParameterSource::user);
        auto& set = c.setB ? model->bandsB : model->bandsA;
        set[static_cast<size_t>(c.band)].gain.setRawValue(c.gain, ParameterSource::user);
        // Start from a different range, so that the expected one can only come from the reset.
        axis.setVisibleRange(-31.5, 31.5);
        axis.resetToDefault();
        EXPECT_NEAR(axis.getVisibleMax(), c.expected, 1e-5) << c.band;
        EXPECT_NEAR(axis.getVisibleMin(), -c.expected, 1e-5) << c.band;
    }
}

TEST(GraphicEqNotes, NamesWithAndWithoutCents)
{
    struct Case
    {
        float frequency;
        bool cents;
        const wchar_t* text;
    };
    // The nearest note is chosen and cents are the signed rest: 450 Hz is 1200 * log2(450 / 440) =
    // 38.9 cents above A4, and 540 Hz is nearer to C#5, 45 cents below it. 261.6 Hz lies slightly
    // under C4 and must not drop to B3. Zero, negative, NaN and infinite input give the lowest
    // name, C-1, with +0 if cents are asked for.
    for (const Case c : {Case{440.0f, false, L"A4"}, Case{466.16f, true, L"A#4 +0"}, Case{450.0f, true, L"A4 +39"},
                         Case{1000.0f, true, L"B5 +21"}, Case{0.0f, false, L"C-1"}, Case{261.6f, false, L"C4"},
                         Case{540.0f, true, L"C#5 -45"}, Case{-5.0f, false, L"C-1"},
                         Case{std::numeric_limits<float>::quiet_NaN(), true, L"C-1 +0"},
                         Case{std::numeric_limits<float>::infinity(), false, L"C-1"}}) {
        EXPECT_EQ(noteName(c.frequency, c.cents), c.text) << c.frequency;
    }
    NoteAxisFormatter formatter;
    EXPECT_EQ(formatter.format(440.0, 0.0), L"A4");
}

TEST(GraphicEqNotes, TicksStepByTheRoomPerSemitone)
{
    LogarithmicAxis axis(20, 20000);
    auto formatter = std::make_shared<NoteAxisFormatter>();
    // 600 pixels leave about 5 per semitone, so ticks fall on octaves. C10, near 16.7 kHz, lies on
    // the axis too, but the expected row ends at C9.
    const auto c = noteTicks(axis, 600, formatter);
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c.front().text(), L"C1");
    EXPECT_EQ(c.back().text(), L"C9");
    // About 119 semitones: 10.1 pixels each on 1200 gives sixths, 20.2 on 2400 fourths,
    // from the first multiple of the step at or above note 16.
    const auto sixths = noteTicks(axis, 1200, formatter);
    EXPECT_EQ(sixths[0].text(), L"F#0");
    EXPECT_EQ(sixths[2].text(), L"F#1");
    const auto fourths = noteTicks(axis, 2400, formatter);
    EXPECT_EQ(fourths[0].text(), L"E0");
    EXPECT_EQ(fourths[1].text(), L"G#0");
    EXPECT_EQ(fourths[3].text(), L"E1");
    // 400 Hz lies between G4 and G#4, so the first whole note inside is G#4. Under four semitones
    // share 600 pixels, which leaves room for steps of one.
    axis.setVisibleRange(400, 500);
    const auto semitones = noteTicks(axis, 600, formatter);
    EXPECT_EQ(semitones.front().text(), L"G#4");
    // This range has just produced ticks at 600 pixels, so an empty result here is due to the
    // width alone.
    for (double width : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(noteTicks(axis, width, formatter).empty());
    axis.setVisibleRange(440, 450); // no whole note inside
    EXPECT_TRUE(noteTicks(axis, 600, formatter).empty());
}

TEST(GraphicEqBands, LongTexts)
{
    EXPECT_EQ(bandLongText(0), L"20 Hz");
    EXPECT_EQ(bandLongText(2), L"31.5 Hz");
    EXPECT_EQ(bandLongText(22), L"3.15 kHz");
    EXPECT_EQ(bandLongText(30), L"20 kHz");
    // Bands run from 0 to 30, so 31 is the first index past the end.
    EXPECT_EQ(bandLongText(31), L"");
    FrequencyFormatter formatter;
    // The text comes from the second argument, a band position, and not from the first. It is cut
    // down rather than rounded: 17.9 names band 17, 1k, and not band 18.
    EXPECT_EQ(formatter.format(0.0, 17.9), L"1k");
    EXPECT_EQ(formatter.format(0.0, -1.0), L"");
}

} // namespace
} // namespace corvid::graphiceq
