// The saturator's processor: latency and tail, its transfer at the defaults, with Mix 0 and
// with Width, its meters, its stages one by one and the limiter's scan, and the faults it
// must not have (unprepared, slow rates, host bypass, non-finite input).
#include "engine/core/ProcessContext.h"
#include "products/torvax/TorvaxDsp.h"
#include "products/torvax/TorvaxModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace corvid::torvax {
namespace {

// A processor on its own model, fed left and right apart (the shapers are not odd, so the
// channels are not mirrors of each other).
struct Rig
{
    explicit Rig(float rate = 0.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }

    // Left and right through process() in sub-blocks of up to 64, in place.
    void process(std::vector<float>& left, std::vector<float>& right, bool hostBypass = false)
    {
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            ctx.hostBypass = hostBypass;
            dsp.process(ctx);
        }
    }
    // Through the block driver, as the front end runs it: silence flagged, bypass passed on.
    void run(std::vector<float>& left, std::vector<float>& right, bool hostBypass = false)
    {
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            ctx.main.silent = ctx.main.checkSilence(ctx.frames);
            ctx.hostBypass = hostBypass;
            dsp.run(ctx);
        }
    }
    float level(int32_t index) const { return fromRawData<float>(model.parameters[static_cast<size_t>(index)]->raw); }

    TorvaxDspModel model;
    TorvaxDsp dsp;
};

std::vector<float> sine(size_t frames, float rate, float frequency, float amplitude, double phase = 0.0)
{
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = amplitude
               * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase));
    return s;
}

std::vector<float> noise(size_t frames, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> s(frames);
    for (float& x : s)
        x = d(random);
    return s;
}

TEST(TorvaxDsp, LatencyAndTailFollowTheRate)
{
    const struct
    {
        float rate;
        int latency;
        int tail;
    } cases[] = {{4000.0f, 23, 104},   {7813.0f, 38, 142},   {8000.0f, 38, 144},
                 {44100.0f, 38, 505},  {48000.0f, 38, 544},  {192000.0f, 38, 1984}};
    for (const auto& c : cases) {
        Rig r(c.rate);
        EXPECT_EQ(r.dsp.getLatency(), c.latency) << c.rate;
        EXPECT_EQ(r.dsp.getTailLength(2.0), c.tail) << c.rate;
    }
    EXPECT_EQ(Rig().dsp.getTailLength(2.0), 64) << "before prepare";
}

TEST(TorvaxDsp, UnpreparedPassesTheAudioAsItCame)
{
    Rig r;
    std::vector<float> left = noise(200, 1), right = noise(200, 2);
    const std::vector<float> inLeft = left, inRight = right;
    r.process(left, right);
    EXPECT_EQ(left, inLeft);
    EXPECT_EQ(right, inRight);
}

// Mix 0 leaves the dry input, delayed by exactly the latency, at every rate: below about
// 5.9 kHz too, where 0.01 s of line is shorter than the latency and a whole sub-block.
TEST(TorvaxDsp, MixZeroGivesTheInputDelayedByTheLatency)
{
    for (float rate : {4000.0f, 5000.0f, 44100.0f, 48000.0f, 96000.0f}) {
        Rig r(rate);
        r.set(TorvaxIndex::mix, 0.0f);
        r.set(TorvaxIndex::drive, 1.0f);
        const int latency = r.dsp.getLatency();
        std::vector<float> left = noise(1000, 3), right = noise(1000, 4);
        const std::vector<float> inLeft = left, inRight = right;
        r.process(left, right);
        for (size_t i = 0; i < left.size(); ++i) {
            const float wantLeft = i >= static_cast<size_t>(latency) ? inLeft[i - static_cast<size_t>(latency)] : 0.0f;
            const float wantRight = i >= static_cast<size_t>(latency) ? inRight[i - static_cast<size_t>(latency)] : 0.0f;
            ASSERT_EQ(left[i], wantLeft) << rate << " at " << i;
            ASSERT_EQ(right[i], wantRight) << rate << " at " << i;
        }
    }
}

// At the defaults the drive stages are nearly linear: about 0.985 of the delayed input.
TEST(TorvaxDsp, DefaultsScaleTheDelayedInputBy0985)
{
    Rig r(48000.0f);
    std::vector<float> left = sine(9600, 48000.0f, 440.0f, 0.5f), right = sine(9600, 48000.0f, 330.0f, 0.25f);
    const std::vector<float> inLeft = left, inRight = right;
    r.process(left, right);
    for (auto [out, in] : {std::pair{&left, &inLeft}, std::pair{&right, &inRight}}) {
        double num = 0.0, den = 0.0;
        for (size_t i = 4800; i < out->size(); ++i) {
            num += static_cast<double>((*out)[i]) * (*in)[i - 38];
            den += static_cast<double>((*in)[i - 38]) * (*in)[i - 38];
        }
        EXPECT_NEAR(num / den, 0.985, 0.985 * 0.005);
    }
}


// scripts/host-check.sh plays the generator's 1 kHz sine at −12 dBFS and 48 kHz, reads each
// channel's settled peak with Color at 50 Hz and at 1000 Hz, and expects the change its row
// names. Color's peak at the sine lifts the level-normalised signal by 6 dB before the nearly
// linear shapers at Drive 0; the level is given back after them, so the output rises with it.
// (Drive alone moves the peak by under 0.5 dB, too little for the script to tell.)
TEST(TorvaxDsp, ColorOnTheHostChecksSineRaisesItByItsTableFigure)
{
    constexpr double tableFigure = 6.08; // dB, the figure in scripts/host-check.sh
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    auto settledPeak = [&](float color, double phase) {
        Rig r(48000.0f);
        r.set(TorvaxIndex::color, color);
        std::vector<float> left = sine(48000, 48000.0f, 1000.0f, amplitude, phase), right = left;
        r.process(left, right);
        float peak = 0.0f;
        for (size_t i = 24000; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        return 20.0 * std::log10(static_cast<double>(peak));
    };
    for (double phase : {0.0, 0.7, 2.1, 4.4}) {
        SCOPED_TRACE(phase);
        EXPECT_NEAR(settledPeak(50.0f, phase), -12.13, 0.05) << "nearly the sine's own level";
        EXPECT_NEAR(settledPeak(1000.0f, phase) - settledPeak(50.0f, phase), tableFigure, 0.05);
    }
    // The VST2 row's position for 1000 Hz on the 50 + 1950·n² scale.
    EXPECT_NEAR(Rig().model.colorMapper.toNormalised(1000.0f), 0.697982f, 1e-5f);
}

// Width ±1 at 48 kHz: one channel lags the other by 480 samples (10 ms).
TEST(TorvaxDsp, WidthDelaysOneChannelByTenMilliseconds)
{
    for (float width : {1.0f, -1.0f}) {
        Rig r(48000.0f);
        r.set(TorvaxIndex::mix, 0.0f);
        r.set(TorvaxIndex::width, width);
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        left[10] = right[10] = 1.0f;
        r.process(left, right);
        auto at = [](const std::vector<float>& x) {
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] != 0.0f)
                    return static_cast<int>(i);
            return -1;
        };
        const int lag = at(left) - at(right);
        EXPECT_EQ(lag, width > 0.0f ? 480 : -480) << width;
        EXPECT_EQ(std::min(at(left), at(right)), 48) << width;
    }
}

TEST(TorvaxDsp, InputMeterOfAFullScaleSineIsTheRootOfItsMeanMagnitude)
{
    Rig r(48000.0f);
    std::vector<float> left = sine(48000, 48000.0f, 1000.0f, 1.0f), right = left;
    r.process(left, right);
    const float expected = std::sqrt(2.0f / std::numbers::pi_v<float>);
    EXPECT_NEAR(r.level(TorvaxIndex::inputLeft), expected, 0.01f);
    EXPECT_NEAR(r.level(TorvaxIndex::inputRight), expected, 0.01f);
    EXPECT_GT(r.level(TorvaxIndex::outputLeft), 0.5f);
    ASSERT_EQ(r.model.outputChanges.size(), 4u) << "each level listed once";
}

TEST(TorvaxDsp, SilenceLongerThanTheTailBringsTheMetersToZero)
{
    Rig r(48000.0f);
    r.dsp.reset();
    std::vector<float> left = sine(4800, 48000.0f, 1000.0f, 0.8f), right = left;
    r.run(left, right);
    for (int32_t index : {TorvaxIndex::inputLeft, TorvaxIndex::outputRight})
        EXPECT_GT(r.level(index), 0.3f);
    std::vector<float> quiet(544 + 128, 0.0f), quietRight = quiet;
    r.run(quiet, quietRight);
    EXPECT_TRUE(r.dsp.isSleeping());
    for (int32_t index : {TorvaxIndex::inputLeft, TorvaxIndex::inputRight, TorvaxIndex::outputLeft,
                          TorvaxIndex::outputRight})
        EXPECT_EQ(r.level(index), 0.0f) << index;
}

// While the host bypasses, the driver fades towards the dry path delayed by the latency; the
// processing goes on, so with Mix 0 both sides are the same delayed input and the fade is
// seamless. The meters hold their values.
TEST(TorvaxDsp, HostBypassFreezesTheMetersAndKeepsTheFadeAligned)
{
    Rig r(48000.0f);
    r.set(TorvaxIndex::mix, 0.0f);
    r.dsp.reset();
    const std::vector<float> in = noise(48000, 9, 0.6f);
    std::vector<float> left(in.begin(), in.begin() + 9600), right = left;
    r.run(left, right);
    const float held[] = {r.level(TorvaxIndex::inputLeft), r.level(TorvaxIndex::outputRight)};
    std::vector<float> bypassed(in.begin() + 9600, in.end()), bypassedRight = bypassed;
    for (float& x : bypassed)
        x *= 0.1f;
    for (float& x : bypassedRight)
        x *= 0.1f;
    const std::vector<float> quieter = bypassed;
    r.run(bypassed, bypassedRight, true);
    EXPECT_EQ(r.level(TorvaxIndex::inputLeft), held[0]);
    EXPECT_EQ(r.level(TorvaxIndex::outputRight), held[1]);
    // Through the 1000-sample fade and after it: the input 38 samples late, without a step.
    for (size_t i = 38; i < bypassed.size(); ++i)
        ASSERT_EQ(bypassed[i], quieter[i - 38]) << i;
}

TEST(TorvaxDsp, NonFiniteSamplesActAsZeros)
{
    Rig clean(48000.0f), dirty(48000.0f);
    for (Rig* r : {&clean, &dirty}) {
        r->set(TorvaxIndex::drive, 0.7f);
        r->set(TorvaxIndex::fuzz, 0.5f);
        r->set(TorvaxIndex::color, 700.0f);
        r->set(TorvaxIndex::width, 0.3f);
        r->set(TorvaxIndex::mix, 0.8f);
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::vector<float> a = sine(4096, 48000.0f, 220.0f, 0.7f), b = sine(4096, 48000.0f, 330.0f, 0.4f);
    std::vector<float> c = a, d = b;
    for (size_t i = 13; i < a.size(); i += 397) {
        a[i] = b[i + 1] = 0.0f;
        c[i] = bad[i % 3];
        d[i + 1] = bad[(i + 1) % 3];
    }
    clean.process(a, b);
    dirty.process(c, d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_TRUE(std::isfinite(dirty.level(TorvaxIndex::inputLeft)));
}

// A second prepare at the same rate keeps every state; another rate starts clean.
TEST(TorvaxDsp, PrepareAtTheSameRateKeepsTheState)
{
    Rig kept(48000.0f), twin(48000.0f), moved(48000.0f);
    std::vector<float> l1 = noise(640, 11), r1 = noise(640, 12);
    for (Rig* r : {&kept, &twin, &moved}) {
        std::vector<float> l = l1, rr = r1;
        r->process(l, rr);
    }
    kept.dsp.prepare(48000.0f);
    moved.dsp.prepare(44100.0f);
    moved.dsp.prepare(48000.0f);
    std::vector<float> a = noise(256, 13), b = a, c = a, ar = a, br = a, cr = a;
    kept.process(a, ar);
    twin.process(b, br);
    moved.process(c, cr);
    EXPECT_EQ(a, b);
    // Cleared, nothing comes out before the look-ahead has passed (the resampling filters
    // reach a few samples ahead of their delay).
    for (size_t i = 0; i < 31; ++i)
        ASSERT_EQ(c[i], 0.0f) << "cleared lines start silent, at " << i;
    EXPECT_NE(a, c);
}

// Each stage on its own.
TEST(TorvaxDsp, Stages)
{
    // The gap stage pulls a steady level between 0.1 and 0.5 down by Fuzz, and nothing else.
    const struct
    {
        float level;
        float fuzz;
        float expected;
    } gaps[] = {{0.3f, 0.2f, 0.1f}, {0.3f, 1.0f, -0.7f}, {0.05f, 1.0f, 0.05f}, {0.6f, 1.0f, 0.6f},
                {-0.3f, 1.0f, -0.3f}, {0.3f, 0.0f, 0.3f}};
    for (const auto& g : gaps) {
        ShaperStage stage;
        std::vector<float> x(32, g.level);
        stage.run(ShaperStage::Mode::gap, x.data(), 32, g.fuzz);
        for (size_t i = 1; i < x.size(); ++i)
            ASSERT_FLOAT_EQ(x[i], g.expected) << g.level << ", " << g.fuzz << " at " << i;
    }

    const ShaperTables& t = ShaperTables::get();
    const std::pair<int, float> curve[] = {{1, 0.2309f}, {4, 0.7381f}, {8, 0.909f}, {16, 0.6257f}, {32, 0.2447f}};
    for (auto [i, value] : curve)
        EXPECT_NEAR(t.curve[i], value, 5e-4f) << i;
    EXPECT_EQ(t.tanh[64], 1.0f);

    // "Color" at 50 Hz, no emphasis: the peaking filter is the identity.
    ColorFilter color;
    color.rate = 96000.0f;
    std::vector<float> tone = noise(512, 21), filtered = tone;
    color.run(filtered.data(), 128, 50.0f, 1.0f, 1.0f);
    color.run(filtered.data() + 128, 384, 50.0f, 1.0f, 1.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(filtered[i], tone[i], 1e-6f) << i;

    // 20 dB over full scale: every limited peak stays below 1, and a sudden peak turns the gain
    // down 62 oversampled frames (31 host samples) before it leaves.
    LookaheadLimiter limiter;
    limiter.prepare(96000.0f);
    ASSERT_EQ(limiter.length, 63);
    std::vector<float> hot = sine(4096, 96000.0f, 997.0f, 10.0f), hotRight = sine(4096, 96000.0f, 1499.0f, 10.0f);
    limiter.run(hot.data(), hotRight.data(), 4096);
    for (size_t i = 0; i < hot.size(); ++i)
        ASSERT_TRUE(std::fabs(hot[i]) < 1.0f && std::fabs(hotRight[i]) < 1.0f) << i;
    limiter.clear();
    std::vector<float> step(400, 0.5f), stepRight(400, 0.5f);
    step[200] = 10.0f;
    limiter.run(step.data(), stepRight.data(), 400);
    EXPECT_EQ(step[199], 0.5f) << "untouched before the peak comes in";
    EXPECT_LT(step[200], 0.5f) << "reduced as soon as it comes in";
    EXPECT_LT(step[200 + 62], 1.0f);
    EXPECT_GT(step[200 + 62], 0.99f);
}

// The limiter as written: every oversampled frame scans its L weights one by one. The
// product's scan (the whole ring, four lanes at a time, skipped while no excess in the window
// is positive) must give the same bits.
struct PlainLimiter
{
    explicit PlainLimiter(const LookaheadLimiter& prepared) : length(prepared.length), rate(prepared.rate)
    {
        std::copy(std::begin(prepared.weights), std::end(prepared.weights), weights);
    }

    void run(float* left, float* right, int count)
    {
        const float fall = std::exp2(-1.0f / (rate * 0.01f));
        for (int i = 0; i < count; ++i) {
            l[j] = left[i];
            r[j] = right[i];
            e[j] = std::max(std::fabs(left[i]) - 0.999f, std::fabs(right[i]) - 0.999f);
            j = (j + 1) & 63;
            float p = 0.0f;
            for (int k = 0; k < length; ++k)
                p = std::max(p, e[(j - length + k) & 63] * weights[k]);
            s = std::max(p, s);
            const float gain = 1.0f / (1.0f + s);
            left[i] = gain * l[(j - length) & 63];
            right[i] = gain * r[(j - length) & 63];
            s *= fall;
            if (s < 0x1p-23f)
                s = 0.0f;
        }
    }

    int length;
    float rate;
    float weights[64] = {};
    float l[64] = {}, r[64] = {}, e[64] = {};
    float s = 0.0f;
    int j = 0;
};

TEST(TorvaxDsp, LimiterEqualsThePlainScan)
{
    std::mt19937 random(5);
    for (float rate : {2000.0f, 4000.0f, 8000.0f, 12000.0f, 96000.0f}) {
        LookaheadLimiter limiter;
        limiter.prepare(rate);
        PlainLimiter plain(limiter);
        // Quiet stretches, bursts over the threshold and lone peaks, in blocks of 128.
        std::vector<float> left(8192), right(8192);
        std::uniform_real_distribution<float> quiet(-0.9f, 0.9f), loud(-6.0f, 6.0f);
        for (size_t i = 0; i < left.size(); ++i) {
            const bool burst = (i / 300) % 3 == 1;
            left[i] = burst ? loud(random) : quiet(random);
            right[i] = i % 997 == 5 ? 4.0f : quiet(random);
        }
        std::vector<float> a = left, b = right;
        for (size_t at = 0; at < left.size(); at += 128) {
            limiter.run(left.data() + at, right.data() + at, 128);
            plain.run(a.data() + at, b.data() + at, 128);
        }
        for (size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(a[i])) << rate << " at " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(right[i]), std::bit_cast<uint32_t>(b[i])) << rate << " at " << i;
        }
    }
}

} // namespace
} // namespace corvid::torvax
