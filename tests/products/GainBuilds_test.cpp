/*
 * Compares the gain processor with a plain frame-by-frame loop, first with fused multiply-add
 * switched off and then with it on. One repeatable input sequence runs through a shared driver
 * into which both the processor and the loop are plugged, so their results line up index by index.
 * The audio must agree to the bit in both builds, while the meters get a small tolerance when the
 * two sides have separate buffers. The build is chosen by a free function, not per processor, so
 * the fixture switches it back after each case.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace corvid::gain {
namespace {

// What the gain does, frame by frame, as the product defines it.
struct Reference
{
    // When left and right are one buffer the order of these steps matters. The sample is scaled,
    // measured for the left meter, scaled again by the same ramp value and measured for the right,
    // so at a held gain of 2 an input of 0.1 is measured as 0.2 and then as 0.4.
    void block(float* left, float* right, int n, float gain)
    {
        ramp.begin(gain, n);
        for (int i = 0; i < n; ++i) {
            const float g = ramp.next();
            left[i] *= g;
            // The inner call forms the square minus the old mean with one rounding, and the outer
            // adds c times that to the mean. Another arrangement of the same formula could round
            // differently and break the bit comparison.
            ml = std::fma(std::fma(left[i], left[i], -ml), c, ml);
            right[i] *= ramp.current;
            mr = std::fma(std::fma(right[i], right[i], -mr), c, mr);
        }
    }

    BlockRamp ramp;
    // A half-life of 0.1 s at 48 kHz is 4800 frames, so c is 1 - 2^(-1/4800), about 0.000144. The
    // rate has to match the one runGain passes to prepare.
    float c = 1.0f - std::exp2(-1.0f / (0.1f * 48000.0f));
    float ml = 0.0f, mr = 0.0f;
};

// Meters are kept as bit patterns, left then right for each sub-block, so comparing the vectors is
// a comparison to the bit.
struct Output
{
    std::vector<float> left, right;
    std::vector<uint32_t> meters;
};

// Sub-blocks of varying length with the gain moving between them (ramps and holds);
// `block(left, right, n, gain)` processes one and answers the two meter values.
template <typename Block>
Output drive(bool sameBuffer, Block&& block)
{
    const int lengths[] = {64, 1, 17, 64, 33, 8, 63, 2};
    // The repeated 2.0 and 0.5 give blocks that hold the gain, and the others ramp. The step from
    // 0.0316 to 31.6 goes from -30 dB to +30 dB within 33 frames.
    const float gains[] = {1.0f, 2.0f, 2.0f, 0.031622775f, 31.622776f, 0.5f, 0.5f, 1.7f};
    Output out;
    unsigned seed = 12345;
    for (int b = 0; b < 8; ++b) {
        const int n = lengths[b];
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (size_t i = 0; i < l.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed convert to float exactly; dividing by 2^23 and
            // subtracting 1 gives samples from -1 up to just below 1.
            l[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            r[i] = -0.5f * l[i];
        }
        // With one shared buffer r is not handed over, so the right output is the unchanged input
        // in both runs and the left carries the result.
        const auto [vuLeft, vuRight] = block(l.data(), sameBuffer ? l.data() : r.data(), n, gains[b]);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
        out.meters.push_back(std::bit_cast<uint32_t>(vuLeft));
        out.meters.push_back(std::bit_cast<uint32_t>(vuRight));
    }
    return out;
}

Output runGain(bool sameBuffer)
{
    GainDspModel model(HostContext{1, 1, 0});
    GainDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    // Model and processor live outside the lambda so that ramp and meter state carry over from one
    // sub-block to the next, as they do in Reference.
    return drive(sameBuffer, [&](float* l, float* r, int n, float gain) {
        model.setParameterValue(GainIndex::gain, toRawData(gain));
        ProcessContext ctx;
        ctx.main = StereoBuffer(l, r);
        ctx.frames = n;
        ctx.publishOutputs = true;
        dsp.process(ctx);
        return std::pair{fromRawData<float>(model.vuLeft.raw), fromRawData<float>(model.vuRight.raw)};
    });
}

Output runReference(bool sameBuffer)
{
    Reference ref;
    // The gain the model hands the processor (its value after the mapper's round trip).
    GainDspModel model(HostContext{1, 1, 0});
    return drive(sameBuffer, [&](float* l, float* r, int n, float gain) {
        model.setParameterValue(GainIndex::gain, toRawData(gain));
        ref.block(l, r, n, fromRawData<float>(model.gain.raw));
        return std::pair{ref.ml, ref.mr};
    });
}

// The audio to the bit; the meters to the bit where the frame-by-frame loop runs (one buffer
// for both sides), else within the closed form's tolerance (2^−11 of the value; see
// KernelForms_test.cpp), far below what the meter shows.
void expectSameBits(const Output& expected, const Output& actual, const char* build, bool metersExact)
{
    ASSERT_EQ(expected.left.size(), actual.left.size());
    for (size_t i = 0; i < expected.left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(expected.left[i]), std::bit_cast<uint32_t>(actual.left[i])) << build << " left " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(expected.right[i]), std::bit_cast<uint32_t>(actual.right[i])) << build << " right " << i;
    }
    if (metersExact) {
        EXPECT_EQ(expected.meters, actual.meters) << build;
        return;
    }
    ASSERT_EQ(expected.meters.size(), actual.meters.size());
    for (size_t i = 0; i < expected.meters.size(); ++i) {
        const float e = std::bit_cast<float>(expected.meters[i]), a = std::bit_cast<float>(actual.meters[i]);
        // The tolerance is relative: an expected 0.5 may differ by about 0.00024, and an expected
        // 0 by nothing.
        EXPECT_NEAR(a, e, 0x1p-11f * std::fabs(e)) << build << " meter " << i;
    }
}

class GainBuilds : public ::testing::TestWithParam<bool>
{
protected:
    // Runs after a failed or skipped case too, so a test that stopped with the baseline build
    // selected does not pass that choice on to the next.
    void TearDown() override { dsp::useFma(true); }
};

} // namespace

TEST_P(GainBuilds, BothBuildsGiveTheFrameByFrameBitsAndTheSameMeters)
{
    const bool sameBuffer = GetParam();
    const Output expected = runReference(sameBuffer);
    dsp::useFma(false);
    const Output baseline = runGain(sameBuffer);
    // A fatal failure inside this helper ends just the helper, so the fused run below still takes
    // place.
    expectSameBits(expected, baseline, "baseline", sameBuffer);
    if (!dsp::useFma(true))
        GTEST_SKIP() << "this CPU has no fused multiply-add";
    const Output fused = runGain(sameBuffer);
    expectSameBits(expected, fused, "fused", sameBuffer);
    // The two builds must agree on the meters to the bit, even with two buffers, where each is
    // held to the reference by a tolerance alone.
    EXPECT_EQ(baseline.meters, fused.meters);
}

INSTANTIATE_TEST_SUITE_P(Buffers, GainBuilds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneBufferForBoth" : "TwoBuffers"; });

} // namespace corvid::gain
