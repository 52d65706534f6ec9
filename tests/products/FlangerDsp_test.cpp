// The flanger's processor: latency, tail and line sizes; the dry path at no mix and the
// mix law; stereo spread; the published delay and phase; the Scroll mode's inverted and
// frequency-shifted dry/wet pair; the lines emptied by a Scroll switch; the ramps of one
// block; the least delay at low rates; non-finite input and lines that could not be had.
#include "products/flanger/FlangerDsp.h"
#include "products/flanger/FlangerModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace corvid::flanger {
namespace {

struct Settings
{
    float delay = 0.001f;
    float depth = 0.0f;
    float rate = 1.0f;
    float offset = 0.0f;
    float motion = 0.0f;
    float feedback = 0.0f;
    float spread = 0.0f;
    float mix = 1.0f;
    bool scroll = false;
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> sine(size_t frames, double hz, double rate, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

double rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

struct Rig
{
    explicit Rig(float rate = 48000.0f, const Settings& s = {}, CatmullRomRing::Allocate allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        dsp.prepare(rate);
        set(s);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(FlangerIndex::delay, toRawData(s.delay));
        model.setParameterValue(FlangerIndex::depth, toRawData(s.depth));
        model.setParameterValue(FlangerIndex::rate, toRawData(s.rate));
        model.setParameterValue(FlangerIndex::offset, toRawData(s.offset));
        model.setParameterValue(FlangerIndex::motion, toRawData(s.motion));
        model.setParameterValue(FlangerIndex::feedback, toRawData(s.feedback));
        model.setParameterValue(FlangerIndex::spread, toRawData(s.spread));
        model.setParameterValue(FlangerIndex::mix, toRawData(s.mix));
        model.setParameterValue(FlangerIndex::scroll, toRawData(int32_t{s.scroll ? 1 : 0}));
    }

    // Straight into process, n frames at a time.
    Stereo process(Stereo io, int n = 64, bool nonFinite = false)
    {
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            dsp.process(ctx);
        }
        return io;
    }
    Stereo mono(const std::vector<float>& x, int n = 64) { return process({x, x}, n); }

    float currentDelay() const { return fromRawData<float>(model.currentDelay.raw); }
    float currentPhase() const { return fromRawData<float>(model.currentPhase.raw); }

    FlangerDspModel model;
    FlangerDsp dsp;
};

TEST(FlangerDsp, LatencyTailAndLineSizes)
{
    const struct
    {
        float rate;
        int32_t size;
        int tail;
    } cases[] = {
        {22050.0f, 2048, 16 + 221}, {32000.0f, 2048, 16 + 321},    {44100.0f, 4096, 458},
        {48000.0f, 4096, 497},      {88200.0f, 8192, 16 + 883},    {96000.0f, 8192, 16 + 961},
        {176400.0f, 16384, 16 + 1765}, {192000.0f, 16384, 16 + 1921},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.getLatency(), 16);
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.tail);
        for (const CatmullRomRing& line : rig.dsp.lines)
            EXPECT_EQ(line.size(), c.size);
    }
}

TEST(FlangerDsp, NoMixIsTheInputSixteenSamplesLateBitForBit)
{
    Settings s;
    s.mix = 0.0f;
    s.depth = 0.01f;
    s.feedback = 0.9f;
    s.spread = 1.0f;
    for (int block : {64, 1, 37}) {
        SCOPED_TRACE(block);
        Rig rig(48000.0f, s);
        const Stereo in{noise(4096, 1), noise(4096, 2)};
        const Stereo out = rig.process(in, block);
        EXPECT_TRUE(sameBits(out.left.data() + 16, in.left.data(), 4096 - 16));
        EXPECT_TRUE(sameBits(out.right.data() + 16, in.right.data(), 4096 - 16));
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.begin() + 16, [](float x) { return x == 0.0f; }));
    }
}

// A Delay of 10 samples reads the line 18 internal samples behind the dry internal sample
// (2/fs less, and one step each for the read before the write and the write before the
// next step): 9 input samples. The output is then 0.7071·(dry + dry 9 samples later).
TEST(FlangerDsp, FullMixIsEqualPowerDryPlusDelayed)
{
    Settings s;
    s.delay = 10.0f / 48000.0f;
    Rig rig(48000.0f, s);
    const std::vector<float> x = noise(4096, 7);
    const Stereo out = rig.mono(x);
    for (size_t i = 64; i < x.size(); ++i)
        ASSERT_NEAR(out.left[i], 0.7071068f * (x[i - 16] + x[i - 25]), 1e-4f) << i;
}

TEST(FlangerDsp, SpreadSplitsTheChannelsOfAMonoInput)
{
    for (bool scroll : {false, true}) {
        for (float spread : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << (scroll ? "scroll, " : "") << "spread " << spread);
            Settings s;
            s.scroll = scroll;
            s.spread = spread;
            s.depth = 0.005f;
            s.rate = 3.0f;
            s.feedback = 0.5f;
            s.motion = 0.5f;
            Rig rig(48000.0f, s);
            const Stereo out = rig.mono(noise(8192, 3));
            EXPECT_EQ(sameBits(out.left.data(), out.right.data(), out.left.size()), spread == 0.0f);
        }
    }
}

TEST(FlangerDsp, PublishedDelayAndPhaseWithScrollOff)
{
    const struct
    {
        float rate;
        float delay;
        float expected;
    } cases[] = {
        {48000.0f, 0.001f, 0.000958333f},
        {44100.0f, 0.004f, 0.004f - 2.0f / 44100.0f},
        // Below 20 kHz the least delay would be negative: published as 0.
        {16000.0f, 0.0001f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Settings s;
        s.delay = c.delay;
        s.rate = 7.0f; // no effect at depth 0
        s.offset = 0.3f;
        Rig rig(c.rate, s);
        for (int k = 0; k < 5; ++k) {
            rig.mono(noise(100, static_cast<uint32_t>(k)));
            EXPECT_NEAR(rig.currentDelay(), c.expected, 1e-9f);
            EXPECT_GE(rig.currentDelay(), 0.0f);
            EXPECT_EQ(rig.currentPhase(), 0.0f);
        }
    }
    // With depth the published delay follows the LFO between its ends.
    Settings s;
    s.depth = 0.004f;
    s.rate = 5.0f;
    Rig rig(48000.0f, s);
    float low = 1.0f, high = 0.0f;
    for (int k = 0; k < 200; ++k) {
        rig.mono(std::vector<float>(64, 0.1f));
        low = std::min(low, rig.currentDelay());
        high = std::max(high, rig.currentDelay());
    }
    EXPECT_NEAR(low, 0.001f - 2.0f / 48000.0f, 2e-6f);
    EXPECT_NEAR(high, 0.005f - 2.0f / 48000.0f, 2e-6f);
}

// At 16 kHz the least Delay and Depth ask for a negative time: the read is the newest
// sample, not the oldest of the ring.
TEST(FlangerDsp, NegativeTimeReadsTheNewestSample)
{
    Settings s;
    s.delay = 0.0001f;
    s.mix = 1.0f;
    Rig rig(16000.0f, s);
    std::vector<float> impulse(4096, 0.0f);
    impulse[100] = 1.0f;
    const Stereo out = rig.mono(impulse);
    // The dry impulse at 116; the wet one within a sample of it, nothing a ring's length later.
    EXPECT_GT(std::fabs(out.left[116]), 0.5f);
    for (size_t i = 130; i < out.left.size(); ++i)
        ASSERT_LT(std::fabs(out.left[i]), 1e-3f) << i;
    EXPECT_EQ(rig.currentDelay(), 0.0f);
}

TEST(FlangerDsp, ScrollWithHalfACycleOfOffsetCancelsTheDry)
{
    const double rate = 48000.0;
    auto level = [&](float offset) {
        Settings s;
        s.scroll = true;
        s.offset = offset;
        s.delay = 0.0001f;
        Rig rig(static_cast<float>(rate), s);
        return rms(rig.mono(sine(24000, 100.0, rate)).left, 8000);
    };
    const double inPhase = level(0.0f);
    const double inverted = level(0.5f);
    EXPECT_GT(inPhase, 0.4);
    EXPECT_LT(20.0 * std::log10(inverted / inPhase), -25.0);
}

// Mix 0 with Scroll: the dry pair turned at half the Motion rate, so a 1 kHz sine comes out
// at 999 Hz (Motion +2 Hz turns the phase downward). Measured by correlating with both.
TEST(FlangerDsp, ScrollAtNoMixShiftsTheFrequencyByHalfTheMotion)
{
    const double rate = 48000.0;
    Settings s;
    s.scroll = true;
    s.mix = 0.0f;
    s.motion = 2.0f;
    Rig rig(static_cast<float>(rate), s);
    const size_t frames = 96000;
    const Stereo out = rig.mono(sine(frames, 1000.0, rate));
    auto power = [&](double hz) {
        double re = 0.0, im = 0.0;
        for (size_t i = 48000; i < frames; ++i) {
            re += out.left[i] * std::cos(2.0 * M_PI * hz * static_cast<double>(i) / rate);
            im += out.left[i] * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate);
        }
        return re * re + im * im;
    };
    const double shifted = std::max(power(999.0), power(1001.0));
    EXPECT_GT(shifted, 100.0 * power(1000.0));
    EXPECT_GT(shifted, 100.0 * std::min(power(999.0), power(1001.0)));
    EXPECT_NEAR(rms(out.left, 48000), 0.5 / std::sqrt(2.0), 0.02);
}

TEST(FlangerDsp, MotionOfOneHertzWrapsThePhaseOncePerSecond)
{
    Settings s;
    s.scroll = true;
    s.motion = 1.0f;
    Rig rig(48000.0f, s);
    int wraps = 0;
    float last = -1.0f;
    for (int k = 0; k < 1875; ++k) { // 2.5 s
        rig.mono(std::vector<float>(64, 0.1f));
        const float p = rig.currentPhase();
        ASSERT_GE(p, 0.0f);
        ASSERT_LT(p, 1.0f);
        if (last >= 0.0f && std::fabs(p - last) > 0.5f)
            ++wraps;
        last = p;
    }
    EXPECT_EQ(wraps, 2);
}

TEST(FlangerDsp, SwitchingScrollEmptiesTheLines)
{
    for (bool toScroll : {true, false}) {
        SCOPED_TRACE(toScroll ? "off to on" : "on to off");
        Settings s;
        s.scroll = !toScroll;
        s.delay = 0.008f;
        s.feedback = 0.95f;
        Rig rig(48000.0f, s);
        std::vector<float> impulse(256, 0.0f);
        impulse[0] = 1.0f;
        rig.mono(impulse);
        // The echoes circle the line every 8 ms for a long while.
        const Stereo ringing = rig.mono(std::vector<float>(2048, 0.0f));
        EXPECT_GT(*std::max_element(ringing.left.begin(), ringing.left.end()), 0.1f);
        s.scroll = toScroll;
        rig.set(s);
        const Stereo after = rig.mono(std::vector<float>(4096, 0.0f));
        EXPECT_EQ(rms(after.left, 0), 0.0);
        EXPECT_EQ(rms(after.right, 0), 0.0);
    }
}

// A change spreads linearly over the block's internal samples (Delay, Depth, Feedback,
// Offset: 2n) or its samples (Mix: n), and lands on the new value at the block's end.
TEST(FlangerDsp, ChangesRampAcrossOneBlock)
{
    Settings s;
    s.depth = 0.002f;
    Rig rig(48000.0f, s);
    rig.mono(noise(64, 1));
    Settings t = s;
    t.delay = 0.005f;
    t.depth = 0.004f;
    t.feedback = 0.5f;
    t.offset = 0.25f;
    t.mix = 0.5f;
    rig.set(t);
    rig.mono(noise(32, 2), 32);
    const FlangerDsp& d = rig.dsp;
    const struct
    {
        const char* what;
        const BlockRamp* ramp;
        float from;
        float to;
        int steps;
    } cases[] = {
        {"delay", &d.delayRamp, 0.001f, 0.005f, 64},
        {"depth", &d.depthRamp, 0.002f, 0.004f, 64},
        {"feedback", &d.feedbackRamp, 0.0f, 0.5f, 64},
        {"offset", &d.offsetRamp, 0.0f, -0.25f, 64},
        {"dry", &d.dryRamp, std::cos(0.7853982f), std::cos(0.5f * 0.7853982f), 32},
        {"wet", &d.wetRamp, std::sin(0.7853982f), std::sin(0.5f * 0.7853982f), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(c.ramp->at(0), c.from + (c.to - c.from) / static_cast<float>(c.steps));
        EXPECT_FLOAT_EQ(c.ramp->at(c.steps / 2 - 1), c.from + 0.5f * (c.to - c.from));
        EXPECT_FLOAT_EQ(c.ramp->at(c.steps - 1), c.to);
    }
    EXPECT_NEAR(rig.currentDelay(), 0.005f - 2.0f / 48000.0f, 0.0041f);
}

TEST(FlangerDsp, NonFiniteSamplesEnterAsZero)
{
    for (bool scroll : {false, true}) {
        SCOPED_TRACE(scroll);
        Settings s;
        s.scroll = scroll;
        s.feedback = 0.98f;
        s.depth = 0.003f;
        Rig rig(48000.0f, s);
        std::vector<float> x = noise(1024, 5);
        x[10] = std::numeric_limits<float>::quiet_NaN();
        x[500] = std::numeric_limits<float>::infinity();
        rig.process({x, x}, 64, true);
        const Stereo later = rig.mono(noise(48000, 6));
        EXPECT_TRUE(std::all_of(later.left.begin(), later.left.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_TRUE(std::all_of(later.right.begin(), later.right.end(), [](float v) { return std::isfinite(v); }));
    }
}

TEST(FlangerDsp, LinesThatCannotBeHadLeaveTheDelayedDry)
{
    Settings s;
    s.mix = 0.5f;
    Rig rig(48000.0f, s, [](std::size_t) -> float* { return nullptr; });
    for (const CatmullRomRing& line : rig.dsp.lines)
        EXPECT_EQ(line.size(), 0);
    const std::vector<float> x = noise(1024, 9);
    const Stereo out = rig.mono(x);
    const float dry = std::cos(0.5f * 0.7853982f);
    for (size_t i = 16; i < x.size(); ++i)
        ASSERT_FLOAT_EQ(out.left[i], dry * x[i - 16]) << i;
}

} // namespace
} // namespace corvid::flanger
