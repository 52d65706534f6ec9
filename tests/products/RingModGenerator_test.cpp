// The ring modulator's generator: the sine's stereo phases and pairs of frames, the noise's
// level, a clear restarting everything, and the gain shaper's mix, rectifier and near-equal
// inputs.
#include "products/ringmod/RingModGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::ringmod {
namespace {

// Drives the generator directly on small buffers of four-lane frames, of which lane 0 is the left
// channel and lane 1 the right. A render call fills the buffer with a sine or noise, and the
// filters and the gain shaper then rework it in place. The generator carries its phase, noise and
// filter history from call to call until clear(), so the order of calls affects the result. Its
// rate has to be set before the first render.
constexpr double twoPi = 6.283185307179586;

// The fill goes into all four lanes. It serves as a marker for frames that must stay untouched, or
// as a steady modulator for the shaper.
std::vector<RingModFrame> frames(int count, float fill = 0.0f)
{
    return std::vector<RingModFrame>(static_cast<size_t>(count), RingModFrame{fill, fill, fill, fill});
}

// Sets the one thing the renderers need from outside: the phase moves by frequency / rate cycles
// per frame.
RingModGenerator generatorAt(float rate)
{
    RingModGenerator g;
    g.oversampledRate = rate;
    return g;
}

// At spread 1 the left channel is sin(phase + π/2) = cos(phase) and the right sin(phase − π/2) =
// −cos(phase), so the two are opposed. At spread 0 they must be equal to the bit.
TEST(RingModGenerator, SineSpreadPutsTheChannelsAQuarterCycleEitherSide)
{
    const float rate = 96000.0f, frequency = 440.0f;
    for (float spread : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "spread " << spread);
        RingModGenerator g = generatorAt(rate);
        auto f = frames(128);
        g.renderSine(f.data(), 128, frequency, spread);
        for (int j = 0; j < 128; ++j) {
            const double phase = twoPi * frequency * j / rate;
            if (spread == 0.0f) {
                EXPECT_EQ(f[j][0], f[j][1]) << j;
                EXPECT_NEAR(f[j][0], std::sin(phase), 2e-6) << j;
            } else {
                EXPECT_NEAR(f[j][0], std::cos(phase), 2e-6) << j;
                EXPECT_NEAR(f[j][1], -std::cos(phase), 2e-6) << j;
            }
        }
    }
}

// Frames are made in pairs, so a buffer for an odd count needs room for one frame more. Asking for
// 1 moves the phase by 2 · 1500 / 44100, about 0.068 cycles, and the next call starts after the
// pair.
TEST(RingModGenerator, OddCountWritesTwoFramesAndAdvancesByBoth)
{
    RingModGenerator g = generatorAt(44100.0f);
    auto f = frames(3, 7.0f);
    g.renderSine(f.data(), 1, 1500.0f, 0.0f);
    EXPECT_EQ(f[0][0], 0.0f);
    EXPECT_NEAR(f[1][0], std::sin(twoPi * 1500.0 / 44100.0), 2e-6) << "the second frame is written too";
    EXPECT_EQ(f[2][0], 7.0f) << "nothing past the pair";
    EXPECT_NEAR(g.phase(), 2.0 * 1500.0 / 44100.0, 1e-12);
}

TEST(RingModGenerator, NoiseLevelFallsWithTheRootOfTheFrequency)
{
    // The amplitudes fit 150 / √frequency: 150 / √440 is about 7.15. The 8192 draws of a run come
    // close enough to the limit for the 1% tolerance. Note that renderNoise takes the spread
    // before the frequency, while renderSine takes them the other way round.
    const struct
    {
        float frequency;
        float amplitude;
    } cases[] = {{440.0f, 7.15f}, {10.0f, 47.4f}, {10240.0f, 1.48f}};
    for (const auto& c : cases) {
        RingModGenerator g = generatorAt(96000.0f);
        auto f = frames(4096);
        // Spread 1: each channel one draw, uniform over the whole range.
        g.renderNoise(f.data(), 4096, 1.0f, c.frequency);
        float peak = 0.0f;
        for (const RingModFrame& x : f)
            peak = std::max({peak, std::fabs(x[0]), std::fabs(x[1])});
        EXPECT_NEAR(peak, c.amplitude, 0.01f * c.amplitude) << c.frequency;
    }
    RingModGenerator g = generatorAt(96000.0f);
    auto f = frames(64);
    g.renderNoise(f.data(), 64, 0.0f, 440.0f);
    for (const RingModFrame& x : f)
        EXPECT_NEAR(x[0], x[1], 1e-6f) << "spread 0: one noise on both channels";
}

// Every operation with moving settings, twice: the same frames after each clear.
TEST(RingModGenerator, ClearGivesTheSameFramesAgain)
{
    RingModGenerator g = generatorAt(88200.0f);
    auto pass = [&g] {
        std::vector<float> out;
        auto f = frames(128);
        // The jumps in frequency make the filters change their settings while they still hold
        // history from the block before.
        const float frequencies[] = {440.0f, 2000.0f, 30.0f};
        for (int block = 0; block < 3; ++block) {
            const float hz = frequencies[block];
            g.renderSine(f.data(), 128, hz, 0.3f);
            g.shapeGain(f.data(), 128, 0.2f, 0.4f * block, 0.9f);
            for (const RingModFrame& x : f)
                out.insert(out.end(), {x[0], x[1]});
            g.renderNoise(f.data(), 128, 0.5f, hz);
            g.lowPass(f.data(), 128, hz);
            for (const RingModFrame& x : f)
                out.insert(out.end(), {x[0], x[1]});
            g.renderNoise(f.data(), 128, 0.7f, hz);
            g.bandPass(f.data(), 128, hz);
            g.shapeGain(f.data(), 128, 0.0f, -0.5f, 1.0f);
            for (const RingModFrame& x : f)
                out.insert(out.end(), {x[0], x[1]});
        }
        return out;
    };
    // The first pass runs on a new generator, so the comparisons also show that clear() returns to
    // the state after construction. The match is exact, which requires the noise to restart from
    // the same point.
    const std::vector<float> first = pass();
    g.clear();
    EXPECT_EQ(pass(), first);
    g.clear();
    EXPECT_EQ(pass(), first);
}

// The modulator's share is multiplied by Mix, so at 0 the gain is exactly 1 in all four lanes,
// even with loud noise and with bias and rectify at an extreme.
TEST(RingModShaper, MixZeroGivesUnityGain)
{
    RingModGenerator g = generatorAt(96000.0f);
    auto f = frames(64);
    g.renderNoise(f.data(), 64, 1.0f, 10.0f);
    g.shapeGain(f.data(), 64, 1.0f, -1.0f, 0.0f);
    for (const RingModFrame& x : f)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(x[lane], 1.0f);
}

// A steady modulator v (the second frame: the same value as before it) at Mix 1, Bias 0.
TEST(RingModShaper, RectifyKeepsRemovesOrFoldsAHalf)
{
    // The results fit v + r · (|v| − v) for a rectify r from 0 up: with v = −0.6 and r = 0.5 that
    // is −0.6 + 0.5 · 1.2 = 0. Negative r does the same to the positive half.
    const struct
    {
        float rectify;
        float positive; // the gain for v = 0.6
        float negative; // for v = −0.6
    } cases[] = {{0.0f, 0.6f, -0.6f}, {0.5f, 0.6f, 0.0f}, {1.0f, 0.6f, 0.6f}, {-0.5f, 0.0f, -0.6f}, {-1.0f, -0.6f, -0.6f}};
    for (const auto& c : cases) {
        for (float v : {0.6f, -0.6f}) {
            RingModGenerator g = generatorAt(96000.0f);
            auto f = frames(2, v);
            g.shapeGain(f.data(), 2, 0.0f, c.rectify, 1.0f);
            EXPECT_NEAR(f[1][0], v > 0.0f ? c.positive : c.negative, 1e-6f) << "rectify " << c.rectify << ", v " << v;
        }
    }
}

// Around a fold the averaged rectifier differs from the rectifier of the midpoint; within
// 5e-6 of each other two frames take the midpoint.
TEST(RingModShaper, NearlyEqualInputsUseTheMidpoint)
{
    // The first pair is 4e-6 apart, under the limit, and its midpoint is 0. The second is 6e-6
    // apart and takes the quotient: 9e-12 / 6e-6 = 1.5e-6. Two equal inputs would make that
    // quotient 0 / 0, hence the midpoint.
    const struct
    {
        float previous, current;
        bool zero; // |midpoint| = 0 → gain 0 exactly
    } cases[] = {{-2e-6f, 2e-6f, true}, {-3e-6f, 3e-6f, false}};
    for (const auto& c : cases) {
        RingModGenerator g = generatorAt(96000.0f);
        auto f = frames(2);
        f[0] = RingModFrame{c.previous, c.previous, c.previous, c.previous};
        f[1] = RingModFrame{c.current, c.current, c.current, c.current};
        g.shapeGain(f.data(), 2, 0.0f, 1.0f, 1.0f);
        if (c.zero) {
            EXPECT_EQ(f[1][0], 0.0f);
        } else {
            // (F(m) − F(p))/(m − p) with F(u) = u·|u|/2: 1.5e-6.
            EXPECT_NEAR(f[1][0], 1.5e-6f, 1e-7f);
        }
    }
}

} // namespace
} // namespace corvid::ringmod
