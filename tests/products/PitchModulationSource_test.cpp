/*
 * Feeds a pitch-tracking modulation source with sines of known pitch and checks the value, level
 * and tracker state that result. The source works on a parameter record that it consults while
 * processing, so the tests change the record between blocks and see the effect at the next process
 * call. Its value is the distance from the root in notes divided by 120, which makes an octave
 * 0.1. The sample rate has to be set before the first block, as that sizes the histories and
 * resets the tracker.
 */
#include "products/modular/PitchModulationSource.h"

#include "engine/core/dsp/Followers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::modular::pitchmodulationsource {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;

// The pitch source at 48 kHz listening to "Main" (source 1), fed a sine block by block.
struct Pitch
{
    Pitch()
    {
        record.source = 1;
        record.threshold = 0.01f;
        pitch.setSampleRate(kRate);
        pitch.setRouted(true);
        // Seven inputs, all flagged silent until sine() fills the second. The buffers point into
        // the vectors, which therefore must not be resized afterwards.
        for (int s = 0; s < 7; ++s) {
            channels[s][0].assign(kBlock, 0.0f);
            channels[s][1].assign(kBlock, 0.0f);
            inputs[s] = StereoBuffer(channels[s][0].data(), channels[s][1].data());
            inputs[s].silent = true;
        }
    }

    // The phase carries over between calls, so a change of frequency causes no jump in the
    // waveform. One block lasts 64 / 48000 s, about 1.33 ms.
    void sine(float frequency, float amplitude, int blocks, bool publish = true)
    {
        auto& in = inputs[1];
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                in.left[i] = amplitude * static_cast<float>(std::sin(phase));
                // At half the level, the right side lets the level checks tell the louder side
                // (0.5) from a mean of both (0.375).
                in.right[i] = 0.5f * in.left[i];
                phase += 2.0 * M_PI * frequency / kRate;
            }
            in.silent = false;
            pitch.process(inputs, 7, kBlock, publish);
        }
    }

    PitchParameters record;
    PitchModulationSource pitch{record};
    std::vector<float> channels[7][2];
    StereoBuffer inputs[7];
    double phase = 0.0;
};

float noteFrequency(double note)
{
    return static_cast<float>(440.0 * std::pow(2.0, (note - 69.0) / 12.0));
}

TEST(PitchModulationSource, TracksTheNoteAgainstTheRoot)
{
    struct Case
    {
        float frequency;
        int32_t root;
        // This is (note - root) / 120: 220 Hz is note 57, which against root 69 gives -12 / 120 =
        // -0.1. The tolerance of 0.002 is about a quarter of a note.
        float expected;
    };
    const Case cases[] = {
        {440.0f, 69, 0.0f}, {440.0f, 57, 0.1f}, {220.0f, 69, -0.1f}, {880.0f, 69, 0.1f},
        {noteFrequency(40.0), 69, -29.0f / 120.0f}, {noteFrequency(100.0), 69, 31.0f / 120.0f},
    };
    for (const Case& c : cases) {
        Pitch p;
        p.record.root = c.root;
        p.sine(c.frequency, 0.5f, 375); // half a second
        EXPECT_NEAR(p.pitch.getValue(), c.expected, 0.002f) << c.frequency << " " << c.root;
        EXPECT_TRUE(p.record.inputLevel.changed);
        EXPECT_GT(p.record.inputLevel.value, 0.45f); // the level follower, between the peaks
        EXPECT_LE(p.record.inputLevel.value, 0.5f);
    }
}

TEST(PitchModulationSource, ReversedRangeTracksOneNoteUpFromTheLowest)
{
    Pitch p;
    p.record.lowestNote = 100;
    p.record.highestNote = 50;
    p.sine(noteFrequency(100.5), 0.5f, 10);
    EXPECT_EQ(p.pitch.tracker.lowest, 100);
    // A top below the bottom gives way to the note just above the bottom, so 100 and 50 become 100
    // and 101.
    EXPECT_EQ(p.pitch.tracker.highest, 101);
    // The candidates reach one note beyond the range on both sides.
    EXPECT_EQ(p.pitch.tracker.lags[0], static_cast<int32_t>(std::floor(kRate / noteFrequency(99.0) + 0.5f)));
    // Higher notes have shorter periods, so the last candidate is the smallest: 48000 / 2960 Hz
    // rounds to 16 frames, against 19 for note 99.
    EXPECT_EQ(p.pitch.tracker.lags[99], static_cast<int32_t>(std::floor(kRate / noteFrequency(102.0) + 0.5f)));
    // Out-of-range notes are clamped to 24..108.
    Pitch q;
    q.record.lowestNote = 3;
    q.record.highestNote = 200;
    q.sine(440.0f, 0.5f, 1);
    EXPECT_EQ(q.pitch.tracker.lowest, 24);
    EXPECT_EQ(q.pitch.tracker.highest, 108);
}

TEST(PitchModulationSource, LagsStepInFractionsOfANote)
{
    // 100 candidates over notes 59..71: with an integer step they would all sit on whole notes.
    Pitch p;
    p.record.lowestNote = 60;
    p.record.highestNote = 70;
    p.sine(440.0f, 0.5f, 1);
    std::vector<int32_t> lags(p.pitch.tracker.lags, p.pitch.tracker.lags + PitchTracker::lagCount);
    EXPECT_TRUE(std::is_sorted(lags.rbegin(), lags.rend()));
    // unique() drops just neighbouring repeats, hence the order check first. The lags run from 194
    // down to 97 frames; whole notes would give at most 13 different ones.
    lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
    EXPECT_GT(lags.size(), 50u);
}

TEST(PitchModulationSource, QuietInputKeepsTheLastValue)
{
    Pitch p;
    p.record.threshold = 0.2f;
    p.sine(440.0f, 0.5f, 375);
    const float tracked = p.pitch.getValue();
    ASSERT_NEAR(tracked, 0.0f, 0.002f);
    p.sine(220.0f, 0.05f, 50); // the level falls below 0.2 within these
    ASSERT_TRUE(p.pitch.tracker.belowThreshold);
    const float held = p.pitch.getValue();
    // The comparison is loose because the tracker can follow the new tone until the level sinks
    // below the threshold. From then on the value must not move at all, so the later check is
    // exact.
    EXPECT_NEAR(held, tracked, 0.002f);
    p.sine(220.0f, 0.05f, 325);
    EXPECT_TRUE(p.pitch.tracker.belowThreshold);
    EXPECT_EQ(p.pitch.getValue(), held);
}

TEST(PitchModulationSource, RestsWhenNobodyListensOrTheInputIsSilent)
{
    struct Case
    {
        const char* name;
        bool routed;
        int32_t visible;
        bool publish;
        bool silent;
        bool tracks;
    };
    // Tracking needs a signal and a use for the result: a route, or a visible source in a block
    // that publishes.
    const Case cases[] = {
        {"routed", true, 0, false, false, true},
        {"visible while publishing", false, 1, true, false, true},
        {"visible without publishing", false, 1, false, false, false},
        {"unrouted and not visible", false, 0, true, false, false},
        {"routed but silent", true, 0, true, true, false},
    };
    for (const Case& c : cases) {
        Pitch p;
        p.sine(440.0f, 0.5f, 100);
        const float level = p.pitch.tracker.level;
        p.pitch.setRouted(c.routed);
        p.record.visible = c.visible;
        p.inputs[1].silent = c.silent;
        p.pitch.process(p.inputs, 7, kBlock, c.publish);
        if (c.tracks) {
            EXPECT_FALSE(p.pitch.tracker.restart) << c.name;
            continue;
        }
        EXPECT_TRUE(p.pitch.tracker.restart) << c.name;
        // At rest the level decays over the block's 64 frames whatever the buffer holds, which
        // here is still the last sine.
        EXPECT_EQ(p.pitch.tracker.level, decayedBy(level, p.pitch.tracker.releaseCoefficient, kBlock)) << c.name;
        // A history's length of rest leaves the histories silent.
        for (int b = 0; b < 16384 / kBlock; ++b)
            p.pitch.process(p.inputs, 7, kBlock, c.publish);
        const auto& left = p.pitch.tracker.leftHistory;
        const auto& right = p.pitch.tracker.rightHistory;
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; })) << c.name;
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; })) << c.name;
        EXPECT_NEAR(p.pitch.getValue(), 0.0f, 0.002f) << c.name; // the last value stays
    }
}

TEST(PitchModulationSource, NoSourceShowsNoLevelAndKeepsTheValue)
{
    for (int32_t source : {-1, 7, 100}) {
        Pitch p;
        p.sine(220.0f, 0.5f, 375);
        const float value = p.pitch.getValue();
        p.record.source = source;
        // sine() has already raised the flag, so it is cleared to show that the next block raises
        // it again.
        p.record.inputLevel.changed = false;
        p.pitch.process(p.inputs, 7, kBlock, false);
        EXPECT_EQ(p.record.inputLevel.value, 0.0f) << source;
        EXPECT_TRUE(p.record.inputLevel.changed) << source;
        EXPECT_EQ(p.pitch.getValue(), value) << source;
    }
}

TEST(PitchModulationSource, HistoriesHoldTwoHundredMillisecondsSizedOnPrepare)
{
    // The size is 0.2 s of frames rounded up to a power of two: 9600 at 48 kHz gives 16384, 19200
    // at 96 kHz gives 32768.
    const std::pair<float, size_t> cases[] = {{44100.0f, 16384}, {48000.0f, 16384}, {96000.0f, 32768}, {22050.0f, 8192}};
    for (auto [rate, size] : cases) {
        PitchParameters record;
        PitchModulationSource p(record);
        p.setSampleRate(rate);
        EXPECT_EQ(p.tracker.leftHistory.size(), size) << rate;
        EXPECT_EQ(p.tracker.rightHistory.size(), size) << rate;
        // Reset starts at the middle note of the range.
        EXPECT_NEAR(p.tracker.period, rate / noteFrequency(66.0), 1e-2f) << rate;
        EXPECT_TRUE(p.tracker.restart);
    }
}

TEST(PitchModulationSource, PlotsTheTrackedValueEveryFiveMilliseconds)
{
    Pitch p;
    SourcePlot plot;
    p.record.plot = &plot;
    p.sine(220.0f, 0.5f, 375);
    for (int b = 0; b < 375; ++b)
        p.pitch.plot(true, kBlock / kRate);
    std::vector<float> values(1000);
    values.resize(static_cast<size_t>(plot.read(values.data(), 1000)));
    // 375 blocks of 64 frames last 0.5 s, which makes 100 points at 5 ms each.
    EXPECT_NEAR(static_cast<double>(values.size()), 100.0, 1.0);
    for (float v : values)
        EXPECT_NEAR(v, -0.1f, 0.002f); // the tracked value, without the root
}

} // namespace
} // namespace corvid::modular::pitchmodulationsource
