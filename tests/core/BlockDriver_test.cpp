#include "ProcessingTestProduct.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

using test::ProcessingDspModel;
using test::RecordingDsp;

constexpr float quiet = 9.5367431640625e-7f; // 2^−20, the silence threshold

class BlockDriverTest : public ::testing::Test
{
protected:
    BlockDriverTest() : dsp(&model) { dsp.prepare(48000.0f); }

    // Runs one sub-block over `input` (both channels) and returns the left output.
    std::vector<float> run(std::vector<float> input, bool hostBypass = false)
    {
        left = input;
        right = input;
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = static_cast<int32_t>(input.size());
        ctx.main.checkSilence(ctx.frames);
        ctx.hostBypass = hostBypass;
        dsp.run(ctx);
        EXPECT_EQ(right, left);
        return left;
    }

    std::vector<float> constant(int n, float v) { return std::vector<float>(static_cast<size_t>(n), v); }

    ProcessingDspModel model;
    RecordingDsp dsp;
    std::vector<float> left;
    std::vector<float> right;
};

TEST_F(BlockDriverTest, FirstBlockOfEnabledInstanceIsProcessedFromFirstSample)
{
    model.setParameterValue(test::processingGainIndex, toRawData(0.5f));
    const auto out = run(constant(32, 1.0f));
    EXPECT_EQ(out, constant(32, 0.5f));
    EXPECT_EQ(dsp.bypassAmount, 0.0f);
}

TEST_F(BlockDriverTest, FirstBlockOfDisabledInstanceIsDryFromFirstSample)
{
    model.setParameterValue(test::processingGainIndex, toRawData(0.5f));
    model.setEnabled(false);
    EXPECT_EQ(run(constant(32, 1.0f)), constant(32, 1.0f));
    // From the second block on the product is not called at all.
    const int calls = dsp.processCalls();
    EXPECT_EQ(run(constant(32, 1.0f)), constant(32, 1.0f));
    EXPECT_EQ(dsp.processCalls(), calls);
}

TEST_F(BlockDriverTest, HostBypassAndHeldStateCountAsOff)
{
    model.setParameterValue(test::processingGainIndex, toRawData(0.0f));
    EXPECT_EQ(run(constant(16, 1.0f), true), constant(16, 1.0f));

    dsp.reset();
    model.setParameterValue(model.defaults.heldState.index, toRawData(int32_t{1}));
    EXPECT_EQ(run(constant(16, 1.0f)), constant(16, 1.0f));
    EXPECT_EQ(run(constant(16, 1.0f)), constant(16, 1.0f));
}

class FadeTest : public BlockDriverTest, public ::testing::WithParamInterface<int>
{
};

// Processed output is silence (gain 0) and the input is 1, so the output is the dry share.
TEST_P(FadeTest, SwitchingOffAndOnFadesOverExactly1000Samples)
{
    const int n = GetParam();
    const int blocks = 1000 / n;
    model.setParameterValue(test::processingGainIndex, toRawData(0.0f));
    run(constant(n, 1.0f));
    run(constant(n, 1.0f));
    const int clears = dsp.clearStateCalls;

    model.setEnabled(false);
    for (int b = 1; b <= blocks; ++b) {
        const auto out = run(constant(n, 1.0f));
        const float from = static_cast<float>(b - 1) * n / 1000.0f;
        EXPECT_NEAR(out.front(), from, 1e-5f) << "block " << b; // the ramp starts at the old amount
        if (b < blocks) {
            EXPECT_LT(out.back(), 1.0f) << "block " << b;
            EXPECT_EQ(dsp.clearStateCalls, clears) << "block " << b;
        }
    }
    EXPECT_EQ(dsp.clearStateCalls, clears + 1);
    const int calls = dsp.processCalls();
    EXPECT_EQ(run(constant(n, 1.0f)), constant(n, 1.0f));
    EXPECT_EQ(run(constant(n, 1.0f)), constant(n, 1.0f));
    EXPECT_EQ(dsp.processCalls(), calls);
    EXPECT_EQ(dsp.clearStateCalls, clears + 1);

    model.setEnabled(true);
    for (int b = 1; b <= blocks; ++b) {
        const auto out = run(constant(n, 1.0f));
        if (b < blocks) {
            EXPECT_GT(out.back(), 0.0f) << "block " << b;
        }
    }
    EXPECT_EQ(dsp.processCalls(), calls + blocks);
    EXPECT_EQ(run(constant(n, 1.0f)), constant(n, 0.0f));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FadeTest, ::testing::Values(8, 25, 40, 50));

TEST_F(BlockDriverTest, BypassWithoutLatencyPassesInputUnchanged)
{
    model.setEnabled(false);
    std::vector<float> input(64);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.01f * static_cast<float>(i) - 0.3f;
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(run(input), input);
}

// A ramp 1, 2, 3, ... through blocks of `block` samples; returns the concatenated output.
template <typename RunOne>
std::vector<float> runRamp(int total, int block, RunOne runOne)
{
    std::vector<float> out;
    for (int start = 0; start < total; start += block) {
        std::vector<float> in(static_cast<size_t>(block));
        for (int i = 0; i < block; ++i)
            in[static_cast<size_t>(i)] = static_cast<float>(start + i + 1);
        const auto o = runOne(in);
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

TEST_F(BlockDriverTest, BypassWithLatencyStartsWithZerosThenFollowsLate)
{
    dsp.latencyOnPrepare = 100;
    dsp.prepare(48000.0f);
    model.setEnabled(false);
    const auto out = runRamp(640, 64, [this](std::vector<float> in) { return run(in); });
    for (int i = 0; i < 640; ++i) {
        const float expected = i < 100 ? 0.0f : static_cast<float>(i - 100 + 1);
        ASSERT_EQ(out[static_cast<size_t>(i)], expected) << "sample " << i;
    }
}

TEST_F(BlockDriverTest, DryPathStaysCurrentWhileProcessingSoBypassIsAligned)
{
    dsp.latencyOnPrepare = 100;
    dsp.prepare(48000.0f);
    model.setParameterValue(test::processingGainIndex, toRawData(0.0f));
    int sample = 0;
    auto next = [&](int n) {
        std::vector<float> in(static_cast<size_t>(n));
        for (float& v : in)
            v = static_cast<float>(++sample);
        return run(in);
    };
    for (int b = 0; b < 10; ++b)
        next(50);
    model.setEnabled(false);
    for (int b = 0; b < 20; ++b)
        next(50); // the fade
    const auto out = next(50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], static_cast<float>(sample - 50 + i + 1 - 100));
}

struct SleepCase
{
    int latency;
    int block;
    int silentBlocksProcessed; // before the one that puts it to sleep
};

class SleepTest : public BlockDriverTest, public ::testing::WithParamInterface<SleepCase>
{
};

TEST_P(SleepTest, SleepsAfterTailOfSilenceAndWakesOnSignal)
{
    const SleepCase c = GetParam();
    dsp.latencyOnPrepare = c.latency;
    dsp.prepare(48000.0f);
    run(constant(c.block, 0.5f)); // loud: the silence count starts over
    for (int b = 0; b < c.silentBlocksProcessed; ++b) {
        run(constant(c.block, 0.0f));
        ASSERT_FALSE(dsp.isSleeping()) << "silent block " << b;
    }
    const size_t before = dsp.runs.size();
    run(constant(c.block, 0.0f));
    EXPECT_TRUE(dsp.isSleeping());
    EXPECT_EQ(dsp.sleepCalls, 1);
    ASSERT_EQ(dsp.runs.size(), before + 1);
    EXPECT_TRUE(dsp.runs.back().silenceCall);

    run(constant(c.block, quiet * 0.99f));
    EXPECT_TRUE(dsp.isSleeping());
    EXPECT_TRUE(dsp.runs.back().silenceCall);
    EXPECT_EQ(dsp.wakeCalls, 0);

    run(constant(c.block, -quiet));
    EXPECT_FALSE(dsp.isSleeping());
    EXPECT_EQ(dsp.wakeCalls, 1);
    EXPECT_FALSE(dsp.runs.back().silenceCall);
}

// The tail is 64 + latency; sleep comes once the silent count exceeds it.
INSTANTIATE_TEST_SUITE_P(Tails, SleepTest,
                         ::testing::Values(SleepCase{0, 32, 3}, SleepCase{0, 64, 2}, SleepCase{0, 65, 2},
                                           SleepCase{36, 50, 3}, SleepCase{200, 64, 5}));

TEST_F(BlockDriverTest, SilentInputRightAfterResetSleepsAtOnce)
{
    run(constant(32, 0.0f));
    EXPECT_TRUE(dsp.isSleeping());
    EXPECT_EQ(dsp.sleepCalls, 1);
}

TEST_F(BlockDriverTest, DisabledInstanceWithSilentOutputSleepsWithoutOnSleep)
{
    model.setEnabled(false);
    run(constant(32, 0.5f));
    run(constant(32, 0.5f));
    EXPECT_FALSE(dsp.isSleeping());
    run(constant(32, 0.0f));
    EXPECT_TRUE(dsp.isSleeping());
    EXPECT_EQ(dsp.sleepCalls, 0);
}

TEST_F(BlockDriverTest, NegativeTailNeverSleepsWhileOn)
{
    dsp.useOwnTail = true;
    dsp.ownTail = -1;
    // Right after a reset the silence count is at its maximum; it must not overflow.
    for (int b = 0; b < 100; ++b)
        run(constant(64, 0.0f));
    EXPECT_FALSE(dsp.isSleeping());
    EXPECT_EQ(dsp.processCalls(), 100);
    EXPECT_EQ(dsp.silentSamples, 2147483647);
}

TEST_F(BlockDriverTest, RingingOutputKeepsTheProcessorAwake)
{
    // The input is flagged silent but the product's output is loud (a tail still ringing):
    // the silence count starts over.
    run(constant(32, 0.5f));
    dsp.silentSamples = 5;
    left = constant(32, 0.0f);
    left[31] = 0.25f;
    right = left;
    ProcessContext ctx;
    ctx.main = StereoBuffer(left.data(), right.data());
    ctx.frames = 32;
    ctx.main.silent = true;
    dsp.run(ctx);
    EXPECT_EQ(dsp.silentSamples, 0);
}

TEST_F(BlockDriverTest, ResetRestartsTheDryLineAndTheFade)
{
    dsp.latencyOnPrepare = 10;
    dsp.prepare(48000.0f);
    model.setEnabled(false);
    run(constant(64, 1.0f));
    dsp.reset();
    const auto out = run(constant(64, 2.0f));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(out[10], 2.0f);
}

} // namespace
} // namespace corvid
