// "wUj Trance Gate" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, the shipped pattern gating in time with the harness transport,
// automation of Mix, Attack and Pattern, bypass at "Enabled", byte-exact state, no allocation
// while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "host/TranceGateHostBlocks.h"
#include "host/Vst2PlainHost.h"
#include "support/AllocationCounter.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvid::test::trancegatehost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Trance Gate";

// Host ids are positions in the product's complete list, "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    attackId = 1,
    decayId = 2,
    sustainId = 3,
    releaseId = 4,
    mixId = 5,
    resolutionId = 6,
    patternId = 7,
};

float leftAt(int64_t t, double rate) { return sineAt(t, rate, 440.0, 0.3f); }
float rightAt(int64_t t, double rate) { return sineAt(t, rate, 3100.0, 0.2f); }

// The gain of the left channel over `steps` of 512 frames of a constant 1 in, frame by frame.
std::vector<float> gainCurve(LoadedVst3Effect& p, const std::vector<TransportStep>& steps, ParamChanges* first = nullptr)
{
    std::vector<float> gain;
    for (size_t b = 0; b < steps.size(); ++b) {
        for (int c = 0; c < 2; ++c)
            std::fill(p.channel(c), p.channel(c) + 512, 1.0f);
        processAt(p, 512, steps[b], 48000.0, b == 0 ? first : nullptr);
        gain.insert(gain.end(), p.outLeft(), p.outLeft() + 512);
    }
    return gain;
}

// The frames where the gain starts to rise again after falling or holding.
std::vector<int64_t> attackStarts(const std::vector<float>& gain)
{
    std::vector<int64_t> starts;
    for (size_t i = 2; i < gain.size(); ++i)
        if (gain[i] > gain[i - 1] && gain[i - 1] <= gain[i - 2])
            starts.push_back(static_cast<int64_t>(i));
    return starts;
}

TEST(TranceGateVst3Host, ScansAsAnEffectWithEnabledAsBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Attack", attackId}, {"Decay", decayId},           {"Sustain", sustainId}, {"Release", releaseId},
        {"Mix", mixId},       {"Resolution", resolutionId}, {"Pattern", patternId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(resolutionId, p.controller->getParamNormalized(resolutionId), text),
              kResultOk);
    EXPECT_EQ(asciiText(text), "1/32");
    EXPECT_NEAR(p.plain(patternId), 1.0, 1e-6);
    EXPECT_NEAR(p.plain(mixId), 1.0, 1e-6);
}

TEST(TranceGateVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        p.start(rate, 4096);
        int64_t t = 0;
        int varying = 5;
        float loudest = 0.0f, quietest = 1.0f;
        for (int frames : {0, 1, 64, 4096, 333, 4096}) {
            for (int pass = 0; pass < 2; ++pass) {
                const int n = pass == 0 ? frames : (varying = (varying * 37 + 11) % 4096);
                for (int i = 0; i < n; ++i) {
                    p.channel(0)[i] = 1.0f;
                    p.channel(1)[i] = rightAt(t + i, rate);
                }
                processAt(p, n, {120.0, t * 2.0 / rate}, rate);
                t += n;
                for (int i = 0; i < n; ++i) {
                    ASSERT_TRUE(std::isfinite(p.outLeft()[i])) << rate << " " << n << " " << i;
                    ASSERT_TRUE(std::isfinite(p.outRight()[i])) << rate << " " << n << " " << i;
                    loudest = std::max(loudest, p.outLeft()[i]);
                    quietest = std::min(quietest, p.outLeft()[i]);
                }
            }
        }
        EXPECT_GT(loudest, 0.99f) << rate << ": the shipped pattern opens the gate";
        EXPECT_LT(quietest, 0.01f) << rate << ": and closes it";
        EXPECT_LE(loudest, 1.0f) << rate;
        EXPECT_EQ(p.processor->getLatencySamples(), 0u) << rate;
        p.component->setActive(false);
    }
}

// At 120 BPM and 48 kHz a 1/32 step is 3000 frames; the shipped pattern plays every other one.
TEST(TranceGateVst3Host, AFreshInstanceGatesOnEveryOtherThirtySecond)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    const auto steps = steadyTransport(120.0, 0.0, 200, 512, 48000.0);
    const std::vector<float> gain = gainCurve(p, steps);
    std::vector<int64_t> expected;
    for (int64_t a = 6000; a < static_cast<int64_t>(gain.size()); a += 6000)
        expected.push_back(a);
    // The first step rises from silence at frame 0 itself, before anything to compare with.
    EXPECT_EQ(attackStarts(gain), expected);
    EXPECT_FLOAT_EQ(gain[2999], 1.0f) << "an on step reaches full level at the default 20 ms attack";
    EXPECT_LT(gain[5999], 1e-3f) << "an off step lets the release fall";
}

TEST(TranceGateVst3Host, AutomatesMixAttackAndPatternAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    const auto steps = steadyTransport(120.0, 0.0, 48, 512, 48000.0);

    // Mix 0.25: a closed gate still passes three quarters.
    ParamChanges mix;
    mix.add(mixId, 0, 0.25);
    std::vector<float> gain = gainCurve(p, steps, &mix);
    EXPECT_NEAR(*std::min_element(gain.begin() + 3000, gain.end()), 0.75f, 1e-3f);

    // Attack 600 ms: a 3000-frame step rises to 3000 / 28800 of full level.
    ParamChanges attack;
    attack.add(mixId, 0, 1.0);
    attack.add(attackId, 0, 1.0);
    gain = gainCurve(p, steadyTransport(120.0, 0.0, 48, 512, 48000.0), &attack);
    EXPECT_NEAR(*std::max_element(gain.begin() + 6000, gain.end()), 3000.0f / 28800.0f, 2e-3f);

    // Pattern 2 holds no step: silence.
    ParamChanges pattern;
    pattern.add(attackId, 0, 0.0);
    pattern.add(patternId, 0, 1.0 / 7.0);
    gain = gainCurve(p, steadyTransport(120.0, 0.0, 48, 512, 48000.0), &pattern);
    EXPECT_LT(*std::max_element(gain.begin() + 6000, gain.end()), 1e-3f);

    // Bypass passes the input whole, closed gate or not.
    ParamChanges bypass;
    bypass.add(p.bypass, 7, 1.0);
    int64_t t = 0;
    for (int b = 0; b < 10; ++b) {
        for (int i = 0; i < 512; ++i) {
            p.channel(0)[i] = leftAt(t + i, 48000.0);
            p.channel(1)[i] = rightAt(t + i, 48000.0);
        }
        processAt(p, 512, {120.0, t * 2.0 / 48000.0}, 48000.0, b == 0 ? &bypass : nullptr);
        t += 512;
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(p.outLeft()[i], leftAt(t - 512 + i, 48000.0)) << i;
        ASSERT_EQ(p.outRight()[i], rightAt(t - 512 + i, 48000.0)) << i;
    }
}

TEST(TranceGateVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(attackId, 0.3), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(sustainId, 0.6), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(resolutionId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(patternId, 4.0 / 7.0), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(attackId), 0.3, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(sustainId), 0.6, 1e-6);
    EXPECT_EQ(b.controller->getParamNormalized(resolutionId), 1.0);
    EXPECT_NEAR(b.plain(patternId), 5.0, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(TranceGateVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int b = 0; b < 4; ++b) {
        std::fill(p.channel(0), p.channel(0) + 512, 0.5f);
        std::fill(p.channel(1), p.channel(1) + 512, 0.5f);
        processAt(p, 512, {120.0, b * 0.02}, 48000.0);
    }
    ParamChanges changes;
    changes.add(patternId, 10, 1.0);
    changes.add(resolutionId, 20, 1.0);
    changes.add(attackId, 30, 0.7);
    changes.add(mixId, 40, 0.3);
    AllocationCounter counter;
    processAt(p, 512, {120.0, 0.1}, 48000.0, &changes);
    for (int frames : {1, 64, 100, 512, 0})
        processAt(p, frames, {150.0, 7.3}, 48000.0);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(TranceGateVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(resolutionId, 0, 1.0); // 1/64 steps: several attacks and releases in the run
    expectNonFiniteSamplesActAsZeros(
        clean, dirty, [](int c, int64_t t) { return c == 0 ? leftAt(t, 48000.0) : rightAt(t, 48000.0); },
        {.blocks = 40, .settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(TranceGateVst2Host, GatesOnTheHostGridAndRestoresTheChunkByteForByte)
{
    PlainHostTransport transport; // puts back the host's default time
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t attack = p.parameterIndex("Attack");
    const int32_t pattern = p.parameterIndex("Pattern");
    ASSERT_GE(mix, 0);
    ASSERT_GE(attack, 0);
    ASSERT_GE(pattern, 0);
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = 1.0f;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames);

    // From quarter note 0 at 120 BPM: the gate's attacks start every 6000 frames.
    const auto steps = steadyTransport(120.0, 0.0, 12, 4096, 48000.0);
    std::vector<float> gain;
    for (size_t b = 0; b < steps.size(); ++b) {
        transport.set(steps[b], 48000.0);
        for (int i = 0; i < 4096; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = 1.0f;
        p.process(4096);
        gain.insert(gain.end(), p.channels[2].begin(), p.channels[2].begin() + 4096);
    }
    // The first block brings the host's default time again, so the processor runs on from the
    // frames before on its own clock; the host's position takes over from the next block on.
    std::vector<int64_t> expected, starts;
    for (int64_t a = 6000; a < static_cast<int64_t>(gain.size()); a += 6000)
        expected.push_back(a);
    for (int64_t a : attackStarts(gain))
        if (a >= 4096)
            starts.push_back(a);
    EXPECT_EQ(starts, expected);

    p.effect->setParameter(p.effect, mix, 0.5f);
    p.effect->setParameter(p.effect, attack, 0.25f);
    p.effect->setParameter(p.effect, pattern, 1.0f);
    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 0.5f);
    EXPECT_NEAR(q.effect->getParameter(q.effect, attack), 0.25f, 1e-6f);
    EXPECT_EQ(q.effect->getParameter(q.effect, pattern), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::trancegatehost
