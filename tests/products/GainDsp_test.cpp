/*
 * Drives a gain processor directly on its model, one sub-block at a time, and checks ramps, mode
 * changes, meters and silence. Settings enter the model as raw values; the next process call takes
 * them as its target and moves there within that sub-block. The first block after a start does not
 * ramp, so tests of a ramp run one block before they change anything. Meter values come back
 * through the same model when a block asks for publishing, and ramp and meter state lasts between
 * blocks, so the order of calls within a test matters.
 */
#include "support/AllocationCounter.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvid::gain {
namespace {

// One gain processor on its model, driven sub-block by sub-block.
struct Processor
{
    explicit Processor(float sampleRate = 48000.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(sampleRate);
    }

    void setGain(float raw) { model.setParameterValue(GainIndex::gain, toRawData(raw)); }
    // Goes through the model's own mapper, so a test can name a position on the control's travel
    // where setGain names the linear factor.
    void setGainPosition(float normalised)
    {
        ParameterRawData raw = 0;
        model.gainMapper.normalisedToRaw(normalised, &raw);
        model.setParameterValue(GainIndex::gain, raw);
    }
    void setMode(int32_t mode) { model.setParameterValue(GainIndex::mode, toRawData(mode)); }

    // Runs `process` on n frames of `value` and returns the left output.
    std::vector<float> run(int n, float value = 1.0f)
    {
        // Both buffers are refilled on each call because process works in place. The left side is
        // returned as a copy, and the right stays readable in the member until the next run.
        left.assign(static_cast<size_t>(n), value);
        right.assign(static_cast<size_t>(n), value);
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = n;
        ctx.publishOutputs = publish;
        dsp.process(ctx);
        return left;
    }
    // The gain the model hands the processor (the modulated state's raw value).
    float appliedGain() const { return fromRawData<float>(model.gain.raw); }
    float vuLeft() const { return fromRawData<float>(model.vuLeft.raw); }

    // The model must be declared before dsp: members are built in this order and dsp is
    // constructed with the model's address. Destruction runs in reverse, so the model also
    // outlives its processor.
    GainDspModel model;
    GainDsp dsp;
    std::vector<float> left, right;
    bool publish = true; // as the front end runs it
};

TEST(GainDsp, UnityIsBitExact)
{
    Processor p;
    // No gain is set, so this also pins the starting value of a fresh model at exactly one.
    const float samples[] = {0.1f, -0.7f, 1e-30f, 0.3333333f, -1.0f};
    std::vector<float> in(samples, samples + 5), l = in, r = in;
    ProcessContext ctx;
    ctx.main = StereoBuffer(l.data(), r.data());
    ctx.frames = 5;
    p.dsp.process(ctx);
    EXPECT_EQ(l, in);
    EXPECT_EQ(r, in);
}

TEST(GainDsp, FirstBlockUsesTheTargetWithoutRamp)
{
    Processor p;
    p.setGain(2.0f);
    // The requested value passes through the mapper and may come back slightly rounded, so the
    // loop compares with the applied gain and not with 2.
    EXPECT_NEAR(p.appliedGain(), 2.0f, 1e-6f);
    for (float v : p.run(64))
        EXPECT_EQ(v, p.appliedGain());
}

TEST(GainDsp, RampsLinearlyAcrossOneSubBlock)
{
    Processor p;
    // Uses up the first block, which would otherwise take the new gain at once and leave no ramp
    // to measure.
    p.run(64);
    p.setGain(2.0f);
    const float g = p.appliedGain();
    const auto out = p.run(64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(out[static_cast<size_t>(i)], 1.0f + (i + 1) / 64.0f * (g - 1.0f), 1e-6f) << i;
    // The last frame must land on the target exactly, not just near it. For a target of 2 the
    // frames run 1.0156, 1.0313 and so on, with 1.5 at frame 31.
    EXPECT_EQ(out[63], g);
    EXPECT_EQ(p.right[63], g);
    for (float v : p.run(64))
        EXPECT_EQ(v, g);
}

TEST(GainDsp, MinusSixDecibelsHalvesAfterTheRamp)
{
    Processor p;
    p.run(64);
    p.setGain(0.5f); // shown as −6.02 dB
    p.run(64);
    for (float v : p.run(64, 0.8f))
        EXPECT_NEAR(v, 0.4f, 1e-6f);
}

TEST(GainDsp, TinyChangeAppliesAtOnce)
{
    Processor p;
    // Percent mode at position 0 gives a factor of exactly 0, so the value written to the ramp
    // below is the entire distance to the new target.
    p.setMode(GainConstants::percent);
    p.setGainPosition(0.0f);
    p.run(8);
    // The ramp starts from the previous target, so writing it here sets the starting point of the
    // next block. A distance of 1e-16 is taken at once with a step of 0, and 1e-14 is not.
    p.dsp.gainRamp.target = 1e-16f; // a previous gain just below the ramp threshold away
    for (float v : p.run(8))
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p.dsp.gainRamp.step, 0.0f);
    p.dsp.gainRamp.target = 1e-14f; // beyond it: ramps
    p.run(8);
    EXPECT_GT(p.dsp.gainRamp.step, 0.0f);
}

struct PercentCase
{
    float position;
    float applied;
};

TEST(GainDsp, PercentModeAppliesTwiceThePosition)
{
    for (const PercentCase c : {PercentCase{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 2.0f}}) {
        Processor p;
        p.setMode(GainConstants::percent);
        p.setGainPosition(c.position);
        // A fresh processor does not ramp in its first block, so the last frame already shows the
        // applied factor: position 0.5 gives 2 * 0.5 = 1.
        EXPECT_NEAR(p.run(16)[15], c.applied, 1e-6f) << c.position;
    }
}

TEST(GainDsp, ModeSwitchRampsFromDecibelsToPercent)
{
    Processor p;
    p.setGainPosition(0.75f);
    // A factor of 5.6234 is +15 dB. The same position in percent mode means 2 * 0.75 = 1.5, so the
    // mode change alone moves the target and the next block ramps down to it.
    EXPECT_NEAR(p.run(64)[0], 5.6234f, 1e-3f);
    p.setMode(GainConstants::percent);
    const auto out = p.run(64);
    EXPECT_GT(out[0], 1.5f);
    EXPECT_NEAR(out[63], 1.5f, 1e-6f);
}

TEST(GainDsp, MeterHalfWayAfterHalfLifeAndHalvesInSilence)
{
    Processor p(48000.0f);
    // 75 blocks of 64 frames are 4800 frames, one half-life at 48 kHz. The mean square of constant
    // ones climbs from 0 halfway to 1, and the same time in silence halves it to 0.25.
    for (int b = 0; b < 75; ++b) // 0.1 s
        p.run(64);
    EXPECT_NEAR(p.vuLeft(), 0.5f, 1e-3f);
    for (int b = 0; b < 75; ++b) {
        ProcessContext ctx;
        ctx.frames = 64;
        ctx.publishOutputs = true;
        p.dsp.processSilence(ctx);
    }
    EXPECT_NEAR(p.vuLeft(), 0.25f, 1e-3f);
    p.dsp.onWake();
    EXPECT_EQ(p.dsp.leftFollower.meanSquare, 0.0f);
}

TEST(GainDsp, ClearStatePublishesZeroMetersOnce)
{
    Processor p;
    // The list and the two flags are reset together so that the runs below start with nothing
    // queued. Two published blocks then leave each meter in the list once, not twice.
    p.model.outputChanges.clear();
    p.model.vuLeft.outputQueued = p.model.vuRight.outputQueued = false;
    p.run(64);
    p.run(64);
    EXPECT_EQ(p.model.outputChanges, (std::vector<int32_t>{GainIndex::vuLeft, GainIndex::vuRight}));
    p.dsp.clearState();
    EXPECT_EQ(p.vuLeft(), 0.0f);
    // With this flag set the next block takes its gain without a ramp, as on a fresh processor.
    EXPECT_TRUE(p.dsp.gainRamp.first);
    EXPECT_EQ(p.dsp.getLatency(), 0);
    EXPECT_EQ(p.dsp.getTailLength(2.0), 64);
}

// Hosted where nothing is published (a host whose panel is never shown), the processor leaves
// its meters where they were and sounds the same, on separate buffers and on one shared buffer.
TEST(GainDsp, UnpublishedBlocksLeaveTheMetersAndTheSound)
{
    for (const bool shared : {false, true}) {
        Processor published, hidden;
        hidden.publish = false;
        hidden.model.outputChanges.clear();
        hidden.model.vuLeft.outputQueued = hidden.model.vuRight.outputQueued = false;
        const float gains[] = {1.0f, 2.0f, 2.0f, 0.5f};
        std::vector<float> a, b;
        for (int k = 0; k < 4; ++k) {
            // Both processors get the same gain and a freshly written stretch of one continuous
            // sine, since the previous block overwrote the buffers in place.
            for (Processor* p : {&published, &hidden}) {
                p->setGain(gains[k]);
                p->left.resize(64);
                p->right.resize(64);
                for (int i = 0; i < 64; ++i)
                    p->left[static_cast<size_t>(i)] = p->right[static_cast<size_t>(i)] = std::sin(0.1f * float(i + 64 * k));
                ProcessContext ctx;
                ctx.main = StereoBuffer(p->left.data(), shared ? p->left.data() : p->right.data());
                ctx.frames = 64;
                ctx.publishOutputs = p->publish;
                p->dsp.process(ctx);
            }
            ASSERT_EQ(published.left, hidden.left) << "shared " << shared << ", block " << k;
            ASSERT_EQ(published.right, hidden.right) << "shared " << shared << ", block " << k;
        }
        ProcessContext silent;
        silent.frames = 64;
        hidden.dsp.processSilence(silent);
        // Shows that the signal was loud enough to move a meter, so the zeros of the hidden
        // processor come from not publishing and not from a quiet input.
        EXPECT_GT(published.vuLeft(), 0.01f) << "shared " << shared;
        EXPECT_EQ(hidden.vuLeft(), 0.0f) << "shared " << shared;
        EXPECT_EQ(hidden.dsp.leftFollower.meanSquare, 0.0f) << "shared " << shared;
        EXPECT_EQ(hidden.dsp.rightFollower.meanSquare, 0.0f) << "shared " << shared;
        EXPECT_TRUE(hidden.model.outputChanges.empty()) << "shared " << shared;
    }
}

} // namespace
} // namespace corvid::gain
