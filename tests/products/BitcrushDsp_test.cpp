// The bitcrush processor: the quantiser's steps and switch, the hold's sampling instants,
// identity at Mix 0 and repeatability from a clear, the converter edges, loud and non-finite
// input.
#include "engine/core/ProcessContext.h"
#include "engine/platform/Random.h"
#include "products/bitcrush/BitcrushDsp.h"
#include "products/bitcrush/BitcrushModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace corvid::bitcrush {
namespace {

// A processor on its own model, driven in sub-blocks of 64 as the block driver does.
struct Crusher
{
    explicit Crusher(float rate) { dsp.prepare(rate); }

    // The value the processor reads, exactly (a host's value comes through the mapper).
    void set(int32_t index, float raw) { model.parameters[static_cast<size_t>(index)]->raw = toRawData(raw); }

    // Runs both channels; returns the left output and leaves the right one in `lastRight`.
    std::vector<float> run(std::vector<float> left, std::vector<float> right = {})
    {
        if (right.empty())
            right = left;
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            dsp.process(ctx);
        }
        lastRight = right;
        return left;
    }

    BitcrushDspModel model{HostContext{1, 1, 0}};
    BitcrushDsp dsp{&model, HostContext{1, 1, 0}, 0};
    std::vector<float> lastRight;
};

std::vector<float> noise(size_t frames, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> v(frames);
    for (float& x : v)
        x = uniform(random);
    return v;
}

TEST(BitcrushDsp, ConstantsSettleOnTheQuantiserSteps)
{
    const struct
    {
        float bits;
        float in;
        float settled;
    } cases[] = {
        // Rounded to the nearest step, halves up (the halves themselves hinge on the filters'
        // rounding at DC, so the values beside them).
        {1.0f, 0.51f, 1.0f},
        {1.0f, 0.49f, 0.0f},
        {1.0f, -0.49f, 0.0f},
        {1.0f, -0.51f, -1.0f},
        {1.0f, 2.4f, 2.0f}, // not clipped
        // Bits 8: steps of 2^-7.
        {8.0f, 0.3f, 38.0f / 128.0f},
        {8.0f, -0.3f, -38.0f / 128.0f},
        {8.0f, 0.305f, 39.0f / 128.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Bits " << c.bits << ", input " << c.in);
        Crusher p(44100.0f);
        p.set(BitcrushIndex::bits, c.bits);
        const std::vector<float> out = p.run(std::vector<float>(4096, c.in));
        EXPECT_NEAR(out.back(), c.settled, 2e-5f);
        EXPECT_NEAR(p.lastRight.back(), c.settled, 2e-5f);
    }
}

// Whether the quantiser runs in a sub-block, by Bits and by Quantize now and in the sub-block
// before (a Quantize that moves to 0 still quantises on the way).
TEST(BitcrushDsp, TheQuantiserRunsBelowSixteenBitsWhileQuantizeIsOnOrMoving)
{
    const struct
    {
        float bits;
        float quantizeBefore;
        float quantize;
        bool on;
    } cases[] = {
        {16.0f, 1.0f, 1.0f, false},
        {16.0f - 9.5367431640625e-7f, 1.0f, 1.0f, false},
        {15.99f, 1.0f, 1.0f, true},
        {1.0f, 1.0f, 1.0f, true},
        {8.0f, 0.0f, 0.0f, false},
        {8.0f, 1.0f, 0.0f, true},
        {8.0f, 0.0f, 9.5367431640625e-7f, true},
        {8.0f, 0.0f, 0.5f * 9.5367431640625e-7f, true}, // moving
        {16.0f, 0.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Bits " << c.bits << ", Quantize " << c.quantizeBefore << " to "
                                        << c.quantize);
        Crusher p(48000.0f);
        p.set(BitcrushIndex::bits, c.bits);
        p.set(BitcrushIndex::quantize, c.quantizeBefore);
        p.run(std::vector<float>(128, 0.25f));
        p.set(BitcrushIndex::quantize, c.quantize);
        p.dsp.setUpBlock(64);
        EXPECT_EQ(p.dsp.quantising, c.on);
    }
}

// With the quantiser off the signal only passes the converters: exactly as with Quantize 0.
TEST(BitcrushDsp, SixteenBitsLeaveTheSignalAsQuantizeZeroDoes)
{
    const std::vector<float> in = noise(2048, 3);
    Crusher off(44100.0f);
    off.set(BitcrushIndex::quantize, 0.0f);
    const std::vector<float> reference = off.run(in);
    Crusher sixteen(44100.0f);
    EXPECT_EQ(sixteen.run(in), reference);
    Crusher fewer(44100.0f);
    fewer.set(BitcrushIndex::bits, 15.99f);
    EXPECT_NE(fewer.run(in), reference);
}

// At 44.1 kHz the factor is 4; Rate 22050 takes a sample every 8 oversampled frames. The
// first after a clear lies a whole frame back (it takes the zero frame before), every later
// one exactly on a frame.
TEST(BitcrushDsp, HoldTakesASampleEveryEighthFrameAtHalfTheRate)
{
    Crusher p(44100.0f);
    p.set(BitcrushIndex::rate, 22050.0f);
    p.dsp.setUpBlock(64);
    ASSERT_EQ(p.dsp.oversampler.getFactor(), 4);
    EXPECT_EQ(p.dsp.increment, 0.125);
    EXPECT_TRUE(p.dsp.reducing);
    ASSERT_FALSE(p.dsp.quantising);
    std::vector<StereoFrame> frames(256);
    for (size_t k = 0; k < frames.size(); ++k)
        frames[k] = StereoFrame{static_cast<float>(k + 1), -static_cast<float>(k + 1)};
    const std::vector<float> dither(64, 0.5f);
    p.dsp.reduce(frames.data(), 64, 4, dither.data());
    for (size_t k = 0; k < frames.size(); ++k) {
        // Samples at frames 7, 15, 23 ...: each shows from the frame after it.
        const float held = static_cast<float>(8 * (k / 8));
        ASSERT_EQ(frames[k].left, held) << k;
        ASSERT_EQ(frames[k].right, -held) << k;
    }
}

// A rate that does not divide the oversampled rate still takes Rate samples a second: on a
// rising input every sample starts a new run of equal frames.
TEST(BitcrushDsp, HeldSamplesComeAtTheReducedRateOnAverage)
{
    Crusher p(48000.0f);
    p.set(BitcrushIndex::rate, 7000.0f);
    p.dsp.setUpBlock(64);
    std::vector<StereoFrame> frames(64 * 4);
    const std::vector<float> dither(64, 0.5f);
    std::vector<float> out;
    for (int block = 0; block < 750; ++block) { // one second
        for (size_t k = 0; k < frames.size(); ++k)
            frames[k] = StereoFrame{static_cast<float>(block * 256 + static_cast<int>(k)) + 1.0f, 0.0f};
        p.dsp.reduce(frames.data(), 64, 4, dither.data());
        for (const StereoFrame& f : frames)
            out.push_back(f.left);
    }
    int runs = 0;
    for (size_t k = 2; k < out.size(); ++k)
        runs += out[k] == out[k - 1] && out[k - 1] != out[k - 2];
    EXPECT_NEAR(runs, 7000, 1);
}

TEST(BitcrushDsp, TheFactorFollowsTheHostRateAndTheHoldStopsAtTheOversampledRate)
{
    const struct
    {
        float hostRate;
        float rate;
        int32_t factor;
        bool reducing;
    } cases[] = {
        {2000.0f, 31999.0f, 16, true}, {2000.0f, 32000.0f, 16, false}, {2000.0f, 44099.0f, 16, false},
        {44100.0f, 44099.0f, 4, true}, {44100.0f, 44100.0f, 4, false}, {96000.0f, 4000.0f, 2, true},
        {192000.0f, 44099.0f, 1, true}, {9375.0f, 4000.0f, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostRate << " Hz, Rate " << c.rate);
        Crusher p(c.hostRate);
        p.set(BitcrushIndex::rate, c.rate);
        p.dsp.setUpBlock(64);
        EXPECT_EQ(p.dsp.oversampler.getFactor(), c.factor);
        EXPECT_EQ(p.dsp.reducing, c.reducing);
    }
}

TEST(BitcrushDsp, MixZeroGivesTheInputBackWhileTheDitherMovesOn)
{
    Crusher p(48000.0f);
    p.set(BitcrushIndex::rate, 3000.0f);
    p.set(BitcrushIndex::bits, 4.0f);
    p.set(BitcrushIndex::dither, 1.0f);
    p.set(BitcrushIndex::mix, 0.0f);
    const std::vector<float> left = noise(1000, 5), right = noise(1000, 6);
    EXPECT_EQ(p.run(left, right), left);
    EXPECT_EQ(p.lastRight, right);
    // One draw per host frame from seed 1.
    Random expected(1);
    for (int i = 0; i < 1000; ++i)
        expected.nextFloat();
    EXPECT_EQ(p.dsp.random.nextFloat(), expected.nextFloat());
}

TEST(BitcrushDsp, RunsFromAClearAreIdentical)
{
    Crusher p(44100.0f);
    p.set(BitcrushIndex::rate, 4000.0f);
    p.set(BitcrushIndex::bits, 6.0f);
    p.set(BitcrushIndex::dither, 1.0f);
    p.set(BitcrushIndex::adcQuality, 0.3f);
    const std::vector<float> in = noise(3000, 7);
    const std::vector<float> first = p.run(in);
    EXPECT_NE(first, in);
    p.dsp.clearState();
    EXPECT_EQ(p.run(in), first);
    p.dsp.reset();
    EXPECT_EQ(p.run(in), first);
    EXPECT_EQ(p.dsp.getLatency(), 3);
    EXPECT_EQ(p.dsp.getTailLength(2.0), 67);
}

TEST(BitcrushDsp, DefaultEdgesSitAtTheCeiling)
{
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        Crusher p(rate);
        p.run(std::vector<float>(64, 0.1f));
        const double ceiling = std::min(static_cast<double>(rate) * 0.499, 22000.0);
        EXPECT_EQ(p.dsp.oversampler.getUpCutoff(), ceiling);
        EXPECT_EQ(p.dsp.oversampler.getDownCutoff(), ceiling);
    }
}

// After a clear the edges are placed at once; later they glide, at most e^(0.00025 n factor)
// per sub-block of n, and the filters are redesigned only while an edge moves.
TEST(BitcrushDsp, EdgesArePlacedAfterAClearAndGlideLater)
{
    Crusher p(44100.0f);
    p.set(BitcrushIndex::rate, 1000.0f);
    p.set(BitcrushIndex::adcQuality, 0.0f);
    p.set(BitcrushIndex::dacQuality, 1.0f);
    const std::vector<float> block = std::vector<float>(64, 0.1f);
    p.run(block);
    EXPECT_NEAR(p.dsp.oversampler.getUpCutoff(), 22000.0, 1e-6);
    EXPECT_NEAR(p.dsp.oversampler.getDownCutoff(), 500.0, 1e-9);

    const uint32_t designs = p.dsp.oversampler.getDesignCount();
    p.run(block);
    EXPECT_EQ(p.dsp.oversampler.getDesignCount(), designs) << "nothing moved";

    p.set(BitcrushIndex::adcQuality, 1.0f);
    double last = p.dsp.oversampler.getUpCutoff();
    int blocks = 0;
    while (p.dsp.oversampler.getUpCutoff() > 500.0 + 1e-9 && blocks < 100) {
        const uint32_t before = p.dsp.oversampler.getDesignCount();
        p.run(block);
        ++blocks;
        const double now = p.dsp.oversampler.getUpCutoff();
        EXPECT_LE(std::log(last / now), 0.064 + 1e-12) << blocks;
        EXPECT_EQ(p.dsp.oversampler.getDesignCount(), before + 1) << "one design a block";
        last = now;
    }
    EXPECT_EQ(blocks, 60); // ln 44 / 0.064 = 59.1
    EXPECT_NEAR(p.dsp.oversampler.getUpCutoff(), 500.0, 1e-9);

    // A clear places the new edges at once.
    p.set(BitcrushIndex::adcQuality, 0.0f);
    p.dsp.clearState();
    p.run(block);
    EXPECT_NEAR(p.dsp.oversampler.getUpCutoff(), 22000.0, 1e-6);
}

// A loud input at many bits puts v·levels far beyond 2^31; the floor stays in float.
TEST(BitcrushDsp, ALoudInputIsQuantisedWithoutAnIntegerConversion)
{
    const std::vector<float> in(2048, 1e6f);
    Crusher plain(44100.0f);
    plain.set(BitcrushIndex::bits, 15.99f);
    plain.set(BitcrushIndex::quantize, 0.0f);
    const std::vector<float> reference = plain.run(in);
    Crusher loud(44100.0f);
    loud.set(BitcrushIndex::bits, 15.99f);
    const std::vector<float> out = loud.run(in);
    // Steps of 2^-14.99 are far below a float's resolution at 10^6: the value stays.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], reference[i], 1.0f) << i;
    EXPECT_NEAR(out.back(), 1e6f, 1.0f);
}

// NaN and infinite samples enter as 0: the output is the run with zeros in their place.
TEST(BitcrushDsp, NonFiniteSamplesActAsZeros)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float mix : {1.0f, 0.0f}) {
        SCOPED_TRACE(mix);
        Crusher clean(48000.0f), dirty(48000.0f);
        for (Crusher* p : {&clean, &dirty}) {
            p->set(BitcrushIndex::rate, 5000.0f);
            p->set(BitcrushIndex::bits, 5.0f);
            p->set(BitcrushIndex::dither, 0.5f);
            p->set(BitcrushIndex::mix, mix);
        }
        std::vector<float> zeros = noise(2000, 9), hits = zeros;
        for (size_t i = 13; i < zeros.size(); i += 97) {
            zeros[i] = 0.0f;
            hits[i] = bad[i % 3];
        }
        const std::vector<float> expected = clean.run(zeros);
        const std::vector<float> out = dirty.run(hits);
        ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
} // namespace corvid::bitcrush
