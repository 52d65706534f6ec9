// The ladder filter's processor: linear responses on steady sines, the saturating path's
// high-pass, passband and diode rest states, the oversampling factor, the crossfade on a
// switch and its absence after prepare, steady coefficients, and non-finite input.
#include "products/ProductTestRig.h"
#include "products/ladder/LadderDsp.h"
#include "products/ladder/LadderModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::ladder {
namespace {

struct Settings
{
    float cutoff = 1000.0f;
    float resonance = 0.0f;
    float drive = 1.0f;
    float bias = 0.0f;
    int32_t topology = LadderConstants::Transistor;
    bool saturate = false;
};

struct Rig
{
    explicit Rig(float rate, const Settings& s = {}) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(rate);
        set(s);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(LadderIndex::cutoff, toRawData(s.cutoff));
        model.setParameterValue(LadderIndex::resonance, toRawData(s.resonance));
        model.setParameterValue(LadderIndex::drive, toRawData(s.drive));
        model.setParameterValue(LadderIndex::bias, toRawData(s.bias));
        model.setParameterValue(LadderIndex::topology, toRawData(s.topology));
        model.setParameterValue(LadderIndex::saturate, toRawData(int32_t{s.saturate ? 1 : 0}));
        // A bias makes the saturating stages uneven: only then may the channels differ.
        odd = !s.saturate || s.bias == 0.0f;
    }

    // Straight into process, n frames at a time; the right channel carries the left negated
    // and, while the stages are odd, must come out so.
    std::vector<float> process(std::vector<float> left, int n = 64)
    {
        std::vector<float> right(left.size());
        for (size_t i = 0; i < left.size(); ++i)
            right[i] = -left[i];
        for (size_t done = 0; done < left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), left.size() - done));
            dsp.process(ctx);
        }
        for (size_t i = 0; odd && i < left.size(); ++i)
            if (!(right[i] == -left[i])) {
                ADD_FAILURE() << "right " << right[i] << " is not the left " << left[i] << " negated at " << i;
                break;
            }
        return left;
    }

    LadderDspModel model;
    LadderDsp dsp;
    bool odd = true;
};

std::vector<float> sine(float frequency, float amplitude, float rate, size_t frames)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

// Steady gain: the amplitude (from the mean square) of the last tenth of a second of a
// one-second sine, over its input amplitude; a constant at 0 Hz.
float gainAt(const Settings& s, float frequency, float amplitude = 0.25f, float rate = 48000.0f)
{
    Rig rig(rate, s);
    const auto frames = static_cast<size_t>(rate);
    std::vector<float> in = frequency == 0.0f ? std::vector<float>(frames, amplitude) : sine(frequency, amplitude, rate, frames);
    const std::vector<float> out = rig.process(in);
    const size_t tail = frames / 10;
    double sum = 0.0;
    for (size_t i = frames - tail; i < frames; ++i)
        sum += static_cast<double>(out[i]) * out[i];
    const double rms = std::sqrt(sum / static_cast<double>(tail));
    return static_cast<float>(frequency == 0.0f ? rms / amplitude : rms * std::numbers::sqrt2 / amplitude);
}

TEST(LadderDsp, LinearResponse)
{
    using C = LadderConstants;
    const struct
    {
        Settings settings;
        float frequency;
        float gain;
    } cases[] = {
        {{1000.0f, 0.0f, 1.0f, 0.0f, C::Transistor}, 1000.0f, 0.25f},
        {{1000.0f, 0.0f, 1.0f, 0.0f, C::Transistor}, 0.0f, 1.0f},
        {{1000.0f, 1.0f, 1.0f, 0.0f, C::Transistor}, 0.0f, 0.75f},
        {{1000.0f, 0.5f, 1.0f, 0.0f, C::Transistor}, 0.0f, 0.875f},
        {{1000.0f, 0.0f, 1.0f, 0.0f, C::Diode}, 0.0f, 1.0f},
        {{1000.0f, 1.0f, 1.0f, 0.0f, C::Diode}, 0.0f, 0.75f},
        {{1000.0f, 0.5f, 1.0f, 0.0f, C::Diode}, 0.0f, 0.875f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "topology " << c.settings.topology << ", resonance " << c.settings.resonance
                                        << ", " << c.frequency << " Hz");
        EXPECT_NEAR(gainAt(c.settings, c.frequency), c.gain, 2e-3f);
    }
}

TEST(LadderDsp, CutoffStopsBelowNyquist)
{
    for (int32_t topology : {0, 1}) {
        for (bool saturate : {false, true}) {
            Settings high{20000.0f, 0.3f, 1.0f, 0.0f, topology, saturate};
            Settings limit = high;
            limit.cutoff = 15968.0f;
            const std::vector<float> in = sine(9000.0f, 0.5f, 32000.0f, 2000);
            Rig a(32000.0f, high), b(32000.0f, limit), n(32000.0f, high);
            // A cutoff that is not a number (the mapper never gives one) takes the limit too.
            n.model.cutoff.raw = toRawData(std::numeric_limits<float>::quiet_NaN());
            const std::vector<float> expected = b.process(in);
            const std::vector<float> clamped = a.process(in);
            const std::vector<float> fromNan = n.process(in);
            // 0.499 × 32000 rounds to just below 15968 in single precision.
            for (size_t i = 0; i < in.size(); ++i) {
                ASSERT_NEAR(clamped[i], expected[i], 1e-5f) << topology << saturate << " " << i;
                ASSERT_EQ(fromNan[i], clamped[i]) << topology << saturate << " " << i;
            }
        }
    }
}

TEST(LadderDsp, SaturatingPathBlocksDcAndPassesTheBand)
{
    for (int32_t topology : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "topology " << topology);
        Settings s{5000.0f, 0.5f, 1.0f, 0.0f, topology, true};
        EXPECT_LT(gainAt(s, 0.0f, 0.5f), 1e-3f);
        s.bias = 0.6f;
        s.drive = 20.0f;
        EXPECT_LT(gainAt(s, 0.0f, 0.5f), 1e-3f);
        s.bias = 0.0f;
        s.drive = 1.0f;
        const float db = 20.0f * std::log10(gainAt(s, 200.0f, 0.01f) / 0.875f);
        EXPECT_NEAR(db, 0.0f, 0.1f);
    }
}

TEST(LadderDsp, DiodeStatesSettleInProportion)
{
    const float x = 0.01f;
    Rig rig(48000.0f, {1000.0f, 0.5f, 1.0f, 0.0f, LadderConstants::Diode, true});
    rig.process(std::vector<float>(48000, x));
    const float s4 = (1.0f - 0.25f * 0.5f) * x; // b x / (1 − a)
    const FloatLanes p = rig.dsp.p, q = rig.dsp.q;
    for (int lane = 0; lane < 2; ++lane) {
        const float sign = lane == 0 ? 1.0f : -1.0f;
        // The oversampler's filters may move the level a little; the proportions are exact at rest.
        EXPECT_NEAR(q[2 + lane] / (sign * s4), 1.0f, 1e-3f);
        EXPECT_NEAR(q[lane] / q[2 + lane], 2.0f, 1e-4f);
        EXPECT_NEAR(p[2 + lane] / q[2 + lane], 3.0f, 1e-4f);
        EXPECT_NEAR(p[lane] / q[2 + lane], 4.0f, 1e-4f);
    }
}

TEST(LadderDsp, OversamplingFactor)
{
    const struct
    {
        float rate;
        int32_t factor;
    } cases[] = {{8000.0f, 16},  {13750.0f, 16}, {22050.0f, 10},  {44100.0f, 5},  {48000.0f, 5},
                 {96000.0f, 3},  {192000.0f, 2}, {220000.0f, 1}, {384000.0f, 1}};
    for (const auto& c : cases) {
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.oversampler.getFactor(), c.factor) << c.rate;
    }
}

// A switch crossfades its block from the old filter's output into the new one's from rest.
TEST(LadderDsp, SwitchCrossfadesOneBlock)
{
    using C = LadderConstants;
    const Settings before{1500.0f, 0.6f, 4.0f, 0.2f, C::Transistor, false};
    Settings toDiode = before, toSaturate = before, both = before;
    toDiode.topology = C::Diode;
    toSaturate.saturate = true;
    both.topology = C::Diode;
    both.saturate = true;
    const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 512);
    const std::vector<float> warm(in.begin(), in.begin() + 448);
    const std::vector<float> block(in.begin() + 448, in.end());
    for (const Settings& after : {toDiode, toSaturate, both}) {
        SCOPED_TRACE(testing::Message() << "topology " << after.topology << ", saturate " << after.saturate);
        Rig rig(48000.0f, before), old(48000.0f, before), fresh(48000.0f, after);
        rig.process(warm);
        old.process(warm);
        rig.set(after);
        const std::vector<float> out = rig.process(block);
        const std::vector<float> a = old.process(block);
        const std::vector<float> b = fresh.process(block);
        EXPECT_EQ(out[0], a[0]);
        for (size_t i = 0; i < block.size(); ++i) {
            const float p = static_cast<float>(i) / 64.0f;
            const float s = p * p * (3.0f - 2.0f * p);
            ASSERT_NEAR(out[i], a[i] + s * (b[i] - a[i]), 1e-6f) << i;
        }
        // The next block carries on from the new filter alone.
        EXPECT_EQ(rig.process(block), fresh.process(block));
    }
}

TEST(LadderDsp, FirstBlockAfterPrepareNeverCrossfades)
{
    const Settings s{1500.0f, 0.6f, 4.0f, 0.2f, LadderConstants::Diode, true};
    const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 64);
    Rig a(48000.0f, s);
    const std::vector<float> expected = a.process(in);
    // A rig that ran another setting, then prepared again.
    Rig b(48000.0f);
    b.process(in);
    b.set(s);
    b.dsp.prepare(48000.0f);
    EXPECT_EQ(b.process(in), expected);
}

TEST(LadderDsp, SteadyValuesGiveSteadyCoefficients)
{
    for (bool saturate : {false, true}) {
        Rig rig(48000.0f, {1500.0f, 0.6f, 4.0f, 0.2f, LadderConstants::Transistor, saturate});
        const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 64);
        rig.process(in);
        rig.process(in);
        EXPECT_EQ(rig.dsp.inputGain.step, 0.0f);
        EXPECT_EQ(rig.dsp.feedback.step, 0.0f);
        rig.model.setParameterValue(LadderIndex::resonance, toRawData(0.7f));
        rig.process(in);
        EXPECT_NE(rig.dsp.feedback.step, 0.0f);
    }
}

// A non-finite sample enters as 0: the output equals a run with a zero in its place.
TEST(LadderDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (bool saturate : {false, true}) {
        for (int32_t topology : {0, 1}) {
            for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
                const Settings s{2000.0f, 0.8f, 8.0f, 0.3f, topology, saturate};
                std::vector<float> in = sine(440.0f, 0.5f, 48000.0f, 1024);
                std::vector<float> zeroed = in;
                in[100] = bad;
                zeroed[100] = 0.0f;
                Rig a(48000.0f, s), b(48000.0f, s);
                EXPECT_EQ(a.process(in), b.process(zeroed)) << saturate << topology << bad;
            }
        }
    }
}

} // namespace
} // namespace corvid::ladder
