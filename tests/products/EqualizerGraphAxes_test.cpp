// The parametric equaliser's section mapping (Q positions, design rate, shifted cutoffs), its
// gain axis (fit to the handles, tick steps) and the note texts both equalisers share.
#include "products/EqualizerGraph.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/GainAxis.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

// Positions are logarithmic between a type's smallest and largest Q. For a cut, ln(0.7071 /
// 0.0316) / ln(1000) is about 0.4498; for a peak, 1.0 lies midway between 0.025 and 40 by ratio,
// hence 0.5.
TEST(EqualizerSectionMapping, QPositionsOfTheDefaultsAndTheTableEnds)
{
    struct Case
    {
        int32_t type;
        float q;
        float position;
    };
    for (const Case c : {Case{S::highCut, 0.70710677f, 0.44982834f}, Case{S::lowCut, 0.70710677f, 0.44982834f},
                         Case{S::lowShelf, 0.70710677f, 0.5f}, Case{S::highShelf, 0.70710677f, 0.5f},
                         Case{S::peak, 1.0f, 0.5f}, Case{S::notch, 1.0f, 0.5f}})
        EXPECT_NEAR(qNorm(c.type, c.q), c.position, 1e-6f) << c.type;
    struct Ends
    {
        int32_t type;
        float min, max;
    };
    for (const Ends e : {Ends{S::highCut, 0.031622775f, 31.622776f}, Ends{S::lowCut, 0.031622775f, 31.622776f},
                         Ends{S::notch, 0.025f, 40.0f}, Ends{S::peak, 0.025f, 40.0f},
                         Ends{S::lowShelf, 0.35355338f, 1.4142135f}, Ends{S::highShelf, 0.35355338f, 1.4142135f}}) {
        EXPECT_FLOAT_EQ(qFromNorm(e.type, 0.0f), e.min) << e.type;
        EXPECT_FLOAT_EQ(qFromNorm(e.type, 1.0f), e.max) << e.type;
        // Not clamped: the parameter clamps when it is set.
        EXPECT_GT(qNorm(e.type, e.max * 2.0f), 1.0f);
    }
}

// Auto doubles the lower host rates but leaves 88200 alone, while the explicit setting doubles
// even 96000 and off keeps the host rate. The results can be compared exactly, since doubling
// loses no precision.
TEST(EqualizerSectionMapping, DesignRateOrdersAndShiftedCutoffs)
{
    struct Rate
    {
        double host;
        int32_t oversample;
        double design;
    };
    for (const Rate r : {Rate{44100, oversampleAuto, 88200}, Rate{88200, oversampleAuto, 88200},
                         Rate{70000, oversampleAuto, 140000}, Rate{96000, oversampleX2, 192000},
                         Rate{44100, oversampleOff, 44100}})
        EXPECT_EQ(computeDesignRate(r.host, r.oversample), r.design) << r.host << " " << r.oversample;
    EXPECT_EQ(sectionOrder(S::slope96), 12);
    EXPECT_EQ(sectionOrder(S::slope72), 10);
    EXPECT_EQ(sectionOrder(9), 2);
    // A shift of 12 doubles the cutoff. 15000 would become 30000 and is held at 20480, while 1000
    // reaches its full 2000.
    EXPECT_FLOAT_EQ(effectiveCutoff(15000.0f, frequencyFactor(12.0f)), 20480.0f);
    EXPECT_FLOAT_EQ(effectiveCutoff(1000.0f, frequencyFactor(12.0f)), 2000.0f);
}

// The note is the nearest semitone to the frequency, and the cents are the rounded distance from
// it: 445 Hz lies 1200 × log2(445 / 440), about 19.6 cents, above A4 and reads +20.
TEST(EqualizerNoteText, NamesAndCents)
{
    struct Case
    {
        float frequency;
        bool cents;
        std::wstring text;
    };
    // For note −1, −1 / 12 rounded down is −1, which gives octave −2; truncation would give 0 and
    // repeat the B-1 of note 11. Zero has no logarithm, so its text is a fixed C-1.
    for (const Case& c : {Case{440.0f, false, L"A4"}, Case{440.0f, true, L"A4 +0"}, Case{445.0f, true, L"A4 +20"},
                          Case{435.0f, true, L"A4 -20"}, Case{261.63f, true, L"C4 +0"}, Case{27.5f, false, L"A0"},
                          Case{16.0f, false, L"C0"},
                          // Note 11 and note −1 lie an octave apart: the octave rounds down.
                          Case{15.434f, false, L"B-1"}, Case{7.717f, false, L"B-2"}, Case{0.0f, false, L"C-1"}})
        EXPECT_EQ(formatNote(c.frequency, c.cents), c.text) << c.frequency;
    NoteAxisFormatter formatter;
    // The axis shows the bare note: 445 gives "A4" although it lies 20 cents off.
    EXPECT_EQ(formatter.format(445.0, 7.0), L"A4");
}

// Creates a real plug-in instance to get an editor model, because the axis reads its handles from
// the model's sections.
class EqualizerGainAxisTest : public ::testing::Test
{
protected:
    EqualizerGainAxisTest()
        : instance(createPluginInstance(HostContext{1, 1, 0})),
          model(std::dynamic_pointer_cast<EqualizerEditorModel>(instance.editorModel))
    {
    }
    // The gain is given in decibels, while q is a position from 0 to 1.
    void add(int s, int32_t type, float q, float gain)
    {
        auto& section = model->sections[static_cast<size_t>(s)];
        section.active.setRawValue(true, ParameterSource::user);
        section.type.setRawValue(static_cast<S::Type>(type), ParameterSource::user);
        section.q.setRawValue(q, ParameterSource::user);
        section.gain.setRawValue(gain, ParameterSource::user);
    }
    // Must stay declared before the model, because members are initialised in declaration order
    // and the model is taken from the instance.
    PluginInstance instance;
    std::shared_ptr<EqualizerEditorModel> model;
};

// The range is symmetric around 0 and has a floor, a margin and a ceiling: at least ±8.5,
// otherwise the farthest counted handle plus a tenth, and at most ±31.5.
TEST_F(EqualizerGainAxisTest, ResetFitsTheActiveHandles)
{
    GainAxis axis;
    EXPECT_DOUBLE_EQ(axis.getVisibleMax(), 8.5);
    axis.setModel(model);
    axis.resetToDefault();
    EXPECT_DOUBLE_EQ(axis.getVisibleMin(), -8.5);
    add(0, S::notch, 1.0f, 25.0f); // a notch's gain never counts
    // Has a type whose gain would count and a large gain, but is never activated, so it must not
    // widen the range.
    auto& inactive = model->sections[3];
    inactive.gain.setRawValue(20.0f, ParameterSource::user);
    inactive.type.setRawValue(S::peak, ParameterSource::user);
    axis.resetToDefault();
    EXPECT_DOUBLE_EQ(axis.getVisibleMax(), 8.5);
    // A cut of 12 dB sets the reach on both sides: 12 × 1.1 = 13.2. The check allows for float
    // rounding.
    add(1, S::peak, 0.5f, -12.0f);
    axis.resetToDefault();
    EXPECT_NEAR(axis.getVisibleMin(), -13.2, 1e-5);
    EXPECT_NEAR(axis.getVisibleMax(), 13.2, 1e-5);
    add(2, S::lowCut, 1.0f, 0.0f); // its handle stands at +30 dB: ±33 held to the limit
    axis.resetToDefault();
    EXPECT_DOUBLE_EQ(axis.getVisibleMin(), -31.5);
    EXPECT_DOUBLE_EQ(axis.getVisibleMax(), 31.5);
}

// The argument is the share of the strip that one label needs, here 26 pixels of its height.
// Multiplied by the visible span, it gives the smallest distance between ticks in decibels.
TEST(EqualizerGainAxis, TickStepsFollowSpanAndStripHeight)
{
    GainAxis axis;
    axis.setVisibleRange(-31.5, 31.5);
    // 63 × 26 / 300 is 5.46 dB, so the ticks stand 6 dB apart. From −30 to +30 that makes 11, and
    // the ends at ±31.5 get none.
    auto ticks = axis.ticks(26.0 / 300.0);
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_DOUBLE_EQ(ticks.front().value(), -30.0);
    EXPECT_DOUBLE_EQ(ticks[1].value(), -24.0);
    EXPECT_DOUBLE_EQ(ticks.back().value(), 30.0);
    EXPECT_EQ(ticks.back().text(), L"+30");
    // The narrowest span (a twentieth of 63 dB) around 0.
    axis.setVisibleRange(-1.575, 1.575);
    EXPECT_NEAR(axis.getVisibleMax() - axis.getVisibleMin(), 3.15, 1e-9);
    struct Case
    {
        double pixels;
        double interval;
        double step;
    };
    // Over 3.15 dB, 600 pixels need at least 0.137 dB between ticks and get 0.25; 300 pixels need
    // 0.273 and get 0.5. The step a tick reports is a value of its own and can be finer than the
    // distance.
    for (const Case c : {Case{600, 0.25, 0.025}, Case{300, 0.5, 0.5}}) {
        ticks = axis.ticks(26.0 / c.pixels);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_NEAR(ticks[1].value() - ticks[0].value(), c.interval, 1e-12) << c.pixels;
        EXPECT_NEAR(ticks[0].step(), c.step, 1e-6) << c.pixels;
    }
    // Zoomed in no further than a twentieth.
    axis.setVisibleRange(-0.1, 0.1);
    // A span of 0.2 was asked for, and the axis widens it to 63 / 20 = 3.15.
    EXPECT_NEAR(axis.getVisibleMax() - axis.getVisibleMin(), 3.15, 1e-9);
}

} // namespace
} // namespace corvid::equalizer
