// "wUj Flanger" through its installed loaders, as a VST3 and as a VST2 host drives it: scan
// with the bypass at its own id, every block size and rate in both modes, the 16-sample
// latency, automation of the mix and the mode, bypass, byte-exact state, no allocation
// while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::flangerhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Loads the built flanger and checks it through both plug-in formats. Inputs come from pure
// functions of the sample position, so an output block can be compared sample for sample with the
// input 16 samples earlier, which is what a mix of 0 and the bypass must give. Cases that depend
// on the mode run once with Scroll off and once with it on, each time on new instances, so no
// delayed sound carries over. The VST2 case plays constants, whose settled level can be worked out
// by hand.
constexpr const char* kProduct = "wUj Flanger";

// Host ids are positions in the product's complete list: the nine controls first, "Enabled"
// after the modulation slots.
enum : ParamID
{
    delayId = 0,
    depthId = 1,
    rateId = 2,
    offsetId = 3,
    motionId = 4,
    feedbackId = 5,
    spreadId = 6,
    mixId = 7,
    scrollId = 8,
    enabledId = 416,
};

float toneAt(int64_t i, double rate, double frequency, float amplitude)
{
    // An index before 0 gives silence, as a delayed copy of the input has before its first sample.
    if (i < 0)
        return 0.0f;
    // The phase is worked out in double and narrowed last, so late positions stay accurate. The
    // same index gives the same float in feed() and in a later comparison, which the exact checks
    // rely on.
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
}

float leftAt(int64_t i, double rate) { return toneAt(i, rate, 440.0, 0.3f); }
float rightAt(int64_t i, double rate) { return toneAt(i, rate, 650.0, 0.2f); }

// A tone on the left and another on the right, so a channel read from the other one shows.
void feed(LoadedVst3Effect& p, int frames, int64_t t, double rate)
{
    for (int i = 0; i < frames; ++i) {
        p.channel(0)[i] = leftAt(t + i, rate);
        p.channel(1)[i] = rightAt(t + i, rate);
    }
}

TEST(FlangerVst3Host, ScansTheNineAndTheBypassAtItsOwnId)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    // The bypass id is past the nine listed ids, so it must be reported by itself and stay out of
    // the list below.
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Delay", delayId},       {"Depth", depthId},   {"Rate", rateId}, {"Offset", offsetId}, {"Motion", motionId},
        {"Feedback", feedbackId}, {"Spread", spreadId}, {"Mix", mixId},   {"Scroll", scrollId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(scrollId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "on");
    // The text "on" must lead back to the exact value it was made from.
    EXPECT_EQ(p.normalisedOfText(scrollId, "on"), 1.0);
    EXPECT_NEAR(p.plain(delayId), 0.001, 1e-7);
    // Values below 0.5 are negative feedback and values above it positive.
    EXPECT_NEAR(p.controller->getParamNormalized(feedbackId), 0.5, 1e-6) << "no feedback sits in the middle";
}

TEST(FlangerVst3Host, ProcessesEveryBlockSizeAtEveryRateAndReportsItsLatency)
{
    for (double scroll : {0.0, 1.0}) {
        // A new instance for each mode starts with nothing in its delay from the other.
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        SCOPED_TRACE(::testing::Message() << "scroll " << scroll);
        EveryBlockSizeRun run;
        run.rates = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
        run.block = [&](HostBlock& b) {
            // The settings are sent again at the first sample of each block, with Depth and
            // Feedback at their top. The level is not bounded here, only required to be finite.
            b.changes.add(scrollId, 0, scroll);
            b.changes.add(depthId, 0, 1.0);
            b.changes.add(feedbackId, 0, 1.0);
            b.changes.add(motionId, 0, 0.8);
            feed(p, b.frames, b.start, b.rate);
        };
        run.frame = [&](const HostBlock&, int i) {
            ASSERT_TRUE(std::isfinite(p.outLeft()[i])) << i;
            ASSERT_TRUE(std::isfinite(p.outRight()[i])) << i;
        };
        // The latency is 16 samples at every rate, not a fixed time.
        run.latency = [](double) { return 16u; };
        // A fatal assertion leaves only the function it stands in, so this wrapper is what stops
        // the loop over the modes.
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// Mix automated to 0 gives the input 16 samples late exactly; the mode switches; bypass
// gives the input late by the same 16 samples.
TEST(FlangerVst3Host, AutomatesMixAndScrollAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            feed(p, 512, t, 48000.0);
            t += 512;
            // Only the first block carries the changes; the blocks after it let them settle.
            p.process(512, b == 0 ? first : nullptr);
        }
    };
    auto lateInput = [&] {
        // play() has already moved t past the block that the outputs still hold. After 8 blocks t
        // is 4096, so the block began at 3584 and its first output must equal the input at 3568.
        const int64_t start = t - 512;
        for (int i = 0; i < 512; ++i)
            if (p.outLeft()[i] != leftAt(start + i - 16, 48000.0) || p.outRight()[i] != rightAt(start + i - 16, 48000.0))
                return false;
        return true;
    };
    play(8, nullptr);
    // With the default mix the delayed sound is heard, which also shows that lateInput() can tell
    // the difference.
    EXPECT_FALSE(lateInput());
    ParamChanges changes;
    // The change comes at sample 100 of the first block and the check reads the fourth, which
    // leaves 412 + 1024 = 1436 samples, about 30 ms, for the mix to settle.
    changes.add(mixId, 100, 0.0);
    play(4, &changes);
    EXPECT_TRUE(lateInput());
    changes.clear();
    changes.add(mixId, 0, 1.0);
    changes.add(scrollId, 0, 1.0);
    changes.add(offsetId, 0, 0.75);
    play(8, &changes);
    EXPECT_FALSE(lateInput());
    changes.clear();
    // The checked block is the tenth and starts 9 · 512 - 7 = 4601 samples after the change, about
    // 96 ms. A bypass without the delay would fail, as the host goes on lining up the track by the
    // reported latency.
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(lateInput());
}

TEST(FlangerVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(delayId, a.normalised(delayId, 0.005)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(scrollId, 1.0), kResultOk);
    // Motion and Feedback are set by normalised value and read back below as plain ones, which
    // pins their curves too: 0.69905 is a motion of 1, and 0.25 is a feedback of about -0.693 and
    // not half of the range.
    ASSERT_EQ(a.controller->setParamNormalized(motionId, 0.69905), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(feedbackId, 0.25), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(delayId), 0.005, 1e-6);
    EXPECT_EQ(b.controller->getParamNormalized(scrollId), 1.0);
    EXPECT_NEAR(b.plain(motionId), 1.0, 1e-4);
    EXPECT_NEAR(b.plain(feedbackId), -0.69296, 1e-5);
    EXPECT_EQ(b.state(), saved);
}

TEST(FlangerVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    // The input is written once and the warm-up blocks reuse it; the sound does not matter here,
    // only what processing allocates.
    feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(delayId, 10, 0.9);
    // The mode switches in the same block in which the delay, spread, feedback and motion move.
    changes.add(scrollId, 20, 1.0);
    changes.add(spreadId, 30, 1.0);
    changes.add(feedbackId, 40, 0.0);
    changes.add(motionId, 50, 0.1);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(FlangerVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double scroll : {0.0, 1.0}) {
        SCOPED_TRACE(scroll);
        LoadedVst3Effect clean(kProduct), dirty(kProduct);
        ASSERT_TRUE(clean.ready() && dirty.ready());
        for (LoadedVst3Effect* p : {&clean, &dirty})
            p->start(48000.0, 256);
        ParamChanges settings;
        settings.add(scrollId, 0, scroll);
        // With Feedback at its top, a NaN that got into the delay would come round again and
        // again, so the 40 blocks would show it long after the sample itself.
        settings.add(feedbackId, 0, 1.0);
        expectNonFiniteSamplesActAsZeros(
            clean, dirty, [](int c, int64_t t) { return c == 0 ? leftAt(t, 48000.0) : rightAt(t, 48000.0); },
            {.blocks = 40, .settings = &settings});
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(FlangerVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    // Both formats must report the same 16 samples.
    EXPECT_EQ(p.effect->initialDelay, 16);
    const int32_t scroll = p.parameterIndex("Scroll");
    const int32_t mix = p.parameterIndex("Mix");
    // The VST2 index equals the VST3 id of the same control.
    ASSERT_EQ(scroll, 8);
    ASSERT_GE(mix, 0);
    // Filling the inputs stays outside the counter, which sees only the processing call.
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    // The last block is a full one, so sample 4095 is the newest output. By then the delay holds
    // the constant as well: 0.25 dry and 0.25 delayed, each weighted by 0.7071, add up to about
    // 0.3536.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    // A constant: dry and delayed alike, at equal power.
    EXPECT_NEAR(p.channels[2][4095], 0.25f * 1.4142135f, 1e-4f);
    p.effect->setParameter(p.effect, mix, 0.0f);
    p.effect->setParameter(p.effect, scroll, 1.0f);
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    EXPECT_TRUE(std::isfinite(p.channels[2][4095]));

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // 1 and 0 are exact as floats, so these can be compared without a tolerance.
    EXPECT_EQ(q.effect->getParameter(q.effect, scroll), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::flangerhost
