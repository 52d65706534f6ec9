// "wUj Ladder Filter" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan, every block size and rate with and without saturation, automation of the cutoff and
// both switches without a click, bypass, byte-exact state, no allocation while processing,
// and NaN or infinite input samples.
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

namespace corvid::test::ladderhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Ladder Filter";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    cutoffId = 0,
    resonanceId = 1,
    driveId = 2,
    biasId = 3,
    topologyId = 4,
    saturateId = 5,
    enabledId = 411,
};

// With Bias at 0 the stages are odd: mirrored input must come out mirrored.
struct LadderVst3 : MirroredVst3Effect
{
    LadderVst3() : MirroredVst3Effect(kProduct) {}
};

TEST(LadderVst3Host, ScansWithSixParametersInHostOrder)
{
    LadderVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"Cutoff", cutoffId}, {"Resonance", resonanceId},
                                                        {"Drive", driveId},   {"Bias", biasId},
                                                        {"Topology", topologyId}, {"Saturate", saturateId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(topologyId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "Diode");
    EXPECT_NEAR(p.plain(cutoffId), 440.0, 1e-3);
}

TEST(LadderVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    for (double saturate : {0.0, 1.0}) {
        LadderVst3 p;
        ASSERT_TRUE(p.ready());
        SCOPED_TRACE(::testing::Message() << "saturate " << saturate);
        EveryBlockSizeRun run;
        run.block = [&](HostBlock& b) {
            b.changes.add(saturateId, 0, saturate);
            for (int i = 0; i < b.frames; ++i)
                mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 300.0f, 0.2f));
        };
        run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 0.2f * 1.2f) << i; };
        run.latency = [](double) { return 0u; };
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// The cutoff moved onto a tone takes it to a quarter; switching either topology or saturation
// mid-stream crossfades without a step larger than the tone's own; bypass gives the input back.
TEST(LadderVst3Host, AutomatesCutoffAndSwitchesWithoutClicksAndBypasses)
{
    LadderVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto tone = [](int64_t i) { return sineAt(i, 48000.0f, 1000.0f, 0.4f); };
    ParamChanges changes;
    changes.add(cutoffId, 0, 1.0);
    EXPECT_NEAR(p.playPeak(40, t, tone, &changes), 0.4f, 0.01f);
    changes.clear();
    changes.add(cutoffId, 100, p.normalised(cutoffId, 1000.0));
    EXPECT_NEAR(p.playPeak(40, t, tone, &changes), 0.1f, 0.003f);

    // A 1 kHz sine of 0.4 moves at most 0.052 from one sample to the next; a switch without
    // the crossfade steps from the old filter's output to the new one's at rest.
    auto low = [](int64_t i) { return sineAt(i, 48000.0f, 200.0f, 0.4f); };
    changes.clear();
    changes.add(cutoffId, 0, p.normalised(cutoffId, 5000.0));
    changes.add(resonanceId, 0, 0.5);
    p.playPeak(40, t, low, &changes);
    p.largestStep = 0.0f;
    for (auto [id, value] : {std::pair{topologyId, 1.0}, std::pair{saturateId, 1.0}, std::pair{topologyId, 0.0},
                             std::pair{saturateId, 0.0}}) {
        changes.clear();
        changes.add(id, 37, value);
        p.playPeak(4, t, low, &changes);
        EXPECT_LT(p.largestStep, 0.03f) << id << " to " << value;
    }

    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    p.playPeak(1, t, tone, &changes);
    p.playPeak(10, t, tone);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i)) << i;
}

TEST(LadderVst3Host, RestoresItsStateByteForByte)
{
    LadderVst3 a;
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(cutoffId, a.normalised(cutoffId, 3000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(topologyId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(saturateId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(biasId, 0.8), kResultOk);
    const std::string saved = a.state();
    LadderVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(cutoffId), 3000.0, 1e-2);
    EXPECT_EQ(b.controller->getParamNormalized(topologyId), 1.0);
    EXPECT_EQ(b.controller->getParamNormalized(saturateId), 1.0);
    EXPECT_EQ(b.state(), saved);
}

TEST(LadderVst3Host, AllocatesNothingWhileProcessing)
{
    LadderVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(cutoffId, 10, 0.2);
    changes.add(saturateId, 20, 1.0);
    changes.add(topologyId, 30, 1.0);
    changes.add(driveId, 40, 0.7);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters the ladder as 0: the output is a run with zeros there.
TEST(LadderVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double saturate : {0.0, 1.0}) {
        SCOPED_TRACE(saturate);
        LadderVst3 clean, dirty;
        ASSERT_TRUE(clean.ready() && dirty.ready());
        for (LadderVst3* p : {&clean, &dirty})
            p->start(48000.0, 256);
        ParamChanges settings;
        settings.add(saturateId, 0, saturate);
        settings.add(resonanceId, 0, 0.9);
        expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; }, {.settings = &settings});
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(LadderVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t saturate = p.parameterIndex("Saturate");
    const int32_t topology = p.parameterIndex("Topology");
    const int32_t resonance = p.parameterIndex("Resonance");
    ASSERT_GE(saturate, 0);
    ASSERT_GE(topology, 0);
    ASSERT_GE(resonance, 0);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = value;
            p.channels[1][static_cast<size_t>(i)] = 0.0f - value;
        }
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        expectMirroredOutput(p.channels[2].data(), p.channels[3].data(), frames);
    };
    p.effect->setParameter(p.effect, resonance, 1.0f);
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.5f);
    for (int b = 0; b < 12; ++b) // the resonance rings a while
        play(4096, 0.5f);
    EXPECT_NEAR(p.channels[2][4095], 0.375f, 1e-3f) << "a constant passes at 1 - Resonance / 4";
    p.effect->setParameter(p.effect, saturate, 1.0f);
    p.effect->setParameter(p.effect, topology, 1.0f);
    for (int b = 0; b < 24; ++b)
        play(4096, 0.5f);
    EXPECT_LT(std::fabs(p.channels[2][4095]), 1e-3f) << "and stops with Saturate on";

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, saturate), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, topology), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, resonance), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::ladderhost
