// The delay's processor: where an impulse comes back, synchronised times and the tail, the
// glide and its whole-sample rests, feedback, the pan law and ping-pong, mix and ducking,
// the lines' sizes, non-finite input and lines that cannot be had.
#include "products/delay/DelayDsp.h"
#include "products/delay/DelayModels.h"
#include "products/delay/EchoRead.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace corvid::delay {
namespace {

struct Settings
{
    float time = 0.2f;
    int32_t steps = 3;
    int32_t denominator = DelayConstants::Sixteenth;
    bool sync = false;
    float feedback = 0.0f;
    float pan = 0.0f;
    bool pingPong = false;
    float duck = 0.0f;
    float mix = 1.0f;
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

std::vector<float> impulse(size_t frames, size_t at = 0)
{
    std::vector<float> v(frames, 0.0f);
    v[at] = 1.0f;
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Where the samples that are not 0 lie.
std::vector<size_t> sounding(const std::vector<float>& v)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            at.push_back(i);
    return at;
}

struct Rig
{
    explicit Rig(float rate = 48000.0f, const Settings& s = {}, SampleBufferAllocator allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        set(s);
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(DelayIndex::time, toRawData(s.time));
        model.setParameterValue(DelayIndex::steps, toRawData(s.steps));
        model.setParameterValue(DelayIndex::denominator, toRawData(s.denominator));
        model.setParameterValue(DelayIndex::syncMode, toRawData(int32_t{s.sync ? 1 : 0}));
        model.setParameterValue(DelayIndex::feedback, toRawData(s.feedback));
        model.setParameterValue(DelayIndex::pan, toRawData(s.pan));
        model.setParameterValue(DelayIndex::pingPong, toRawData(int32_t{s.pingPong ? 1 : 0}));
        model.setParameterValue(DelayIndex::duck, toRawData(s.duck));
        model.setParameterValue(DelayIndex::mix, toRawData(s.mix));
    }

    // Straight into process, n frames at a time; returns what each sub-block read.
    Stereo process(Stereo io, int n = 64, bool nonFinite = false, double beatsPerSecond = 2.0,
                   std::vector<bool>* between = nullptr)
    {
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            ctx.transport.beatsPerSecond = beatsPerSecond;
            dsp.process(ctx);
            if (between)
                between->push_back(dsp.readBetweenSamples());
        }
        return io;
    }
    Stereo mono(const std::vector<float>& in, double beatsPerSecond = 2.0)
    {
        return process(Stereo{in, in}, 64, false, beatsPerSecond);
    }

    DelayDspModel model;
    DelayDsp dsp;
};

TEST(DelayDsp, AnImpulseComesBackOnceAfterTheDelayTime)
{
    Rig rig;
    const Stereo out = rig.mono(impulse(20000));
    EXPECT_EQ(sounding(out.left), std::vector<size_t>{9601});
    EXPECT_EQ(sounding(out.right), std::vector<size_t>{9601});
    EXPECT_EQ(out.left[9601], 1.0f);
    EXPECT_EQ(out.right[9601], 1.0f);
    EXPECT_EQ(rig.dsp.getLatency(), 0);
}

TEST(DelayDsp, SynchronisedTimesFollowTheTempo)
{
    const struct
    {
        int32_t steps;
        int32_t denominator;
        double beatsPerSecond;
        float seconds;
    } cases[] = {
        {3, DelayConstants::Sixteenth, 2.0, 0.375f},
        {3, DelayConstants::Quarter, 2.0, 1.5f},
        {64, DelayConstants::Quarter, 2.0, 5.0f}, // 32 s, clamped
        {1, DelayConstants::QuarterTriplet, 1.0, 0.6666667f},
        {2, DelayConstants::ThirtySecond, 4.0, 0.0625f},
        {3, DelayConstants::Sixteenth, 1.0, 0.75f},
    };
    for (const auto& c : cases) {
        Settings s;
        s.sync = true;
        s.steps = c.steps;
        s.denominator = c.denominator;
        Rig rig(48000.0f, s);
        EXPECT_FLOAT_EQ(rig.dsp.targetTime(c.beatsPerSecond), c.seconds) << c.steps << '/' << c.denominator;
        EXPECT_EQ(rig.dsp.getTailLength(c.beatsPerSecond), static_cast<int>(std::lround(c.seconds * 48000.0f)) + 64);
    }
    // 120 beats per minute, three sixteenths: 18000 samples behind the newest.
    Settings s;
    s.sync = true;
    Rig rig(48000.0f, s);
    EXPECT_EQ(sounding(rig.mono(impulse(20000)).left), std::vector<size_t>{18001});
}

TEST(DelayDsp, TailIsOnePeriodAndSixtyFourSamples)
{
    Rig rig;
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 9664);
    EXPECT_EQ(rig.dsp.getTailLength(0.5), 9664) << "a free time ignores the tempo";
}

// 0.2 s to 0.1 s: 38 sub-blocks of 64 glide (the glide's 2400 samples, the last one landing),
// then the reads are whole again; every read stays finite and the echo lands at the new time.
TEST(DelayDsp, ATimeChangeGlidesThenReadsWholeSamples)
{
    Rig rig;
    std::vector<bool> between;
    rig.process(Stereo{noise(9600, 1), noise(9600, 2)}, 64, false, 2.0, &between);
    EXPECT_EQ(std::count(between.begin(), between.end(), true), 0);
    Settings s;
    s.time = 0.1f;
    rig.set(s);
    between.clear();
    const Stereo out = rig.process(Stereo{noise(6400, 3), noise(6400, 4)}, 64, false, 2.0, &between);
    ASSERT_EQ(between.size(), 100u);
    for (size_t b = 0; b < between.size(); ++b)
        EXPECT_EQ(between[b], b < 38) << b;
    EXPECT_FLOAT_EQ(rig.dsp.glide.current, 0.1f);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    // Settled: once the noise has left the lines, an impulse comes back after 4800 samples.
    rig.mono(std::vector<float>(6400, 0.0f));
    const Stereo echo = rig.mono(impulse(6400));
    EXPECT_EQ(sounding(echo.left), std::vector<size_t>{4801});
}

TEST(DelayDsp, TheFirstBlockAfterAClearResetOrWakeJumps)
{
    enum Action
    {
        clear,
        reset,
        wake,
    };
    for (Action action : {clear, reset, wake}) {
        Rig rig;
        rig.mono(noise(640, 5));
        Settings s;
        s.time = 0.05f;
        s.feedback = 0.5f;
        s.mix = 0.25f;
        rig.set(s);
        switch (action) {
        case clear: rig.dsp.clearState(); break;
        case reset: rig.dsp.reset(); break;
        case wake: rig.dsp.onWake(); break;
        }
        std::vector<bool> between;
        rig.process(Stereo{noise(64, 6), noise(64, 7)}, 64, false, 2.0, &between);
        EXPECT_FALSE(between[0]) << action;
        EXPECT_EQ(rig.dsp.glide.current, rig.dsp.targetTime(2.0)) << action;
        EXPECT_NEAR(rig.dsp.glide.current, 0.05f, 1e-7f) << action;
        EXPECT_EQ(rig.dsp.timeRamp.step, 0.0f) << action;
        EXPECT_EQ(rig.dsp.feedbackRamp.current, 0.5f) << action;
        EXPECT_EQ(rig.dsp.mixRamp.current, 0.25f) << action;
    }
}

// 10 ms (480 samples) behind the newest: each echo comes 481 samples after the one before.
TEST(DelayDsp, FeedbackRepeatsTheEcho)
{
    const struct
    {
        float feedback;
        std::vector<size_t> at;
        std::vector<float> levels;
    } cases[] = {
        {1.0f, {481, 962, 1443, 1924, 2405}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {0.5f, {481, 962, 1443, 1924, 2405}, {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f}},
        {0.0f, {481}, {1.0f}},
    };
    for (const auto& c : cases) {
        Settings s;
        s.time = 0.01f;
        s.feedback = c.feedback;
        Rig rig(48000.0f, s);
        const Stereo out = rig.mono(impulse(2600));
        ASSERT_EQ(sounding(out.left), c.at) << c.feedback;
        for (size_t k = 0; k < c.at.size(); ++k)
            EXPECT_EQ(out.left[c.at[k]], c.levels[k]) << c.feedback << ' ' << k;
    }
}

TEST(DelayDsp, PanBalancesTheInputIntoTheLinesAtConstantPower)
{
    const struct
    {
        float pan;
        float left;
        float right;
    } cases[] = {
        {-1.0f, 1.4142135f, 0.0f},
        {0.0f, 1.0f, 1.0f},
        {1.0f, -6.1817239e-08f, 1.4142135f}, // cos(π/2) in float
        {-0.5f, 1.3065630f, 0.5411961f},
    };
    for (const auto& c : cases) {
        Settings s;
        s.pan = c.pan;
        s.time = 0.01f;
        Rig rig(48000.0f, s);
        const Stereo out = rig.mono(impulse(640));
        EXPECT_FLOAT_EQ(rig.dsp.leftGainRamp.target, c.left) << c.pan;
        EXPECT_FLOAT_EQ(rig.dsp.rightGainRamp.target, c.right) << c.pan;
        if (c.pan != 1.0f) {
            EXPECT_FLOAT_EQ(out.left[481], c.left) << c.pan;
            EXPECT_FLOAT_EQ(out.right[481], c.right) << c.pan;
        }
    }
}

TEST(DelayDsp, PingPongBouncesAMonoInputBetweenTheSides)
{
    Settings s;
    s.time = 0.01f;
    s.pan = -1.0f;
    s.pingPong = true;
    s.feedback = 0.5f;
    Rig rig(48000.0f, s);
    const Stereo out = rig.mono(impulse(2000));
    EXPECT_EQ(sounding(out.left), (std::vector<size_t>{481, 1443}));
    EXPECT_EQ(sounding(out.right), (std::vector<size_t>{962, 1924}));
    EXPECT_FLOAT_EQ(out.left[481], 1.4142135f);
    EXPECT_FLOAT_EQ(out.right[962], 1.4142135f * 0.5f);
    EXPECT_FLOAT_EQ(out.left[1443], 1.4142135f * 0.25f);
    EXPECT_FLOAT_EQ(out.right[1924], 1.4142135f * 0.125f);
}

TEST(DelayDsp, NoMixIsTheInputBitForBit)
{
    Settings s;
    s.mix = 0.0f;
    s.feedback = 0.9f;
    s.pan = 0.3f;
    s.pingPong = true;
    s.duck = 0.4f;
    s.time = 0.013f;
    Rig rig(48000.0f, s);
    const Stereo in{noise(4096, 11), noise(4096, 12)};
    const Stereo out = rig.process(in, 37);
    EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right));
}

TEST(DelayDsp, FullMixWithoutDuckIsTheEchoAlone)
{
    Settings s;
    s.time = 0.01f;
    Rig rig(48000.0f, s);
    const Stereo in{noise(4096, 13), noise(4096, 14)};
    const Stereo out = rig.process(in);
    for (size_t i = 0; i < in.left.size(); ++i) {
        const float expectLeft = i >= 481 ? in.left[i - 481] : 0.0f;
        const float expectRight = i >= 481 ? in.right[i - 481] : 0.0f;
        ASSERT_NEAR(out.left[i], expectLeft, 1e-7f) << i;
        ASSERT_NEAR(out.right[i], expectRight, 1e-7f) << i;
    }
}

// A steady input of RMS level r: once the follower settles at r, Duck 1 leaves nothing of
// the echo when r ≥ 0.1; without Duck the echo stays.
TEST(DelayDsp, DuckRemovesTheEchoFromALoudInput)
{
    EXPECT_NEAR(Rig().dsp.coefficient, 0.00014438f, 1e-8f);
    const struct
    {
        float duck;
        float level;
        bool echo;
    } cases[] = {{1.0f, 0.15f, false}, {1.0f, 0.5f, false}, {0.0f, 0.5f, true}, {1.0f, 0.05f, true}};
    for (const auto& c : cases) {
        Settings s;
        s.time = 0.01f;
        s.duck = c.duck;
        s.mix = 1.0f;
        Rig rig(48000.0f, s);
        // An alternating input: the echo (481 samples on) is its negation.
        std::vector<float> in(96000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (i % 2 == 0) ? c.level : -c.level;
        const Stereo out = rig.mono(in);
        EXPECT_NEAR(rig.dsp.level, c.level, 1e-3f) << c.duck << ' ' << c.level;
        const float last = out.left.back();
        if (c.echo) {
            EXPECT_NE(last, in.back()) << c.duck << ' ' << c.level;
        } else {
            EXPECT_EQ(last, in.back()) << c.duck << ' ' << c.level;
        }
    }
}

TEST(DelayDsp, LinesGrowWithTheRateAndNeverShrink)
{
    Rig rig(0.0f);
    EXPECT_FALSE(rig.dsp.hasLines());
    const struct
    {
        float rate;
        uint32_t size;
    } steps[] = {{44100.0f, 262144}, {96000.0f, 524288}, {44100.0f, 524288}, {192000.0f, 1048576},
                 {48000.0f, 1048576}};
    for (const auto& s : steps) {
        rig.dsp.prepare(s.rate);
        EXPECT_EQ(rig.dsp.lineSize(), s.size) << s.rate;
    }
    // The longest time reads inside the line at every rate.
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        Rig r(0.0f);
        r.dsp.prepare(rate);
        EXPECT_GE(r.dsp.lineSize(), static_cast<uint32_t>(rate * 5.0f) + 8u) << rate;
    }
}

// A NaN or an infinity enters the lines and the follower as 0; the dry path keeps it.
TEST(DelayDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        Settings s;
        s.time = 0.01f;
        s.feedback = 0.7f;
        s.duck = 0.5f;
        s.mix = 0.5f;
        s.pingPong = true;
        Rig a(48000.0f, s), b(48000.0f, s);
        Stereo in{noise(4096, 15), noise(4096, 16)};
        Stereo zeroed = in;
        in.left[100] = bad;
        in.right[700] = bad;
        zeroed.left[100] = 0.0f;
        zeroed.right[700] = 0.0f;
        const Stereo x = a.process(in, 64, true), y = b.process(zeroed, 64, true);
        for (size_t i = 0; i < x.left.size(); ++i) {
            if (i != 100) {
                ASSERT_EQ(x.left[i], y.left[i]) << bad << ' ' << i;
            }
            if (i != 700) {
                ASSERT_EQ(x.right[i], y.right[i]) << bad << ' ' << i;
            }
        }
        EXPECT_FALSE(std::isfinite(x.left[100])) << "the dry path passes it on";
        EXPECT_FALSE(std::isfinite(x.right[700])) << "the dry path passes it on";
        EXPECT_TRUE(std::isfinite(a.dsp.level));
    }
}

// One huge but finite sample: its square overflows (above about 1.8e19), or that square
// over the follower's level does (from about 2e18 at the resting level). The output stays
// finite, the echo comes back once the follower has fallen (a few seconds), and the delay
// ends where a run without it ends.
TEST(DelayDsp, AHugeSampleLeavesTheFollowerFinite)
{
    for (float huge : {2e18f, 3e19f, 1e30f, -1e35f}) {
        Settings s;
        s.time = 0.01f;
        s.feedback = 0.5f;
        s.duck = 0.5f;
        s.mix = 0.5f;
        Rig a(48000.0f, s), b(48000.0f, s);
        const size_t frames = 48000 * 10;
        Stereo in{noise(frames, 23), noise(frames, 24)};
        Stereo clean = in;
        in.left[100] = huge;
        clean.left[100] = 0.0f;
        const Stereo x = a.process(in), y = b.process(clean);
        ASSERT_TRUE(std::isfinite(a.dsp.level)) << huge;
        for (size_t i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(x.left[i]) && std::isfinite(x.right[i])) << huge << " at " << i;
        for (size_t i = frames - 4800; i < frames; ++i) {
            ASSERT_NEAR(x.left[i], y.left[i], 1e-6f) << huge << " at " << i;
            ASSERT_NEAR(x.right[i], y.right[i], 1e-6f) << huge << " at " << i;
        }
    }
}

// A finite sample near the float maximum: with the pan's √2 or the echo fed back on top, what
// the lines take would overflow, and feedback would keep the infinity for good. The lines
// hold it at their bound instead, so the run is the one whose input there is that bound, and
// with feedback below 1 it dies away to a run without it.
TEST(DelayDsp, AHugeSampleNeverOverflowsTheLines)
{
    const float bound = EchoFrames::loudestSample;
    const struct
    {
        float huge;
        float pan;
        bool pingPong;
        float feedback;
        float otherTime; // the time alternates with it every block
    } cases[] = {
            {3e38f, 0.0f, false, 1.0f, 0.01f},
            {-3e38f, -1.0f, false, 1.0f, 0.01f},
            {std::numeric_limits<float>::max(), 0.0f, true, 1.0f, 0.0123f},
            {3e38f, 0.0f, false, 0.5f, 0.0123f},
            {-std::numeric_limits<float>::max(), -1.0f, false, 0.5f, 0.01f},
    };
    for (const auto& c : cases) {
        Settings s;
        s.time = 0.01f;
        s.feedback = c.feedback;
        s.pan = c.pan;
        s.pingPong = c.pingPong;
        s.mix = 0.5f;
        const size_t frames = 48000 * 2;
        const auto run = [&](float at100) {
            Rig rig(48000.0f, s);
            Stereo io{noise(frames, 25), noise(frames, 26)};
            io.left[100] = at100;
            for (size_t done = 0; done < frames; done += 64) {
                Settings t = s;
                t.time = (done / 64) % 2 == 1 ? c.otherTime : s.time;
                rig.set(t);
                ProcessContext ctx;
                ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
                ctx.frames = 64;
                rig.dsp.process(ctx);
            }
            return io;
        };
        const Stereo x = run(c.huge), atBound = run(std::copysign(bound, c.huge)), clean = run(0.0f);
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(std::isfinite(x.left[i]) && std::isfinite(x.right[i])) << c.huge << " at " << i;
            if (i != 100) {
                ASSERT_EQ(x.left[i], atBound.left[i]) << c.huge << " at " << i;
            }
            ASSERT_EQ(x.right[i], atBound.right[i]) << c.huge << " at " << i;
        }
        if (c.feedback < 1.0f) {
            for (size_t i = frames - 4800; i < frames; ++i) {
                ASSERT_NEAR(x.left[i], clean.left[i], 1e-6f) << c.huge << " at " << i;
                ASSERT_NEAR(x.right[i], clean.right[i], 1e-6f) << c.huge << " at " << i;
            }
        } else {
            // The echo keeps coming back at the bound's level.
            float echo = 0.0f;
            for (size_t i = frames - 4800; i < frames; ++i)
                echo = std::max({echo, std::fabs(x.left[i] - clean.left[i]), std::fabs(x.right[i] - clean.right[i])});
            EXPECT_GT(echo, 1e-3f * bound) << c.huge;
        }
    }
}

bool delayTestAllocationFails = false;

float* delayTestLines(std::size_t count)
{
    return delayTestAllocationFails ? nullptr : new (std::nothrow) float[count]();
}

// Lines that cannot be had: prepare reports it, and the delay never writes through a line
// it does not have. Without lines the input passes untouched; with older ones they stay.
TEST(DelayDsp, LinesThatCannotBeHad)
{
    {
        Rig rig(0.0f, {}, &delayTestLines);
        const Stereo in{noise(512, 17), noise(512, 18)};
        EXPECT_TRUE(sameBits(rig.process(in).left, in.left)) << "before any prepare";
        delayTestAllocationFails = true;
        EXPECT_THROW(rig.dsp.prepare(48000.0f), std::bad_alloc);
        delayTestAllocationFails = false;
        EXPECT_FALSE(rig.dsp.hasLines());
        const Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right));
        ProcessContext ctx;
        ctx.frames = 64;
        rig.dsp.processSilence(ctx);
    }
    Rig rig(48000.0f, {}, &delayTestLines);
    ASSERT_TRUE(rig.dsp.hasLines());
    delayTestAllocationFails = true;
    EXPECT_THROW(rig.dsp.prepare(96000.0f), std::bad_alloc);
    delayTestAllocationFails = false;
    EXPECT_EQ(rig.dsp.lineSize(), 262144u) << "the old lines";
    EXPECT_EQ(rig.dsp.sampleRate, 48000.0f);
    const Stereo out = rig.mono(impulse(10000));
    EXPECT_EQ(sounding(out.left), std::vector<size_t>{9601});
}

// Asleep, the lines fill with silence and the level decays towards its floor.
TEST(DelayDsp, SilenceEmptiesTheLinesAndLetsTheLevelFall)
{
    Settings s;
    s.time = 0.01f;
    Rig rig(48000.0f, s);
    rig.mono(std::vector<float>(4800, 0.5f));
    const float before = rig.dsp.level;
    ProcessContext ctx;
    ctx.frames = 64;
    for (int k = 0; k < 10; ++k)
        rig.dsp.processSilence(ctx);
    const double floor = 9.5367431640625e-7;
    const double expected = (before - floor) * std::pow(1.0 - rig.dsp.coefficient, 640) + floor;
    EXPECT_NEAR(rig.dsp.level, expected, 1e-6);
    rig.dsp.onWake();
    const Stereo out = rig.mono(std::vector<float>(64, 0.0f));
    EXPECT_TRUE(sounding(out.left).empty()) << "the lines hold the silence";
}

// What scripts/host-check.sh expects: the -12 dBFS 1 kHz sine at 48 kHz, whose echo comes
// 9601 samples (200 cycles and 7.5 degrees) later; Feedback 0 to 0.5 at the default Mix lifts
// the peak from 0.998 to 1.472 times the input's (+3.38 dB).
TEST(DelayDsp, FeedbackLiftsTheHostCheckSine)
{
    const auto peak = [](float feedback) {
        Settings s;
        s.mix = 0.5f;
        s.feedback = feedback;
        Rig rig(48000.0f, s);
        std::vector<float> sine(96000);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.25118864f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 * static_cast<double>(i) / 48000.0));
        const Stereo out = rig.mono(sine);
        float p = 0.0f;
        for (size_t i = 48000; i < out.left.size(); ++i)
            p = std::max(p, std::fabs(out.left[i]));
        return p;
    };
    const double change = 20.0 * std::log10(peak(0.5f) / peak(0.0f));
    EXPECT_NEAR(change, 3.38, 0.05) << peak(0.0f) << ' ' << peak(0.5f);
}

// The echo's read between samples, worked in float, against the windowed sinc evaluated
// directly in double: each tap's weight read back through a line holding one impulse, from
// fractions next to 0, 1/2 and 1 to arbitrary ones, at short and long delays, and reads
// across the ring's end. Taps outside the window weigh nothing.
TEST(DelayDsp, TheEchoReadKeepsTheWindowedSincWeights)
{
    constexpr uint32_t mask = 1023;
    std::vector<float> fractions = {1e-7f, 5e-7f, 0.001f, 0.25f, 0.4999999f, 0.5f, 0.5000001f, 0.75f, 0.999f,
                                    0.9999995f};
    for (float f : noise(200, 31, 0.5f))
        fractions.push_back(f + 0.5f);
    for (uint32_t whole : {6u, 7u, 200u, 1000u}) {
        for (uint32_t newest : {500u, 3u}) {
            for (float fraction : fractions) {
                const float d = static_cast<float>(whole) + fraction;
                const auto below = static_cast<uint32_t>(d);
                const double f = static_cast<double>(d - static_cast<float>(below));
                if (f == 0.0 || below + 7u >= mask)
                    continue;
                double expected[14];
                EchoSincRead::literalWeights(f, expected);
                for (int k = -8; k <= 8; ++k) {
                    std::vector<float> line(mask + 1, 0.0f), other(mask + 1, 0.0f);
                    line[(newest - below + static_cast<uint32_t>(k)) & mask] = 1.0f;
                    float got = 0.0f, silent = 1.0f;
                    echo_read::read(line.data(), other.data(), mask, newest, d, got, silent);
                    const double want = k >= -7 && k <= 6 ? expected[k + 7] : 0.0;
                    ASSERT_NEAR(got, want, 6e-7) << "delay " << d << " tap " << k << " newest " << newest;
                    ASSERT_EQ(silent, 0.0f);
                }
            }
        }
    }
    // A whole delay reads the stored sample exactly, and a read of noise stays within float
    // rounding of the double read.
    const std::vector<float> left = noise(mask + 1, 32), right = noise(mask + 1, 33);
    for (uint32_t newest : {0u, 9u, 700u}) {
        for (float d : {6.0f, 6.3f, 17.5f, 300.0f, 300.99f, 1000.2f}) {
            float l = 0.0f, r = 0.0f;
            echo_read::read(left.data(), right.data(), mask, newest, d, l, r);
            const float wantL = EchoSincRead::read(left.data(), mask, newest, static_cast<double>(d));
            const float wantR = EchoSincRead::read(right.data(), mask, newest, static_cast<double>(d));
            if (d == std::floor(d)) {
                EXPECT_EQ(l, wantL) << d;
                EXPECT_EQ(r, wantR) << d;
            } else {
                EXPECT_NEAR(l, wantL, 2e-6f) << d << ' ' << newest;
                EXPECT_NEAR(r, wantR, 2e-6f) << d << ' ' << newest;
            }
        }
    }
}

// The processor written plainly, frame by frame through the shared ramps and the echo's
// windowed-sinc read, on lines of its own: what the block kernels must give bit for bit.
struct PlainEcho
{
    explicit PlainEcho(const DelayDsp& dsp)
        : fs(dsp.sampleRate), c(dsp.coefficient), mask(dsp.lineSize() - 1), lineL(dsp.lineSize()),
          lineR(dsp.lineSize())
    {
    }

    void restart()
    {
        glide.first = true;
        for (BlockRamp* ramp : {&time, &feedback, &gainL, &gainR, &duck, &mix})
            ramp->first = true;
    }

    void process(const DelayDsp& dsp, const DelayDspModel& m, float* l, float* r, int n, bool nonFinite,
                 double beatsPerSecond)
    {
        const float angle = m.pan.normalised * 1.5707964f;
        const float duckSetting = fromRawData<float>(m.duck.raw);
        time.begin(glide.advance(dsp.targetTime(beatsPerSecond), n, fs), n);
        feedback.begin(fromRawData<float>(m.feedback.raw), n);
        gainL.begin(static_cast<float>(1.4142135623730951 * static_cast<double>(std::cos(angle))), n);
        gainR.begin(static_cast<float>(1.4142135623730951 * static_cast<double>(std::sin(angle))), n);
        duck.begin(10.0f * duckSetting * duckSetting, n);
        mix.begin(fromRawData<float>(m.mix.raw), n);
        const bool pingPong = (fromRawData<int32_t>(m.pingPong.raw) & 1) != 0;
        const bool moving = time.step != 0.0f;
        const auto whole = static_cast<uint32_t>(std::max(std::fma(fs, time.target, -6.0f), 0.0f) + 6.0f + 0.5f);
        for (int k = 0; k < n; ++k) {
            const float t = time.next(), fb = feedback.next(), gL = gainL.next(), gR = gainR.next();
            const float ducking = duck.next(), amount = mix.next();
            float dL, dR;
            if (moving) {
                const float d = std::max(std::fma(fs, t, -6.0f), 0.0f) + 6.0f;
                echo_read::read(lineL.data(), lineR.data(), mask, newest, d, dL, dR);
            } else {
                dL = lineL[(newest - whole) & mask];
                dR = lineR[(newest - whole) & mask];
            }
            const float dryL = l[k], dryR = r[k];
            const float inL = nonFinite ? finiteOrZero(dryL) : dryL;
            const float inR = nonFinite ? finiteOrZero(dryR) : dryR;
            newest = (newest + 1) & mask;
            const float bound = EchoFrames::loudestSample;
            lineL[newest] = std::clamp((pingPong ? dR : dL) * fb + (pingPong ? inR : inL) * gL, -bound, bound);
            lineR[newest] = std::clamp((pingPong ? dL : dR) * fb + (pingPong ? inL : inR) * gR, -bound, bound);
            const float ms = std::min(std::max(0.5f * (inL * inL + inR * inR), 9.5367431640625e-7f), 0x1p64f);
            level = level + c * (ms / level - level);
            const float wet = std::clamp(1.0f - level * ducking, 0.0f, 1.0f) * amount;
            l[k] = dryL + wet * (dL - dryL);
            r[k] = dryR + wet * (dR - dryR);
        }
    }

    float fs;
    float c;
    uint32_t mask;
    std::vector<float> lineL, lineR;
    uint32_t newest = 0;
    float level = DelayDsp::restingLevel;
    TimeGlide glide;
    BlockRamp time, feedback, gainL, gainR, duck, mix;
};

bool sameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Both CPU builds against the plain form: held and moving times (reads crossing the ring's
// end, reads reaching the newest samples, whole-sample instants within a glide), every
// ramp moving at once, ping-pong, ducking, uneven blocks, non-finite and overflowing input.
TEST(DelayDsp, BlockKernelsMatchThePlainFormBitForBit)
{
    enum Moves
    {
        none,
        timeEveryBlock,
        everything,
        tempo,
        fastTempo,
    };
    const struct
    {
        const char* name;
        float rate;
        Settings settings;
        float otherTime; // the time the moving cases alternate with
        Moves moves;
        float bad; // 0: clean input; otherwise put at a few samples, with the block flagged
    } cases[] = {
        {"held", 48000.0f, {0.2f, 3, DelayConstants::Sixteenth, false, 0.5f, 0.0f, false, 0.0f, 0.5f}, 0.2f, none, 0.0f},
        {"moving", 48000.0f, {0.2f, 3, DelayConstants::Sixteenth, false, 0.5f, 0.0f, false, 0.0f, 0.5f}, 0.21f,
         timeEveryBlock, 0.0f},
        {"moving ping-pong", 192000.0f, {0.003f, 3, DelayConstants::Sixteenth, false, 0.8f, 0.3f, true, 0.7f, 0.6f},
         0.0041f, timeEveryBlock, 0.0f},
        {"everything moves", 96000.0f, {0.01f, 3, DelayConstants::Sixteenth, false, 0.2f, -0.6f, true, 0.3f, 0.9f},
         0.0173f, everything, 0.0f},
        // A thirty-second at 36000 beats per minute and faster: 9.2 samples down to the
        // shortest read, 6.
        {"newest samples", 44100.0f, {0.2f, 1, DelayConstants::ThirtySecond, true, 0.95f, 0.0f, false, 0.0f, 1.0f},
         0.2f, fastTempo, 0.0f},
        {"whole instants", 44100.0f, {0.0f, 3, DelayConstants::Sixteenth, false, 0.5f, 0.1f, false, 0.2f, 0.7f},
         0.001f, timeEveryBlock, 0.0f},
        {"tempo", 44100.0f, {0.2f, 5, DelayConstants::Sixteenth, true, 0.6f, 0.0f, true, 0.0f, 0.5f}, 0.2f, tempo, 0.0f},
        {"NaN", 44100.0f, {0.004f, 3, DelayConstants::Sixteenth, false, 0.7f, 0.2f, true, 0.5f, 0.5f}, 0.006f,
         timeEveryBlock, std::numeric_limits<float>::quiet_NaN()},
        {"infinity held", 44100.0f, {0.004f, 3, DelayConstants::Sixteenth, false, 0.7f, 0.2f, false, 0.5f, 0.5f},
         0.004f, none, -std::numeric_limits<float>::infinity()},
        {"overflowing", 44100.0f, {0.004f, 3, DelayConstants::Sixteenth, false, 1.0f, 0.0f, false, 0.0f, 0.5f}, 0.005f,
         timeEveryBlock, 3e19f},
    };
    struct RestoreFma
    {
        bool was = dsp::fmaInUse();
        ~RestoreFma() { dsp::useFma(was); }
    } restore;
    const int blockSizes[] = {64, 17, 1, 64, 200, 33, 64};
    for (bool fused : {false, true}) {
        if (dsp::useFma(fused) != fused)
            continue; // no fused multiply-add on this CPU
        for (const auto& c : cases) {
            Rig rig(c.rate, c.settings);
            PlainEcho plain(rig.dsp);
            // The 48 kHz cases run past the ring's end.
            const size_t frames = c.rate == 48000.0f ? rig.dsp.lineSize() + 3000 : 30000;
            Stereo in{noise(frames, 21), noise(frames, 22)};
            if (c.bad != 0.0f)
                for (size_t at : {size_t{5}, size_t{900}, size_t{4000}, frames - 700})
                    (at % 2 == 0 ? in.left : in.right)[at] = c.bad;
            Stereo ours = in, theirs = in;
            size_t done = 0;
            for (int block = 0; done < frames; ++block) {
                Settings s = c.settings;
                const bool other = block % 2 == 1;
                if (c.moves == timeEveryBlock || c.moves == everything)
                    s.time = other ? c.otherTime : c.settings.time;
                if (c.moves == everything) {
                    s.feedback = other ? 0.9f : c.settings.feedback;
                    s.pan = other ? 0.8f : c.settings.pan;
                    s.duck = other ? 0.0f : c.settings.duck;
                    s.mix = other ? 0.4f : c.settings.mix;
                    s.pingPong = block % 3 == 0;
                }
                rig.set(s);
                const double beatsPerSecond = c.moves == tempo       ? 2.0 + 0.25 * (block % 3)
                                              : c.moves == fastTempo ? 600.0 * (1.0 + 0.25 * (block % 4))
                                                                     : 2.0;
                const int n = static_cast<int>(
                        std::min<size_t>(static_cast<size_t>(blockSizes[block % 7]), frames - done));
                if (block == 40) {
                    rig.dsp.onWake();
                    plain.restart();
                }
                ProcessContext ctx;
                ctx.main = StereoBuffer(ours.left.data() + done, ours.right.data() + done);
                ctx.main.nonFinite = c.bad != 0.0f;
                ctx.frames = n;
                ctx.transport.beatsPerSecond = beatsPerSecond;
                rig.dsp.process(ctx);
                plain.process(rig.dsp, rig.model, theirs.left.data() + done, theirs.right.data() + done, n,
                              c.bad != 0.0f, beatsPerSecond);
                for (size_t i = done; i < done + static_cast<size_t>(n); ++i)
                    ASSERT_TRUE(sameFloat(ours.left[i], theirs.left[i]) && sameFloat(ours.right[i], theirs.right[i]))
                            << c.name << (fused ? " fused" : " baseline") << " at " << i << ": " << ours.left[i]
                            << ' ' << theirs.left[i] << ' ' << ours.right[i] << ' ' << theirs.right[i];
                ASSERT_TRUE(sameFloat(rig.dsp.level, plain.level)) << c.name << " at " << done;
                ASSERT_TRUE(sameFloat(rig.dsp.mixRamp.current, plain.mix.current)) << c.name;
                ASSERT_TRUE(sameFloat(rig.dsp.timeRamp.current, plain.time.current)) << c.name;
                ASSERT_EQ(rig.dsp.readBetweenSamples(), plain.time.step != 0.0f) << c.name;
                done += static_cast<size_t>(n);
            }
        }
    }
}

} // namespace
} // namespace corvid::delay
