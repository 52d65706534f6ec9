// The dual delay's processor: its figures at the defaults and other rates, where an impulse
// comes back and how its repeats fall and cross, the tone shelf, mix and spread, the tap
// crossfades, sleep, non-finite input, lines that cannot be had and very low rates.
#include "products/dualdelay/DualDelayDsp.h"
#include "products/dualdelay/DualDelayModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace corvid::dualdelay {
namespace {

namespace I = DualDelayIndex;

struct Settings
{
    float time = 0.2f;
    float ratio = 0.618034f;
    float decay = 3.0f;
    float crosstalk = 0.5f;
    float spread = 0.5f;
    float tone = 0.0f;
    float mix = 0.5f;
};

// Line A alone on the left and line B alone on the right, each fed back only into itself,
// unshelved, wet only.
Settings separated()
{
    Settings s;
    s.mix = 1.0f;
    s.spread = 1.0f;
    s.crosstalk = 0.0f;
    return s;
}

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

std::vector<float> impulse(size_t frames)
{
    std::vector<float> v(frames, 0.0f);
    v[0] = 1.0f;
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Rig
{
    explicit Rig(float rate = 48000.0f, const Settings& s = {}, LineFrameAllocator allocate = allocateLineFrames)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        set(s);
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(I::time, toRawData(s.time));
        model.setParameterValue(I::ratio, toRawData(s.ratio));
        model.setParameterValue(I::decay, toRawData(s.decay));
        model.setParameterValue(I::crosstalk, toRawData(s.crosstalk));
        model.setParameterValue(I::spread, toRawData(s.spread));
        model.setParameterValue(I::tone, toRawData(s.tone));
        model.setParameterValue(I::mix, toRawData(s.mix));
    }

    // Straight into process, n frames a call.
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
    Stereo mono(const std::vector<float>& in, int n = 64) { return process(Stereo{in, in}, n); }
    void call(int frames)
    {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = frames;
        dsp.process(ctx);
    }

    DualDelayDspModel model;
    DualDelayDsp dsp;
};

TEST(DualDelayDsp, FiguresAtTheDefaults)
{
    Rig rig;
    EXPECT_EQ(rig.dsp.lineA.size, 131072);
    EXPECT_EQ(rig.dsp.lineB.size, 262144);
    EXPECT_EQ(rig.dsp.crossfadeLength, 2400);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 9664);
    EXPECT_EQ(rig.dsp.getLatency(), 0);
    rig.call(64);
    EXPECT_EQ(rig.dsp.currentA, 9600);
    EXPECT_EQ(rig.dsp.currentB, 5933);
    const DualDelayDsp::Gains& g = rig.dsp.gains;
    EXPECT_NEAR(g.time, 0.1618021f, 1e-7f);
    EXPECT_NEAR(g.loop, 0.688966f, 1e-6f);
    EXPECT_NEAR(g.direct, 0.636522f, 1e-6f);
    EXPECT_NEAR(g.cross, 0.263656f, 1e-6f);
    EXPECT_NEAR(g.wetSame, 0.461940f, 1e-6f);
    EXPECT_NEAR(g.wetCross, 0.191342f, 1e-6f);
    EXPECT_EQ(g.dry, 0.5f);
}

TEST(DualDelayDsp, FiguresAtOtherRates)
{
    const struct
    {
        float rate;
        int32_t tapA, tapB, crossfade, tail, sizeA, sizeB;
        double corner;
    } cases[] = {
        {44100.0f, 8820, 5451, 2205, 8884, 131072, 262144, 800.0},
        {48000.0f, 9600, 5933, 2400, 9664, 131072, 262144, 800.0},
        {96000.0f, 19200, 11866, 4800, 19264, 262144, 524288, 800.0},
        {192000.0f, 38400, 23733, 9600, 38464, 524288, 1048576, 800.0},
        // Up to 1600.32 Hz the corner sits just below half the rate.
        {1600.32f, 320, 198, 80, 384, 8192, 16384, 0.4999 * 1600.32f},
        {1000.0f, 200, 124, 50, 264, 4096, 8192, 0.4999 * 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Rig rig(c.rate);
        rig.call(64);
        EXPECT_EQ(rig.dsp.currentA, c.tapA);
        EXPECT_EQ(rig.dsp.currentB, c.tapB);
        EXPECT_EQ(rig.dsp.crossfadeLength, c.crossfade);
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.tail);
        EXPECT_EQ(rig.dsp.lineA.size, c.sizeA);
        EXPECT_EQ(rig.dsp.lineB.size, c.sizeB);
        const double pi = 3.141592653589793;
        EXPECT_NEAR(std::atan(rig.dsp.shelfK) * static_cast<double>(c.rate) / pi, c.corner, 1e-6 * c.corner);
    }
}

// Line A's echo arrives on the left a tap and one frame later, line B's on the right; each
// repeat of a line is its loop gain times the one before.
TEST(DualDelayDsp, AnImpulseEchoesFromEachLineAndFallsByTheLoopGain)
{
    Rig rig(48000.0f, separated());
    const Stereo out = rig.mono(impulse(40000));
    const float g = rig.dsp.gains.loop;
    EXPECT_EQ(rig.dsp.gains.direct, g);
    EXPECT_EQ(rig.dsp.gains.cross, 0.0f);
    EXPECT_EQ(out.left[9601], 1.0f);
    EXPECT_EQ(out.right[5934], 1.0f);
    for (size_t i = 1; i < 9601; ++i)
        ASSERT_NEAR(out.left[i], 0.0f, 1e-7f) << i << ": only line B's echoes leak, at cos(π/2)";
    float expected = 1.0f;
    for (size_t k = 1; k <= 4; ++k) {
        EXPECT_NEAR(out.left[9601 * k], expected, 2e-7f) << k;
        EXPECT_NEAR(out.right[5934 * k], expected, 2e-7f) << k;
        expected *= g;
    }
    EXPECT_NEAR(std::pow(g, 3.0f), 0.3270f, 1e-4f);
}

// At Crosstalk 1 the feedback turns by 45°: each repeat keeps half its energy in its own line
// and sends half to the other, and the two halves together keep the loop gain.
TEST(DualDelayDsp, FullCrosstalkSendsHalfOfEachRepeatAcross)
{
    Settings s = separated();
    s.crosstalk = 1.0f;
    Rig rig(48000.0f, s);
    const Stereo out = rig.mono(impulse(24000));
    const float g = rig.dsp.gains.loop;
    const float stays = out.left[9601 * 2];       // line A's repeat kept in A
    const float crosses = out.right[9601 + 5934];   // line A's repeat sent to B
    const float comesBack = out.left[5934 + 9601]; // line B's repeat sent to A, turned
    EXPECT_NEAR(stays * stays, 0.5f * g * g, 1e-6f);
    EXPECT_NEAR(crosses * crosses, 0.5f * g * g, 1e-6f);
    EXPECT_NEAR(comesBack, -crosses, 1e-6f);
    EXPECT_NEAR(stays * stays + crosses * crosses, g * g, 1e-6f);
}

// Tone 0 writes exactly what enters a line: the input until the first echo returns, then the
// input and the fed-back echo.
TEST(DualDelayDsp, FlatToneWritesTheLineInputUnchanged)
{
    Rig rig(48000.0f, separated());
    const std::vector<float> in = noise(19000, 1);
    rig.process(Stereo{in, in});
    const float* a = rig.dsp.lineA.frames;
    const float fd = rig.dsp.gains.direct;
    for (size_t i = 0; i < in.size(); ++i) {
        const float written = i < 9601 ? in[i] : in[i] + fd * a[2 * (i - 9601)];
        ASSERT_EQ(a[2 * i], written) << i;
        ASSERT_EQ(a[2 * i + 1], written) << i;
    }
}

// Per pass, Tone +1 takes 48 dB per second of delay from DC and Tone −1 as much from the
// Nyquist rate; DC passes a darkening shelf whole. At the defaults that is 10^(−48t/20) = 0.4090.
TEST(DualDelayDsp, ToneShelvesEachPassByTheDelayTime)
{
    const struct
    {
        float tone;
        bool alternating;
        float gain;
    } cases[] = {{1.0f, false, 0.4090f}, {-1.0f, true, 0.4090f}, {-1.0f, false, 1.0f}, {0.5f, false, 0.6395f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tone << (c.alternating ? " Nyquist" : " DC"));
        Settings s = separated();
        s.tone = c.tone;
        Rig rig(48000.0f, s);
        std::vector<float> in(19000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = c.alternating && i % 2 == 1 ? -1.0f : 1.0f;
        const Stereo out = rig.mono(in);
        EXPECT_NEAR(rig.dsp.gains.time, 0.1618021f, 1e-7f);
        // The first echo once the filter has settled, before the second arrives.
        const size_t at = 9601 + 4000;
        EXPECT_NEAR(std::fabs(out.left[at]), c.gain, 2e-4f);
        EXPECT_NEAR(std::fabs(out.left[at + 1]), c.gain, 2e-4f);
    }
}

TEST(DualDelayDsp, NoMixIsTheInputBitForBitWhileTheLinesRun)
{
    Settings quiet;
    quiet.mix = 0.0f;
    quiet.tone = -0.4f;
    Settings loud = quiet;
    loud.mix = 1.0f;
    Rig a(48000.0f, quiet), b(48000.0f, loud);
    const Stereo in{noise(12000, 2), noise(12000, 3)};
    const Stereo outA = a.process(in, 37);
    b.process(in, 37);
    EXPECT_TRUE(sameBits(outA.left, in.left) && sameBits(outA.right, in.right));
    // Raised, the mix lets the lines be heard at once: after the sub-block that ramps it they
    // sound as the lines of an instance heard all along.
    a.set(loud);
    const Stereo rest{noise(640, 4), noise(640, 5)};
    const Stereo x = a.process(rest), y = b.process(rest);
    EXPECT_NE(x.left[10], rest.left[10]);
    EXPECT_TRUE(sameBits(std::vector<float>(x.left.begin() + 64, x.left.end()),
                         std::vector<float>(y.left.begin() + 64, y.left.end())));
    EXPECT_TRUE(sameBits(std::vector<float>(x.right.begin() + 64, x.right.end()),
                         std::vector<float>(y.right.begin() + 64, y.right.end())));
}

TEST(DualDelayDsp, SpreadPlacesTheLines)
{
    const struct
    {
        float spread;
        float mix;
        float same;  // line A on the left, line B on the right
        float cross; // line A on the right, line B on the left
    } cases[] = {
        {0.0f, 1.0f, 0.7071068f, 0.7071068f},
        {0.0f, 0.5f, 0.3535534f, 0.3535534f},
        {1.0f, 1.0f, 1.0f, 0.0f},
        {0.5f, 0.5f, 0.4619398f, 0.1913417f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spread << ' ' << c.mix);
        Settings s = separated();
        s.spread = c.spread;
        s.mix = c.mix;
        Rig rig(48000.0f, s);
        const Stereo out = rig.mono(impulse(9700));
        EXPECT_NEAR(rig.dsp.gains.wetSame, c.same, 1e-7f);
        EXPECT_NEAR(rig.dsp.gains.wetCross, c.cross, 1e-7f);
        EXPECT_NEAR(out.left[9601], c.same, 1e-7f);
        EXPECT_NEAR(out.right[9601], c.cross, 1e-7f);
        EXPECT_NEAR(out.right[5934], c.same, 1e-7f);
        EXPECT_NEAR(out.left[5934], c.cross, 1e-7f);
    }
}

// After prepare and after reset: no crossfade, every gain at its target, and silent lines.
TEST(DualDelayDsp, TheFirstCallAfterPrepareOrResetJumps)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "prepare");
        Settings s;
        s.time = 0.01f;
        Rig rig(48000.0f, s);
        rig.mono(noise(4800, 6));
        s.time = 0.02f;
        s.mix = 0.3f;
        s.crosstalk = 0.9f;
        rig.set(s);
        if (reset)
            rig.dsp.reset();
        else
            rig.dsp.prepare(48000.0f);
        const std::vector<float> in = noise(64, 7);
        const Stereo out = rig.mono(in);
        EXPECT_EQ(rig.dsp.crossfadeLeft, 0);
        EXPECT_EQ(rig.dsp.currentA, 960);
        EXPECT_EQ(rig.dsp.previousA, 960);
        for (const LinearRamp<float>* ramp : {&rig.dsp.directRamp, &rig.dsp.crossRamp, &rig.dsp.dryRamp})
            EXPECT_EQ(ramp->step, 0.0f);
        EXPECT_EQ(rig.dsp.dryRamp.current, 1.0f - 0.3f);
        EXPECT_EQ(rig.dsp.wetSameRamp.current, rig.dsp.gains.wetSame);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out.left[i], rig.dsp.gains.dry * in[i]) << i << ": the lines read silence";
    }
}

// A Time change starts a 2400-frame crossfade; a second change made during it waits until it
// ends, and the next call fades from the delays then in use.
TEST(DualDelayDsp, ATimeChangeDuringACrossfadeWaitsForItsEnd)
{
    Settings s;
    Rig rig(48000.0f, s);
    rig.mono(noise(640, 8));
    s.time = 0.3f;
    rig.set(s);
    rig.call(64);
    EXPECT_EQ(rig.dsp.currentA, 14400);
    EXPECT_EQ(rig.dsp.previousA, 9600);
    EXPECT_EQ(rig.dsp.crossfadeLeft, 2400 - 64);
    s.time = 0.1f;
    rig.set(s);
    int frames = 64;
    while (rig.dsp.crossfadeLeft > 0) {
        rig.call(64);
        frames += 64;
        EXPECT_EQ(rig.dsp.currentA, 14400) << frames;
    }
    EXPECT_EQ(frames, 2432) << "the crossfade ends inside the 38th call";
    rig.call(64);
    EXPECT_EQ(rig.dsp.previousA, 14400);
    EXPECT_EQ(rig.dsp.currentA, 4800);
    EXPECT_EQ(rig.dsp.crossfadeLeft, 2400 - 64);
    // A call with no frames sets the next fade going too, and moves nothing.
    Rig idle(48000.0f);
    idle.call(64);
    Settings longer;
    longer.time = 0.25f;
    idle.set(longer);
    idle.call(0);
    EXPECT_EQ(idle.dsp.crossfadeLeft, 2400);
    EXPECT_EQ(idle.dsp.currentA, 12000);
}

// The fade's end: an echo of a steady tone moves from the old taps to the new ones without a
// jump larger than the tone itself moves in a frame.
TEST(DualDelayDsp, ACrossfadeMovesTheEchoSmoothly)
{
    Settings s = separated();
    s.decay = 0.5f;
    Rig rig(48000.0f, s);
    std::vector<float> sine(48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(6.283185307179586 * 100.0 * static_cast<double>(i) / 48000.0));
    rig.mono(std::vector<float>(sine.begin(), sine.begin() + 24000));
    s.time = 0.2123f;
    rig.set(s);
    const Stereo out = rig.mono(std::vector<float>(sine.begin() + 24000, sine.end()));
    float largest = 0.0f;
    for (size_t i = 1; i < 2400; ++i)
        largest = std::max(largest, std::fabs(out.left[i] - out.left[i - 1]));
    // The tone moves by at most 2π·100/48000 ≈ 0.0131 (times the echo's level) a frame.
    EXPECT_LT(largest, 0.03f);
}

// Asleep the dual delay keeps its lines, taps and ramps and goes on from there.
TEST(DualDelayDsp, SleepKeepsEverything)
{
    Rig a, b;
    const Stereo in{noise(3000, 9), noise(3000, 10)};
    a.process(in);
    b.process(in);
    ProcessContext silence;
    silence.frames = 64;
    a.dsp.onSleep();
    for (int k = 0; k < 20; ++k)
        a.dsp.processSilence(silence);
    a.dsp.onWake();
    const Stereo rest{noise(20000, 11), noise(20000, 12)};
    const Stereo x = a.process(rest), y = b.process(rest);
    EXPECT_TRUE(sameBits(x.left, y.left) && sameBits(x.right, y.right));
}

// A NaN or an infinity enters the lines as 0; the dry path keeps it.
TEST(DualDelayDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        SCOPED_TRACE(bad);
        Settings s;
        s.time = 0.01f;
        s.tone = 0.6f;
        s.decay = 20.0f;
        Rig a(48000.0f, s), b(48000.0f, s);
        Stereo in{noise(6000, 13), noise(6000, 14)};
        Stereo zeroed = in;
        in.left[100] = bad;
        in.right[700] = bad;
        zeroed.left[100] = 0.0f;
        zeroed.right[700] = 0.0f;
        const Stereo x = a.process(in, 64, true), y = b.process(zeroed, 64, true);
        for (size_t i = 0; i < x.left.size(); ++i) {
            if (i != 100) {
                ASSERT_EQ(x.left[i], y.left[i]) << i;
            }
            if (i != 700) {
                ASSERT_EQ(x.right[i], y.right[i]) << i;
            }
        }
        EXPECT_FALSE(std::isfinite(x.left[100])) << "the dry path passes it on";
        for (double s1 : a.dsp.toneS1)
            EXPECT_TRUE(std::isfinite(s1));
    }
}

bool failAllocations = false;

float* testLineFrames(std::size_t count)
{
    return failAllocations ? nullptr : allocateLineFrames(count);
}

// Lines that cannot be had: prepare reports it and keeps what it had; without lines (also
// before the first prepare) the input passes untouched.
TEST(DualDelayDsp, LinesThatCannotBeHad)
{
    const Stereo in{noise(512, 15), noise(512, 16)};
    {
        Rig rig(0.0f, {}, &testLineFrames);
        EXPECT_FALSE(rig.dsp.hasLines());
        EXPECT_EQ(rig.dsp.lineA.mask, -1);
        Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right)) << "before any prepare";
        failAllocations = true;
        EXPECT_THROW(rig.dsp.prepare(48000.0f), std::bad_alloc);
        failAllocations = false;
        EXPECT_FALSE(rig.dsp.hasLines());
        EXPECT_EQ(rig.dsp.lineA.size, 0);
        out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right));
    }
    Rig rig(48000.0f, separated(), &testLineFrames);
    failAllocations = true;
    EXPECT_THROW(rig.dsp.prepare(96000.0f), std::bad_alloc);
    failAllocations = false;
    EXPECT_EQ(rig.dsp.lineA.size, 131072) << "the old lines";
    EXPECT_EQ(rig.dsp.lineB.size, 262144);
    EXPECT_EQ(rig.dsp.sampleRate, 48000.0f);
    const Stereo out = rig.mono(impulse(10000));
    EXPECT_EQ(out.left[9601], 1.0f);
}

// At 5 Hz the crossfade would round to no frames at all; it keeps one, and nothing turns
// non-finite however the delays move.
TEST(DualDelayDsp, VeryLowRatesStayFinite)
{
    for (float rate : {5.0f, 1.0f, 9.0f}) {
        SCOPED_TRACE(rate);
        Settings s;
        s.tone = 1.0f;
        Rig rig(rate, s);
        EXPECT_EQ(rig.dsp.crossfadeLength, 1);
        std::vector<float> in = noise(256, 17, 1.0f);
        for (int round = 0; round < 6; ++round) {
            s.time = round % 2 == 0 ? 2.56f : 0.01f;
            s.tone = round % 3 == 0 ? -1.0f : 1.0f;
            rig.set(s);
            const Stereo out = rig.process(Stereo{in, in}, 3);
            for (size_t i = 0; i < out.left.size(); ++i)
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << round << ' ' << i;
        }
        EXPECT_TRUE(std::isfinite(rig.dsp.gains.loop));
    }
}

// What scripts/host-check.sh expects: the -12 dBFS 1 kHz sine at 48 kHz on both channels,
// its echoes 9601 and 5934 samples later, fed back and crossed at the defaults. The two
// channels weigh the lines apart, so Mix moves them apart (left up, right down); Tone from 0
// to +1 takes each repeat's lows and part of 1 kHz, and both channels' peaks fall by about
// 0.95 dB (left 1.09, right 0.80) once the loop has settled, 2 s after the change.
TEST(DualDelayDsp, ToneLowersTheHostCheckSine)
{
    Rig rig;
    int64_t t = 0;
    const auto run = [&](float tone) {
        Settings s;
        s.tone = tone;
        rig.set(s);
        std::vector<float> sine(144000);
        for (float& x : sine)
            x = 0.25118864f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 * static_cast<double>(t++) / 48000.0));
        const Stereo out = rig.mono(sine);
        float l = 0.0f, r = 0.0f;
        for (size_t i = 96000; i < out.left.size(); ++i) {
            l = std::max(l, std::fabs(out.left[i]));
            r = std::max(r, std::fabs(out.right[i]));
        }
        return std::pair<double, double>{l, r};
    };
    const auto [l0, r0] = run(0.0f);
    const auto [l1, r1] = run(1.0f);
    const double left = 20.0 * std::log10(l1 / l0), right = 20.0 * std::log10(r1 / r0);
    EXPECT_NEAR(left, -0.95, 0.25) << left;
    EXPECT_NEAR(right, -0.95, 0.25) << right;
}

} // namespace
} // namespace corvid::dualdelay
