#include "support/AllocationCounter.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/dynamics/DynamicsDsp.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid::dynamics {
namespace {

struct Dynamics
{
    explicit Dynamics(float sampleRate = 48000.0f)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(sampleRate);
        dsp.reset();
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    // Processes both channels in place, in sub-blocks of at most `block` frames.
    void run(std::vector<float>& left, std::vector<float>& right, size_t block = 64)
    {
        for (size_t done = 0; done < left.size(); done += block) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min(block, left.size() - done));
            dsp.process(ctx);
            model.outputChanges.clear();
            model.inVu.outputQueued = model.gain.outputQueued = false;
        }
    }
    float output(const DspParameterState& s) const { return fromRawData<float>(s.raw); }

    DynamicsDspModel model;
    DynamicsDsp dsp;
};

// A sine on the left and its cosine on the right: the detector's power is constant, so the
// level settles exactly at 10·log10(A²/2).
struct Quadrature
{
    Quadrature(size_t n, float levelDb, double hz = 441.0, double rate = 48000.0)
        : left(n), right(n), amplitude(static_cast<float>(std::sqrt(2.0 * std::pow(10.0, levelDb / 10.0))))
    {
        for (size_t i = 0; i < n; ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
            left[i] = amplitude * static_cast<float>(std::sin(phase));
            right[i] = amplitude * static_cast<float>(std::cos(phase));
        }
    }
    std::vector<float> left, right;
    float amplitude;
};

// The level of a quadrature output frame in dB.
double frameDb(float l, float r) { return 10.0 * std::log10((double(l) * l + double(r) * r) / 2.0); }

TEST(DynamicsDsp, LatencyAndTailFollowTheRate)
{
    const std::pair<float, int> cases[] = {{44100.0f, 128}, {48000.0f, 139}, {88200.0f, 256}, {96000.0f, 279},
                                           {192000.0f, 557}, {308700.0f, 896}, {768000.0f, 896}, {100.0f, 0}};
    for (auto [rate, latency] : cases) {
        Dynamics d(rate);
        EXPECT_EQ(d.dsp.getLatency(), latency) << rate;
        EXPECT_EQ(d.dsp.getTailLength(2.0), latency + 64) << rate;
    }
    // A new rate moves the reported latency only at the next clear.
    Dynamics d(44100.0f);
    d.dsp.prepare(48000.0f);
    EXPECT_EQ(d.dsp.getLatency(), 128);
    d.dsp.clearState();
    EXPECT_EQ(d.dsp.getLatency(), 139);
}

// With both ratios at 1 the output is the input delayed by D times the two gains, and the
// first D samples after a clear are silent.
TEST(DynamicsDsp, NeutralCurveIsADelayWithTheGains)
{
    for (int block : {64, 1, 17}) {
        Dynamics d;
        d.set(DynamicsIndex::inGain, 6.0f);
        d.set(DynamicsIndex::outGain, -3.0f);
        d.dsp.clearState(); // the first block takes the gains at once
        const size_t delay = 139;
        Quadrature in(2000, -6.0f);
        std::vector<float> left = in.left, right = in.right;
        d.run(left, right, static_cast<size_t>(block));
        const float factor = std::exp2((6.0f - 3.0f) * 0.1660964f);
        for (size_t i = 0; i < delay; ++i)
            ASSERT_EQ(left[i], 0.0f) << i;
        for (size_t i = delay; i < left.size(); ++i) {
            ASSERT_NEAR(left[i], in.left[i - delay] * factor, 2e-6f) << block << " " << i;
            ASSERT_NEAR(right[i], in.right[i - delay] * factor, 2e-6f) << block << " " << i;
        }
        EXPECT_EQ(d.output(d.model.gain), 0.0f);
    }
}

// Mix 0 gives exactly the delayed input; In Gain still moves the input meter.
TEST(DynamicsDsp, DryMixIsTheDelayedInputWhileTheMeterFollowsInGain)
{
    Dynamics d;
    d.set(DynamicsIndex::mix, 0.0f);
    d.set(DynamicsIndex::inGain, 12.0f);
    d.set(DynamicsIndex::outGain, -20.0f);
    d.set(DynamicsIndex::highRatio, 0.1f);
    d.dsp.clearState();
    Quadrature in(9600, -20.0f);
    std::vector<float> left = in.left, right = in.right;
    d.run(left, right);
    for (size_t i = 139; i < left.size(); ++i)
        ASSERT_EQ(left[i], in.left[i - 139]) << i;
    EXPECT_NEAR(d.output(d.model.inVu), -8.0f, 0.01f);
}

// A steady level settles where the two-knee curve puts it; the meters show the level and the
// curve gain.
TEST(DynamicsDsp, SteadyLevelSettlesOnTheCurve)
{
    struct Case
    {
        float lowThreshold, lowRatio, highThreshold, highRatio, knee, level, gain;
    };
    const Case cases[] = {
        {-30.0f, 1.0f, -20.0f, 0.25f, 0.0f, -8.0f, -9.0f},       // hard corner, compression
        {-30.0f, 0.5f, -20.0f, 1.0f, 0.0f, -40.0f, 5.0f},        // hard corner, upward compression
        {-30.0f, 2.0f, -20.0f, 1.0f, 0.0f, -40.0f, -10.0f},      // hard corner, expansion
        {-30.0f, 0.5f, -20.0f, 0.25f, 0.0f, -25.0f, 0.0f},       // between the thresholds
        {-30.0f, 1.0f, -20.0f, 0.25f, 6.0f, -18.0f, -1.80625f},  // inside the high knee, 4.8 dB wide each side
        {-30.0f, 0.5f, -20.0f, 1.0f, 6.0f, -31.0f, 0.78125f},    // inside the low knee, 4 dB wide each side
        {-30.0f, 1.0f, -20.0f, 0.25f, 6.0f, -8.0f, -9.0f},       // past the high knee
        {-30.0f, 0.5f, -20.0f, 1.0f, 2.5f, -30.0f, 0.2083333f},  // at the low threshold
        {-30.0f, 1.0f / 30.0f, -20.0f, 1.0f / 30.0f, 10.0f, -50.0f, 19.33333f}, // strongest ratios, far below
    };
    for (const Case& c : cases) {
        Dynamics d;
        d.set(DynamicsIndex::lowThreshold, c.lowThreshold);
        d.set(DynamicsIndex::lowRatio, c.lowRatio);
        d.set(DynamicsIndex::highThreshold, c.highThreshold);
        d.set(DynamicsIndex::highRatio, c.highRatio);
        d.set(DynamicsIndex::knee, c.knee);
        d.dsp.clearState();
        Quadrature in(48000, c.level);
        std::vector<float> left = in.left, right = in.right;
        d.run(left, right);
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(d.output(d.model.inVu), c.level, 1e-3f);
        EXPECT_NEAR(d.output(d.model.gain), c.gain, 2e-3f);
        for (size_t i = left.size() - 100; i < left.size(); ++i)
            ASSERT_NEAR(frameDb(left[i], right[i]), c.level + c.gain, 3e-3) << i;
    }
}

// Rising levels follow the fast attack below High Threshold and the slow one above it; a
// longer Release falls more slowly.
TEST(DynamicsDsp, AttackSpeedFollowsTheHighThresholdAndReleaseScales)
{
    auto levelAfter = [](float highThreshold, float attack, float release, size_t loud, size_t quiet) {
        Dynamics d;
        d.set(DynamicsIndex::highThreshold, highThreshold);
        d.set(DynamicsIndex::attack, attack);
        d.set(DynamicsIndex::release, release);
        d.dsp.clearState();
        Quadrature in(loud + quiet, -6.0f);
        std::fill(in.left.begin() + static_cast<long>(loud), in.left.end(), 0.0f);
        std::fill(in.right.begin() + static_cast<long>(loud), in.right.end(), 0.0f);
        d.run(in.left, in.right);
        return d.output(d.model.inVu);
    };
    // 2 ms of a −6 dB signal from −68 dB.
    const float belowThreshold = levelAfter(0.0f, 1.0f, 1.0f, 96, 0);
    const float aboveThreshold = levelAfter(-60.0f, 1.0f, 1.0f, 96, 0);
    const float slowerAttack = levelAfter(0.0f, 5.0f, 1.0f, 96, 0);
    EXPECT_GT(belowThreshold, -15.0f);
    EXPECT_LT(aboveThreshold, belowThreshold - 1.0f);
    EXPECT_LT(slowerAttack, belowThreshold - 1.0f);
    // 100 ms after the signal stops: with the 20 ms release the distance to the floor has
    // halved about five times.
    const float released = levelAfter(0.0f, 1.0f, 1.0f, 4800, 4800);
    const float slowRelease = levelAfter(0.0f, 1.0f, 5.0f, 4800, 4800);
    EXPECT_GT(released, DynamicsDsp::quietLevel + 0.5f);
    EXPECT_LT(released, DynamicsDsp::quietLevel + 6.0f);
    EXPECT_GT(slowRelease, released + 10.0f);
}

// In Gain, Out Gain and Mix move linearly across exactly one sub-block.
TEST(DynamicsDsp, GainChangesRampAcrossOneSubBlock)
{
    Dynamics d;
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    d.run(left, right);
    d.set(DynamicsIndex::outGain, 6.0f);
    std::vector<float> block(64, 0.5f), other(64, 0.5f);
    d.run(block, other);
    const float g = std::exp2(6.0f * 0.1660964f);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(block[static_cast<size_t>(i)], 0.5f * (1.0f + (g - 1.0f) * static_cast<float>(i + 1) / 64.0f),
                    1e-6f)
            << i;
    std::vector<float> next(64, 0.5f), nextRight(64, 0.5f);
    d.run(next, nextRight);
    for (float v : next)
        EXPECT_NEAR(v, 0.5f * g, 1e-6f);
}

// One NaN or infinite sample is heard by the detector as silence: meters and curve gain stay
// exactly those of a run with zeros there, and stay finite.
TEST(DynamicsDsp, NonFiniteInputLeavesTheDetectorFinite)
{
    Dynamics clean, dirty;
    for (Dynamics* d : {&clean, &dirty}) {
        d->set(DynamicsIndex::highRatio, 0.2f);
        d->set(DynamicsIndex::lowRatio, 0.5f);
        d->dsp.clearState();
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3e38f};
    Quadrature in(4800, -10.0f);
    std::vector<float> cl = in.left, cr = in.right, dl = in.left, dr = in.right;
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = 500 + 1000 * k;
        cl[at] = cr[at] = 0.0f;
        dl[at] = dr[at] = bad[k];
        if (k == 3)
            cl[at] = cr[at] = 3e38f; // an overflowing power is capped, not lost
    }
    for (size_t done = 0; done < cl.size(); done += 64) {
        std::vector<float> a(cl.begin() + long(done), cl.begin() + long(done) + 64);
        std::vector<float> b(cr.begin() + long(done), cr.begin() + long(done) + 64);
        std::vector<float> x(dl.begin() + long(done), dl.begin() + long(done) + 64);
        std::vector<float> y(dr.begin() + long(done), dr.begin() + long(done) + 64);
        clean.run(a, b);
        dirty.run(x, y);
        ASSERT_TRUE(std::isfinite(dirty.dsp.level.value) && std::isfinite(dirty.dsp.meanSquare.value)) << done;
        ASSERT_TRUE(std::isfinite(dirty.dsp.gainDb)) << done;
        ASSERT_EQ(clean.output(clean.model.inVu), dirty.output(dirty.model.inVu)) << done;
        ASSERT_EQ(clean.output(clean.model.gain), dirty.output(dirty.model.gain)) << done;
    }
}

// The fused multiply-add build and the baseline build give the same bits, through moving
// settings, a swelling level, uneven sub-blocks and a few bad samples.
TEST(DynamicsDsp, BothCpuBuildsGiveTheSameBits)
{
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    auto render = [](bool fma) {
        dsp::useFma(fma);
        Dynamics d;
        std::vector<float> left(4000), right(4000);
        for (size_t i = 0; i < left.size(); ++i) {
            const float swell = 0.001f + 2.0f * static_cast<float>(i) / static_cast<float>(left.size());
            left[i] = swell * std::sin(0.05f * static_cast<float>(i));
            right[i] = swell * std::cos(0.031f * static_cast<float>(i));
        }
        left[700] = std::numeric_limits<float>::quiet_NaN();
        right[1900] = std::numeric_limits<float>::infinity();
        std::vector<float> out;
        for (size_t done = 0, k = 0; done < left.size(); ++k) {
            d.set(DynamicsIndex::highThreshold, -30.0f + static_cast<float>(k % 5) * 4.0f);
            d.set(DynamicsIndex::lowThreshold, -50.0f);
            d.set(DynamicsIndex::lowRatio, 0.5f + 0.1f * static_cast<float>(k % 3));
            d.set(DynamicsIndex::knee, static_cast<float>(k % 4) * 3.0f);
            d.set(DynamicsIndex::inGain, static_cast<float>(k % 3) - 1.0f);
            const size_t block = std::min<size_t>(17 + (k * 13) % 64, left.size() - done);
            std::vector<float> l(left.begin() + done, left.begin() + done + block);
            std::vector<float> r(right.begin() + done, right.begin() + done + block);
            d.run(l, r, block);
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
            out.push_back(d.output(d.model.gain));
            done += block;
        }
        return out;
    };
    const std::vector<float> baseline = render(false);
    if (!dsp::useFma(true))
        GTEST_SKIP() << "no fused multiply-add on this CPU";
    const std::vector<float> fused = render(true);
    ASSERT_EQ(baseline.size(), fused.size());
    for (size_t i = 0; i < baseline.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(baseline[i]), std::bit_cast<uint32_t>(fused[i])) << "at " << i;
}

} // namespace
} // namespace corvid::dynamics
