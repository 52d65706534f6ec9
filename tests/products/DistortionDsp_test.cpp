// The distortion's processor: oversampling by rate, latency and tail, silence in silence out,
// levels through each path, the ramps' first blocks, tolerance and restarts, the Quantize
// switch, the antiderivative quotient's midpoint, and inputs that are not finite or too large.
#include "products/ProductTestRig.h"
#include "products/distortion/DistortionDsp.h"
#include "products/distortion/DistortionKernels.h"
#include "products/distortion/DistortionModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::distortion {
namespace {

using C = DistortionConstants;
namespace I = DistortionIndex;

struct Settings
{
    float drive = 1.0f;
    float bias = 0.0f;
    float spread = 0.0f;
    int32_t type = C::Overdrive;
    float dynamics = 0.0f;
    float mix = 1.0f;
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
        model.setParameterValue(I::drive, toRawData(s.drive));
        model.setParameterValue(I::bias, toRawData(s.bias));
        model.setParameterValue(I::spread, toRawData(s.spread));
        model.setParameterValue(I::type, toRawData(s.type));
        model.setParameterValue(I::dynamics, toRawData(s.dynamics));
        model.setParameterValue(I::mix, toRawData(s.mix));
    }

    // Straight into process, n frames at a time, the same signal on both channels; returns
    // the left output and keeps the right in `right`.
    std::vector<float> process(std::vector<float> left, int n = 64)
    {
        right = left;
        for (size_t done = 0; done < left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), left.size() - done));
            dsp.process(ctx);
        }
        return left;
    }

    DistortionDspModel model;
    DistortionDsp dsp;
    std::vector<float> right;
};

std::vector<float> sine(float frequency, float amplitude, float rate, size_t frames)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return v;
}

float peak(const std::vector<float>& v, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(DistortionDsp, RatesSetTheOversamplingFactor)
{
    const struct
    {
        float rate;
        int32_t factor;
    } cases[] = {{8000.0f, 16},  {9375.0f, 16},  {22050.0f, 7},  {44100.0f, 4},  {48000.0f, 4},
                 {88200.0f, 2},  {96000.0f, 2},  {176400.0f, 1}, {192000.0f, 1}, {384000.0f, 1}};
    for (const auto& c : cases) {
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.oversampler.getFactor(), c.factor) << c.rate;
        EXPECT_EQ(rig.dsp.getLatency(), 3) << c.rate;
        EXPECT_EQ(rig.dsp.getTailLength(2.0), 67) << c.rate;
    }
}

TEST(DistortionDsp, SilenceGivesSilenceForEveryType)
{
    for (int32_t type = 0; type < C::typeCount; ++type) {
        for (float dynamics : {0.0f, 1.0f}) {
            Rig rig(48000.0f, {7.0f, 0.0f, 0.0f, type, dynamics, 1.0f});
            const std::vector<float> out = rig.process(std::vector<float>(1000, 0.0f));
            EXPECT_EQ(peak(out, 0), 0.0f) << "type " << type << ", dynamics " << dynamics;
            EXPECT_EQ(peak(rig.right, 0), 0.0f) << "type " << type << ", dynamics " << dynamics;
        }
    }
}

// The peak of tanh(0.5 sin) is tanh 0.5 = 0.4621; the 30 Hz high-pass then turns the
// fundamental against its third harmonic, which lifts the peak to 0.4662.
TEST(DistortionDsp, OverdriveShapesWithTanh)
{
    Rig rig(48000.0f);
    const std::vector<float> out = rig.process(sine(100.0f, 0.5f, 48000.0f, 48000));
    EXPECT_NEAR(peak(out, 24000), 0.4662f, 0.001f);
}

float rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(v.size() - from)));
}

// Mix 0 leaves the input to the oversampling filters and the high-pass: flat to a tenth of
// a dB through the low band, then the two 25 kHz low-passes' own slope (0.3 dB each at 10 kHz).
TEST(DistortionDsp, DryMixPassesTheBandThroughTheFilters)
{
    const struct
    {
        float frequency, db, tolerance;
    } cases[] = {{100.0f, 0.0f, 0.1f}, {440.0f, 0.0f, 0.1f}, {1000.0f, 0.0f, 0.1f},
                 {5000.0f, -0.15f, 0.1f}, {8000.0f, -0.38f, 0.1f}, {10000.0f, -0.59f, 0.1f}};
    for (const auto& c : cases) {
        Rig rig(48000.0f, {10.0f, 0.3f, 0.2f, C::Foldback, 0.5f, 0.0f});
        const std::vector<float> in = sine(c.frequency, 0.5f, 48000.0f, 24000);
        const std::vector<float> out = rig.process(in);
        const float db = 20.0f * std::log10(rms(out, 12000) / rms(in, 12000));
        EXPECT_NEAR(db, c.db, c.tolerance) << c.frequency << " Hz";
    }
}

// With Dynamics at 100 % the drive follows the envelope: the level goes through.
TEST(DistortionDsp, FullDynamicsKeepsTheLevel)
{
    for (int32_t type = 0; type < C::typeCount; ++type) {
        const Settings s{6.0f, 0.2f, 0.1f, type, 1.0f, 1.0f};
        const std::vector<float> loud = sine(220.0f, 0.5f, 48000.0f, 12000);
        std::vector<float> quiet = loud;
        for (float& x : quiet)
            x *= 0.25f;
        Rig a(48000.0f, s), b(48000.0f, s);
        const std::vector<float> big = a.process(loud);
        const std::vector<float> small = b.process(quiet);
        const float scale = peak(big, 6000);
        for (size_t i = 6000; i < big.size(); ++i)
            ASSERT_NEAR(small[i] * 4.0f, big[i], 0.01f * scale) << "type " << type << " at " << i;
    }
}

// The first sub-block after each restart takes its values at once.
TEST(DistortionDsp, FirstBlockAfterARestartJumps)
{
    const Settings start{2.0f, 0.1f, 0.0f, C::Overdrive, 0.0f, 1.0f};
    const Settings moved{6.0f, -0.4f, 0.3f, C::Sine, 0.7f, 0.4f};
    const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 64);
    const auto restarts = {0, 1, 2, 3};
    for (int restart : restarts) {
        SCOPED_TRACE(restart);
        Rig rig(48000.0f, start);
        rig.process(in);
        rig.set(moved);
        switch (restart) {
        case 0: rig.dsp.prepare(48000.0f); break;
        case 1: rig.dsp.reset(); break;
        case 2: rig.dsp.clearState(); break;
        default: rig.dsp.onWake(); break;
        }
        rig.process(in);
        const DistortionDsp& d = rig.dsp;
        EXPECT_EQ(d.drive.step, 0.0f);
        EXPECT_EQ(d.drive.start, 6.0f);
        EXPECT_EQ(d.dynamics.start, 0.7f);
        EXPECT_EQ(d.mix.start, 0.4f);
        EXPECT_EQ(d.bias.step, 0.0f);
        EXPECT_FLOAT_EQ(d.bias.start[0], -0.4f + 0.3f);
        EXPECT_FLOAT_EQ(d.bias.start[1], -0.4f - 0.3f);
        EXPECT_EQ(d.offset.step, 0.0f);
        EXPECT_EQ(d.offset.start[0], d.offset.target[0]);
    }
}

TEST(DistortionDsp, RampsRestartAsTheValuesMove)
{
    const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 64);
    Rig rig(48000.0f, {2.0f, 0.1f, 0.0f, C::Overdrive, 0.0f, 0.0f});
    rig.process(in);
    const float step = 1.0f / (64.0f * 4.0f);

    // Mix and Dynamics moved by less than 1e-15 hold; a change of 1e-6 ramps.
    rig.model.setParameterValue(I::mix, toRawData(5e-16f));
    rig.model.setParameterValue(I::dynamics, toRawData(1e-6f));
    rig.process(in);
    EXPECT_EQ(rig.dsp.mix.step, 0.0f);
    EXPECT_EQ(rig.dsp.mix.start, 5e-16f);
    EXPECT_EQ(rig.dsp.dynamics.step, step);
    EXPECT_EQ(rig.dsp.dynamics.start, 0.0f);
    EXPECT_EQ(rig.dsp.dynamics.target, 1e-6f);
    EXPECT_EQ(rig.dsp.drive.step, 0.0f);

    // The bias pair restarts every block, even toward the value it holds.
    rig.process(in);
    EXPECT_EQ(rig.dsp.bias.step, step);
    EXPECT_EQ(rig.dsp.bias.start[0], rig.dsp.bias.target[0]);

    // A type change keeps the bias and moves its offset; the shaper switches at once.
    const float tanhOffset = rig.dsp.offset.target[0];
    rig.model.setParameterValue(I::type, toRawData(int32_t{C::HardClip}));
    rig.process(in);
    EXPECT_EQ(rig.dsp.offset.start[0], tanhOffset);
    EXPECT_NEAR(rig.dsp.offset.target[0], -0.1f, 1e-6f); // the clip is straight around 0.1
    EXPECT_EQ(rig.dsp.offset.step, step);
}

// To Quantize, the drive ramps from D to 8/D; the spread and then the whole bias halve.
TEST(DistortionDsp, QuantizeDividesDriveAndBias)
{
    const std::vector<float> in = sine(300.0f, 0.4f, 48000.0f, 64);
    Rig rig(48000.0f, {2.0f, 0.0f, 0.5f, C::Overdrive, 0.0f, 1.0f});
    rig.process(in);
    EXPECT_EQ(rig.dsp.bias.target[0], 0.5f);
    EXPECT_EQ(rig.dsp.bias.target[1], -0.5f);
    rig.model.setParameterValue(I::type, toRawData(int32_t{C::Quantize}));
    rig.process(in);
    EXPECT_EQ(rig.dsp.drive.start, 2.0f);
    EXPECT_EQ(rig.dsp.drive.target, 4.0f);
    EXPECT_EQ(rig.dsp.bias.start[0], 0.5f);
    EXPECT_EQ(rig.dsp.bias.target[0], 0.125f);
    EXPECT_EQ(rig.dsp.bias.target[1], -0.125f);
    EXPECT_EQ(rig.dsp.offset.target[0], -0.125f);
    rig.model.setParameterValue(I::type, toRawData(int32_t{C::Saturate}));
    rig.process(in);
    EXPECT_EQ(rig.dsp.drive.start, 4.0f);
    EXPECT_EQ(rig.dsp.drive.target, 2.0f);
    EXPECT_EQ(rig.dsp.bias.target[0], 0.5f);
}

double antiderivative(int32_t type, double u)
{
    switch (type) {
    case C::Sine: return -std::cos(1.5707963705062866 * u) / 1.5707963705062866;
    case C::HardClip: return std::fabs(u) < 1.0 ? u * u / 2.0 : std::fabs(u) - 0.5;
    default: {
        const double a = std::floor(u);
        return ((2.0 * a + 1.0) * (u - a) + a * a) / 2.0;
    }
    }
}

// Samples closer than 2^-20 are spread to their midpoint ± 2^-21; others are divided as they are.
TEST(DistortionDsp, QuotientSpreadsCloseSamples)
{
    const struct
    {
        float p, q;
    } pairs[] = {{0.3f, 0.3f}, {0.3f, 0.3000001f}, {-0.7f, -0.7f}, {1.0f, 1.0f}, {0.0f, 0.0f},
                 {2.5f, 2.5f}, {0.3f, 0.31f},       {-1.5f, 0.75f}, {-0.2f, 0.4f}, {3.0f, -3.0f}};
    for (int32_t type : {C::Sine, C::HardClip, C::Quantize}) {
        for (const auto& pair : pairs) {
            double p = pair.p, q = pair.q;
            if (std::fabs(p - q) < 0x1p-20) {
                const double mid = (p + q) / 2.0;
                p = mid - 0x1p-21;
                q = mid + 0x1p-21;
            }
            const double expected = (antiderivative(type, p) - antiderivative(type, q)) / (p - q);
            EXPECT_NEAR(antiderivativeQuotient(type, pair.p, pair.q), expected, 2e-6)
                << "type " << type << " at " << pair.p << ", " << pair.q;
        }
    }
}

// A slow ramp through 0 passes every sample close to the last: the quotient never divides
// by the tiny difference, so the output stays finite and moves in small steps, Quantize's
// only by its own step of 1/8 at zero (Drive 0 dB quantizes 8 × the input) spread by the
// filters.
TEST(DistortionDsp, SlowRampsThroughZeroStayContinuous)
{
    std::vector<float> in(9600);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = -0.001f + 0.002f * static_cast<float>(i) / static_cast<float>(in.size());
    const struct
    {
        int32_t type;
        float largestStep;
    } cases[] = {{C::Sine, 1e-4f}, {C::HardClip, 1e-4f}, {C::Quantize, 0.125f}};
    for (const auto& c : cases) {
        Rig rig(48000.0f, {1.0f, 0.0f, 0.0f, c.type, 0.0f, 1.0f});
        const std::vector<float> out = rig.process(in);
        float largest = 0.0f;
        // From 50 ms on, once the high-pass has taken the start's step.
        for (size_t i = 2400; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "type " << c.type << " at " << i;
            largest = std::max(largest, std::fabs(out[i] - out[i - 1]));
        }
        EXPECT_LT(largest, c.largestStep) << "type " << c.type;
    }
}

TEST(DistortionDsp, TanhWithinTwoUlps)
{
    for (float x = -12.0f; x <= 12.0f; x += 0.000977f) {
        for (float v : {x, x * 1e-3f, x * 1e-6f}) {
            const float expected = std::tanh(v);
            const FloatLanes got = tanhLanes(FloatLanes{v, -v, 0.0f, 0.0f});
            const float ulp = std::nextafter(std::fabs(expected), 2.0f) - std::fabs(expected);
            ASSERT_LE(std::fabs(got[0] - expected), 2.0f * ulp) << v;
            ASSERT_EQ(got[1], -got[0]) << v;
        }
    }
    EXPECT_EQ(tanhLanes(FloatLanes{0.0f, 30.0f, -30.0f, 1e-30f})[1], 1.0f);
    EXPECT_EQ(tanhLanes(FloatLanes{0.0f, 30.0f, -30.0f, 1e-30f})[2], -1.0f);
}

// A sample that is not finite enters as 0; one beyond ±2^20 as ±2^20: the filters keep working.
TEST(DistortionDsp, OutOfRangeSamplesEnterBounded)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t type = 0; type < C::typeCount; ++type) {
        const Settings s{10.0f, 0.3f, 0.2f, type, 1.0f, 0.8f};
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
            std::vector<float> in = sine(440.0f, 0.5f, 48000.0f, 1024);
            std::vector<float> zeroed = in;
            in[100] = bad;
            zeroed[100] = 0.0f;
            Rig a(48000.0f, s), b(48000.0f, s);
            EXPECT_EQ(a.process(in), b.process(zeroed)) << "type " << type << ", " << bad;
        }
        std::vector<float> in = sine(440.0f, 0.5f, 48000.0f, 4800);
        in[100] = 3e38f;
        in[101] = -3e38f;
        Rig rig(48000.0f, s);
        const std::vector<float> out = rig.process(in);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << "type " << type << " at " << i;
    }
}

// The shaper takes its frames two at a time (Overdrive in passes over runs of them); each
// frame comes out as it does alone, envelope, the antiderivative's last sample and all, for
// every type.
TEST(DistortionDsp, FramesShapedInPairsMatchFramesShapedAlone)
{
    std::vector<StereoFrame> in(131);
    uint32_t seed = 5;
    for (size_t i = 0; i < in.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 22);
        // Some frames repeat the one before, so the quotient spreads them.
        in[i] = i % 5 == 3 ? in[i - 1] : StereoFrame{v, -0.5f * v};
    }
    for (int32_t type = 0; type < C::typeCount; ++type) {
        ScalarRamp drive, dynamics, mix;
        PairRamp bias, offset;
        drive.begin(type == C::Quantize ? 2.0f : 3.0f, 1);
        bias.begin(FloatLanes{0.2f, -0.1f, 0.0f, 0.0f}, 1);
        offset.begin(FloatLanes{-0.05f, 0.03f, 0.0f, 0.0f}, 1);
        dynamics.begin(0.5f, 1);
        mix.begin(0.8f, 1);
        const ShaperRamps ramps{drive, bias, offset, dynamics, mix};
        // The same values through a ramp that moves from a value to itself: the path for
        // moving ramps.
        ScalarRamp movingDrive = drive, movingDynamics = dynamics, movingMix = mix;
        PairRamp movingBias = bias, movingOffset = offset;
        movingDrive.step = movingDynamics.step = movingMix.step = movingBias.step = movingOffset.step = 1.0f / 131.0f;
        const ShaperRamps moving{movingDrive, movingBias, movingOffset, movingDynamics, movingMix};
        // 37 frames: pairs and a frame alone; 131: Overdrive's passes over two full runs and
        // part of a third.
        for (size_t length : {37u, 131u}) {
            for (const ShaperRamps* paired : {&ramps, &moving}) {
                ShaperState together{FloatLanes{0.0001f, 0.0001f, 0.0001f, 0.0001f}, FloatLanes{}, 0.01f, 0.001f};
                ShaperState alone = together;
                std::vector<StereoFrame> pairs(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(length));
                std::vector<StereoFrame> single = pairs;
                shapeFrames(type, pairs.data(), static_cast<int32_t>(length), together, *paired);
                for (StereoFrame& f : single)
                    shapeFrames(type, &f, 1, alone, ramps);
                for (size_t i = 0; i < length; ++i) {
                    ASSERT_EQ(pairs[i].left, single[i].left) << "type " << type << " frame " << i;
                    ASSERT_EQ(pairs[i].right, single[i].right) << "type " << type << " frame " << i;
                }
                for (int lane = 0; lane < 2; ++lane) {
                    EXPECT_EQ(together.envelope[lane], alone.envelope[lane]) << "type " << type;
                    EXPECT_EQ(together.previous[lane], alone.previous[lane]) << "type " << type;
                }
            }
        }
    }
}

} // namespace
} // namespace corvid::distortion
