// The comb filter's processor: its lengths and response, the glide, the sizes of its ring
// and tail, and silence without a ring.
#include "engine/core/dsp/WindowedSincRead.h"
#include "products/combfilter/CombFilterDsp.h"
#include "products/combfilter/CombFilterModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <new>
#include <vector>

namespace corvid::combfilter {
namespace {

namespace I = CombFilterIndex;

// Both channels are expected to have the same length: Comb::run takes its frame count from the
// left one alone, so a shorter right one would be read past its end.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Repeatable noise from a linear congruential generator whose product wraps modulo 2^32. The top
// 24 bits of the seed fit a float exactly and are scaled to -1 up to just below 1, then by the
// amplitude. Seed 3 starts with about -0.263. Different seeds give the two channels different
// signals, so a swapped channel would be noticed.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

int allocations = 0;
// Shared by all tests in this file. A test that sets it must clear it again, or the next prepare
// that needs a ring will throw.
bool allocationFails = false;
// The allocator handed to each processor under test. It gives zeroed floats, or null when
// allocationFails is set; nothrow makes a real shortage take the same null path.
float* testRing(std::size_t count)
{
    ++allocations;
    return allocationFails ? nullptr : new (std::nothrow) float[count]();
}

// The wet gain of the left channel is mix, negated by minus; the right channel has the same gain,
// negated once more by stereo. Mix 0.5 with both switches on gives -0.5 on the left and 0.5 on the
// right.
struct Settings
{
    float cutoff = 440.0f;
    float mix = 1.0f;
    bool minus = false;
    bool stereo = false;
};

// A processor on its own model, driven in sub-blocks as the block driver would.
struct Comb
{
    // The settings are in the model before the first block can run, so the comb starts at the
    // wanted length without a glide, which the impulse tests depend on. Passing prepared = false
    // leaves the processor without a ring.
    explicit Comb(float sampleRate, Settings s = {}, bool prepared = true)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, testRing)
    {
        set(s);
        if (prepared)
            dsp.prepare(sampleRate);
    }
    // Writes only the model; the processor takes the values up in its next block, where a new
    // cutoff starts a glide unless reset came in between. The switches are passed as int32_t
    // because the raw form depends on the type.
    void set(const Settings& s)
    {
        model.setParameterValue(I::cutoff, toRawData(s.cutoff));
        model.setParameterValue(I::mix, toRawData(s.mix));
        model.setParameterValue(I::polarity, toRawData(int32_t{s.minus ? 1 : 0}));
        model.setParameterValue(I::stereo, toRawData(int32_t{s.stereo ? 1 : 0}));
    }
    // Works in place: l and r carry the input in and the output back, n frames each.
    void block(float* l, float* r, int n)
    {
        ProcessContext ctx;
        ctx.main = StereoBuffer(l, r);
        ctx.frames = n;
        dsp.process(ctx);
    }
    // Takes its input by value, so the caller's signal stays intact for comparison with the
    // result. The last block is as short as needed: 1000 frames in blocks of 37 make 27 full
    // blocks and one of a single frame. State carries over between calls.
    Stereo run(Stereo in, int blockFrames = 64)
    {
        for (size_t done = 0; done < in.left.size(); done += static_cast<size_t>(blockFrames)) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockFrames), in.left.size() - done));
            block(in.left.data() + done, in.right.data() + done, n);
        }
        return in;
    }
    std::vector<float> mono(const std::vector<float>& in) { return run({in, in}).left; }
    // The length the model's Cutoff (as its mapper stored it) asks for.
    float length() const { return dsp.targetLength(fromRawData<float>(model.cutoff.raw)); }

    // Declared before the processor, which is built with its address: members are constructed in
    // this order and destroyed in reverse, so the model outlives its user.
    CombFilterDspModel model;
    CombFilterDsp dsp;
};

// The read's kernel as written: sinc(x) times the clamped Hann window, in float.
float kernel(float x)
{
    const float p = static_cast<float>(HeadSincRead::pi);
    const float a = x * p;
    // The centre needs its own case, as 0 / 0 would give NaN.
    const float sinc = a == 0.0f ? 1.0f : std::sin(a) / a;
    // Beyond 7 samples the clamp holds the angle at pi, where the cosine is -1 and the window 0.
    // Without it the window would rise again for the outer taps, whose x reaches almost 9.
    const float angle = std::clamp(x * p / 7.0f, -p, p);
    return sinc * (0.5f + 0.5f * std::cos(angle));
}

TEST(CombFilterDsp, LengthsFromTheWetImpulse)
{
    // The length is the sample rate divided by the cutoff. 44100 / 440 keeps its fraction, while
    // 44100 / 40 = 1102.5 comes back as the whole 1103.
    const struct
    {
        float cutoff;
        float length; // samples, after rounding
    } cases[] = {{440.0f, 100.22727f}, {40.0f, 1103.0f}, {44.1f, 1000.0f}, {20480.0f, 2.1533203f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cutoff);
        Comb comb(44100.0f, {c.cutoff, 1.0f, false, false});
        EXPECT_NEAR(comb.dsp.targetLength(c.cutoff), c.length, 2e-5f);
        // Long enough for the longest case, whose wet impulse lies at 1103 + 6 = 1109.
        std::vector<float> in(2048, 0.0f);
        in[0] = 1.0f;
        const std::vector<float> out = comb.mono(in);
        // Dry and wet share a delay of six frames, which gives the read newer samples to
        // interpolate with even at the shortest lengths. For 440 Hz the position is 106.227: whole
        // 106, fraction 0.227.
        const float position = comb.length() + 6.0f;
        const auto whole = static_cast<int>(position);
        const float fraction = position - static_cast<float>(whole);
        for (int t = 0; t < 2048; ++t) {
            // The dry impulse at 6; the wet one spread over the read's taps around the length.
            float expected = t == 6 ? 1.0f : 0.0f;
            // Output frame t reads input frame t - whole + j with tap j, so the impulse at frame 0
            // is met by tap whole - t. For 440 Hz, frame 106 gets kernel(0.227) and frame 107 gets
            // kernel(-0.773). The sum is added to the dry value because at 20480 Hz the two
            // overlap: the position is 8.153, and tap 2 falls on frame 6.
            const int j = whole - t;
            // A whole length reads the stored sample itself (the sinc's zeros exact).
            if (j >= -7 && j <= 8)
                expected += fraction == 0.0f ? (j == 0 ? 1.0f : 0.0f) : kernel(fraction + static_cast<float>(j));
            if (fraction == 0.0f)
                ASSERT_EQ(out[static_cast<size_t>(t)], expected) << t;
            else
                ASSERT_NEAR(out[static_cast<size_t>(t)], expected, 1e-6f) << t;
        }
    }
    // 44.1 Hz lies exactly at the limit and keeps it; 40 Hz rounds its half sample up.
    Comb comb(44100.0f);
    EXPECT_EQ(comb.dsp.targetLength(44.1f), 1000.0f);
    EXPECT_EQ(comb.dsp.targetLength(40.0f), 1103.0f);
}

TEST(CombFilterDsp, MixZeroIsTheInputSixFramesLate)
{
    // The switches and both ends of the cutoff range are varied because a wet gain of 0 must make
    // them irrelevant, down to the last bit.
    const Settings cases[] = {
        {440.0f, 0.0f, false, false}, {20.0f, 0.0f, true, false}, {20480.0f, 0.0f, false, true},
        {1234.5f, 0.0f, true, true}};
    for (float rate : {44100.0f, 192000.0f})
        for (const Settings& s : cases) {
            SCOPED_TRACE(testing::Message() << rate << ' ' << s.cutoff << ' ' << s.minus << s.stereo);
            Comb comb(rate, s);
            const Stereo in{noise(1000, 3), noise(1000, 4)};
            // Blocks of 37 frames do not divide 1000, nor are they a multiple of a vector's four
            // lanes, so odd remainders are exercised too.
            const Stereo out = comb.run(in, 37);
            for (size_t i = 0; i < 1000; ++i) {
                ASSERT_EQ(out.left[i], i < 6 ? 0.0f : in.left[i - 6]) << i;
                ASSERT_EQ(out.right[i], i < 6 ? 0.0f : in.right[i - 6]) << i;
            }
        }
}

TEST(CombFilterDsp, ConstantInputDoublesWithPlusAndCancelsWithMinus)
{
    const struct
    {
        float cutoff;
        bool minus;
        float expected;
    } cases[] = {{440.0f, false, 2.0f}, {440.0f, true, 0.0f}, {97.3f, false, 2.0f}, {97.3f, true, 0.0f},
                 {40.0f, true, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cutoff << ' ' << c.minus);
        Comb comb(44100.0f, {c.cutoff, 1.0f, c.minus, false});
        const Stereo out = comb.run({std::vector<float>(4096, 1.0f), std::vector<float>(4096, 1.0f)});
        // By frame 2000 even the 1103-sample comb has filled, and the output is 1 plus or minus 1.
        // The tolerance allows for fractional reads, whose kernel weights do not add up to exactly
        // 1.
        for (size_t i = 2000; i < 4096; ++i) {
            ASSERT_NEAR(out.left[i], c.expected, 5e-3f) << i;
            ASSERT_NEAR(out.right[i], c.expected, 5e-3f) << i;
        }
    }
}

// The amplitude of a steady sine at `hz` in `y` from `from` on, by projection.
double amplitudeOf(const std::vector<float>& y, size_t from, double hz, double rate)
{
    // Over whole cycles, so nothing of the sine leaks.
    const double cycles = std::floor(static_cast<double>(y.size() - from) * hz / rate);
    // 20000 frames of 440 Hz at 44100 hold 199.5 cycles; 199 of them make 19945 frames. The range
    // must hold at least one cycle, or n is 0 and the result a division by zero.
    const auto n = static_cast<size_t>(std::lround(cycles * rate / hz));
    double s = 0.0, c = 0.0;
    const double w = 2.0 * M_PI * hz / rate;
    for (size_t i = from; i < from + n; ++i) {
        s += y[i] * std::sin(w * static_cast<double>(i));
        c += y[i] * std::cos(w * static_cast<double>(i));
    }
    // Combining the sine and cosine sums makes the result independent of the phase, so the comb's
    // delay need not be known here.
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(n);
}

TEST(CombFilterDsp, SinesFollowTheCombsResponse)
{
    const double rate = 44100.0;
    const struct
    {
        float cutoff;
        bool minus;
    } combs[] = {{440.0f, false}, {440.0f, true}, {1234.5f, false}, {97.3f, true}};
    // Below 1, so that the notches stay finite in decibels: the gain runs from 0.3 (about -10.5
    // dB) to 1.7 (about 4.6 dB).
    const float mix = 0.7f;
    for (const auto& c : combs) {
        // Only lends its length: the response is computed from the delay actually used, not from
        // rate / cutoff.
        Comb probe(static_cast<float>(rate), {c.cutoff, mix, c.minus, false});
        const double d = probe.length();
        const double g = c.minus ? -mix : mix;
        // Peaks at multiples of the Cutoff (Plus) or half way between (Minus), notches, and
        // points between them.
        for (double ratio : {1.0, 2.0, 3.0, 0.5, 1.5, 2.5, 0.25, 3.7, 7.0}) {
            const double hz = ratio * c.cutoff;
            if (hz > 0.4 * rate)
                continue;
            SCOPED_TRACE(testing::Message() << c.cutoff << (c.minus ? " minus " : " plus ") << hz << " Hz");
            // A new comb for each frequency, so no earlier sine is left in the ring.
            Comb comb(static_cast<float>(rate), {c.cutoff, mix, c.minus, false});
            std::vector<float> in(24000);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz / rate * static_cast<double>(i)));
            const std::vector<float> out = comb.mono(in);
            // Measured from frame 4000, well after the longest of these lengths, about 453
            // samples, has filled; the division by 0.5 takes out the input's amplitude.
            const double measured = amplitudeOf(out, 4000, hz, rate) / 0.5;
            // The response of one feed-forward tap, |1 + g * e^(-jwd)|. The six frames common to
            // dry and wet change only the phase and drop out.
            const double expected = std::abs(1.0 + g * std::polar(1.0, -2.0 * M_PI * hz / rate * d));
            EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 0.1);
        }
    }
}

TEST(CombFilterDsp, StereoOnCancelsTheWetSumOfAMonoInput)
{
    for (float cutoff : {440.0f, 20.0f, 3000.0f})
        for (bool minus : {false, true}) {
            SCOPED_TRACE(testing::Message() << cutoff << ' ' << minus);
            Comb comb(48000.0f, {cutoff, 0.8f, minus, true});
            const std::vector<float> in = noise(6000, 11);
            const Stereo out = comb.run({in, in});
            // The sum alone would also hold for a comb that passed only the dry signal. At 20 Hz
            // the wet part starts after 2400 + 6 frames, inside the 6000 of the input.
            bool wet = false;
            for (size_t i = 0; i < in.size(); ++i) {
                const float delayed = i < 6 ? 0.0f : in[i - 6];
                ASSERT_NEAR(out.left[i] + out.right[i], 2.0f * delayed, 1e-6f) << i;
                wet = wet || std::fabs(out.left[i] - delayed) > 0.01f;
            }
            EXPECT_TRUE(wet) << "the channels carry the comb";
        }
}

// The length the ramp gives frame k of the last sub-block.
float frameLength(const CombFilterDsp& dsp, int k) { return dsp.delayRamp.at(k); }

TEST(CombFilterDsp, CutoffGlidesLinearlyInSamples)
{
    const float rate = 44100.0f;
    Comb comb(rate);
    std::vector<float> l(64), r(64);
    const auto block = [&] {
        std::fill(l.begin(), l.end(), 0.25f);
        std::fill(r.begin(), r.end(), 0.25f);
        comb.block(l.data(), r.data(), 64);
    };
    for (int b = 0; b < 10; ++b)
        block();
    // Ten blocks in, the comb rests at its first length, so the last frame must match it exactly
    // and not just closely.
    const float from = comb.length();
    EXPECT_NEAR(from, 100.22727f, 1e-4f);
    EXPECT_EQ(frameLength(comb.dsp, 63), from);
    comb.set({880.0f, 1.0f, false, false});
    const float to = comb.length();
    EXPECT_NEAR(to, 50.113636f, 1e-4f);
    // 50 ms is 2205 frames: 35 sub-blocks of 64 reach the target.
    float previous = from;
    for (int b = 1; b <= 36; ++b) {
        SCOPED_TRACE(b);
        block();
        // One block moves the length by 64 / 2205 of the whole way, about -1.4545 samples: the
        // first ends near 98.77. After 34 blocks 2176 frames have passed, after 35 it is 2240, and
        // min holds the progress at 1.
        const float progress = std::min(1.0f, static_cast<float>(b * 64) / 2205.0f);
        const float end = progress < 1.0f ? from + (to - from) * progress : to;
        EXPECT_NEAR(frameLength(comb.dsp, 63), end, 1e-3f);
        // Frame by frame, in equal steps from the last block's end.
        for (int k = 0; k < 64; ++k)
            ASSERT_NEAR(frameLength(comb.dsp, k), previous + (end - previous) * static_cast<float>(k + 1) / 64.0f,
                        1e-4f)
                    << k;
        EXPECT_EQ(b >= 35, comb.dsp.glide.current == to);
        previous = frameLength(comb.dsp, 63);
    }

    // Moved again half way: the new glide starts where the old one stands.
    comb.set({440.0f, 1.0f, false, false});
    // More than the 35 blocks a glide takes, so the comb is back at rest at 440 Hz before it is
    // moved again.
    for (int b = 0; b < 40; ++b)
        block();
    comb.set({880.0f, 1.0f, false, false});
    for (int b = 0; b < 10; ++b)
        block();
    const float reached = frameLength(comb.dsp, 63);
    ASSERT_GT(reached, to + 1.0f);
    ASSERT_LT(reached, from - 1.0f);
    comb.set({660.0f, 1.0f, false, false});
    block();
    const float target = comb.length();
    EXPECT_NEAR(frameLength(comb.dsp, 63), reached + (target - reached) * (64.0f / 2205.0f), 1e-3f);
    // With the block above, 34 blocks or 2176 of 2205 frames have passed. Had the 660 Hz glide
    // kept the clock of the one it replaced, it would have arrived after 25.
    for (int b = 1; b < 34; ++b)
        block();
    EXPECT_GT(comb.dsp.glide.current, target) << "not yet there: the glide started again";
    block();
    EXPECT_EQ(comb.dsp.glide.current, target);
}

TEST(CombFilterDsp, AfterResetTheFirstBlockTakesItsSettingsAtOnce)
{
    Comb comb(44100.0f);
    // Fills the ring with noise and leaves the gains at 1, so that remains of either would show
    // after the reset.
    comb.run({noise(640, 5), noise(640, 6)});
    comb.set({880.0f, 0.5f, true, true});
    comb.dsp.reset();
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    l[0] = r[0] = 1.0f;
    comb.block(l.data(), r.data(), 64);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(frameLength(comb.dsp, k), comb.length()) << k;
    // Equal start and current values mean that no ramp leads from the old gain of 1 to the new
    // one. Lanes 0 and 1 are left and right; 2 and 3 stay at 0.
    for (int lane : {0, 1, 2, 3}) {
        const float expected = lane == 0 ? -0.5f : lane == 1 ? 0.5f : 0.0f;
        EXPECT_EQ(comb.dsp.gainRamp.current[lane], expected) << lane;
        EXPECT_EQ(comb.dsp.gainRamp.start[lane], expected) << lane;
    }
    // The ring was cleared: only the new impulse sounds.
    for (int k = 0; k < 64; ++k)
        if (k != 6 && (k < 50 || k > 64))
            ASSERT_EQ(l[static_cast<size_t>(k)], 0.0f) << k;
}

TEST(CombFilterDsp, GainsRampAcrossEveryBlock)
{
    Comb comb(44100.0f, {440.0f, 1.0f, false, false});
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    comb.block(l.data(), r.data(), 64);
    comb.set({440.0f, 0.5f, false, true});
    comb.block(l.data(), r.data(), 64);
    // The second block has to start at the gain the first one ended with. A start at the new gain
    // would make a step in the signal, here from 1 to -0.5 on the right.
    for (int lane : {0, 1}) {
        EXPECT_EQ(comb.dsp.gainRamp.start[lane], 1.0f);
        EXPECT_EQ(comb.dsp.gainRamp.current[lane], lane == 0 ? 0.5f : -0.5f);
    }
    // Unchanged gains still restart from the last end, holding still.
    comb.block(l.data(), r.data(), 64);
    // If start kept its old value of 1, a block with unchanged settings would run the same ramp
    // again.
    EXPECT_EQ(comb.dsp.gainRamp.start[1], -0.5f);
    EXPECT_EQ(comb.dsp.gainRamp.current[1], -0.5f);
}

// The fast weights while the length glides, against the kernel evaluated as written.
TEST(CombFilterDsp, GlidingOutputMatchesTheKernelAsWritten)
{
    const float rate = 44100.0f;
    Comb comb(rate, {440.0f, 1.0f, false, true});
    const std::vector<float> in = noise(64 * 60, 21);
    std::vector<float> history(in.size() + 64, 0.0f);
    float worst = 0.0f;
    for (size_t b = 0; b * 64 < in.size(); ++b) {
        if (b == 5)
            comb.set({523.25f, 1.0f, false, true});
        // The glide begun at block 5 needs 35 blocks and is cut off after 25, so this one sets out
        // from an intermediate length. With 30 blocks left it does not finish, and the length
        // keeps moving to the end of the input.
        if (b == 30)
            comb.set({97.0f, 1.0f, false, true});
        std::vector<float> l(in.begin() + static_cast<std::ptrdiff_t>(b * 64),
                             in.begin() + static_cast<std::ptrdiff_t>(b * 64 + 64));
        std::vector<float> r = l;
        comb.block(l.data(), r.data(), 64);
        for (int k = 0; k < 64; ++k) {
            const size_t t = b * 64 + static_cast<size_t>(k);
            // Uses the length the processor reports for this very frame, so the comparison tests
            // the interpolation and not the course of the glide.
            const float position = std::max(frameLength(comb.dsp, k), 0.0f) + 6.0f;
            const auto whole = static_cast<size_t>(position);
            const float fraction = position - static_cast<float>(whole);
            double wet = 0.0;
            for (int j = -7; j <= 8; ++j) {
                const auto at = static_cast<std::ptrdiff_t>(t) - static_cast<std::ptrdiff_t>(whole) + j;
                // Positions before the first frame count as silence, as the ring is empty at the
                // start. The sum is kept in double, so that the error measured is mainly the
                // processor's own.
                if (at >= 0)
                    wet += static_cast<double>(in[static_cast<size_t>(at)]) * kernel(fraction + static_cast<float>(j));
            }
            const double dry = t >= 6 ? in[t - 6] : 0.0;
            worst = std::max(worst, static_cast<float>(std::fabs(l[static_cast<size_t>(k)] - (dry + wet))));
            // With stereo on the right channel subtracts the same wet sum, since both channels
            // were given the same input.
            worst = std::max(worst, static_cast<float>(std::fabs(r[static_cast<size_t>(k)] - (dry - wet))));
        }
    }
    EXPECT_LT(worst, 1e-6f);
}

TEST(CombFilterDsp, LatencyTailAndRingSizes)
{
    Comb comb(48000.0f);
    EXPECT_EQ(comb.dsp.getLatency(), 6);
    // A 20 Hz comb is 2400 samples long at this rate; the tail is 64 frames longer.
    EXPECT_EQ(comb.dsp.getTailLength(2.0), 2464);
    // Each size is the next power of two above the length of a 20 Hz comb: 44100 / 20 = 2205 gives
    // 4096, 88200 / 20 = 4410 gives 8192 and 192000 / 20 = 9600 gives 16384.
    const struct
    {
        float rate;
        uint32_t frames;
    } cases[] = {{44100.0f, 4096}, {48000.0f, 4096}, {88200.0f, 8192},
                 {96000.0f, 8192}, {176400.0f, 16384}, {192000.0f, 16384}};
    for (const auto& c : cases) {
        Comb sized(c.rate);
        EXPECT_EQ(sized.dsp.ringFrames(), c.frames) << c.rate;
    }
    // The ring grows and never shrinks.
    Comb moved(96000.0f);
    moved.dsp.prepare(44100.0f);
    EXPECT_EQ(moved.dsp.ringFrames(), 8192u);
    // The longest comb still reads inside the ring after the move.
    moved.set({20.0f, 1.0f, false, false});
    // Makes the first block take the 20 Hz length at once; otherwise the impulse would be read
    // back during a glide.
    moved.dsp.reset();
    std::vector<float> in(4096, 0.0f);
    in[0] = 1.0f;
    const std::vector<float> out = moved.mono(in);
    EXPECT_EQ(out[6], 1.0f);
    // 44100 / 20 is exactly 2205, a whole length, so the wet impulse comes back as exactly 1.
    EXPECT_EQ(out[2205 + 6], 1.0f);
}

TEST(CombFilterDsp, WithoutARingItFallsSilent)
{
    allocations = 0;
    Comb unprepared(44100.0f, {}, false);
    EXPECT_FALSE(unprepared.dsp.hasRing());
    // Even the dry signal is silent, because it too is delayed by six frames. The buffers must be
    // zeroed, not left alone: processing is in place, and the noise would pass through undelayed.
    const Stereo out = unprepared.run({noise(300, 1), noise(300, 2)});
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }

    // A ring for 44.1 kHz, then none to be had for 96 kHz: the short ring is not kept.
    Comb failing(44100.0f);
    ASSERT_TRUE(failing.dsp.hasRing());
    allocationFails = true;
    // 96 kHz needs 8192 frames and the ring has 4096, so prepare must allocate. Had it kept the
    // short ring, a 20 Hz comb of 4800 samples would reach beyond it.
    EXPECT_THROW(failing.dsp.prepare(96000.0f), std::bad_alloc);
    allocationFails = false;
    EXPECT_FALSE(failing.dsp.hasRing());
    EXPECT_EQ(failing.dsp.ringFrames(), 0u);
    failing.set({20.0f, 1.0f, false, false});
    const Stereo silent = failing.run({noise(3000, 7), noise(3000, 8)});
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(silent.left[i], 0.0f) << i;

    // A later prepare that succeeds brings the comb back.
    failing.dsp.prepare(96000.0f);
    EXPECT_EQ(failing.dsp.ringFrames(), 8192u);
    std::vector<float> in(64, 0.0f);
    in[0] = 1.0f;
    // Only the dry impulse can be checked within 64 frames, as the wet one comes 4800 later.
    EXPECT_EQ(failing.mono(in)[6], 1.0f);
}

} // namespace
} // namespace corvid::combfilter
