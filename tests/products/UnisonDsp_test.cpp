// The ensemble's processor and its motion tables: latency and tail by rate, the dry path at
// no mix, the levels a steady input settles at, a voice count change inside one block, equal
// channels from a mono input, repeatable runs, non-finite input and a line that could not be
// had; the tables' ranges, mirrors, periods and wrap points.
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/LatencyDelay.h"
#include "products/unison/UnisonDsp.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::unison {
namespace {

struct Settings
{
    int32_t voices = 8;
    int32_t motion = UnisonConstants::Random;
    float detune = 0.0f;
    float spread = 0.0f;
    float mix = 1.0f;
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// The top 24 bits of the generator's state fit a float exactly; divided by 2^23 and shifted by 1
// they span -1 to just under 1 before the amplitude applies. The same seed repeats the same
// samples, which the bitwise comparisons need.
std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Stricter than comparing floats: 0 and -0 differ here, and identical NaNs match. The size test
// comes first and keeps memcmp within both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Owns a parameter model and the processor that reads it, and keeps the processor's state between
// calls, so that a test can change settings mid-signal or run a second input after the first.
struct Rig
{
    explicit Rig(float rate = 48000.0f, const Settings& s = {}, OversampledDelayLine::Allocate allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        dsp.prepare(rate);
        set(s);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(UnisonIndex::voices, toRawData(s.voices));
        model.setParameterValue(UnisonIndex::motion, toRawData(s.motion));
        model.setParameterValue(UnisonIndex::detune, toRawData(s.detune));
        model.setParameterValue(UnisonIndex::spread, toRawData(s.spread));
        model.setParameterValue(UnisonIndex::mix, toRawData(s.mix));
    }

    // Straight into process, n frames at a time.
    Stereo process(Stereo io, int n = 64, bool nonFinite = false)
    {
        // The copy passed in is processed in place, block by block; a remainder makes a shorter
        // last block, such as 6 frames after 162 blocks of 37 in 6000. Both channels must have the
        // same length, because only the left one's is consulted.
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            dsp.process(ctx);
        }
        return io;
    }
    Stereo constant(float c, size_t frames) { return process({std::vector<float>(frames, c), std::vector<float>(frames, c)}); }

    // Declared before dsp, which gets its address at construction: members are built in this order
    // and destroyed in reverse.
    UnisonDspModel model;
    UnisonDsp dsp;
};

TEST(UnisonDsp, LatencyAndTailFollowTheRate)
{
    // The base delay is 16 ms rounded up to whole samples, and the latency adds 16 samples: 44.1
    // kHz gives 705.6, so 706 + 16 = 722, and 96 kHz gives 1536 + 16 = 1552. The tail adds 64
    // more.
    const struct
    {
        float rate;
        int latency;
    } cases[] = {{44100.0f, 722}, {48000.0f, 784}, {96000.0f, 1552}, {192000.0f, 3088}};
    for (const auto& c : cases) {
        Rig rig(c.rate);
        EXPECT_EQ(rig.dsp.getLatency(), c.latency) << c.rate;
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.latency + 64) << c.rate;
        EXPECT_EQ(rig.dsp.dryDelay[0].delay, c.latency) << c.rate;
    }
    // Exactly 0.016 would round 48 kHz up to 769.
    EXPECT_EQ(UnisonDsp::baseDelay(48000.0f), 768);
}

// The driver's dry path holds at most 10112 samples: above about 630 kHz it compensates
// less than the latency reported.
TEST(UnisonDsp, DryCompensationStopsAtTheDriversCapacity)
{
    Rig rig(700000.0f);
    EXPECT_EQ(rig.dsp.getLatency(), 11216);
    EXPECT_EQ(rig.dsp.dryDelay[0].delay, LatencyDelay::maxDelay);
    EXPECT_EQ(rig.dsp.dryDelay[1].delay, LatencyDelay::maxDelay);
}

TEST(UnisonDsp, NoMixIsTheInputDelayedByTheLatencyBitForBit)
{
    for (float rate : {44100.0f, 48000.0f}) {
        Settings s;
        s.mix = 0.0f;
        s.detune = 1.0f;
        s.spread = 0.7f;
        s.voices = 16;
        Rig rig(rate, s);
        const int latency = rig.dsp.getLatency();
        const Stereo in{noise(6000, 1), noise(6000, 2)};
        // Blocks of 37 frames keep the block edges out of step with the delay. Detune, spread and
        // 16 voices are set so that any leak of the voices into the dry path would break the
        // match.
        const Stereo out = rig.process(in, 37);
        std::vector<float> expectedLeft(in.left.size(), 0.0f), expectedRight(in.right.size(), 0.0f);
        // The first latency frames must be zero, and the input's last ones have not come out yet.
        std::copy(in.left.begin(), in.left.end() - latency, expectedLeft.begin() + latency);
        std::copy(in.right.begin(), in.right.end() - latency, expectedRight.begin() + latency);
        EXPECT_TRUE(sameBits(out.left, expectedLeft)) << rate;
        EXPECT_TRUE(sameBits(out.right, expectedRight)) << rate;
    }
}

// Every voice's all-pass passes DC whole, so a steady input settles at the sum of the gains:
// voices 2, 3 (mod 4) inverted, each Mix/√N at the centre.
TEST(UnisonDsp, SteadyInputSettlesAtTheVoicesGainSum)
{
    // Two voices give 2/√2 = 1.41421, three give (1 + 1 - 1)/√3 = 0.57735, and four cancel. At
    // full spread a voice on one side alone has √2 times its centre gain, 0.8165 for three voices,
    // so the left is 0.57735 + 0.8165 and the right 0.57735 - 0.8165.
    const struct
    {
        int32_t voices;
        float spread;
        float left;
        float right;
    } cases[] = {
        {2, 0.0f, 1.41421f, 1.41421f},
        {3, 0.0f, 0.57735f, 0.57735f},
        {4, 0.0f, 0.0f, 0.0f},
        // Voice 0 centred, voice 1 left only, voice 2 inverted on the right only.
        {3, 1.0f, 1.39385f, -0.23915f},
    };
    const float c = 0.25f;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.voices << " voices, spread " << k.spread);
        Settings s;
        s.voices = k.voices;
        s.spread = k.spread;
        s.detune = 1.0f;
        Rig rig(48000.0f, s);
        // Half a second, long enough for the delay to fill and the all-passes to settle within the
        // tolerance.
        const Stereo out = rig.constant(c, 24000);
        EXPECT_NEAR(out.left.back(), k.left * c, 2e-4f);
        EXPECT_NEAR(out.right.back(), k.right * c, 2e-4f);
    }
}

TEST(UnisonDsp, VoiceCountChangeMovesTheLevelLinearlyAcrossOneBlock)
{
    Settings s;
    s.voices = 3;
    Rig rig(48000.0f, s);
    const float c = 0.5f;
    rig.constant(c, 24000);
    s.voices = 2;
    rig.set(s);
    const Stereo out = rig.constant(c, 128);
    const float from = 0.57735f * c;
    const float to = 1.41421f * c;
    // The ramp uses j + 1, so frame 0 is already 1/64 of the way, at about 0.2952, and frame 63
    // reaches the new level of 0.7071. The second block stays there.
    for (int j = 0; j < 64; ++j)
        EXPECT_NEAR(out.left[static_cast<size_t>(j)], from + (to - from) * static_cast<float>(j + 1) / 64.0f, 3e-4f)
            << j;
    EXPECT_NEAR(out.left[127], to, 3e-4f);
}

TEST(UnisonDsp, MonoInputAtNoSpreadGivesEqualChannels)
{
    for (int32_t motion : {0, 1, 2}) {
        Settings s;
        s.voices = 7;
        s.detune = 1.0f;
        s.motion = motion;
        s.mix = 0.6f;
        Rig rig(48000.0f, s);
        const std::vector<float> mono = noise(8192, 3);
        const Stereo out = rig.process({mono, mono});
        EXPECT_TRUE(sameBits(out.left, out.right)) << motion;
    }
}

TEST(UnisonDsp, ResetProcessorsFedTheSameInputAgree)
{
    Settings s;
    s.voices = 16;
    s.detune = 0.8f;
    s.spread = 0.5f;
    s.mix = 0.7f;
    Rig a(48000.0f, s);
    Rig b(48000.0f, s);
    // One of them has run before: reset clears every trace of it.
    b.process({noise(5000, 9), noise(5000, 10)});
    // Reset clears signal and motion but keeps the parameters, which are not set again afterwards.
    // A leftover motion position alone would break the match, because detune is on.
    b.dsp.reset();
    const Stereo in{noise(9000, 4), noise(9000, 5)};
    const Stereo x = a.process(in);
    const Stereo y = b.process(in);
    EXPECT_TRUE(sameBits(x.left, y.left));
    EXPECT_TRUE(sameBits(x.right, y.right));
}

// The frame loop is built for baseline CPUs and for fused multiply-add: both give the same bits,
// also while voices come and go (counts that leave a group of four part-filled).
TEST(UnisonDsp, BaselineAndFusedBuildsGiveTheSameBits)
{
    // The choice of build outlives the test. The destructor puts it back on each way out, also
    // when GTEST_SKIP returns from the middle of the loop.
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    const Stereo in{noise(6000, 11), noise(6000, 12)};
    Stereo out[2];
    for (int build = 0; build < 2; ++build) {
        // The call returns the setting in effect, so asking for fused and getting false means the
        // CPU lacks it.
        if (dsp::useFma(build == 1) != (build == 1))
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        Settings s;
        s.voices = 13;
        s.detune = 0.9f;
        s.spread = 0.6f;
        s.mix = 0.8f;
        Rig rig(48000.0f, s);
        Stereo part{{in.left.begin(), in.left.begin() + 3000}, {in.right.begin(), in.right.begin() + 3000}};
        Stereo first = rig.process(part, 29);
        // 13 voices fill three groups and one place of a fourth; 6 leave a group half full.
        // Changing the running rig keeps its delay and motion state, so the fade between the
        // counts is compared too.
        s.voices = 6;
        s.motion = UnisonConstants::Sine;
        rig.set(s);
        part = {{in.left.begin() + 3000, in.left.end()}, {in.right.begin() + 3000, in.right.end()}};
        const Stereo second = rig.process(part, 64);
        first.left.insert(first.left.end(), second.left.begin(), second.left.end());
        first.right.insert(first.right.end(), second.right.begin(), second.right.end());
        out[build] = first;
    }
    EXPECT_TRUE(sameBits(out[0].left, out[1].left));
    EXPECT_TRUE(sameBits(out[0].right, out[1].right));
}

TEST(UnisonDsp, NonFiniteInputIsHeardAsZero)
{
    Settings s;
    s.voices = 5;
    s.detune = 0.5f;
    s.mix = 0.5f;
    Stereo in{noise(8192, 6), noise(8192, 7)};
    Stereo zeroed = in;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (size_t k = 0; k < 3; ++k) {
        in.left[100 + 300 * k] = bad[k];
        in.right[2000 + 7 * k] = bad[k];
        zeroed.left[100 + 300 * k] = 0.0f;
        zeroed.right[2000 + 7 * k] = 0.0f;
    }
    Rig a(48000.0f, s);
    Rig b(48000.0f, s);
    // Both runs raise the flag, so both take the same route and only the replaced samples can make
    // a difference.
    const Stereo x = a.process(in, 64, true);
    const Stereo y = b.process(zeroed, 64, true);
    EXPECT_TRUE(sameBits(x.left, y.left));
    EXPECT_TRUE(sameBits(x.right, y.right));
}

float* failingAllocation(std::size_t) { return nullptr; }

// At namespace scope because the allocator is a plain function and takes nothing but a count.
bool allocationFails = false;
float* switchableAllocation(std::size_t count)
{
    return allocationFails ? nullptr : new (std::nothrow) float[count]();
}

TEST(UnisonDsp, WithoutALineItIsSilentAndWithAnOldOneItRuns)
{
    Rig never(48000.0f, Settings{}, failingAllocation);
    // Noise goes in, so zeros in the output show that the buffer was cleared and not merely left
    // alone.
    const Stereo silent = never.process({noise(4096, 1), noise(4096, 2)});
    EXPECT_TRUE(std::all_of(silent.left.begin(), silent.left.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(silent.right.begin(), silent.right.end(), [](float v) { return v == 0.0f; }));

    allocationFails = false;
    // The first line must be obtained while allocation works. The failing prepare at 96 kHz then
    // keeps it, though the latency reported is already that of the new rate.
    Rig old(48000.0f, Settings{}, switchableAllocation);
    allocationFails = true;
    old.dsp.prepare(96000.0f);
    allocationFails = false;
    EXPECT_EQ(old.dsp.getLatency(), 1552);
    const Stereo out = old.process({noise(8192, 1), noise(8192, 2)});
    float peak = 0.0f;
    for (float v : out.left) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f) << "the old line still carries the voices";
}

const MotionTableBank& bank() { return motionTables(); }

TEST(UnisonMotion, RandomTablesSpanExactlyZeroToOne)
{
    for (int32_t m : {0, 1})
        for (int32_t v = 0; v < 16; ++v)
            for (int32_t t = 0; t < 2; ++t) {
                const float* p = bank().table(m, v, t);
                const auto [lo, hi] = std::minmax_element(p, p + 1024);
                EXPECT_EQ(*lo, 0.0f) << m << ' ' << v << ' ' << t;
                EXPECT_EQ(*hi, 1.0f) << m << ' ' << v << ' ' << t;
            }
}

TEST(UnisonMotion, SymmetricOddVoicesMirrorTheirEvenNeighboursDelay)
{
    for (int32_t v = 1; v < 16; v += 2) {
        const float* odd = bank().table(1, v, 0);
        const float* even = bank().table(1, v - 1, 0);
        for (int k = 0; k < 1024; ++k)
            ASSERT_EQ(odd[k], 1.0f - even[k]) << v << ' ' << k;
        // The centre tables are drawn independently.
        EXPECT_NE(std::memcmp(bank().table(1, v, 1), bank().table(1, v - 1, 1), 1024 * sizeof(float)), 0);
    }
}

TEST(UnisonMotion, SineTablesHoldAHundredPeriods)
{
    for (int32_t v = 0; v < 16; ++v)
        for (int32_t t = 0; t < 2; ++t) {
            const float* p = bank().table(2, v, t);
            int rising = 0;
            // Counts upward crossings of the middle, one per period. The modulo joins the last
            // point to the first, so a crossing at the seam is counted once.
            for (int k = 0; k < 1024; ++k)
                rising += p[k] < 0.5f && p[(k + 1) % 1024] >= 0.5f;
            EXPECT_EQ(rising, 100) << v << ' ' << t;
        }
}

TEST(UnisonMotion, LastFourPointsRepeatTheFirstAndReadsWrap)
{
    for (int32_t m = 0; m < 3; ++m)
        for (int32_t v = 0; v < 16; ++v)
            for (int32_t t = 0; t < 2; ++t) {
                const float* p = bank().table(m, v, t);
                EXPECT_EQ(std::memcmp(p, p + 1024, 4 * sizeof(float)), 0) << m << ' ' << v << ' ' << t;
            }
    // At a whole position the read is the point after it; a pass later, the same.
    const float* p = bank().table(0, 3, 1);
    EXPECT_FLOAT_EQ(readMotionTable(bank(), 0, 3, 1, 10.0), p[11]);
    EXPECT_FLOAT_EQ(readMotionTable(bank(), 0, 3, 1, 1034.0), p[11]);
    // The point after 1023 is index 1024, the repeat of index 0.
    EXPECT_FLOAT_EQ(readMotionTable(bank(), 0, 3, 1, 1023.0), p[0]);
}

TEST(UnisonMotion, TwoBuildsGiveIdenticalTables)
{
    // On the heap, as the bank holds at least 96 tables of 1028 floats, close to 400 kB.
    auto again = std::make_unique<MotionTableBank>();
    buildMotionTables(*again);
    EXPECT_EQ(std::memcmp(again.get(), &bank(), sizeof(MotionTableBank)), 0);
}

} // namespace
} // namespace corvid::unison
