/*
 * Drives one envelope block by block, as a processor would, and checks its peak, RMS and ADSR
 * modes, its plot output and the note, velocity and pressure values of the MIDI sources. Each
 * block has two halves: detect measures the inputs and may move the ADSR gate, then update
 * advances the envelope by the block's duration and yields the output. The tests change the
 * parameter record directly between calls, and the envelope picks the new settings up from there.
 * Expected times are counted in blocks of 64 frames at 48 kHz, about 1.33 ms each.
 */
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/MidiSources.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::modular {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
// 64 / 48000 s is 1.333 ms, so 75 blocks make exactly 0.1 s; the block counts below are built on
// that.
constexpr float kBlockSeconds = kBlock / kRate;

// One envelope at 48 kHz on a plain record, with seven input views of up to 512 frames.
struct Envelope
{
    Envelope()
    {
        // The plot is attached before the envelope runs, since the plot tests read their values
        // back through this pointer.
        record.plot = plot.get();
        env.setSampleRate(kRate);
        env.reset();
        for (int s = 0; s < 7; ++s) {
            channels[s][0].assign(512, 0.0f);
            channels[s][1].assign(512, 0.0f);
            // The views keep raw pointers into the vectors, so the vectors must not grow or be
            // reassigned to a larger size after this point.
            inputs[s] = StereoBuffer(channels[s][0].data(), channels[s][1].data());
        }
    }

    // Source `s` carries `value` on the left channel for `frames`, then the envelope measures it.
    void feed(int s, float value, int frames = kBlock, bool publish = true)
    {
        // Only the first `frames` samples are overwritten and older ones stay behind them.
        // `frames` must not exceed 512, and 0 writes nothing.
        std::fill(channels[s][0].begin(), channels[s][0].begin() + frames, value);
        std::fill(channels[s][1].begin(), channels[s][1].begin() + frames, 0.0f);
        env.detect(inputs, 7, frames, publish);
    }

    float step(float seconds = kBlockSeconds, bool publish = true)
    {
        // The duration is passed separately from the frame count given to feed, so a test with
        // longer blocks has to pass the matching seconds itself.
        env.update(publish, seconds);
        return env.getOutput();
    }

    // Declaration order matters from here: the plot and the record are built before the envelope
    // that is constructed on the record, and they are destroyed after it.
    std::unique_ptr<SourcePlot> plot = std::make_unique<SourcePlot>();
    EnvelopeParameters record;
    EnvelopeModulationSource env{record};
    std::vector<float> channels[7][2];
    StereoBuffer inputs[7];
};

TEST(EnvelopeModulationSource, PeakFollowerWithoutTimesJumpsToEachBlocksPeak)
{
    // Blocks of 256 frames last 5.3 ms: every update ends a plot tick, which clears the held peak.
    const float seconds = 256.0f / kRate;
    // Depth 2 with a peak of 1.5 expects an output of 3, so the follower's output is not limited
    // to 1.
    for (float depth : {1.0f, 2.0f}) {
        Envelope e;
        e.record.mode = 0;
        e.record.source = 1;
        e.record.attack = 0.0f;
        e.record.release = 0.0f;
        e.record.depth = depth;
        for (float peak : {0.3f, 0.8f, 0.5f, 0.0f, 1.5f}) {
            e.feed(1, peak, 256);
            // With attack and release at zero there is no smoothing, so the comparison can be
            // exact: the output is depth times this block's peak, even when the peak falls from
            // 0.8 to 0.5 or to 0.
            EXPECT_EQ(e.step(seconds), depth * peak) << depth << " " << peak;
            // Peak mode leaves the input level reading untouched; the ADSR mode is the one that
            // fills it, as the burst test shows.
            EXPECT_EQ(e.record.inputLevel.value, 0.0f);
        }
    }
    // Between plot ticks the level holds the largest peak.
    Envelope e;
    e.record.source = 1;
    e.record.attack = 0.0f;
    e.record.release = 0.0f;
    // Two measurements follow each other with no update between them, so no tick can clear the
    // level and the quieter 0.2 must not replace 0.8.
    e.feed(1, 0.8f);
    e.feed(1, 0.2f);
    EXPECT_EQ(e.env.level, 0.8f);
}

// The root mean square of a full-scale sine is 0.707, so an expected level of 1 means the detector
// scales its result to make such a sine read as full scale.
TEST(EnvelopeModulationSource, RmsOfAFullScaleSineReadsOne)
{
    Envelope e;
    e.record.mode = 1;
    e.record.source = 1;
    // The phase runs on across blocks. One period is 48 samples and a block holds 64, so
    // restarting it per block would put a jump in the sine and shift the average.
    double phase = 0.0;
    for (int b = 0; b < 750; ++b) { // one second of 1 kHz
        for (int i = 0; i < kBlock; ++i) {
            e.channels[1][0][static_cast<size_t>(i)] = static_cast<float>(std::sin(phase));
            e.channels[1][1][static_cast<size_t>(i)] = 0.0f;
            phase += 2.0 * M_PI * 1000.0 / kRate;
        }
        e.env.detect(e.inputs, 7, kBlock, true);
        e.step();
    }
    // The last block is measured once more so that the level is read straight after a detect, with
    // no update in between.
    e.env.detect(e.inputs, 7, kBlock, true);
    EXPECT_NEAR(e.env.level, 1.0f, 0.01f);
}

TEST(EnvelopeModulationSource, NoteAdsrRisesDecaysHoldsAndReleases)
{
    Envelope e;
    e.record.mode = 2;
    // Source -1 makes the envelope follow notes; an index from 0 up names an input, for which
    // notes are ignored.
    e.record.source = -1;
    e.record.attack = 0.1f;
    e.record.decay = 0.2f;
    e.record.sustain = 0.5f;
    e.record.release = 0.1f;
    e.record.linear = true;
    e.record.depth = 2.0f;
    e.env.noteOn();
    std::vector<float> v;
    for (int b = 0; b < 600; ++b)
        v.push_back(e.step());
    // 0.1 s are 75 blocks, 0.3 s are 225.
    EXPECT_NEAR(v[0], 2.0f * kBlockSeconds / 0.1f, 1e-5f);
    // Index 74 is the 75th block, the end of the attack, where the envelope is 1 and the output 2.
    // Index 224 ends the decay at sustain 0.5, which depth 2 turns into 1.
    EXPECT_NEAR(v[74], 2.0f, 1e-3f);
    EXPECT_NEAR(v[224], 1.0f, 1e-3f);
    EXPECT_LT(v[150], 2.0f);
    EXPECT_GT(v[150], 1.0f);
    EXPECT_EQ(v[599], 1.0f);
    e.env.noteOff();
    float last = 1.0f;
    // The release takes its full 0.1 s, 75 blocks, from the sustain level as well. At a full-scale
    // slope 0.5 would reach zero after about 38 blocks and the strict fall would end there.
    for (int b = 0; b < 74; ++b) {
        const float now = e.step();
        EXPECT_LT(now, last) << b;
        last = now;
    }
    // This is the 75th block, where rounding may leave a tiny remainder, so its value is not
    // checked; the one after it must be exactly zero and idle.
    e.step();
    EXPECT_EQ(e.step(), 0.0f);
    EXPECT_EQ(e.env.adsr.stage, AdsrStepper::Idle);

    // A note for another source does nothing.
    e.record.source = 1;
    e.env.noteOn();
    EXPECT_EQ(e.step(), 0.0f);
}

TEST(EnvelopeModulationSource, LegatoContinuesFromTheCurrentLevel)
{
    for (bool legato : {true, false}) {
        Envelope e;
        e.record.mode = 2;
        e.record.attack = 0.1f;
        e.record.sustain = 0.5f;
        e.record.release = 1.0f;
        e.record.linear = true;
        e.record.legato = legato;
        e.env.noteOn();
        for (int b = 0; b < 400; ++b)
            e.step();
        e.env.noteOff();
        // 100 blocks are 0.133 s of a 1 s release, so the envelope is still well above zero when
        // the second note arrives.
        for (int b = 0; b < 100; ++b)
            e.step();
        const float before = e.env.getOutput();
        // Without a clear remaining level the legato and the restarted attack would be too close
        // to tell apart.
        ASSERT_GT(before, 0.2f);
        e.env.noteOn();
        const float after = e.step();
        // Both cases climb by the same full-scale attack step of 0.0133. Legato adds it to the
        // level that was left, while the other restarts from zero.
        if (legato)
            EXPECT_NEAR(after, before + kBlockSeconds / 0.1f, 1e-5f);
        else
            EXPECT_NEAR(after, kBlockSeconds / 0.1f, 1e-6f);
    }
}

TEST(EnvelopeModulationSource, InputAdsrStartsOnABurstAndReleasesThirtyMillisecondsAfter)
{
    Envelope e;
    e.record.mode = 2;
    e.record.source = 1;
    // The gate opens on input above this level: the 0.05 burst must do nothing and the 0.5 burst
    // must start the attack.
    e.record.threshold = 0.1f;
    e.record.attack = 0.01f;
    e.record.sustain = 1.0f;
    e.record.release = 0.1f;
    e.record.linear = true;
    EXPECT_EQ(e.step(), 0.0f);
    e.feed(1, 0.05f);
    EXPECT_EQ(e.step(), 0.0f); // below the threshold
    e.feed(1, 0.5f);
    EXPECT_TRUE(e.env.adsr.gate);
    // The reading has already taken one decay factor of 0.999 when detect returns, so it is 0.4995
    // and not the raw 0.5.
    EXPECT_EQ(e.record.inputLevel.value, 0.5f * 0.999f);
    // One block of a 10 ms attack is 1.333 / 10, so the first step reaches 0.133.
    EXPECT_NEAR(e.step(), kBlockSeconds / 0.01f, 1e-6f); // the attack shows in the next block
    // 30 ms are 1440 samples: still held after 22 quiet blocks (1408), released after 23 (1472).
    for (int b = 0; b < 22; ++b) {
        e.feed(1, 0.0f);
        e.step();
    }
    EXPECT_TRUE(e.env.adsr.gate);
    // The 10 ms attack is over after 8 blocks, so the output has long been resting on a sustain of
    // 1.
    EXPECT_EQ(e.env.getOutput(), 1.0f);
    e.feed(1, 0.0f);
    // The gate falls inside detect, before any update; the step after it is the first to show the
    // release.
    EXPECT_FALSE(e.env.adsr.gate);
    EXPECT_LT(e.step(), 1.0f);
    // Notes do not start an envelope that listens to an input.
    Envelope n;
    n.record.mode = 2;
    n.record.source = 1;
    n.env.noteOn();
    // The quiet block gives detect a chance to act on the gate, so the zero covers both halves of
    // the cycle.
    n.feed(1, 0.0f);
    EXPECT_EQ(n.step(), 0.0f);
}

TEST(EnvelopeModulationSource, PlotsLevelAndValueEveryFiveMilliseconds)
{
    Envelope e;
    e.record.mode = 2;
    e.record.attack = 0.0f;
    e.record.decay = 0.0f;
    e.record.sustain = 0.5f;
    e.env.noteOn();
    // 0.5 s at one tick per 5 ms gives 100 ticks, each writing a level and a value, hence about
    // 200 numbers. The tolerance of 2 allows one tick more or less.
    for (int b = 0; b < 375; ++b) // 0.5 s
        e.step();
    std::vector<float> values(1000);
    // read returns how many values it copied, and the vector is cut to that so the loop sees no
    // unused zeros.
    values.resize(static_cast<size_t>(e.plot->read(values.data(), 1000)));
    EXPECT_NEAR(static_cast<double>(values.size()), 200.0, 2.0);
    // Values come in pairs, and the loop reads index i + 1, so an odd count has to stop the test
    // here.
    ASSERT_EQ(values.size() % 2, 0u);
    for (size_t i = 0; i < values.size(); i += 2) {
        EXPECT_EQ(values[i], -0.25f) << i; // the held gate
        // With zero attack and decay the envelope sits at its sustain before the first tick, so
        // even the first pair shows 0.5.
        EXPECT_EQ(values[i + 1], 0.5f) << i;
    }
    // Peak mode: the held peak, then the value; the tick clears the peak.
    Envelope p;
    p.record.source = 1;
    p.record.attack = 0.0f;
    // 256 frames are 5.33 ms, enough for one update to cross the 5 ms tick and write exactly one
    // pair.
    p.feed(1, 0.4f, 256);
    p.step(256.0f / kRate);
    float pair[2] = {};
    ASSERT_EQ(p.plot->read(pair, 2), 2);
    EXPECT_EQ(pair[0], 0.4f);
    EXPECT_EQ(pair[1], 0.4f);
    EXPECT_EQ(p.env.level, 0.0f);
    // Without publishing nothing is kept.
    Envelope quiet;
    // The same half second as above, so ticks would have been due; the publish flag alone keeps
    // the plot empty.
    for (int b = 0; b < 375; ++b)
        quiet.step(kBlockSeconds, false);
    EXPECT_EQ(quiet.plot->available(), 0);
}

TEST(EnvelopeModulationSource, ZeroFrameBlockLeavesTheFollowerAlone)
{
    for (int32_t mode : {0, 1}) {
        Envelope e;
        e.record.mode = mode;
        e.record.source = 1;
        e.record.attack = 0.01f;
        e.record.release = 0.1f;
        e.feed(1, 0.5f);
        e.step();
        // These values are taken after a normal block, so they describe a running follower and not
        // its initial state.
        const float follower = e.env.follower;
        const float attack = e.env.attackCoefficient, release = e.env.releaseCoefficient;
        const float rate = e.env.coefficientRate;
        // The fill writes nothing for zero frames, and the 0.9 never reaches the input. The
        // detector has no samples to measure either, so a held reading must survive.
        e.feed(1, 0.9f, 0);
        // A block of zero seconds has no rate from which coefficients could be derived, so update
        // must keep the old coefficients along with the rate they belong to.
        const float out = e.step(0.0f);
        EXPECT_EQ(e.env.follower, follower) << mode;
        // The depth is left at its default, so the output can be compared with the follower
        // directly.
        EXPECT_EQ(out, follower) << mode;
        EXPECT_EQ(e.env.attackCoefficient, attack) << mode;
        EXPECT_EQ(e.env.releaseCoefficient, release) << mode;
        EXPECT_EQ(e.env.coefficientRate, rate) << mode;
    }
}

// Two envelopes that share the block's input peaks follow exactly as two that each take their
// own: the same level, follower and output bits, block after block, whichever inputs and modes
// they use, through a non-finite sample and inputs that change between blocks.
TEST(EnvelopeModulationSource, SharedInputPeaksChangeNothing)
{
    struct Case
    {
        const char* name;
        int32_t sources[2];
        int32_t modes[2];
    };
    // Envelope 0 runs first on the shared peaks, so the order within a row matters. The mixed rows
    // put the peak follower both after and before another mode, in case only one of them fills or
    // uses the shared values.
    const Case cases[] = {
        {"both peak, one input", {0, 0}, {0, 0}},
        {"both peak, two inputs", {1, 2}, {0, 0}},
        {"second on the first's neighbour", {2, 1}, {0, 0}},
        {"rms then peak, one input", {3, 3}, {1, 0}},
        {"adsr then peak, one input", {4, 4}, {2, 0}},
        {"peak then rms, one input", {5, 5}, {0, 1}},
    };
    for (const Case& c : cases) {
        Envelope alone[2], shared[2];
        for (int k = 0; k < 2; ++k)
            for (Envelope* e : {&alone[k], &shared[k]}) {
                e->record.source = c.sources[k];
                e->record.mode = c.modes[k];
                e->record.attack = 0.003f;
                e->record.release = 0.04f;
            }
        uint32_t noise = 12345u;
        for (int b = 0; b < 200; ++b) {
            // Every input gets new samples each block; the peaks must not leak from one to the next.
            for (int s = 0; s < 7; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i) {
                        // A linear congruential generator with a fixed seed: unsigned overflow
                        // wraps by definition, so each run and both pairs get the same samples.
                        noise = noise * 1664525u + 1013904223u;
                        // The top 24 bits fit a float exactly and give a value from -0.5 to just
                        // under 0.5. The factor runs from 1 to 5 with block and input, so block 3
                        // on input 4 has 7 % 5 + 1 = 3 and peaks near 1.5, while its neighbours
                        // peak elsewhere.
                        const float x = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * float(1 + (b + s) % 5);
                        for (Envelope* e : {&alone[0], &alone[1], &shared[0], &shared[1]})
                            e->channels[s][ch][static_cast<size_t>(i)] = b == 50 && i == 7 ? std::numeric_limits<float>::quiet_NaN() : x;
                    }
            // The shared peaks describe one block's samples only, so a new object is made for each
            // block; keeping it would hand on the peaks of the block before.
            InputPeaks peaks;
            for (int k = 0; k < 2; ++k) {
                alone[k].env.detect(alone[k].inputs, 7, kBlock, true);
                shared[k].env.detect(shared[k].inputs, 7, kBlock, true, &peaks);
            }
            for (int k = 0; k < 2; ++k) {
                // Bits are compared rather than values, because NaN is unequal to itself and the
                // two zeros compare equal.
                ASSERT_EQ(std::bit_cast<uint32_t>(shared[k].env.level), std::bit_cast<uint32_t>(alone[k].env.level))
                    << c.name << ", envelope " << k << ", block " << b;
                // step also advances the envelope, so it is called once per envelope and block,
                // after its level has been compared.
                ASSERT_EQ(std::bit_cast<uint32_t>(shared[k].step()), std::bit_cast<uint32_t>(alone[k].step()))
                    << c.name << ", envelope " << k << ", block " << b;
            }
        }
    }
}

TEST(EnvelopeModulationSource, ResetRestsAtTheFloor)
{
    Envelope e;
    EXPECT_EQ(e.env.follower, 0.0f);
    e.record.mode = 2;
    // The note and the step take the envelope out of its idle state, so the reset has something to
    // undo.
    e.env.noteOn();
    e.step();
    e.env.reset();
    EXPECT_EQ(e.env.adsr.stage, AdsrStepper::Idle);
    EXPECT_EQ(e.env.adsr.level, 0.0f);
    EXPECT_FALSE(e.env.adsr.gate);
    EXPECT_EQ(e.env.getOutput(), 0.0f);
    // One more step shows that no gate survived the reset to start the attack again.
    EXPECT_EQ(e.step(), 0.0f);
}

TEST(MidiSourceValues, NoteVelocityAndPressure)
{
    struct Case
    {
        int32_t note;
        float value;
        float output;
    };
    // The value is (note - 69) / 120 and the output is 0.5 plus half of it: note 60 gives -9 / 120
    // = -0.075 and then 0.4625.
    const Case cases[] = {{60, -0.075f, 0.4625f}, {69, 0.0f, 0.5f}, {81, 0.1f, 0.55f}, {0, -0.575f, 0.2125f}};
    for (const Case& c : cases) {
        MidiSourceValues m;
        m.noteOn(c.note, 0.75f);
        // A negative context note means there is none, and the latest note-on is used instead.
        const float v = m.note(-1.0f);
        EXPECT_NEAR(v, c.value, 1e-6f) << c.note;
        EXPECT_NEAR(MidiSourceValues::noteOutput(v), c.output, 1e-6f) << c.note;
        EXPECT_NEAR(m.note(static_cast<float>(c.note)), c.value, 1e-6f) << c.note; // the context's note
    }
    MidiSourceValues m;
    // With no note played the value is 0, the same as for note 69.
    EXPECT_EQ(m.note(-1.0f), 0.0f);
    m.noteOn(60, 0.5f);
    m.noteOn(81, 0.25f);
    m.setPressure(0.6f);
    EXPECT_NEAR(m.note(-1.0f), 0.1f, 1e-6f); // the latest note-on
    EXPECT_NEAR(m.note(69.0f), 0.0f, 1e-6f); // the context's note first
    EXPECT_EQ(m.velocity(), 0.25f);
    EXPECT_EQ(m.channelPressure(), 0.6f);
    // Note 81 is still down, so releasing 60 must not report the end of playing.
    EXPECT_FALSE(m.noteOff(60));
    EXPECT_TRUE(m.noteOff(81)); // the last one up
    m.clear();
    EXPECT_EQ(m.note(-1.0f), 0.0f);
    EXPECT_EQ(m.velocity(), 0.0f);
    EXPECT_EQ(m.channelPressure(), 0.0f);
}

} // namespace
} // namespace corvid::modular
