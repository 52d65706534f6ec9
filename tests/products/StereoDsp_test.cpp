/*
 * Checks a stereo processor's pan, width and mid arithmetic, its gain ramps and its two meters,
 * correlation and balance. A rig joins one model to one processor: settings go into the model,
 * audio is processed in place, and the meters are read back from the model. State carries over
 * between blocks, so the order of calls matters: the first block after construction takes its
 * gains at once, while a later pan change is ramped. Exact comparisons mark results that must
 * match to the bit, and tolerances mark those that involve rounding or settling averages.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "products/stereo/StereoDsp.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvid::stereo {
namespace {

// One stereo processor on its model, driven with separate left and right signals.
struct StereoRig
{
    explicit StereoRig(float sampleRate = 48000.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(sampleRate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    // Runs `process` on the pair in place.
    void run(std::vector<float>& left, std::vector<float>& right)
    {
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = static_cast<int32_t>(left.size());
        dsp.process(ctx);
    }
    // `blocks` blocks of 64 frames of a constant pair.
    void hold(float l, float r, int blocks)
    {
        // The buffers are rebuilt for each block because processing overwrites them.
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> left(64, l), right(64, r);
            run(left, right);
        }
    }
    void silence(int frames)
    {
        // Only the frame count is filled in, as there is no audio to pass.
        ProcessContext ctx;
        ctx.frames = frames;
        dsp.processSilence(ctx);
    }
    float panPosition() const { return fromRawData<float>(model.panPosition.raw); }
    float correlation() const { return fromRawData<float>(model.correlation.raw); }

    // Must stay declared before the processor, which is given the model's address when it is
    // constructed.
    StereoDspModel model;
    StereoDsp dsp;
};

// The values make rounding visible. In the third pair, 1.0 + 1e-10 and 1.0 - 1e-10 both round to
// 1.0, so rebuilding the right channel from sum and difference would give 0 instead of 1e-10.
const std::vector<float> kStereoLeft = {0.1f, -0.7f, 1.0f, 0.3333333f, -1.0f, 1e-30f, 0.9f, 0.0f};
const std::vector<float> kStereoRight = {0.25f, 0.7f, 1e-10f, -0.123456f, 3.0f, -2e-25f, 0.9f, -0.5f};

TEST(StereoDsp, DefaultsPassTheInputBitExactly)
{
    StereoRig p;
    for (int block = 0; block < 3; ++block) {
        std::vector<float> l = kStereoLeft, r = kStereoRight;
        p.run(l, r);
        EXPECT_EQ(l, kStereoLeft) << block;
        EXPECT_EQ(r, kStereoRight) << block;
    }
    // Off the neutral setting and back: the first block after the return still ramps, then
    // the samples are untouched again.
    p.set(StereoIndex::width, 1.5f);
    p.hold(0.1f, 0.2f, 1);
    p.set(StereoIndex::width, 1.0f);
    p.hold(0.1f, 0.2f, 1);
    std::vector<float> l = kStereoLeft, r = kStereoRight;
    p.run(l, r);
    EXPECT_EQ(l, kStereoLeft);
    EXPECT_EQ(r, kStereoRight);
}

TEST(StereoDsp, HardLeftGivesRootTwoTimesLeftAndSilenceRight)
{
    StereoRig p;
    p.set(StereoIndex::pan, -1.0f);
    // Pan runs from -1 to 1 in raw form and is normalised to 0 to 1, the range that panGains()
    // takes.
    ASSERT_EQ(p.model.pan.normalised, 0.0f);
    std::vector<float> l = kStereoLeft, r = kStereoRight;
    p.run(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        // A centred signal of the same Width and Mid is the input; hard left raises it by 3 dB.
        const float w = fromRawData<float>(p.model.width.raw);
        const float centred = (kStereoLeft[i] + kStereoRight[i]) + (kStereoLeft[i] - kStereoRight[i]) * w;
        EXPECT_EQ(l[i], 0.70710677f * centred) << i;
        // The right channel cancels out of the sum and difference only to within rounding, so the
        // tolerance grows with its size.
        EXPECT_NEAR(l[i], std::sqrt(2.0f) * kStereoLeft[i], 1e-6f * std::fabs(kStereoRight[i]) + 1e-6f) << i;
        EXPECT_EQ(r[i], 0.0f) << i;
    }
    EXPECT_EQ(p.panPosition(), 0.0f);
}

// The squares of the two gains add up to 2 rather than 1, which makes both gains exactly 1 at the
// centre.
TEST(StereoDsp, PanLawKeepsPowerAndCentresAtHalf)
{
    for (float position : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        const StereoDsp::PanGains g = StereoDsp::panGains(position);
        EXPECT_NEAR(g.cosGain * g.cosGain + g.sinGain * g.sinGain, 2.0f, 1e-6f) << position;
    }
    EXPECT_EQ(StereoDsp::panGains(0.5f).cosGain, 1.0f);
    EXPECT_EQ(StereoDsp::panGains(0.5f).sinGain, 1.0f);
    EXPECT_EQ(StereoDsp::panGains(0.0f).sinGain, 0.0f);
    EXPECT_LT(StereoDsp::panGains(1.0f).cosGain, 1e-15f);
}

TEST(StereoDsp, WidthZeroGivesTheMonoSumAndMonoInputIgnoresWidth)
{
    StereoRig p;
    // Without the difference signal both sides get half the sum: (0.8 + 0.2) / 2 = 0.5 and (-0.2 +
    // 0.6) / 2 = 0.2.
    p.set(StereoIndex::width, 0.0f);
    std::vector<float> l = {0.8f, -0.2f}, r = {0.2f, 0.6f};
    p.run(l, r);
    EXPECT_FLOAT_EQ(l[0], 0.5f);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_FLOAT_EQ(l[1], 0.2f);
    EXPECT_FLOAT_EQ(r[1], 0.2f);

    for (float width : {0.0f, 0.5f, 6.0f}) {
        StereoRig q;
        q.set(StereoIndex::width, width);
        // Equal channels have a zero difference, so width has nothing to scale, and doubling then
        // halving a float loses no bits.
        std::vector<float> a = {0.3f, -0.9f}, b = a;
        q.run(a, b);
        EXPECT_EQ(a, (std::vector<float>{0.3f, -0.9f})) << width;
        EXPECT_EQ(b, a) << width;
    }
}

TEST(StereoDsp, MidZeroLeavesTheSideInOppositePolarity)
{
    StereoRig p;
    // Only half the difference remains, (0.8 - 0.2) / 2 = 0.3, added on the left and subtracted on
    // the right.
    p.set(StereoIndex::mid, 0.0f);
    std::vector<float> l = {0.8f}, r = {0.2f};
    p.run(l, r);
    EXPECT_FLOAT_EQ(l[0], 0.3f);
    EXPECT_FLOAT_EQ(r[0], -0.3f);
}

TEST(StereoDsp, SilentFirstBlockReadsFullCorrelationAndCentredBalance)
{
    StereoRig p;
    p.hold(0.0f, 0.0f, 1);
    EXPECT_EQ(p.correlation(), 1.0f);
    EXPECT_EQ(p.panPosition(), 0.5f);
    StereoRig q;
    q.set(StereoIndex::pan, 0.5f); // normalised 0.75
    q.hold(0.0f, 0.0f, 1);
    // With no signal to measure, the balance comes from the pan gains as the right one's share of
    // their sum; at the centre that is 1 / (1 + 1) = 0.5.
    const StereoDsp::PanGains g = StereoDsp::panGains(0.75f);
    EXPECT_FLOAT_EQ(q.panPosition(), g.sinGain / (g.cosGain + g.sinGain));
}

struct StereoCorrelationCase
{
    float left;
    float right;
    float width;
    float expected;
};

TEST(StereoDsp, CorrelationFollowsTheChannelRelation)
{
    // Two seconds of each: the averages have settled to within a sixteenth.
    for (const StereoCorrelationCase c : {StereoCorrelationCase{0.5f, 0.5f, 1.0f, 1.0f}, {0.5f, 0.5f, 3.0f, 1.0f},
                                    {0.5f, -0.5f, 1.0f, -1.0f}, {0.5f, -0.5f, 0.2f, -1.0f}}) {
        StereoRig p;
        p.set(StereoIndex::width, c.width);
        // 1500 blocks of 64 frames are 96000 frames, or two seconds at 48 kHz. That is four
        // half-lives of the averages, which leaves a sixteenth.
        p.hold(c.left, c.right, 1500);
        EXPECT_NEAR(p.correlation(), c.expected, 1e-3f) << c.left << " " << c.right << " " << c.width;
    }
    StereoRig balanced;
    balanced.hold(0.5f, 0.5f, 1500);
    EXPECT_NEAR(balanced.panPosition(), 0.5f, 1e-6f);
    StereoRig rightOnly;
    rightOnly.hold(0.0f, 0.5f, 1500);
    EXPECT_GT(rightOnly.panPosition(), 0.99f);
}

TEST(StereoDsp, PanChangeRampsAcrossOneBlockAndMidDoesNot)
{
    StereoRig p;
    // Uses up the first block, which would otherwise take the new pan at once and leave no ramp to
    // check.
    p.hold(0.5f, 0.5f, 1);
    p.set(StereoIndex::pan, -1.0f);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    p.run(l, r);
    // From 0.5 × 2 × 0.5 towards 0.70710677 × 1, linearly, reaching it on the last frame.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(l[static_cast<size_t>(i)], 0.5f + (i + 1) / 64.0f * (0.70710677f - 0.5f), 1e-6f) << i;
    EXPECT_EQ(l[63], 0.70710677f);
    EXPECT_EQ(r[63], 0.0f);

    p.set(StereoIndex::mid, 0.5f);
    // The stored gain is read back because it is only known to be within 1e-6 of 0.5, while the
    // comparison below is exact.
    const float midGain = fromRawData<float>(p.model.mid.raw);
    EXPECT_NEAR(midGain, 0.5f, 1e-6f);
    std::vector<float> a(64, 0.5f), b(64, 0.5f);
    p.run(a, b);
    for (float v : a)
        EXPECT_EQ(v, 0.70710677f * (1.0f * midGain)) << "the whole block at the new Mid";
}

TEST(StereoDsp, FirstBlockAfterPrepareResetOrWakeTakesTheTargetsAtOnce)
{
    for (int how = 0; how < 3; ++how) {
        StereoRig p;
        p.hold(0.5f, 0.5f, 1);
        p.set(StereoIndex::pan, 1.0f);
        if (how == 0)
            p.dsp.prepare(44100.0f);
        else if (how == 1)
            p.dsp.reset();
        else
            p.dsp.onWake();
        std::vector<float> l(8, 0.5f), r(8, 0.5f);
        p.run(l, r);
        // Full gain on frame 0 proves there was no ramp: over 8 frames a ramp would start at about
        // 0.5 + 0.207 / 8 = 0.526.
        EXPECT_EQ(r[0], 0.70710677f) << how;
        EXPECT_EQ(p.dsp.rightGainRamp.step, 0.0f) << how;
    }
}

TEST(StereoDsp, SmoothingHalvesEveryHalfSecondAtAnyRate)
{
    StereoRig p(44100.0f);
    EXPECT_NEAR(p.dsp.smoothing, 3.14e-5f, 1e-7f);
    for (float rate : {44100.0f, 96000.0f}) {
        StereoRig q(rate);
        // After rate / 2 frames, the weight left on old values, (1 - smoothing) to that power,
        // must be one half. At 44100 Hz this gives ln 2 / 22050, about 3.14e-5.
        EXPECT_NEAR(std::pow(1.0 - q.dsp.smoothing, rate * 0.5), 0.5, 1e-3) << rate;
    }
}

TEST(StereoDsp, SilenceRelaxesCorrelationTowardsOneAndBalanceTowardsThePan)
{
    StereoRig p(48000.0f);
    p.hold(0.0f, 0.5f, 1500);
    const float balanceBefore = p.panPosition();
    ASSERT_GT(balanceBefore, 0.99f);
    // Correlation is written straight into the model, so the decay starts from a known -1.
    p.set(StereoIndex::correlation, -1.0f);
    // The list and its queued flags are cleared together, so that what is found afterwards was
    // queued by the silent blocks alone.
    p.model.outputChanges.clear();
    p.model.panPosition.outputQueued = p.model.correlation.outputQueued = false;
    for (int b = 0; b < 375; ++b) // 0.5 s
        p.silence(64);
    EXPECT_NEAR(p.correlation(), 0.0f, 1e-3f); // half of the distance to +1 from −1
    // Each meter is listed once although 375 silent blocks ran, because nothing emptied the list
    // in between.
    EXPECT_EQ(p.model.outputChanges, (std::vector<int32_t>{StereoIndex::panPosition, StereoIndex::correlation}));
    // Another 480000 frames are ten seconds, or twenty half-lives, which takes the remaining
    // distance of 1 to about 1e-6.
    for (int b = 0; b < 7500; ++b)
        p.silence(64);
    EXPECT_NEAR(p.correlation(), 1.0f, 1e-4f);
    EXPECT_NEAR(p.panPosition(), 0.5f, 1e-3f);
}

TEST(StereoDsp, ClearStateShowsFullCorrelationAndKeepsBalance)
{
    StereoRig p;
    p.hold(0.1f, 0.5f, 100);
    const float balance = p.panPosition();
    p.dsp.clearState();
    EXPECT_EQ(p.correlation(), 1.0f);
    // Exact equality shows that the balance is left alone, not worked out again from the cleared
    // averages.
    EXPECT_EQ(p.panPosition(), balance);
    EXPECT_EQ(p.dsp.meanSquareLeft, 0.0f);
    // A ramp marked as first makes the next block take its target at once.
    EXPECT_TRUE(p.dsp.widthRamp.first);
    EXPECT_EQ(p.dsp.getLatency(), 0);
    EXPECT_EQ(p.dsp.getTailLength(2.0), 64);
}

TEST(StereoDsp, NonFiniteInputRestartsTheMetersInsteadOfHoldingThemAtNaN)
{
    StereoRig p;
    p.hold(0.5f, 0.5f, 10);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    // One bad sample of each kind, in different channels. A running average that took in a NaN
    // would stay NaN for good.
    l[10] = std::nanf("");
    r[20] = INFINITY;
    p.run(l, r);
    EXPECT_TRUE(std::isfinite(p.correlation()));
    EXPECT_TRUE(std::isfinite(p.panPosition()));
    // These 640 frames are a small fraction of the half-second half-life, so the meters can only
    // read this closely if the averages started afresh.
    p.hold(0.5f, 0.5f, 10);
    EXPECT_NEAR(p.correlation(), 1.0f, 1e-4f);
    EXPECT_NEAR(p.panPosition(), 0.5f, 1e-4f);
}

TEST(StereoDsp, BaselineAndFusedBuildsGiveTheSameBits)
{
    std::vector<float> outputs[2];
    float meters[2][2] = {};
    for (int fused = 0; fused < 2; ++fused) {
        // The build is chosen before the rig exists, so preparation and processing both run under
        // it.
        dsp::useFma(fused == 1);
        StereoRig p;
        p.set(StereoIndex::width, 2.5f);
        p.set(StereoIndex::mid, 0.7f);
        p.set(StereoIndex::pan, 0.3f);
        for (int b = 0; b < 4; ++b) {
            std::vector<float> l = kStereoLeft, r = kStereoRight;
            // Changing pan for the third block brings a ramp into the comparison as well as steady
            // gains.
            if (b == 2)
                p.set(StereoIndex::pan, -0.6f);
            p.run(l, r);
            outputs[fused].insert(outputs[fused].end(), l.begin(), l.end());
            outputs[fused].insert(outputs[fused].end(), r.begin(), r.end());
        }
        meters[fused][0] = p.panPosition();
        meters[fused][1] = p.correlation();
    }
    // The choice is not tied to a rig, so it is left on fused for whatever runs next.
    dsp::useFma(true);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(meters[0][0], meters[1][0]);
    EXPECT_EQ(meters[0][1], meters[1][1]);
}

} // namespace
} // namespace corvid::stereo
