// "wUj Formant Filter" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan, every block size and rate, automation of the formants and both switches, bypass,
// byte-exact state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::vocalfilterhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Formant Filter";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    // The bypass comes first in the complete list, yet the scan below expects it apart from the
    // five listed parameters.
    enabledId = 0,
    xId = 1,
    yId = 2,
    qId = 3,
    lowsId = 4,
    highsId = 5,
};

// The channels are filtered alike and apart.
struct FormantVst3 : MirroredVst3Effect
{
    FormantVst3() : MirroredVst3Effect(kProduct) {}
};

TEST(FormantVst3Host, ScansWithFiveParametersInHostOrder)
{
    FormantVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"X", xId}, {"Y", yId}, {"Q", qId}, {"Lows", lowsId},
                                                        {"Highs", highsId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(lowsId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "on");
    // These defaults matter further down: the block-size run plays its tone at X, and the
    // automation test moves Y away from 1500 Hz.
    EXPECT_NEAR(p.plain(xId), 550.0, 1e-3);
    EXPECT_NEAR(p.plain(yId), 1500.0, 1e-3);
}

TEST(FormantVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    FormantVst3 p;
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    // The tone sits on the default X formant, where the filter lifts it. Counting from the block's
    // start keeps its phase continuous across blocks of any size.
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i)
            mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 550.0f, 0.2f));
    };
    // The limit is 0.84, a lift of 4.2 on a tone of 0.2; a NaN fails the comparison as well.
    run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 0.2f * 4.2f) << i; };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

// Lows off cuts a constant, Highs off a high sine, a formant moved onto a tone lifts it, and
// bypass gives the input back.
TEST(FormantVst3Host, AutomatesTheFormantsAndBothSwitchesAndBypasses)
{
    FormantVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    // playPeak moves t on by the samples it plays, so each signal continues in time from one call
    // to the next, and at the end t - 512 is the start of the last block.
    int64_t t = 0;
    auto constant = [](int64_t) { return 0.5f; };
    // Lows is on by default, so the constant must pass at full level before the switch is tested.
    EXPECT_NEAR(p.playPeak(40, t, constant), 0.5f, 1e-3f);
    ParamChanges changes;
    changes.add(lowsId, 100, 0.0);
    // Forty blocks are 20480 samples, about 0.43 s, which gives the constant time to die away
    // after the switch.
    EXPECT_LT(p.playPeak(40, t, constant, &changes), 1e-4f);

    auto high = [](int64_t i) { return sineAt(i, 48000.0f, 12000.0f, 0.5f); };
    changes.clear();
    // Lows goes back on, so that the next two measurements differ in Highs alone.
    changes.add(lowsId, 3, 1.0);
    EXPECT_NEAR(p.playPeak(40, t, high, &changes), 0.5f, 0.02f);
    changes.clear();
    changes.add(highsId, 200, 0.0);
    EXPECT_LT(p.playPeak(40, t, high, &changes), 0.05f);

    // Y from 1500 Hz onto a 1 kHz tone: the tone rises by about Q.
    auto tone = [](int64_t i) { return sineAt(i, 48000.0f, 1000.0f, 0.1f); };
    changes.clear();
    // Highs has to be on again before the reference level is taken; from here to the second
    // measurement only Y changes, so the ratio is the effect of the formant.
    changes.add(highsId, 0, 1.0);
    const float before = p.playPeak(40, t, tone, &changes);
    changes.clear();
    changes.add(yId, 50, p.normalised(yId, 1000.0));
    const float after = p.playPeak(40, t, tone, &changes);
    EXPECT_GT(after, 3.0f * before);

    changes.clear();
    // The switch comes at sample 7 of a block, and ten further blocks let the change finish before
    // the output is compared.
    changes.add(p.bypass, 7, 1.0);
    p.playPeak(1, t, tone, &changes);
    p.playPeak(10, t, tone);
    // Exact equality with no offset: the bypassed signal is neither altered nor delayed.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i)) << i;
}

TEST(FormantVst3Host, RestoresItsStateByteForByte)
{
    FormantVst3 a;
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(xId, a.normalised(xId, 300.0)), kResultOk);
    // Highs is on by default, so a load that left the defaults in place would be caught.
    ASSERT_EQ(a.controller->setParamNormalized(highsId, 0.0), kResultOk);
    const std::string saved = a.state();
    FormantVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    // The frequency has gone from Hz to a normalised value and back, hence the tolerance.
    EXPECT_NEAR(b.plain(xId), 300.0, 1e-3);
    EXPECT_EQ(b.controller->getParamNormalized(highsId), 0.0);
    EXPECT_EQ(b.state(), saved);
}

TEST(FormantVst3Host, AllocatesNothingWhileProcessing)
{
    FormantVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
    // The first blocks run before anything is counted; the changes then reach two continuous
    // parameters and a switch at different samples of one block.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(xId, 10, 0.2);
    changes.add(qId, 20, 0.9);
    changes.add(lowsId, 30, 0.0);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters both sections as 0: the output is a run with zeros there.
TEST(FormantVst3Host, NonFiniteSamplesActAsZeros)
{
    FormantVst3 clean, dirty;
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (FormantVst3* p : {&clean, &dirty})
        p->start(48000.0, 256);
    // The right channel is the left one negated. Subtracting from 0.0f keeps a zero sample at +0,
    // where a plain minus would give -0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; });
}

// ---------------------------------------------------------------------------- VST2

TEST(FormantVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t lows = p.parameterIndex("Lows");
    const int32_t highs = p.parameterIndex("Highs");
    const int32_t y = p.parameterIndex("Y");
    ASSERT_GE(lows, 0);
    ASSERT_GE(highs, 0);
    ASSERT_GE(y, 0);
    int64_t t = 0;
    // Plays one block of a constant, negated on the right, and checks that processing allocates
    // nothing and that the outputs mirror each other. Zero frames is a valid call.
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = value;
            p.channels[1][static_cast<size_t>(i)] = 0.0f - value;
        }
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        expectMirroredOutput(p.channels[2].data(), p.channels[3].data(), frames);
    };
    // The run ends with a full block, so index 4095 is the newest sample when the level is read.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.5f);
    EXPECT_NEAR(p.channels[2][4095], 0.5f, 1e-3f) << "a constant passes with Lows on";
    p.effect->setParameter(p.effect, lows, 0.0f);
    // Twelve blocks, 49152 samples, let the constant decay below the limit.
    for (int b = 0; b < 12; ++b)
        play(4096, 0.5f);
    EXPECT_LT(std::fabs(p.channels[2][4095]), 1e-4f) << "and stops with Lows off";

    // No block is processed between these edits and the saving, so the chunk must take up new
    // values without the help of a process call.
    p.effect->setParameter(p.effect, highs, 0.0f);
    p.effect->setParameter(p.effect, y, 0.25f);
    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // The indices found on the first instance serve for the second, as both are the same product.
    EXPECT_EQ(q.effect->getParameter(q.effect, lows), 0.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, highs), 0.0f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, y), 0.25f);
    // Saving again must give the same bytes, which also covers the parameters not compared one by
    // one.
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::vocalfilterhost
