/*
 * Drives whole plugin instances through GoogleTest: knob values go into the model, audio is
 * processed in place, and the tests then read the output, the inner macros, the meters and the
 * latency. A processing pass sits between setting and reading, as the knobs' effect is checked on
 * what the DSP has taken up. Rigs built with nullopt have an empty inner chain, so the output
 * equals the input and the meters can be checked against known samples. The meter maths is also
 * checked directly, against a frame-by-frame reference in double precision. Rigs are local to the
 * tests, but the FMA switch outlives a test and has to be put back.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"
#include "products/quenta/QuentaDspModel.h"
#include "tests/products/LatencyModule.h"
#include "tests/products/VandrelRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_dsp_test {

using test::RunningInstance;
using test::sineGainDb;
using test::VandrelRig;

constexpr int32_t kUser = ParameterSource::user;

// Reads macro k, counted from 0, out of the first module of the inner chain. Neither cast is
// checked, so the chain must hold a hosted instance whose DSP model is the quenta one; a rig built
// with nullopt would crash here.
float innerMacro(VandrelRig& rig, int k)
{
    auto inner = std::dynamic_pointer_cast<TipletInstanceImpl>(rig.model->innerChain->at(0));
    auto quenta = std::dynamic_pointer_cast<quenta::QuentaDspModel>(inner->moduleInstance().dspModel);
    return fromRawData<float>(quenta->macros[static_cast<size_t>(k)].value.raw);
}

// Feeds zeros for one process call, enough for the DSP to take up changed knobs or a changed
// chain. The output is dropped.
void runSilence(RunningInstance& r, size_t frames = 256)
{
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    r.process(left, right);
}

TEST(VandrelDsp, KnobsDriveTheInnerMacros)
{
    VandrelRig rig;
    // Has to be an ASSERT: innerMacro dereferences the first module, so the test must stop here if
    // there is none.
    ASSERT_EQ(rig.model->innerChain->size(), 1);
    // Index 2 is the one macro of the first four that no knob here drives. Its value is kept from
    // before the knob moves and compared exactly afterwards.
    const float macro3 = innerMacro(rig, 2);
    rig.model->midGlisk.setRawValue(0.5f, kUser);
    rig.model->highGlisk.setRawValue(0.25f, kUser);
    rig.model->trim.setRawValue(-6.0f, kUser);
    runSilence(rig);
    // The expected values fit the curve x^0.62: 0.5^0.62 = 0.6507 for Mid and 0.25^0.62 = 0.4234
    // for High. The first also agrees with the 50 % case of the next test, since 0.6507 of 6 dB is
    // 3.90 dB.
    EXPECT_NEAR(innerMacro(rig, 0), 0.6507f, 1e-4f);
    EXPECT_NEAR(innerMacro(rig, 1), 0.4234f, 1e-4f);
    EXPECT_NEAR(innerMacro(rig, 3), 0.5f, 1e-6f);
    EXPECT_EQ(innerMacro(rig, 2), macro3);
}

// The shipped configuration as a user hears it, at three rates.
TEST(VandrelDsp, ShippedConfigurationSoundsAsDesigned)
{
    struct Case
    {
        const char* what;
        float mid, high, trim;
        double frequency;
        double expectedDb;
        // In dB. It is wider at 300 Hz and 1 kHz, where a filter's skirt may still lift the level
        // a little, and tight where the gain should be flat.
        double tolerance;
    };
    const Case cases[] = {
        {"fresh passes 3 kHz", 0.0f, 0.0f, 0.0f, 3000.0, 0.0, 1e-4},
        {"Mid 100 % lifts 3 kHz", 1.0f, 0.0f, 0.0f, 3000.0, 6.0, 0.1},
        {"Mid 100 % leaves 300 Hz", 1.0f, 0.0f, 0.0f, 300.0, 0.0, 0.3},
        {"Mid 50 % lifts 3 kHz", 0.5f, 0.0f, 0.0f, 3000.0, 3.90, 0.1},
        {"High 100 % leaves 1 kHz", 0.0f, 1.0f, 0.0f, 1000.0, 0.0, 0.3},
        {"Trim −6 dB at 100 Hz", 0.0f, 0.0f, -6.0f, 100.0, -6.0, 0.01},
        {"Trim −6 dB at 5 kHz", 0.0f, 0.0f, -6.0f, 5000.0, -6.0, 0.01},
    };
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << rate);
            // A new rig for each case, so no filter state or knob value carries over from the one
            // before.
            VandrelRig rig(rate);
            rig.model->midGlisk.setRawValue(c.mid, kUser);
            rig.model->highGlisk.setRawValue(c.high, kUser);
            rig.model->trim.setRawValue(c.trim, kUser);
            EXPECT_NEAR(sineGainDb(rig, c.frequency), c.expectedDb, c.tolerance);
            EXPECT_EQ(rig.dsp().getLatency(), 0);
        }
}

TEST(VandrelDsp, FreshInstanceNullsAgainstItsInput)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        VandrelRig rig(rate);
        // Different frequencies left and right, so swapped or mixed channels would show up as a
        // difference.
        std::vector<float> left = test::sine(997.0, rate, 8192, 0.5f);
        std::vector<float> right = test::sine(5003.0, rate, 8192, 0.5f);
        // Processing overwrites its buffers, so the input has to be copied first.
        const std::vector<float> inLeft = left, inRight = right;
        rig.process(left, right);
        double worst = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            worst = std::max({worst, std::fabs(double(left[i]) - inLeft[i]), std::fabs(double(right[i]) - inRight[i])});
        // The 1e-300 keeps the logarithm finite when the difference is exactly zero, which then
        // reads as -6000 dB and passes. The limit of -100 dB allows a largest difference of 1e-5.
        EXPECT_LE(20.0 * std::log10(worst + 1e-300), -100.0) << rate;
    }
}

// High Glisk 100 % is the filter's own high shelf (10 kHz, Q 0.707, +6 dB) run alone.
TEST(VandrelDsp, HighGliskIsTheFiltersHighShelf)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        VandrelRig rig(rate);
        rig.model->highGlisk.setRawValue(1.0f, kUser);
        RunningInstance shelf(filter::createPluginInstance(HostContext{1, 1, nullptr}), rate);
        EditorModel& f = *shelf.instance.editorModel;
        f.getAnyParameter(filter::FilterIndex::type)
            ->setRaw(toRawData(int32_t{filter::FilterConstants::highShelf}), kUser);
        f.getAnyParameter(filter::FilterIndex::cutoff)->setRaw(toRawData(10000.0f), kUser);
        f.getAnyParameter(filter::FilterIndex::q)->setRaw(toRawData(0.707f), kUser);
        f.getAnyParameter(filter::FilterIndex::gain)->setRaw(toRawData(6.0f), kUser);
        // Both sides are measured by the same function, below, at and above the 10 kHz corner, so
        // what the measurement itself adds largely cancels out.
        for (const double frequency : {1000.0, 5000.0, 10000.0, 15000.0})
            EXPECT_NEAR(sineGainDb(rig, frequency), sineGainDb(shelf, frequency), 0.05) << rate << " " << frequency;
    }
}

TEST(VandrelDsp, WithoutAnInnerHostTheInputPassesAndMetersRun)
{
    VandrelRig rig(48000.0, 1, std::nullopt);
    EXPECT_EQ(rig.model->innerChain->size(), 0);
    // One second in whole sub-blocks of 64 frames: 48000 / 64 = 750, times 64 is 48000 again. That
    // gives the followers time to settle.
    std::vector<float> left = test::sine(1000.0, 48000.0, 48000 / 64 * 64, 1.0f);
    std::vector<float> right = left;
    const std::vector<float> input = left;
    rig.process(left, right);
    EXPECT_EQ(left, input);
    EXPECT_EQ(rig.dsp().getLatency(), 0);
    // A full-scale sine has a mean square of 1/2 and a peak of 1. With the same signal in both
    // channels, their average is 0.5 too.
    EXPECT_NEAR(rig.dsp().meanSquare, 0.5f, 0.01f);
    EXPECT_NEAR(rig.dsp().peak, 1.0f, 0.01f);
    // The published readings must be exactly the processor's own values, so these are compared
    // without a tolerance.
    EXPECT_EQ(fromRawData<float>(rig.dspModel->vuRms.raw), rig.dsp().meanSquare);
    EXPECT_EQ(fromRawData<float>(rig.dspModel->vuPeak.raw), rig.dsp().peak);
    EXPECT_EQ(fromRawData<int32_t>(rig.dspModel->clipCounter.raw), 0);
}

// One count per sub-block that holds a sample beyond ±1, however many it holds; the count
// wraps at its top instead of sticking there.
TEST(VandrelDsp, ClipCounterCountsSubBlocksAndWraps)
{
    struct Case
    {
        float level;
        int32_t start;
        int32_t expected; // after four sub-blocks
    };
    // 1.0000001f is the next float above 1, so the limit itself must not count and the smallest
    // step past it must. From 999998 the four counts run 999999, 1000000, 0, 1.
    const Case cases[] = {
        {1.0f, 0, 0}, {-1.0f, 0, 0}, {1.0000001f, 0, 4}, {-1.0000001f, 0, 4}, {2.0f, 999998, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        VandrelRig rig(48000.0, 1, std::nullopt);
        rig.dspModel->clipCounter.raw = toRawData(c.start);
        // 256 frames make four sub-blocks of 64. The right channel stays silent, so one channel
        // beyond the limit is enough to count.
        std::vector<float> left(256, c.level), right(256, 0.0f);
        rig.process(left, right);
        EXPECT_EQ(fromRawData<int32_t>(rig.dspModel->clipCounter.raw), c.expected);
    }
}

TEST(VandrelDsp, NonFiniteOutputNeverSticksTheMeters)
{
    // One rig serves both bad values, so the infinity arrives at followers that have already met
    // the NaN.
    VandrelRig rig(48000.0, 1, std::nullopt);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> left(64, bad), right(64, 0.5f);
        rig.process(left, right);
        // One second at 0.1 lets the peak fall from the right channel's 0.5. A follower that had
        // taken in a NaN would stay NaN, as each step adds to the old value.
        std::vector<float> quiet(48000, 0.1f), quietRight(48000, 0.1f);
        rig.process(quiet, quietRight);
        EXPECT_TRUE(std::isfinite(rig.dsp().meanSquare));
        EXPECT_TRUE(std::isfinite(rig.dsp().peak));
        EXPECT_NEAR(rig.dsp().peak, 0.1f, 0.01f);
    }
}

// The meters frame by frame, in double: m += (x² − m)·c, and p jumps to a larger magnitude or
// falls by p += (x − p)·c, with the followers' own factors.
struct MeterReading
{
    double meanSquare;
    double peak;
    bool clipped;
};

MeterReading followFrameByFrame(const MeterFollowers& f, const std::vector<float>& left,
                                const std::vector<float>& right, double meanSquare, double peak)
{
    bool clipped = false;
    for (size_t i = 0; i < left.size(); ++i) {
        // A non-finite sample counts as silence, so an infinity neither raises the peak nor sets
        // clipped.
        const double l = std::isfinite(left[i]) ? left[i] : 0.0;
        const double r = std::isfinite(right[i]) ? right[i] : 0.0;
        clipped = clipped || std::fabs(l) > 1.0 || std::fabs(r) > 1.0;
        meanSquare += ((l * l + r * r) / 2 - meanSquare) * f.meanSquareTake;
        // The floor takes part in the maximum, so on silence the peak decays towards peakFloor and
        // not towards zero.
        const double x = std::max({double(MeterFollowers::peakFloor), std::fabs(l), std::fabs(r)});
        // Rises at once, falls gradually: from 0.7 a sample of 0.8 gives 0.8, and a following 0.01
        // takes off 0.79 times peakTake.
        peak = peak < x ? x : peak + (x - peak) * f.peakTake;
    }
    return {meanSquare, peak, clipped};
}

// Four frames at a time against the frame-by-frame followers: signals of every kind, a spike at
// each place of a sub-block, lengths that leave each remainder, from rest and from a reading.
// Both readings within 2⁻¹⁶ of the exact ones (a float sum over a sub-block rounds about 2⁻¹⁹
// from them; the factors' powers in the wrong order would be some 2⁻¹¹ off). Both CPU builds
// give the same bits.
TEST(VandrelDsp, MetersFourFramesAStepFollowFrameByFrame)
{
    // Puts the switch back on however the test is left, so later tests do not run on the baseline
    // build.
    struct RestoreFma
    {
        ~RestoreFma() { dsp::useFma(true); }
    } restore;
    // The result decides whether the two builds are compared further down; where it is false, that
    // part is skipped.
    const bool fused = dsp::useFma(true);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Signal
    {
        std::string what;
        std::vector<float> left, right;
    };
    std::vector<Signal> signals;
    const auto add = [&](std::string what, int n, auto sample) {
        Signal s{std::move(what), std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
        for (int i = 0; i < n; ++i) {
            s.left[size_t(i)] = sample(i, 0);
            s.right[size_t(i)] = sample(i, 1);
        }
        signals.push_back(std::move(s));
    };
    // The fixed seed makes the noise the same on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Lengths around the step of four: 3 is remainder only, 4 a single step, 7 a step and three
    // frames, 63 fifteen steps and three, 64 a full sub-block.
    for (const int n : {1, 2, 3, 4, 5, 7, 63, 64}) {
        const std::string of = " of " + std::to_string(n);
        add("sine" + of, n, [](int i, int c) { return std::sin(0.13f * float(i) + float(c)); });
        add("noise" + of, n, [&](int, int) { return noise(random); });
        add("silence" + of, n, [](int, int) { return 0.0f; });
        // Only the left channel is beyond the limit here and only the right one in the next
        // signal, so each channel and each sign has to be detected by itself.
        add("+1.0000001" + of, n, [](int, int c) { return c ? 0.25f : 1.0000001f; });
        add("-1.0000001" + of, n, [](int, int c) { return c ? -1.0000001f : 0.5f; });
        add("full scale" + of, n, [](int i, int) { return i % 2 ? -1.0f : 1.0f; });
        for (int k = 0; k < n; ++k) {
            const std::string at = " at " + std::to_string(k) + of;
            add("spike" + at, n, [k](int i, int c) { return i == k ? (c ? -0.9f : 0.8f) : 0.01f; });
            // Bad samples go to every place of a full sub-block, but only to the last frame of
            // shorter signals. NaN is put in the left channel, -Inf in the right.
            if (n == 64 || k == n - 1) {
                add("NaN" + at, n, [=](int i, int c) { return i == k && c == 0 ? nan : 0.3f; });
                add("-Inf" + at, n, [=](int i, int c) { return i == k && c == 1 ? -inf : -0.3f; });
            }
        }
    }
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        VandrelRig rig(rate, 1, std::nullopt);
        const MeterFollowers& followers = rig.dsp().followers;
        for (const Signal& s : signals)
            for (const auto& [meanSquare, peak] : {std::pair{0.0f, MeterFollowers::peakFloor}, std::pair{0.2f, 0.7f}}) {
                SCOPED_TRACE(s.what + " from " + std::to_string(peak) + " at " + std::to_string(rate));
                const MeterReading exact = followFrameByFrame(followers, s.left, s.right, meanSquare, peak);
                const int n = int(s.left.size());
                // followMeters updates both readings in place, so every call needs fresh copies of
                // the starting values.
                float m = meanSquare, p = peak;
                const bool clipped = followMeters(followers, s.left.data(), s.right.data(), n, m, p);
                EXPECT_EQ(clipped, exact.clipped);
                // The tolerance is relative. For silence from rest the exact value is 0, so the
                // tolerance is 0 as well and the result must be exactly 0.
                EXPECT_NEAR(m, exact.meanSquare, exact.meanSquare * 0x1p-16);
                EXPECT_NEAR(p, exact.peak, exact.peak * 0x1p-16);
                EXPECT_GE(p, MeterFollowers::peakFloor);
                if (fused) {
                    dsp::useFma(false);
                    float baselineM = meanSquare, baselineP = peak;
                    EXPECT_EQ(followMeters(followers, s.left.data(), s.right.data(), n, baselineM, baselineP), clipped);
                    dsp::useFma(true);
                    // Comparing bits also tells +0 from -0, which a float comparison would let
                    // pass.
                    EXPECT_EQ(std::bit_cast<uint32_t>(baselineM), std::bit_cast<uint32_t>(m));
                    EXPECT_EQ(std::bit_cast<uint32_t>(baselineP), std::bit_cast<uint32_t>(p));
                }
            }
    }
}

TEST(VandrelDsp, LatencyFollowsTheInnerChainUpToTheDryPathsLimit)
{
    for (const auto& [inner, reported] : {std::pair{100, 100}, std::pair{20000, 10112}}) {
        VandrelRig rig(48000.0, 1, std::nullopt);
        // Appended after the rig is built, so the latency has to follow a change of the chain and
        // not just its first state.
        rig.model->innerChain->append(std::make_shared<corvid::test::LatencyModule>(inner, 1.0f, uint16_t(9)));
        runSilence(rig);
        EXPECT_EQ(rig.dsp().getLatency(), reported);
        // The dry path must be delayed by exactly the latency reported, also at the limit, or the
        // two would no longer line up.
        EXPECT_EQ(rig.dsp().dryDelay[0].delay, reported);
    }
}

TEST(VandrelDsp, NeverSleepsAndAllocatesNothing)
{
    VandrelRig rig;
    runSilence(rig, 4096);
    EXPECT_EQ(rig.dsp().getTailLength(2.0), -1);
    EXPECT_FALSE(rig.dsp().isSleeping());
    std::vector<float> left = test::sine(3000.0, 48000.0, 64 * 64, 0.5f), right = left;
    int block = 0;
    // Starts at a value that fails, so the test cannot pass if the count is never written.
    size_t allocations = 99;
    rig.process(left, right, 0, [&] {
        // Knob moves arrive while the blocks run.
        ++block;
    }, &allocations);
    // The second run begins with moved knobs: taking up new values must not allocate either.
    rig.model->midGlisk.setRawValue(0.8f, kUser);
    rig.model->trim.setRawValue(-3.0f, kUser);
    size_t moved = 99;
    rig.process(left, right, 0, {}, &moved);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(moved, 0u);
    EXPECT_FALSE(rig.dsp().isSleeping());
}

// Through the front end, the followers and the inner chain never reach subnormals on silence.
TEST(VandrelDsp, SilenceAfterABurstFlushesToZero)
{
    VandrelRig rig;
    rig.model->midGlisk.setRawValue(1.0f, kUser);
    DspProcessHandler handler;
    handler.reset();
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    std::vector<float> left(4096), right(4096);
    const auto block = [&](float level) {
        std::fill(left.begin(), left.end(), level);
        std::fill(right.begin(), right.end(), -level);
        // The same pointers serve as input and output, so each block is refilled before the call
        // and left holds the last block's output afterwards.
        float* io[] = {left.data(), right.data(), nullptr, nullptr};
        handler.process(descriptor, rig.instance, rig.sync, Transport{0.0, 0.0, 2.0}, io, io, 4096, 48000.0f, false,
                        nullptr);
    };
    RunningInstance::onAudioThread([&] {
        for (int b = 0; b < 12; ++b)
            block(b % 2 ? 0.9f : -0.9f);
        // Eight seconds: the mean square would take about five to leave the normal range.
        for (int b = 0; b < 94; ++b)
            block(0.0f);
    });
    const float meanSquare = rig.dsp().meanSquare;
    // The mean square may reach zero but must not stop at a subnormal on the way. The peak has a
    // floor, so it must stay in the normal range.
    EXPECT_TRUE(meanSquare == 0.0f || meanSquare >= FLT_MIN) << meanSquare;
    EXPECT_GE(rig.dsp().peak, FLT_MIN);
    for (const float v : left)
        ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << v;
}

// Each processor runs the inner host with its own index: a second processor on other audio
// leaves the first one's filters alone.
TEST(VandrelDsp, ProcessorsKeepTheirOwnInnerState)
{
    VandrelRig alone(48000.0, 1);
    VandrelRig pair(48000.0, 2);
    for (VandrelRig* r : {&alone, &pair}) {
        r->model->midGlisk.setRawValue(1.0f, kUser);
        r->model->highGlisk.setRawValue(1.0f, kUser);
    }
    std::vector<float> a = test::sine(3000.0, 48000.0, 4096, 0.5f), aRight = a;
    std::vector<float> b = a, bRight = a;
    alone.process(a, aRight);
    // The first processor gets the signal in eight chunks of 512, with the second one's block
    // after each. State shared between them would spoil the next chunk, and so would a filter
    // restarting at a chunk's edge.
    for (size_t at = 0; at < b.size(); at += 512) {
        std::vector<float> chunk(b.begin() + long(at), b.begin() + long(at + 512)), chunkRight = chunk;
        pair.process(chunk, chunkRight, 0);
        // Puts the processed chunk back, so b ends up as the first processor's whole output, to be
        // compared with the lone rig's single pass.
        std::copy(chunk.begin(), chunk.end(), b.begin() + long(at));
        std::vector<float> other(512, 0.9f), otherRight(512, -0.9f);
        pair.process(other, otherRight, 1);
    }
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

} // namespace
} // namespace corvid::vandrel
