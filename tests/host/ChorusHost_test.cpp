// "wUj Chorus" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate with two and three voices, automation of the mix and the voices,
// bypass, byte-exact state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::chorushost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Feeds tones or constants through loaded instances of the chorus and compares the output with the
// input, with a peak limit or with a second instance. Each test loads its own instances; the VST3
// tests share only the constant tone source, with the time position kept by the caller. Parameter
// points travel in ParamChanges with a block, and checks on the sound after a change read the last
// block played, once the change has settled. The VST2 test uses constant input, so the summed gain
// of the voices can be read from a single sample.
constexpr const char* kProduct = "wUj Chorus";

// Host ids are positions in the product's complete list, "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    delayId = 1,
    rateId = 2,
    depthId = 3,
    spreadId = 4,
    mixId = 5,
    tapsId = 6,
};

// One object serves as the input throughout the VST3 tests: it fills a block, plays a run of
// blocks, or is handed to a helper as the signal. Being constexpr, it can't carry anything from
// one test to the next.
constexpr TwoTones twoTones;

TEST(ChorusVst3Host, ScansWithEnabledAndSixParametersInHostOrder)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"Delay", delayId},   {"Rate", rateId}, {"Depth", depthId},
                                                        {"Spread", spreadId}, {"Mix", mixId},   {"Taps", tapsId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    // Taps is set by its ends: normalised 1 reads "3", and 0 is the two-voice setting. The text
    // must convert back to exactly 1.0, so that typing a displayed value selects the same setting.
    ASSERT_EQ(p.controller->getParamStringByValue(tapsId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "3");
    EXPECT_EQ(p.normalisedOfText(tapsId, "3"), 1.0);
    EXPECT_NEAR(p.plain(delayId), 0.004, 1e-6);
}

TEST(ChorusVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    // A new instance for each setting keeps the three-voice run from starting with sound left by
    // the two-voice run.
    for (double taps : {0.0, 1.0}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        SCOPED_TRACE(::testing::Message() << "taps " << taps);
        EveryBlockSizeRun run;
        run.block = [&](HostBlock& b) {
            b.changes.add(tapsId, 0, taps);
            b.changes.add(depthId, 0, 1.0);
            twoTones.feed(p, b.frames, b.start, b.rate);
        };
        // The limit is 3 × 0.3 × 0.6 = 0.54 plus a margin of 0.01. It serves for two voices as
        // well, whose gain is lower: the VST2 test measures 1.0 for two and 1.8 for three.
        run.frame = [&](const HostBlock&, int i) {
            // Three voices of at most 0.3 each, times 0.6.
            ASSERT_LE(std::fabs(p.outLeft()[i]), 0.55f) << i;
            ASSERT_LE(std::fabs(p.outRight()[i]), 0.55f) << i;
        };
        run.latency = [](double) { return 0u; };
        // A fatal assertion inside the helper returns only from the helper. Without this wrapper
        // the loop would go on to the next setting after a failure.
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// Mix automated to 0 gives the input back exactly; the voices switch without silence; bypass
// gives the input back too.
TEST(ChorusVst3Host, AutomatesMixAndVoicesAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    play(8, nullptr);
    // This shows that the chorus alters the sound at its defaults, without which the equalities
    // below would prove nothing.
    EXPECT_FALSE(outputIsInput(p, 512));
    ParamChanges changes;
    changes.add(mixId, 100, 0.0);
    play(4, &changes);
    // The point at frame 100 leaves 3 × 512 - 100 = 1436 samples, about 30 ms, for Mix to settle
    // before the last block. Input and output compare without a shift because the latency is 0.
    EXPECT_TRUE(outputIsInput(p, 512));
    // The list keeps its points until cleared. The old one, Mix 0 at frame 100, would otherwise be
    // sent again and undo the Mix 1 set at frame 0.
    changes.clear();
    changes.add(mixId, 0, 1.0);
    changes.add(tapsId, 0, 1.0);
    play(8, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    // Mix is still 1 with three voices, so only the bypass can make the output equal the input.
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(ChorusVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(delayId, a.normalised(delayId, 0.02)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(tapsId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(spreadId, 0.3), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    // Nothing was set on b directly, so a Delay of 0.02 instead of the default 0.004 can only have
    // come from the state.
    EXPECT_NEAR(b.plain(delayId), 0.02, 1e-6);
    EXPECT_EQ(b.controller->getParamNormalized(tapsId), 1.0);
    EXPECT_NEAR(b.controller->getParamNormalized(spreadId), 0.3, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(ChorusVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // These values are already normalised, unlike the plain 0.02 in the state test. The points
    // fall at four different frames, so parameters change in the middle of a block.
    changes.add(delayId, 10, 0.9);
    changes.add(tapsId, 20, 1.0);
    changes.add(spreadId, 30, 0.1);
    changes.add(rateId, 40, 0.7);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(ChorusVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double taps : {0.0, 1.0}) {
        SCOPED_TRACE(taps);
        LoadedVst3Effect clean(kProduct), dirty(kProduct);
        ASSERT_TRUE(clean.ready() && dirty.ready());
        for (LoadedVst3Effect* p : {&clean, &dirty})
            p->start(48000.0, 256);
        ParamChanges settings;
        settings.add(tapsId, 0, taps);
        // Forty blocks of 256 frames last about 213 ms, long enough for the delayed voices to read
        // back what was stored when the bad samples came in.
        expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings});
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(ChorusVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t taps = p.parameterIndex("Taps");
    const int32_t spread = p.parameterIndex("Spread");
    ASSERT_GE(taps, 0);
    ASSERT_GE(spread, 0);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        // Counting starts after the inputs are written and ends with the process call, so only the
        // effect's own allocations can fail the check.
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    // The last block played has 4096 frames, so frame 4095 is its newest output. Two voices add up
    // to a gain of 1, and 0.25 comes out as 0.25.
    EXPECT_NEAR(p.channels[2][4095], 0.25f, 1e-5f) << "a constant passes at full mix with two voices";
    p.effect->setParameter(p.effect, taps, 1.0f);
    p.effect->setParameter(p.effect, spread, 0.0f);
    // Four full blocks, 16384 samples, let the switch to three voices and the new Spread settle
    // before the level is read.
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    // Each of the three voices counts 0.6, so the sum is 3 × 0.6 × 0.25 = 0.45.
    EXPECT_NEAR(p.channels[2][4095], 0.45f, 1e-5f) << "three voices at no spread: 1.8 times";

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // Both values lie at the ends of the range and are compared exactly; the chunk must bring them
    // back without any rounding.
    EXPECT_EQ(q.effect->getParameter(q.effect, taps), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, spread), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::chorushost
