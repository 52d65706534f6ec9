// "wUj 3-Band EQ" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, gain automation without steps, bypass, byte-exact state, no
// allocation while processing, and NaN or infinite input samples.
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

namespace corvid::test::quickeqhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj 3-Band EQ";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    lowId = 0,
    midId = 1,
    highId = 2,
    lowSplitId = 3,
    highSplitId = 4,
    enabledId = 410,
};

// The channels are filtered alike and apart.
struct QuickEqVst3 : MirroredVst3Effect
{
    QuickEqVst3() : MirroredVst3Effect(kProduct) {}
};



TEST(QuickEqVst3Host, ScansWithFiveParametersInHostOrder)
{
    QuickEqVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId)) << "found by its parameter, not its place";
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Low", lowId}, {"Mid", midId}, {"High", highId}, {"Low Split", lowSplitId}, {"High Split", highSplitId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(lowSplitId), 220.0, 1e-2);
    EXPECT_NEAR(p.plain(highSplitId), 2200.0, 1e-1);
    EXPECT_NEAR(p.plain(midId), 0.0, 1e-6);
}

TEST(QuickEqVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    QuickEqVst3 p;
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setParamNormalized(lowId, 1.0), kResultOk);
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i)
            mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 300.0f, 0.2f));
    };
    // +16 dB at the most.
    run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 0.2f * 6.4f) << i; };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

// A Mid jump glides across each sub-block (no step larger than the louder tone's own), the
// level lands where the shelves put it, and bypass gives the input back.
TEST(QuickEqVst3Host, AutomatesTheGainsSmoothlyAndBypasses)
{
    QuickEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto tone = [](int64_t i) { return sineAt(i, 48000.0f, 1000.0f, 0.25f); };
    std::vector<float> out = p.play(20, t, tone);
    EXPECT_NEAR(peakOf(out, out.size() - 512), 0.25f, 1e-3f) << "flat at the defaults";
    const float toneStep = largestStepIn(out, out.size() - 512, out.size());
    ParamChanges changes;
    changes.add(midId, 100, p.normalised(midId, 12.0));
    changes.add(lowId, 100, p.normalised(lowId, -16.0));
    out = p.play(20, t, tone, &changes);
    // Up to +12 dB on the tone: steps grow with the level, never beyond it.
    EXPECT_LE(largestStepIn(out, 0, out.size()), toneStep * 4.0f * 1.05f);
    const float level = 20.0f * std::log10(peakOf(out, out.size() - 512) / 0.25f);
    EXPECT_GT(level, 6.0f);
    EXPECT_LT(level, 12.0f);

    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    p.play(1, t, tone, &changes);
    out = p.play(10, t, tone);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out[out.size() - 512 + static_cast<size_t>(i)], tone(t - 512 + i)) << i;
}

// The host check's row: the 1 kHz tone at -12 dBFS loses 5.25 dB when Mid goes to -6 dB.
TEST(QuickEqVst3Host, MidDownSixLowersTheCheckToneByItsShelvedShare)
{
    QuickEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    auto tone = [&](int64_t i) { return sineAt(i, 48000.0f, 1000.0f, amplitude); };
    std::vector<float> out = p.play(40, t, tone);
    const float before = peakOf(out, out.size() - 4096);
    ASSERT_EQ(p.controller->setParamNormalized(midId, p.normalised(midId, -6.0)), kResultOk);
    ParamChanges changes;
    changes.add(midId, 0, p.normalised(midId, -6.0));
    out = p.play(40, t, tone, &changes);
    const float after = peakOf(out, out.size() - 4096);
    EXPECT_NEAR(20.0 * std::log10(after / before), -5.25, 0.05);
}

TEST(QuickEqVst3Host, RestoresItsStateByteForByte)
{
    QuickEqVst3 a;
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(lowId, a.normalised(lowId, 7.5)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(highSplitId, a.normalised(highSplitId, 5000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(lowSplitId, a.normalised(lowSplitId, 80.0)), kResultOk);
    const std::string saved = a.state();
    QuickEqVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(lowId), 7.5, 1e-4);
    EXPECT_NEAR(b.plain(highSplitId), 5000.0, 0.1);
    EXPECT_NEAR(b.plain(lowSplitId), 80.0, 1e-2);
    EXPECT_EQ(b.state(), saved);
}

TEST(QuickEqVst3Host, AllocatesNothingWhileProcessing)
{
    QuickEqVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(lowId, 10, 0.2);
    changes.add(midId, 20, 0.9);
    changes.add(highId, 30, 1.0);
    changes.add(lowSplitId, 40, 0.7);
    changes.add(highSplitId, 50, 0.1);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters the shelves as 0: the output is a run with zeros there.
TEST(QuickEqVst3Host, NonFiniteSamplesActAsZeros)
{
    QuickEqVst3 clean, dirty;
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (QuickEqVst3* p : {&clean, &dirty}) {
        ASSERT_EQ(p->controller->setParamNormalized(highId, 0.9), kResultOk);
        p->start(48000.0, 256);
    }
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) {
        const float x = sineAt(t, 48000.0, 550.0, 0.3f);
        return c == 0 ? x : 0.0f - x;
    });
}

// ---------------------------------------------------------------------------- VST2

TEST(QuickEqVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t low = p.parameterIndex("Low");
    const int32_t mid = p.parameterIndex("Mid");
    const int32_t highSplit = p.parameterIndex("High Split");
    ASSERT_EQ(low, 0);
    ASSERT_EQ(mid, 1);
    ASSERT_EQ(highSplit, 4);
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
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.5f);
    EXPECT_NEAR(p.channels[2][4095], 0.5f, 1e-3f) << "flat at the defaults";
    // A constant is 0 Hz: Low alone sets its gain, +8 dB.
    p.effect->setParameter(p.effect, low, 0.75f);
    for (int b = 0; b < 12; ++b)
        play(4096, 0.1f);
    EXPECT_NEAR(p.channels[2][4095], 0.1f * std::pow(10.0f, 8.0f / 20.0f), 1e-4f);

    p.effect->setParameter(p.effect, mid, 0.3125f);
    p.effect->setParameter(p.effect, highSplit, 0.6f);
    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, low), 0.75f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, mid), 0.3125f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, highSplit), 0.6f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::quickeqhost
