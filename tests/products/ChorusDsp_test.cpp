// The chorus' processor: the dry signal at no mix, equal channels from a mono input at no
// spread, the levels a steady input settles at, the tail, the glide of the delay time, the LFO
// through a sleep, non-finite input and lines that could not be had.
#include "products/chorus/ChorusDsp.h"
#include "products/chorus/ChorusModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace corvid::chorus {
namespace {

// Drives a chorus processor on its own model and compares the output bit for bit, or with levels
// and lengths worked out by hand. A rig prepares the processor, writes the settings into the model
// and then cuts a signal into blocks, working on a copy so that one input can serve two rigs.
// Several tests run such pairs that differ in one respect, such as block size, sleep or a bad
// sample, and expect matching results. Others read the glide, the LFO phase and the delay lines
// directly from the processor.
struct Settings
{
    float delay = 0.004f;
    float rate = 0.6f;
    float depth = 0.004f;
    float spread = 1.0f;
    float mix = 1.0f;
    bool taps = false;
};

// Both channels must have the same length: the block loop takes its frame count from the left one
// and applies it to the right as well.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Deterministic noise in ±amplitude.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        // Unsigned arithmetic wraps at 2^32 by definition, so a seed gives the same sequence on
        // every platform.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^23 and subtracting
        // 1 maps them to -1 up to just below 1: 0 gives -amplitude and 8388608 gives 0.
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Stricter than comparing floats with ==: 0 and -0 count as different, and NaNs with the same bits
// count as equal. The sizes are compared first so that memcmp stays inside both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Rig
{
    // The allocator is a parameter so that a test can make the delay lines unavailable.
    explicit Rig(float rate = 48000.0f, const Settings& s = {}, CatmullRomRing::Allocate allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        // No block runs between preparing and writing the settings, so the first block already
        // starts from these values and does not glide to them from the defaults.
        dsp.prepare(rate);
        set(s);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(ChorusIndex::delay, toRawData(s.delay));
        model.setParameterValue(ChorusIndex::rate, toRawData(s.rate));
        model.setParameterValue(ChorusIndex::depth, toRawData(s.depth));
        model.setParameterValue(ChorusIndex::spread, toRawData(s.spread));
        model.setParameterValue(ChorusIndex::mix, toRawData(s.mix));
        // This parameter is stored as an integer, so the raw data must come from an int32_t; the
        // bits of a float 1 would be another number.
        model.setParameterValue(ChorusIndex::taps, toRawData(int32_t{s.taps ? 1 : 0}));
    }

    // Straight into process, n frames at a time, the non-finite flag set on every block.
    Stereo process(Stereo io, int n = 64, bool nonFinite = false)
    {
        // The last block may be shorter: 256 frames in blocks of 17 make 15 full blocks and one of
        // a single frame.
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            dsp.process(ctx);
        }
        return io;
    }
    // Passes only a frame count and no buffers, since this path just moves the processor's state
    // on.
    void silence(int frames)
    {
        ProcessContext ctx;
        ctx.frames = frames;
        dsp.processSilence(ctx);
    }

    // The model must stay declared before the processor, which gets its address on construction.
    // Members are built in this order and destroyed in reverse, so the model also outlives the
    // processor.
    ChorusDspModel model;
    ChorusDsp dsp;
};

TEST(ChorusDsp, NoMixReturnsTheInputBitForBit)
{
    for (bool taps : {false, true}) {
        SCOPED_TRACE(taps ? "three voices" : "two voices");
        Settings s;
        s.mix = 0.0f;
        s.taps = taps;
        s.depth = 0.02f;
        Rig rig(48000.0f, s);
        // The channels get different noise, so swapped or mixed channels would fail as well.
        const Stereo in{noise(4096, 1), noise(4096, 2)};
        const Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left));
        EXPECT_TRUE(sameBits(out.right, in.right));
    }
}

TEST(ChorusDsp, MonoInputAtNoSpreadGivesEqualChannels)
{
    for (bool taps : {false, true}) {
        SCOPED_TRACE(taps ? "three voices" : "two voices");
        Settings s;
        s.spread = 0.0f;
        s.taps = taps;
        s.rate = 3.0f;
        s.depth = 0.01f;
        Rig rig(48000.0f, s);
        const std::vector<float> mono = noise(8192, 3);
        const Stereo out = rig.process({mono, mono});
        EXPECT_TRUE(sameBits(out.left, out.right));
        // Without this check the test would also pass if the processor simply returned its input.
        EXPECT_FALSE(sameBits(out.left, mono)) << "the voices are heard";
    }
}

TEST(ChorusDsp, SteadyInputSettlesAtTheVoicesSum)
{
    const struct
    {
        bool taps;
        float spread;
        // The factor on the input level. In the three-voice cases it falls linearly with the
        // spread, from 1.8 at 0 to 1.2 at 1, which puts the halfway case at 1.5.
        float gain;
    } cases[] = {
        {false, 0.0f, 1.0f}, // half dry, half delayed
        {false, 1.0f, 1.0f},
        {true, 0.0f, 1.8f}, // 0.6 × three voices
        {true, 1.0f, 1.2f}, // 0.6 × two voices
        {true, 0.5f, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "taps " << c.taps << ", spread " << c.spread);
        Settings s;
        s.taps = c.taps;
        s.spread = c.spread;
        s.rate = 5.0f;
        Rig rig(48000.0f, s);
        const float level = 0.3f;
        // On a constant input it does not matter where a voice reads, once the lines are full, so
        // only the sum of the gains is left. These settings have a tail of 448 frames; checking
        // from frame 4800 leaves ample time to settle.
        const Stereo out = rig.process({std::vector<float>(9600, level), std::vector<float>(9600, level)});
        for (size_t i = 4800; i < out.left.size(); ++i) {
            ASSERT_NEAR(out.left[i], c.gain * level, 1e-5f) << i;
            ASSERT_NEAR(out.right[i], c.gain * level, 1e-5f) << i;
        }
    }
}

TEST(ChorusDsp, TailCoversTheLongestReadAndThereIsNoLatency)
{
    const struct
    {
        float rate;
        float delay;
        float depth;
        // Delay plus depth in frames, with 64 more on top: 0.008 s at 48 kHz are 384 frames, which
        // gives 448. A fraction is dropped: 0.001 s at 44.1 kHz are 44.1 frames, which gives 108.
        int tail;
    } cases[] = {
        {48000.0f, 0.004f, 0.004f, 448},
        {48000.0f, 0.1f, 0.1f, 9664},
        {44100.0f, 0.0005f, 0.0005f, 108},
        {96000.0f, 0.0625f, 0.03125f, 9064},
    };
    for (const auto& c : cases) {
        Settings s;
        s.delay = c.delay;
        s.depth = c.depth;
        Rig rig(c.rate, s);
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.tail) << c.rate << ' ' << c.delay << ' ' << c.depth;
        EXPECT_EQ(rig.dsp.getLatency(), 0);
    }
}

TEST(ChorusDsp, LinesHoldTheLongestReadAtEveryRate)
{
    const struct
    {
        float rate;
        // The sizes are powers of two. At 48 kHz the longest read of 9600 frames needs 16384, and
        // at 88.2 kHz 17640 frames need 32768.
        int32_t size;
    } cases[] = {{44100.0f, 16384}, {48000.0f, 16384}, {88200.0f, 32768},
                 {96000.0f, 32768}, {176400.0f, 65536}, {192000.0f, 65536}};
    for (const auto& c : cases) {
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.left.size(), c.size) << c.rate;
        EXPECT_EQ(rig.dsp.right.size(), c.size) << c.rate;
        // 0.2 s is the longest delay of 0.1 s plus the deepest sweep of 0.1 s.
        EXPECT_GE(rig.dsp.left.longestDelay(), 0.2f * c.rate) << c.rate;
    }
}

// Three voices at the longest reads, at a rate whose lines hold barely more than them: whole
// sub-blocks and single frames read the same voices (within the LFO's rounding).
TEST(ChorusDsp, ThreeVoicesAtTheLongestReadsAnyBlockSize)
{
    // At 81895 Hz 0.2 s are 16379 frames, only five short of 16384, so a read that goes a little
    // too far back would run out of the line.
    for (float rate : {48000.0f, 81895.0f}) {
        Settings s;
        s.taps = true;
        s.delay = 0.1f;
        s.depth = 0.1f;
        s.spread = 0.4f;
        s.rate = 9.0f;
        Rig whole(rate, s), single(rate, s);
        const Stereo in{noise(24000, 12), noise(24000, 13)};
        const Stereo x = whole.process(in, 64), y = single.process(in, 1);
        for (size_t i = 0; i < in.left.size(); ++i) {
            ASSERT_NEAR(x.left[i], y.left[i], 1e-3f) << rate << ' ' << i;
            ASSERT_NEAR(x.right[i], y.right[i], 1e-3f) << rate << ' ' << i;
        }
    }
}

// The delay time glides to a new value over 50 ms of processed audio, a step per block.
TEST(ChorusDsp, DelayGlidesInBlockStepsOverFiftyMilliseconds)
{
    Rig rig(48000.0f);
    const Stereo block{std::vector<float>(64, 0.1f), std::vector<float>(64, 0.1f)};
    rig.process(block);
    // Reads the model on each call, so after the change below it returns the new target and no
    // longer the first delay.
    const auto raw = [&] { return fromRawData<float>(rig.model.delay.raw); };
    EXPECT_EQ(rig.dsp.delayGlide.current, raw()) << "the first block takes the value at once";
    rig.model.setParameterValue(ChorusIndex::delay, toRawData(0.02f));
    // 50 ms are 2400 frames: the 38th block of 64 after the change completes them.
    float last = rig.dsp.delayGlide.current;
    for (int b = 1; b <= 38; ++b) {
        rig.process(block);
        const float now = rig.dsp.delayGlide.current;
        SCOPED_TRACE(b);
        EXPECT_GT(now, last);
        // 37 blocks are 2368 frames, still short of 2400, while 38 are 2432. The last block must
        // land exactly on the target, not merely near it.
        if (b < 38)
            EXPECT_LT(now, raw());
        else
            EXPECT_EQ(now, raw());
        // Inside the block the read delay moves linearly to the block's glide value.
        EXPECT_EQ(rig.dsp.delayRamp.target, now);
        // Each block's ramp starts where the one before ended, so the read position does not jump
        // at a block boundary.
        EXPECT_EQ(rig.dsp.delayRamp.start, last);
        last = now;
    }
}

TEST(ChorusDsp, ATinyChangeDoesNotRestartTheGlide)
{
    Rig a(48000.0f), b(48000.0f);
    const Stereo block{std::vector<float>(64, 0.1f), std::vector<float>(64, 0.1f)};
    for (Rig* r : {&a, &b}) {
        r->process(block);
        r->model.setParameterValue(ChorusIndex::delay, toRawData(0.02f));
        // Ten blocks are 640 of the glide's 2400 frames, so the next change arrives in the middle
        // of it.
        for (int k = 0; k < 10; ++k)
            r->process(block);
    }
    // Less than 2^−23 s away: the glide runs on; a larger step restarts it.
    b.model.setParameterValue(ChorusIndex::delay, toRawData(0.02f + 5e-8f));
    // Floats near 0.02 are about 2e-9 apart, so adding 5e-8 does change the stored value. Had it
    // been rounded away, the comparison below would prove nothing.
    ASSERT_NE(b.model.delay.raw, a.model.delay.raw);
    a.process(block);
    b.process(block);
    EXPECT_EQ(b.dsp.delayGlide.progress, a.dsp.delayGlide.progress);
    b.model.setParameterValue(ChorusIndex::delay, toRawData(0.021f));
    b.process(block);
    // One block is 64 of 2400 frames, about 0.027 of the glide. Without a restart the progress
    // would be near 0.3 by now.
    EXPECT_LT(b.dsp.delayGlide.progress, 0.05f) << "restarted";
}

// Asleep, the LFO moves on as it would have while processing, so the sweep keeps its time.
TEST(ChorusDsp, SleepKeepsTheLfoInTime)
{
    // A full block, an odd length and single frames. At 64 frames the 500 blocks last about 0.73
    // s, more than five turns at 7.3 Hz, so the phase also wraps.
    for (int n : {64, 17, 1}) {
        Settings s;
        s.rate = 7.3f;
        Rig awake(44100.0f, s), asleep(44100.0f, s);
        const Stereo block{std::vector<float>(static_cast<size_t>(n), 0.0f), std::vector<float>(static_cast<size_t>(n), 0.0f)};
        for (int k = 0; k < 500; ++k) {
            awake.process(block, n);
            asleep.silence(n);
        }
        // Exact equality holds only if both paths step the phase by the same arithmetic, block for
        // block.
        EXPECT_EQ(awake.dsp.phase, asleep.dsp.phase) << n;
        EXPECT_GE(asleep.dsp.phase, 0.0);
        EXPECT_LT(asleep.dsp.phase, 6.283185307179586);
        // Woken, both play alike.
        asleep.dsp.onWake();
        // The rig that never slept is woken too, so that waking has the same effect on both and
        // only the time asleep could make them differ.
        awake.dsp.onWake();
        const Stereo in{noise(256, 4), noise(256, 5)};
        const Stereo x = awake.process(in, n), y = asleep.process(in, n);
        EXPECT_TRUE(sameBits(x.left, y.left) && sameBits(x.right, y.right)) << n;
    }
}

TEST(ChorusDsp, NonFiniteSamplesEnterAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (bool taps : {false, true}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
            Settings s;
            s.taps = taps;
            Rig a(48000.0f, s), b(48000.0f, s);
            Stereo in{noise(2048, 6), noise(2048, 7)};
            // Copied before the bad samples go in, so the two inputs differ in just those two
            // frames.
            Stereo zeroed = in;
            in.left[100] = bad;
            // The right channel is hit in a later block than the left, so each channel's handling
            // shows separately.
            in.right[700] = bad;
            zeroed.left[100] = 0.0f;
            zeroed.right[700] = 0.0f;
            const Stereo x = a.process(in, 64, true), y = b.process(zeroed, 64, true);
            // The comparison runs over all 2048 frames, far beyond the tail of 448, so a bad value
            // that entered a delay line and came out later would be noticed too.
            EXPECT_TRUE(sameBits(x.left, y.left) && sameBits(x.right, y.right)) << taps << ' ' << bad;
        }
    }
}

// A global because the allocator is a plain function pointer and can carry no state. A test that
// sets it must clear it again, or later rigs using this allocator get no lines.
bool chorusTestAllocationFails = false;

float* chorusTestLines(std::size_t count)
{
    // The nothrow form returns null when memory runs out, so a real failure looks the same as the
    // simulated one. The empty parentheses set the new floats to zero.
    return chorusTestAllocationFails ? nullptr : new (std::nothrow) float[count]();
}

// A line that cannot be had never leaves a size without a buffer: the old lines stay, and
// without any the input passes untouched.
TEST(ChorusDsp, LinesThatCannotBeHad)
{
    chorusTestAllocationFails = true;
    {
        Rig rig(48000.0f, {}, &chorusTestLines);
        EXPECT_FALSE(rig.dsp.hasLines());
        const Stereo in{noise(512, 8), noise(512, 9)};
        const Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right));
    }
    chorusTestAllocationFails = false;
    Rig rig(48000.0f, {}, &chorusTestLines);
    ASSERT_TRUE(rig.dsp.hasLines());
    chorusTestAllocationFails = true;
    // 96 kHz calls for lines of 32768 frames, so the old 16384 do not suffice and the failing
    // allocator is asked. With the default settings the reads reach back only about 768 frames at
    // this rate, which still fits the old lines.
    rig.dsp.prepare(96000.0f);
    chorusTestAllocationFails = false;
    EXPECT_EQ(rig.dsp.left.size(), 16384) << "the old line";
    EXPECT_EQ(rig.dsp.right.size(), 16384);
    const Stereo in{noise(4096, 10), noise(4096, 11)};
    const Stereo out = rig.process(in);
    EXPECT_FALSE(sameBits(out.left, in.left)) << "still chorusing";
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
}

} // namespace
} // namespace corvid::chorus
