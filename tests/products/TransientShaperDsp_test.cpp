/*
 * Runs the transient shaper's signal processor on short synthetic signals and compares output,
 * envelopes and followers with closed formulas. Many cases set parameters, feed some silence so
 * that the followers start from rest, and then read the returned frames or the processor's own
 * fields. State carries over between calls on the same rig, so the order of the calls is part of a
 * test. The expected gains for "Attack" and "Sustain" share one form: one plus an envelope term,
 * raised to three times the control.
 */
#include "products/transientshaper/TransientShaperDsp.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace corvid::transientshaper {
namespace {

struct Shaper : test::DspRig<TransientShaperDspModel, TransientShaperDsp>
{
    // The frame counts below assume this default rate: 1200 frames at 48 kHz are 25 ms.
    explicit Shaper(float sampleRate = 48000.0f) : DspRig(sampleRate) {}
};

// The unsigned product wraps modulo 2^32, so a seed always gives the same samples. Read as signed
// and scaled by 2^-31, the state spans -1 to 1; in each run of 700 frames the first 30 keep that
// level and the rest drop to a tenth, which makes bursts for the envelopes to find.
std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-31f * (i % 700 < 30 ? 1.0f : 0.1f);
    }
    return x;
}

TEST(TransientShaperDsp, DefaultsLeaveTheSignalBitForBit)
{
    Shaper s;
    const std::vector<float> in = noise(4096, 7);
    const std::vector<float> out = s.run(in);
    ASSERT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    EXPECT_EQ(s.dsp.getLatency(), 0);
    EXPECT_EQ(s.dsp.getTailLength(2.0), 64);
}

struct RestCase
{
    float attack;
    float sustain;
    // A linear factor: 1.99 cubed is 7.880599 and 1.01 cubed is 1.030301. Half settings halve the
    // exponent to 1.5, and a negative one gives the reciprocal.
    float gain;
};

// A silent key leaves both envelopes at their floor: "Sustain" alone sets the level.
TEST(TransientShaperDsp, SilentKeyGivesTheRestingGain)
{
    const std::vector<float> silentKey(64, 0.0f);
    for (const RestCase c : {RestCase{0.0f, 1.0f, 7.880599f}, {1.0f, 0.0f, 1.030301f}, {0.0f, -1.0f, 1.0f / 7.880599f},
                             {0.5f, 0.5f, std::pow(1.01f, 1.5f) * std::pow(1.99f, 1.5f)}}) {
        Shaper s;
        s.set(TransientShaperIndex::attack, c.attack);
        s.set(TransientShaperIndex::sustain, c.sustain);
        s.selectKeyBus(0);
        const std::vector<float> out = s.block(std::vector<float>(64, 0.1f), &silentKey);
        EXPECT_NEAR(out[63], 0.1f * c.gain, 1e-6f) << c.attack << " " << c.sustain;
        EXPECT_FLOAT_EQ(s.output(s.model.transientOutput), 0.01f);
        EXPECT_EQ(s.output(s.model.pumpOutput), 0.0f);
        EXPECT_NEAR(s.output(s.model.sustainOutput), 0.0f, 1e-12f);
    }
}

TEST(TransientShaperDsp, StepFromSilenceBoostsByAttackThenFallsWithTheSpeedsHalfLives)
{
    for (float speed : {1.0f, 5.0f, 0.2f}) {
        Shaper s;
        s.set(TransientShaperIndex::attack, 1.0f);
        s.set(TransientShaperIndex::speed, speed);
        s.run(std::vector<float>(640, 0.0f));
        const std::vector<float> out = s.block(std::vector<float>(64, 0.5f));
        // From rest the step drives the transient envelope to 1 on its first frame, so the gain is
        // (1 + 1)^3 = 8 and 0.5 comes out as 4.
        EXPECT_FLOAT_EQ(out[0], 0.5f * 8.0f) << speed;
        const float fs = 48000.0f;
        // The fraction lost per sample for a half-life of 25 ms divided by the speed; the sustain
        // envelope takes four times as long. Speed 5 gives 5 ms and 20 ms, speed 0.2 gives 125 ms
        // and 500 ms.
        EXPECT_FLOAT_EQ(s.dsp.transient.fall, 1.0f - std::exp2(-1.0f / (fs * (0.025f / speed)))) << speed;
        EXPECT_FLOAT_EQ(s.dsp.sustain.fall, 1.0f - std::exp2(-1.0f / (fs * (4.0f * (0.025f / speed))))) << speed;
    }
    // Once the followers agree, the transient envelope's distance to its floor halves every 25 ms.
    Shaper s;
    s.run(std::vector<float>(64, 0.0f));
    // 40 ms of steady level let the two followers meet first; while they still differ, the measure
    // can hold the envelope up and the ratio below would not be a plain halving.
    s.run(std::vector<float>(1920, 0.5f));
    const float before = s.dsp.transient.value - 0.01f;
    s.run(std::vector<float>(1200, 0.5f));
    EXPECT_NEAR((s.dsp.transient.value - 0.01f) / before, 0.5f, 1e-3f);
}

TEST(TransientShaperDsp, ClipBendsTowardsFullScale)
{
    // Values up to 0.9 pass unchanged; beyond that the curve closes on 1, so 1.0 becomes 0.9667
    // and -2 becomes -0.99925, with the sign kept.
    const std::pair<float, float> cases[] = {{0.9f, 0.9f}, {1.0f, 0.9666667f}, {-2.0f, -0.9992481f}, {0.3f, 0.3f},
                                             {-100.0f, -1.0f}};
    for (auto [in, out] : cases)
        EXPECT_NEAR(TransientShaperDsp::softClip(in), out, 1e-6f) << in;
    Shaper s;
    s.model.setParameterValue(TransientShaperIndex::clip, toRawData(int32_t{1}));
    for (float v : s.block({0.9f, 1.0f, -2.0f, 50.0f}))
        EXPECT_LT(std::fabs(v), 1.0f);
}

// The shared walk applies every slot: one on "Attack" (position 0) as well as later ones.
TEST(TransientShaperDsp, ModulationsOfAttackAndLaterSlotsApply)
{
    Shaper s;
    GlobalsDspModel& g = s.model.globals;
    auto assign = [&](int k, uint16_t source, uint16_t target) {
        s.model.setParameterValue(g.slots[k].source.index, toRawData(ModulationSourceId{0xFFFE, source}));
        s.model.setParameterValue(g.slots[k].target.index, toRawData(ModulationTargetId{0xFFFF, target}));
        s.model.setParameterValue(g.slots[k].amount.index, toRawData(1.0f));
        s.model.setParameterValue(g.slots[k].multiplier.index, toRawData(1.0f));
    };
    assign(0, 0, TransientShaperIndex::attack);
    assign(1, 1, TransientShaperIndex::sustain);
    std::vector<float> offsets(TransientShaperIndex::count, 0.0f);
    // A quarter of the range from -1 to 1 is 0.5, which is what each control gains over its
    // default of 0.
    offsets[TransientShaperIndex::attack] = 0.25f;
    offsets[TransientShaperIndex::sustain] = 0.25f;
    ProcessContext ctx;
    ctx.hostData1 = offsets.data();
    ctx.hostData2 = offsets.data();
    s.dsp.updateParameters(ctx);
    EXPECT_FLOAT_EQ(s.output(s.model.attack), 0.5f);
    EXPECT_FLOAT_EQ(s.output(s.model.sustain), 0.5f);
}

TEST(TransientShaperDsp, TracesCarryTheEnvelopesGainAndPump)
{
    auto traces = std::make_unique<SignalTraces>();
    Shaper s;
    s.set(TransientShaperIndex::attack, 1.0f);
    s.set(TransientShaperIndex::pump, 1.0f);
    std::fill(std::begin(traces->styles), std::end(traces->styles), 6u); // a record another processor filled
    s.block({}, nullptr, traces.get()); // labelled even without frames
    const std::pair<const wchar_t*, uint32_t> labels[] = {
        {L"Transient", 0xffffff00u}, {L"Sustain", 0xff00ff00u}, {L"Multiplier", 0xff00ffffu}, {L"Pump", 0xff8080ffu}};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(std::wstring(traces->names[t]), labels[t].first) << t;
        EXPECT_EQ(traces->colours[t], labels[t].second) << t;
        EXPECT_EQ(traces->styles[t], 0u) << t << ": plain";
    }
    std::vector<float> in(40, 0.0f);
    in[20] = 0.8f;
    // A marker value, so that a write beyond the 40 frames of the next block shows at index 40.
    std::fill(traces->values[0], traces->values[0] + 64, -1.0f);
    const std::vector<float> out = s.block(in, nullptr, traces.get());
    EXPECT_EQ(traces->values[0][40], -1.0f); // nothing past n
    for (int i = 0; i < 40; ++i) {
        const float g = traces->values[2][i];
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i)] * g) << i;
        // The multiplier trace already contains the pump factor. "Sustain" is at its default of 0
        // and so contributes a factor of 1.
        EXPECT_FLOAT_EQ(g, std::pow(1.0f + traces->values[0][i], 3.0f) * traces->values[3][i]) << i;
    }
    EXPECT_EQ(traces->values[0][20], 1.0f);
    EXPECT_EQ(traces->values[1][20], 0.0f); // 1 − V
    EXPECT_FLOAT_EQ(traces->values[2][20], 8.0f);
}

TEST(TransientShaperDsp, SilentSubBlockDecaysTheFollowersAndStepsTheEnvelopeOnce)
{
    Shaper s;
    s.run(std::vector<float>(64, 0.0f));
    s.block(std::vector<float>(64, 0.5f));
    const float slow = s.dsp.slow.state, fast = s.dsp.fast.state, t = s.dsp.transient.value, v = s.dsp.sustain.value;
    s.silence(64);
    EXPECT_FLOAT_EQ(s.dsp.slow.state, slow * static_cast<float>(std::pow(1.0 - s.dsp.slow.coefficient, 64)));
    EXPECT_FLOAT_EQ(s.dsp.fast.state, fast * static_cast<float>(std::pow(1.0 - s.dsp.fast.coefficient, 64)));
    EXPECT_FLOAT_EQ(s.dsp.sustain.value, v * static_cast<float>(std::pow(1.0 - s.dsp.sustain.fall, 64)));
    // The measure comes from the followers after their 64-frame decay, and the envelope then makes
    // a single step instead of 64: straight to a higher target, or by one fall fraction towards a
    // lower one.
    const float h = TransientShaperDsp::transientMeasure(s.dsp.fast.state, s.dsp.slow.state);
    const float target = std::max(0.01f, h);
    EXPECT_FLOAT_EQ(s.dsp.transient.value, t + (target - t) * (t < target ? 1.0f : s.dsp.transient.fall));
}

TEST(TransientShaperDsp, KeyInputAloneFindsTransients)
{
    const std::vector<float> silentKey(64, 0.0f);
    Shaper s;
    s.set(TransientShaperIndex::attack, 1.0f);
    s.selectKeyBus(0);
    s.run(std::vector<float>(64, 0.0f));
    const std::vector<float> out = s.block(std::vector<float>(64, 0.9f), &silentKey);
    EXPECT_NEAR(out[0], 0.9f * 1.030301f, 1e-6f); // a loud main signal is no transient
    ProcessContext ctx;
    // The main pair is silent but the selected key is not, so the input as a whole does not count
    // as silent.
    ctx.main.silent = true;
    StereoBuffer key;
    key.silent = false;
    ctx.sidechain = &key;
    ctx.sidechainCount = 1;
    EXPECT_FALSE(s.dsp.isInputSilent(ctx));
    s.selectKeyBus(3); // past the host's pairs: silence
    EXPECT_TRUE(s.dsp.isInputSilent(ctx));
}

// After NaN or infinite samples the shaper goes on as after zeros, not with NaN until a reset.
TEST(TransientShaperDsp, NonFiniteSamplesLeaveTheStateAsZerosWould)
{
    Shaper clean, dirty;
    for (Shaper* s : {&clean, &dirty}) {
        s->set(TransientShaperIndex::attack, 0.7f);
        s->set(TransientShaperIndex::pump, 0.5f);
        s->set(TransientShaperIndex::sustain, -0.4f);
    }
    const std::vector<float> in = noise(2048, 3);
    std::vector<float> zeros = in, bad = in;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // Frames 100, 600 and 1100 differ between the two inputs. Outputs at those frames are left out
    // of the comparison, and the later ones must match bit for bit.
    for (size_t k = 0; k < 3; ++k) {
        zeros[100 + 500 * k] = 0.0f;
        bad[100 + 500 * k] = values[k];
    }
    const std::vector<float> a = clean.run(zeros), b = dirty.run(bad);
    for (size_t i = 0; i < in.size(); ++i)
        if (std::isfinite(bad[i]))
            ASSERT_EQ(std::memcmp(&a[i], &b[i], 4), 0) << i;
    EXPECT_TRUE(std::isfinite(dirty.dsp.transient.value) && std::isfinite(dirty.dsp.slow.state));
}

} // namespace
} // namespace corvid::transientshaper
