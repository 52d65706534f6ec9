// "wUj Phaser" through its installed loaders, as a VST3 and as a VST2 host drives it: scan with
// a stepped "Order", every block size and rate, automation of the order and the mix, bypass,
// byte-exact state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::phaserhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Phaser";

// Host ids are positions in the product's complete list, "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    orderId = 1,
    cutoffId = 2,
    depthId = 3,
    rateId = 4,
    spreadId = 5,
    mixId = 6,
};

constexpr TwoTones twoTones{440.0, 3100.0};

TEST(PhaserVst3Host, ScansWithEnabledAndSixParametersInHostOrder)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // Rows stand in the order the host must list them. In VST3 a step count of 0 means continuous,
    // and 6 means seven positions, so "Order" alone is stepped. "Enabled" has no row; it is
    // checked as the bypass parameter above.
    const struct
    {
        const char* title;
        ParamID id;
        int32 steps;
    } expected[] = {{"Order", orderId, 6}, {"Cutoff", cutoffId, 0}, {"Depth", depthId, 0},
                    {"Rate", rateId, 0},   {"Spread", spreadId, 0}, {"Mix", mixId, 0}};
    const std::vector<ParameterInfo> listed = p.listedParameterInfos();
    // The loop indexes `expected` by the listed count, so a wrong count has to end the test here.
    ASSERT_EQ(listed.size(), std::size(expected));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(asciiText(listed[i].title), expected[i].title);
        EXPECT_EQ(listed[i].id, expected[i].id) << expected[i].title;
        EXPECT_EQ(listed[i].stepCount, expected[i].steps) << expected[i].title;
    }
    String128 text;
    // Halfway through the seven positions is step 3 counted from 0 (0.5 * 6), the fourth one, and
    // its text is "4".
    ASSERT_EQ(p.controller->getParamStringByValue(orderId, 0.5, text), kResultOk);
    EXPECT_EQ(asciiText(text), "4");
    EXPECT_NEAR(p.plain(cutoffId), 500.0, 1e-3);
}

TEST(PhaserVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        // The first pass runs at the highest order and the later ones at the lowest, so both ends
        // meet every block size. Rate and Depth stay at their maximum to keep the sweep at its
        // widest.
        b.changes.add(orderId, 0, b.pass == 0 ? 1.0 : 0.0);
        b.changes.add(rateId, 0, 1.0);
        b.changes.add(depthId, 0, 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // The dry and all-pass halves, each at most the input's level.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.3f * 1.5f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.2f * 1.5f) << i;
    };
    // No latency may be reported, whatever the rate.
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

TEST(PhaserVst3Host, AutomatesOrderAndMixAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    ParamChanges changes;
    changes.add(orderId, 0, 1.0);
    play(8, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    // The change lands inside the first block; 4 * 512 - 100 = 1948 frames then remain for the
    // output to settle before it is compared with the input.
    changes.add(mixId, 100, 0.0);
    play(4, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
    changes.clear();
    // Mix has to return to 1 before the bypass is tried: at Mix 0 the output already equals the
    // input, and a bypass that did nothing would pass.
    changes.add(mixId, 0, 1.0);
    play(4, &changes);
    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(PhaserVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    // The values are set through the controller and the test plays no block before saving, so the
    // state must pick up edits that came without any processing.
    ASSERT_EQ(a.controller->setParamNormalized(orderId, a.normalised(orderId, 6.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(cutoffId, a.normalised(cutoffId, 2000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(spreadId, 0.9), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    // Order is stepped and must come back exactly; Cutoff and Spread are continuous and get a
    // tolerance. Saving again below is the stricter check, as it compares all the bytes.
    EXPECT_EQ(b.plain(orderId), 6.0);
    EXPECT_NEAR(b.plain(cutoffId), 2000.0, 0.1);
    EXPECT_NEAR(b.controller->getParamNormalized(spreadId), 0.9, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(PhaserVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    // Four blocks run before the measured ones, so work done only at the start is not counted as
    // an allocation while processing.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(orderId, 10, 1.0);
    changes.add(cutoffId, 20, 0.9);
    changes.add(depthId, 30, 1.0);
    changes.add(mixId, 40, 0.3);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(PhaserVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(orderId, 0, 1.0);
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(PhaserVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t order = p.parameterIndex("Order");
    const int32_t depth = p.parameterIndex("Depth");
    ASSERT_GE(order, 0);
    ASSERT_GE(depth, 0);
    auto play = [&](int frames, float value) {
        // Channels 0 and 1 are the inputs and channel 2 is the first output. The counter is
        // created after this fill, so it covers only the processing.
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    // Sizes run from an empty block through a single frame and an odd 333 up to 4096, the maximum
    // the loader was given. The last block is a full one, so frame 4095 read below belongs to it.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    // At 0 Hz every all-pass section passes: the constant comes back whole.
    EXPECT_NEAR(p.channels[2][4095], 0.25f, 1e-4f);
    p.effect->setParameter(p.effect, order, 1.0f);
    p.effect->setParameter(p.effect, depth, 0.0f);
    // 4 * 4096 = 16384 frames let the new Order and Depth settle before the last sample is read.
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    EXPECT_NEAR(p.channels[2][4095], 0.25f, 1e-4f);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    // Index 0 asks for the whole bank chunk, not a single preset. `saved` is not const because the
    // opcode takes a mutable pointer.
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, order), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, depth), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::phaserhost
