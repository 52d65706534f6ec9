// "Ravelon" through the loaders the build installs for it, as a VST3 and as a
// VST2 host drives it: scan, every block size and rate, automation of the section count,
// bypass, byte-exact state, no allocation while processing, and the VST2 program bank.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::test::ravelonhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The same string names the product for both loaders and is the class name the scan test expects,
// so a rename is made in this one place.
constexpr const char* kProduct = "Ravelon";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    amountId = 0,
    frequencyId = 1,
    pinchId = 2,
    ignoreId = 3,
    // Used by the scan test alone, to pin where the bypass sits; the automation test takes the id
    // from p.bypass instead.
    enabledId = 309,
};

constexpr TwoTones twoTones{440.0, 3100.0};

TEST(RavelonVst3Host, ScansWithFourParametersAndBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_STREQ(ci.version, "1.0.9");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // A step count of 0 means continuous, and n steps give n + 1 values: Amount has 33 settings
    // and the last parameter is a switch.
    const struct
    {
        const char* title;
        ParamID id;
        int32 steps;
    } expected[] = {{"Amount", amountId, 32}, {"Frequency", frequencyId, 0}, {"Pinch", pinchId, 0},
                    {"Please Ignore :(", ignoreId, 1}};
    const std::vector<ParameterInfo> listed = p.listedParameterInfos();
    // Fatal on purpose: the loop below indexes expected by the position in listed, so a longer
    // list would read past the array.
    ASSERT_EQ(listed.size(), std::size(expected));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(asciiText(listed[i].title), expected[i].title);
        EXPECT_EQ(listed[i].id, expected[i].id) << expected[i].title;
        EXPECT_EQ(listed[i].stepCount, expected[i].steps) << expected[i].title;
    }
    // Defaults, read before anything is set. Amount is stepped and must match exactly; Frequency
    // is allowed a little rounding.
    EXPECT_EQ(p.plain(amountId), 16.0);
    EXPECT_NEAR(p.plain(frequencyId), 200.0, 1e-2);
}

TEST(RavelonVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        // The first pass runs the largest section count and any later one a quarter of it: 0.25 of
        // 32 steps is step 8.
        b.changes.add(amountId, 0, b.pass == 0 ? 1.0 : 0.25);
        b.changes.add(frequencyId, 0, 0.6);
        b.changes.add(pinchId, 0, 0.5);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // All-pass sections keep the level; a transient overshoots a little at most.
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]));
        // The limits are 0.6 on the left and 0.4 on the right. A NaN fails them too, because every
        // ordered comparison with NaN is false.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.3f * 2.0f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.2f * 2.0f) << i;
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

// Amount 0 must pass the input through and Amount 1 must not. Amount is still 1 when bypass comes
// on, so the last match can only be due to the bypass.
TEST(RavelonVst3Host, AutomatesTheCountAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    // The position t is kept outside the lambda, so the three calls share one timeline.
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    ParamChanges changes;
    changes.add(amountId, 0, 0.0);
    play(4, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
    changes.clear();
    changes.add(amountId, 0, 1.0);
    play(4, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    // The switch falls at frame 7, inside a block. Ten blocks, 5120 frames, go by before the
    // output is compared, which leaves time for a transition.
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(RavelonVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    // 24 and the 2000 below differ from the defaults of 16 and 200 that the scan test pins, so b
    // cannot pass by ignoring the state.
    ASSERT_EQ(a.controller->setParamNormalized(amountId, a.normalised(amountId, 24.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(frequencyId, a.normalised(frequencyId, 2000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(ignoreId, 0.0), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_EQ(b.plain(amountId), 24.0);
    EXPECT_NEAR(b.plain(frequencyId), 2000.0, 0.1);
    EXPECT_EQ(b.controller->getParamNormalized(ignoreId), 0.0);
    // Saving again must give the same bytes, which also catches a value that shifts slightly on
    // loading.
    EXPECT_EQ(b.state(), saved);
}

TEST(RavelonVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    // Warm-up blocks, so that work done only at the start is over before allocations are counted.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // The three changes land on different frames of a block, and Amount goes to its maximum, where
    // the most sections are in use.
    changes.add(amountId, 10, 1.0);
    changes.add(frequencyId, 20, 0.9);
    changes.add(pinchId, 30, 1.0);
    expectProcessingAllocatesNothing(p, changes);
}

// ---------------------------------------------------------------------------- VST2

TEST(RavelonVst2Host, ProcessesAndSwitchesEightPrograms)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    EXPECT_EQ(p.effect->numPrograms, 8);
    const int32_t amount = p.parameterIndex("Amount");
    ASSERT_GE(amount, 0);
    // Covers an empty block, a single frame, the full 4096 the effect was loaded with, and an odd
    // length after it.
    for (int frames : {0, 1, 64, 4096, 333}) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = 0.25f;
        // Created after the buffers are filled and read straight after process, to keep the test's
        // own work out of the count.
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    }
    p.effect->setParameter(p.effect, amount, 0.75f);
    p.dispatch(vst2::effSetProgram, 0, 4);
    EXPECT_EQ(p.dispatch(vst2::effGetProgram), 4);
    // Program 4 was never stored: the sound stays.
    EXPECT_EQ(p.effect->getParameter(p.effect, amount), 0.75f);
    // This edit belongs to program 4. Going back to 0 must bring back 0.75, and returning to 4
    // must bring back 0.25, so each switch keeps the values of the program it leaves.
    p.effect->setParameter(p.effect, amount, 0.25f);
    p.dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_EQ(p.dispatch(vst2::effGetProgram), 0);
    EXPECT_EQ(p.effect->getParameter(p.effect, amount), 0.75f);
    p.dispatch(vst2::effSetProgram, 0, 4);
    EXPECT_EQ(p.effect->getParameter(p.effect, amount), 0.25f);
}

TEST(RavelonVst2Host, TheChunkCarriesEveryProgramAndTheCurrentOne)
{
    LoadedVst2Effect a(kProduct);
    ASSERT_TRUE(a.effect);
    const int32_t amount = a.parameterIndex("Amount");
    for (int k = 0; k < 8; ++k) {
        // The program is selected before its value is set, since setParameter acts on the current
        // program. Program k gets k/8, from 0 to 0.875; eighths are exact in binary, so the
        // comparison at the end needs no tolerance.
        a.dispatch(vst2::effSetProgram, 0, k);
        a.effect->setParameter(a.effect, amount, static_cast<float>(k) / 8.0f);
    }
    // Program 5 is neither the first nor the last one selected above, so the chunk has to carry
    // the current program for b to report it.
    a.dispatch(vst2::effSetProgram, 0, 5);
    const std::string saved = a.chunk();

    LoadedVst2Effect b(kProduct);
    ASSERT_EQ(b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())),
              1);
    EXPECT_EQ(b.dispatch(vst2::effGetProgram), 5);
    // Compared before the loop below, which switches programs and so changes the current one that
    // the chunk records.
    EXPECT_EQ(b.chunk(), saved);
    for (int k = 0; k < 8; ++k) {
        b.dispatch(vst2::effSetProgram, 0, k);
        EXPECT_EQ(b.effect->getParameter(b.effect, amount), static_cast<float>(k) / 8.0f) << k;
    }
}

} // namespace
} // namespace corvid::test::ravelonhost
