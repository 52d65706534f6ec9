#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"
#include "products/gate/GateProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace corvid::gate {
namespace {

// One gate processor on its model; the key is the main input unless a key bus is given.
struct Gate : test::DspRig<GateDspModel, GateDsp>
{
    explicit Gate(float sampleRate = 48000.0f, bool lookAhead = false) : DspRig(sampleRate)
    {
        setFlag(GateIndex::lookAhead, lookAhead);
        dsp.prepare(sampleRate);
    }
};

TEST(GateDsp, LookAheadDelaysBy5MsAndReportsIt)
{
    const std::pair<float, int> cases[] = {{44100.0f, 220}, {48000.0f, 240}, {96000.0f, 480}, {192000.0f, 960}};
    for (auto [rate, latency] : cases) {
        Gate g(rate, true);
        g.set(GateIndex::range, 0.0f); // every sample passes whole
        EXPECT_EQ(g.dsp.getLatency(), latency) << rate;
        EXPECT_EQ(g.dsp.getTailLength(2.0), latency + 64) << rate;
        std::vector<float> in(1000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.001f * static_cast<float>(i + 1);
        const std::vector<float> out = g.run(in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], i < static_cast<size_t>(latency) ? 0.0f : in[i - static_cast<size_t>(latency)])
                << rate << " " << i;
    }
    Gate off(48000.0f, false);
    off.set(GateIndex::range, 0.0f);
    EXPECT_EQ(off.dsp.getLatency(), 0);
    EXPECT_EQ(off.run({0.3f, -0.2f}), (std::vector<float>{0.3f, -0.2f}));
}

TEST(GateDsp, LatencyFollowsTheLookAheadSwitch)
{
    Gate g(48000.0f, true);
    for (auto [on, latency] : {std::pair{false, 0}, std::pair{true, 240}, std::pair{false, 0}}) {
        g.setFlag(GateIndex::lookAhead, on);
        g.block(std::vector<float>(64, 0.5f));
        EXPECT_EQ(g.dsp.getLatency(), latency) << on;
        EXPECT_EQ(g.dsp.dryDelay[0].delay, latency) << on;
    }
}

TEST(GateDsp, RingsArePowersOfTwoAboveTheLongestDelay)
{
    const std::pair<float, int32_t> cases[] = {{44100.0f, 16384}, {48000.0f, 16384}, {96000.0f, 32768},
                                               {192000.0f, 65536}, {1.0f, 8}, {1e30f, GateDsp::maxRingSize}};
    for (auto [rate, size] : cases)
        EXPECT_EQ(GateDsp::ringSizeFor(rate), size) << rate;
}

// Without rings (their allocation failed) the signal passes undelayed and no latency is reported.
TEST(GateDsp, WithoutRingsTheSignalPassesWithoutLatency)
{
    Gate g(48000.0f, true);
    g.dsp.rings[0] = GateRing{};
    g.dsp.rings[1] = GateRing{};
    g.set(GateIndex::range, 0.0f);
    EXPECT_EQ(g.run({0.3f, 0.4f}), (std::vector<float>{0.3f, 0.4f}));
    EXPECT_EQ(g.dsp.getLatency(), 0);
    g.silence(64);
}

TEST(GateDsp, KeyAtTheThresholdOpensAndToleranceKeepsItOpenUntilHoldRunsOut)
{
    Gate g;
    g.set(GateIndex::threshold, 0.5f);
    g.set(GateIndex::attack, 0.0f);
    g.set(GateIndex::release, 0.0f);
    g.set(GateIndex::hold, 0.01f);
    const float t = g.output(g.model.threshold); // as the processor reads it
    EXPECT_EQ(g.block({std::nextafter(t, 0.0f)}).front(), 0.0f);
    EXPECT_EQ(g.block({t}).front(), t); // equal to the threshold: open at once
    // At half the threshold (Tolerance 2) it stays open however long.
    std::vector<float> half(4800, t / g.output(g.model.tolerance));
    EXPECT_EQ(g.run(half), half);
    // Below that it closes once Hold + 5 ms have passed since the last key at or above it.
    const std::vector<float> out = g.run(std::vector<float>(2000, 0.2f));
    size_t closed = 0;
    while (closed < out.size() && out[closed] != 0.0f)
        ++closed;
    EXPECT_NEAR(static_cast<double>(closed), 0.015 * 48000.0 - 1.0, 2.0);
    for (size_t i = closed; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

struct RangeCase
{
    float range;
    float closedGain;
};

// Attack and Release 0 move the envelope within a sample; fully closed, Range sets the gain.
TEST(GateDsp, RangeSetsTheGainOfTheClosedGate)
{
    for (const RangeCase c : {RangeCase{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}}) {
        Gate g;
        g.set(GateIndex::attack, 0.0f);
        g.set(GateIndex::release, 0.0f);
        g.set(GateIndex::hold, 0.001f);
        g.set(GateIndex::range, c.range);
        g.set(GateIndex::threshold, 0.5f);
        EXPECT_EQ(g.block({0.8f}).front(), 0.8f) << c.range; // open within the sample
        g.run(std::vector<float>(287, 0.8f));
        // The key drops; the hold (1 ms + 5 ms = 288 samples) runs out, then it shuts within a sample.
        const std::vector<float> out = g.run(std::vector<float>(400, 0.1f));
        EXPECT_EQ(out[280], 0.1f) << c.range;
        EXPECT_FLOAT_EQ(out[399], 0.1f * c.closedGain) << c.range;
        EXPECT_EQ(g.output(g.model.currentGate), 0.0f);
    }
}

TEST(GateDsp, FlippedFreshGateRisesOverTheAttack)
{
    Gate g;
    g.setFlag(GateIndex::flip, true);
    g.set(GateIndex::attack, 0.01f); // 480 samples
    const std::vector<float> out = g.run(std::vector<float>(640, 0.5f)); // below the threshold of 1
    for (int i = 0; i < 640; ++i) {
        const float e = std::min(static_cast<float>(i + 1) / 480.0f, 1.0f);
        ASSERT_NEAR(out[static_cast<size_t>(i)], 0.5f * e * e * (3.0f - 2.0f * e), 1e-4f) << i;
    }
    EXPECT_EQ(out.back(), 0.5f);
    EXPECT_EQ(g.output(g.model.currentGate), 1.0f);
}

// A Range change between sub-blocks moves linearly across the next one, starting at the old value.
TEST(GateDsp, RangeChangeRampsAcrossOneSubBlock)
{
    Gate g;
    g.block(std::vector<float>(64, 0.1f)); // closed, Range 1: silent
    g.set(GateIndex::range, 0.5f);
    const std::vector<float> out = g.block(std::vector<float>(64, 0.1f));
    for (int i = 0; i < 64; ++i) {
        const float range = 1.0f + static_cast<float>(i) * (1.0f / 64.0f) * (0.5f - 1.0f);
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(i)], 0.1f * (1.0f - range)) << i;
    }
    EXPECT_EQ(g.block({0.1f}).front(), 0.05f); // held from then on
    g.set(GateIndex::range, 0.0f);
    g.dsp.onWake();
    EXPECT_EQ(g.block({0.1f}).front(), 0.1f); // after waking, the new value at once
}

TEST(GateDsp, SilentSubBlockShowsAClosedGateAndDecaysTheLevel)
{
    Gate g;
    g.set(GateIndex::attack, 0.0f);
    g.set(GateIndex::threshold, 0.5f);
    g.run(std::vector<float>(64, 1.0f));
    EXPECT_EQ(g.output(g.model.currentGate), 1.0f);
    EXPECT_EQ(g.output(g.model.currentGain), 1.0f);
    const float c = 1.0f - std::exp2(-1.0f / (0.01f * 48000.0f));
    g.silence(64);
    EXPECT_EQ(g.output(g.model.currentGate), 0.0f);
    EXPECT_FLOAT_EQ(g.output(g.model.currentGain), static_cast<float>(std::pow(1.0 - c, 64)));
    EXPECT_EQ(g.output(g.model.currentPeak), 1.0f); // held for half a second
}

TEST(GateDsp, KeyBusDrivesTheGateAndOnePastTheHostsPairsReadsAsSilence)
{
    const std::vector<float> loud(64, 1.0f);
    Gate g;
    g.set(GateIndex::attack, 0.0f);
    g.set(GateIndex::threshold, 0.5f);
    g.selectKeyBus(0);
    EXPECT_EQ(g.block(std::vector<float>(64, 0.1f), &loud).back(), 0.1f);
    for (int32_t bus : {1, 5}) {
        Gate h;
        h.selectKeyBus(bus);
        EXPECT_EQ(h.block(std::vector<float>(64, 1.0f), &loud).back(), 0.0f) << bus;
        ProcessContext ctx;
        ctx.main.silent = true;
        EXPECT_TRUE(h.dsp.isInputSilent(ctx)) << bus;
    }
}

TEST(GateDsp, RestsOnlyWhenTheEnvelopeIsAtItsRestingEnd)
{
    Gate g;
    ProcessContext ctx;
    ctx.main.silent = true;
    EXPECT_TRUE(g.dsp.isInputSilent(ctx));
    g.setFlag(GateIndex::flip, true);
    EXPECT_FALSE(g.dsp.isInputSilent(ctx)); // flipped, a closed envelope still attenuates
    g.dsp.envelope = 1.0f;
    EXPECT_TRUE(g.dsp.isInputSilent(ctx));
}

// A NaN or infinite sample reads as 0 to the detector: meters stay finite and the gain moves
// as it would with zeros, so only the outputs of those samples differ.
TEST(GateDsp, NonFiniteSamplesLeaveTheStateAsZerosWould)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    Gate clean, dirty;
    for (Gate* g : {&clean, &dirty}) {
        g->set(GateIndex::threshold, 0.3f);
        g->set(GateIndex::hold, 0.001f);
    }
    std::vector<float> in(640);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    std::vector<float> zeros = in, bad = in;
    for (auto [at, value] : {std::pair{10, nan}, std::pair{100, inf}, std::pair{101, -inf}, std::pair{300, nan}}) {
        zeros[static_cast<size_t>(at)] = 0.0f;
        bad[static_cast<size_t>(at)] = value;
    }
    const std::vector<float> a = clean.run(zeros), b = dirty.run(bad);
    for (size_t i = 0; i < in.size(); ++i)
        if (std::isfinite(bad[i]))
            ASSERT_EQ(std::memcmp(&a[i], &b[i], 4), 0) << i;
    for (DspParameterState* s : {&dirty.model.currentGain, &dirty.model.currentPeak, &dirty.model.currentGate})
        EXPECT_EQ(dirty.output(*s), clean.output(*clean.model.parameters[static_cast<size_t>(s->index)]));
}

} // namespace
} // namespace corvid::gate
