// "wUj Filter" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, Cutoff and Type automation, bypass, byte-exact state, no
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

namespace corvid::test::filterhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Loads the built filter and checks it as a host would meet it. The VST3 cases set values through
// the controller or as changes at a sample offset handed to a block, then judge the output
// samples. The VST2 case goes through the effect's function pointers and its channel buffers,
// where the right input is the negated left and the outputs must mirror each other too. Tones are
// functions of the absolute sample position, so a block can continue the one before it and an
// output can be compared with its input afterwards.
constexpr const char* kProduct = "wUj Filter";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    enabledId = 0,
    typeId = 1,
    cutoffId = 2,
    qId = 3,
    gainId = 4,
    // Slope is listed right after Gain but its id is far past it, so an id cannot be counted from
    // the listed order.
    slopeId = 415,
};

// The channels are filtered alike and apart.
struct FilterVst3 : MirroredVst3Effect
{
    FilterVst3() : MirroredVst3Effect(kProduct) {}
};


TEST(FilterVst3Host, ScansWithFiveParametersInHostOrder)
{
    FilterVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // The comparison covers names, ids and order at once. "Enabled" must not appear here, as the
    // host gets it as the bypass.
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Type", typeId}, {"Cutoff", cutoffId}, {"Q", qId}, {"Gain", gainId}, {"Slope", slopeId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    // Type has steps 0 to 6, so the normalised 1.0 is the last one.
    ASSERT_EQ(p.controller->getParamStringByValue(typeId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "High shelf");
    EXPECT_NEAR(p.plain(cutoffId), 440.0, 1e-2);
}

TEST(FilterVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    FilterVst3 p;
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setParamNormalized(slopeId, 1.0), kResultOk);
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i)
            mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 300.0f, 0.2f));
    };
    // The bound is 0.3 for a tone of 0.2, which leaves room for overshoot. A NaN fails as well,
    // since it compares false.
    run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 0.2f * 1.5f) << i; };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}


// A Cutoff jump glides (no step larger than the tone's own), a Type change crossfades over
// 0.1 s instead of switching, and bypass gives the input back.
TEST(FilterVst3Host, AutomatesCutoffAndTypeAndBypasses)
{
    FilterVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto tone = [](int64_t i) { return sineAt(i, 48000.0f, 200.0f, 0.5f); };
    // With the cutoff far above 200 Hz the tone passes nearly unchanged, so the step measured on
    // the last 512 samples is that of the settled tone and not of the start.
    ASSERT_EQ(p.controller->setParamNormalized(cutoffId, p.normalised(cutoffId, 20480.0)), kResultOk);
    std::vector<float> out = p.play(20, t, tone);
    // A 200 Hz sine of 0.5 moves at most 0.5·2π·200/48000 ≈ 0.013 per sample.
    const float toneStep = largestStepIn(out, out.size() - 512, out.size());
    ParamChanges changes;
    // The change lands inside a block, at sample 100. The whole output is searched for a jump,
    // while the peak is taken from the last 512 samples, which hold two full periods of 240
    // samples.
    changes.add(cutoffId, 100, p.normalised(cutoffId, 150.0));
    out = p.play(20, t, tone, &changes);
    EXPECT_LE(largestStepIn(out, 0, out.size()), toneStep * 1.05f);
    EXPECT_LT(peakOf(out, out.size() - 512), 0.45f) << "the cutoff went below the tone";

    // Low pass to high pass at 150 Hz on the 200 Hz tone: the level moves over about 0.1 s.
    changes.clear();
    // Step 2 is the high pass. The allowed step is wider than for the cutoff, because the level
    // itself moves during the crossfade.
    changes.add(typeId, 0, p.normalised(typeId, 2.0));
    out = p.play(20, t, tone, &changes, 64);
    EXPECT_LE(largestStepIn(out, 0, out.size()), toneStep * 1.5f) << "crossfaded, not switched";

    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    p.play(1, t, tone, &changes);
    // These blocks give the bypass time to settle. Afterwards t stands one past the last sample
    // played, so t - 512 + i is the input of output i, compared exactly and without any shift
    // because the filter has no latency.
    out = p.play(10, t, tone);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out[out.size() - 512 + static_cast<size_t>(i)], tone(t - 512 + i)) << i;
}

TEST(FilterVst3Host, RestoresItsStateByteForByte)
{
    FilterVst3 a;
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(cutoffId, a.normalised(cutoffId, 3000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(typeId, a.normalised(typeId, 5.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(slopeId, a.normalised(slopeId, 4.0)), kResultOk);
    const std::string saved = a.state();
    FilterVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(cutoffId), 3000.0, 1e-2);
    EXPECT_NEAR(b.plain(typeId), 5.0, 1e-6);
    EXPECT_NEAR(b.plain(slopeId), 4.0, 1e-6);
    // The values above are compared with a tolerance; saving again must give the very same bytes.
    EXPECT_EQ(b.state(), saved);
}

TEST(FilterVst3Host, AllocatesNothingWhileProcessing)
{
    FilterVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
    // Blocks played before the counted run keep work done only at the start out of the count.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // Four changes at four offsets make one block take them at different samples, the Type change
    // among them.
    changes.add(cutoffId, 10, 0.2);
    changes.add(qId, 20, 0.9);
    changes.add(typeId, 30, 1.0);
    changes.add(slopeId, 40, 1.0);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters the sections as 0: the output is a run with zeros there.
TEST(FilterVst3Host, NonFiniteSamplesActAsZeros)
{
    FilterVst3 clean, dirty;
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (FilterVst3* p : {&clean, &dirty}) {
        // Both instances get the same Slope before they start, so only the injected samples can
        // set them apart.
        ASSERT_EQ(p->controller->setParamNormalized(slopeId, 1.0), kResultOk);
        p->start(48000.0, 256);
    }
    // Subtracting from 0.0f gives +0 where x is 0, while a plain negation would give -0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; });
}

// ---------------------------------------------------------------------------- VST2

TEST(FilterVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t type = p.parameterIndex("Type");
    const int32_t cutoff = p.parameterIndex("Cutoff");
    const int32_t slope = p.parameterIndex("Slope");
    // The lookups must succeed before the indices are used in setParameter below.
    ASSERT_GE(type, 0);
    ASSERT_GE(cutoff, 0);
    ASSERT_GE(slope, 0);
    // Channels 0 and 1 are the inputs, 2 and 3 the outputs. The counter is made after the inputs
    // are filled, so it covers the processing call and not the set-up.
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
    // The sizes include an empty block and an odd one. The last must be 4096, since the check
    // after the loop reads sample 4095 as the newest output.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.5f);
    EXPECT_NEAR(p.channels[2][4095], 0.5f, 1e-3f) << "a constant passes the low pass";
    p.effect->setParameter(p.effect, type, 2.0f / 6.0f); // high pass
    // Twelve full blocks let the crossfade end and the constant die away before the level is read.
    for (int b = 0; b < 12; ++b)
        play(4096, 0.5f);
    EXPECT_LT(std::fabs(p.channels[2][4095]), 1e-4f) << "and not the high pass";

    // No block is processed between these two calls and the save, so the chunk must hold values
    // that were set but not yet played.
    p.effect->setParameter(p.effect, cutoff, 0.25f);
    p.effect->setParameter(p.effect, slope, 0.6f);
    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // 2/6 and 0.6 have no exact float form, hence the comparison within a few rounding steps; the
    // chunk itself must match exactly.
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, type), 2.0f / 6.0f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, cutoff), 0.25f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, slope), 0.6f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::filterhost
