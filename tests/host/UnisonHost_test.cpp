// "wUj Ensemble" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, the latency following the rate, automation of the mix, the
// voices and the motion, bypass, byte-exact state, no allocation while processing, and NaN or
// infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::unisonhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Ensemble";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    voicesId = 0,
    detuneId = 1,
    spreadId = 2,
    mixId = 3,
    // This is the bypass parameter: setting it to 1 bypasses the effect, the reverse of what the
    // constant's name suggests.
    enabledId = 409,
    motionId = 412,
};

// Gives the latency the product must report at a rate. The factor is just under 0.016, so at 48000
// the product falls just short of 768, ceil makes it 768 and the result is 784; a factor slightly
// above 0.016 would tip it to 785.
uint32 latencyAt(double rate)
{
    return static_cast<uint32>(std::ceil(static_cast<float>(rate) * 0.015999999f)) + 16;
}

constexpr TwoTones twoTones;

TEST(UnisonVst3Host, ScansWithItsParametersInHostOrder)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const struct
    {
        const char* name;
        ParamID id;
        // A step count of 0 means a continuous parameter; 14 means 15 positions, the voice counts
        // 2 to 16, and 2 means three motions at 0, 0.5 and 1.
        int32 steps;
    } expected[] = {{"Voices", voicesId, 14}, {"Detune", detuneId, 0}, {"Spread", spreadId, 0},
                    {"Mix", mixId, 0},        {"Motion", motionId, 2}};
    const std::vector<ParameterInfo> listed = p.listedParameterInfos();
    // Fatal, because the loop below uses the position in listed as an index into expected.
    ASSERT_EQ(listed.size(), std::size(expected));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(asciiText(listed[i].title), expected[i].name);
        EXPECT_EQ(listed[i].id, expected[i].id) << expected[i].name;
        EXPECT_EQ(listed[i].stepCount, expected[i].steps) << expected[i].name;
    }
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(motionId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "Sine");
    EXPECT_EQ(p.normalisedOfText(motionId, "sym"), 0.5);
    // Nothing has been set yet, so this is the default voice count.
    EXPECT_EQ(p.plain(voicesId), 8.0);
}

TEST(UnisonVst3Host, ProcessesEveryBlockSizeAtEveryRateAndReportsItsLatency)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    // The rates go up, down and up again, so a latency that only ever grew would fail.
    run.rates = {44100.0, 96000.0, 48000.0, 88200.0, 192000.0};
    run.begin = [&](double rate) { EXPECT_EQ(p.processor->getLatencySamples(), latencyAt(rate)); };
    run.block = [&](HostBlock& b) {
        // Voices, detune and spread at their maximum from the first sample of the block give the
        // loudest case, which the peak bound below relies on.
        b.changes.add(voicesId, 0, 1.0);
        b.changes.add(detuneId, 0, 1.0);
        b.changes.add(spreadId, 0, 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    // The bound works out as 16 · 0.3 · 0.35355 = 1.697. A NaN fails it too, since no comparison
    // with NaN is true.
    run.frame = [&](const HostBlock&, int i) {
        // Sixteen voices of at most 0.3 · √2/4 each.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 1.7f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 1.7f) << i;
    };
    // A fatal failure inside the callbacks returns only from the callback, so it has to be passed
    // on here to end the test.
    ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    // Fixed numbers check the helper itself: 44100 gives 705.6, rounded up to 706, plus 16.
    EXPECT_EQ(latencyAt(44100.0), 722u);
    EXPECT_EQ(latencyAt(96000.0), 1552u);
}

// Mix automated to 0 gives the input back delayed by the latency; the voices and the motion
// change without silence; bypass gives the delayed input too.
TEST(UnisonVst3Host, AutomatesMixVoicesAndMotionAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    const int latency = static_cast<int>(latencyAt(48000.0));
    std::vector<float> inputLeft;
    int64_t t = 0;
    // Plays blocks of 512 and keeps all left input for the later comparison. The changes go in
    // with the first block only, and t runs on across calls so the tones have no jump.
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            twoTones.feed(p, 512, t, 48000.0);
            inputLeft.insert(inputLeft.end(), p.channel(0), p.channel(0) + 512);
            t += 512;
            p.process(512, b == 0 ? first : nullptr);
        }
    };
    // Compares the last output block, sample for sample, with the input one latency earlier. It
    // needs at least 512 + 784 samples of history, or the unsigned index would wrap; the shortest
    // run before a call is eight blocks.
    auto delayedInput = [&] {
        const size_t end = inputLeft.size();
        for (size_t i = 0; i < 512; ++i)
            if (p.outLeft()[i] != inputLeft[end - 512 + i - static_cast<size_t>(latency)])
                return false;
        return true;
    };
    play(8, nullptr);
    // The default mix must differ from the delayed input, or the match after the automation would
    // prove nothing.
    EXPECT_FALSE(delayedInput());
    ParamChanges changes;
    // The change falls inside the first of six blocks, so the mix has over 2400 samples to reach
    // exactly 0 before the block that is compared.
    changes.add(mixId, 100, 0.0);
    play(6, &changes);
    EXPECT_TRUE(delayedInput());
    changes.clear();
    changes.add(mixId, 0, 1.0);
    changes.add(voicesId, 0, 0.0);
    changes.add(motionId, 0, 1.0);
    play(8, &changes);
    EXPECT_FALSE(delayedInput());
    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(delayedInput());
}

TEST(UnisonVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(voicesId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(motionId, 0.5), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(spreadId, 0.3), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_EQ(b.plain(voicesId), 16.0);
    EXPECT_EQ(b.controller->getParamNormalized(motionId), 0.5);
    // 0.3 has no exact binary form, so it gets a tolerance; 0.5 and 16 have one and are compared
    // exactly.
    EXPECT_NEAR(b.controller->getParamNormalized(spreadId), 0.3, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(UnisonVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // Going from the default 8 voices to 16 in mid-block must manage with memory obtained earlier.
    changes.add(voicesId, 10, 1.0);
    changes.add(motionId, 20, 1.0);
    changes.add(spreadId, 30, 0.1);
    changes.add(detuneId, 40, 0.7);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(UnisonVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(detuneId, 0, 1.0);
    settings.add(spreadId, 0, 0.5);
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(UnisonVst2Host, ProcessesAutomatesFollowsTheRateAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    // No rate has been set yet; this equals the latency at 48 kHz.
    EXPECT_EQ(p.effect->initialDelay, 784);
    for (float rate : {44100.0f, 96000.0f}) {
        p.dispatch(vst2::effMainsChanged, 0, 0);
        p.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        p.dispatch(vst2::effMainsChanged, 0, 1);
        EXPECT_EQ(p.effect->initialDelay, static_cast<int32_t>(latencyAt(rate))) << rate;
    }
    const int32_t voices = p.parameterIndex("Voices");
    const int32_t spread = p.parameterIndex("Spread");
    ASSERT_GE(voices, 0);
    ASSERT_GE(spread, 0);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        // Created after the buffers are filled, so that it covers the process call alone.
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    p.effect->setParameter(p.effect, voices, 0.0f);
    // About half a second at 96 kHz, the rate left by the loop above. The last block is a full
    // one, so index 4095 holds the newest sample.
    for (int frames : {0, 1, 64, 4096, 333, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096})
        play(frames, 0.25f);
    // Delay and detune leave a settled constant unchanged, so only the voice gains count: two
    // voices of 1/√2 add up to √2.
    EXPECT_NEAR(p.channels[2][4095], 0.25f * 1.41421f, 1e-3f) << "two voices at no spread: √2 times";
    // One of 14 steps above the minimum of two voices, so three. At 1/√3 each with one inverted, 1
    // + 1 - 1 leaves 1/√3, or 0.57735.
    p.effect->setParameter(p.effect, voices, 1.0f / 14.0f);
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    EXPECT_NEAR(p.channels[2][4095], 0.25f * 0.57735f, 1e-3f) << "three voices: one inverted";

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, voices), p.effect->getParameter(p.effect, voices));
    EXPECT_EQ(q.effect->getParameter(q.effect, spread), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::unisonhost
