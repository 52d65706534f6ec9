// "wUj Reverb" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, automation of Size and Decay, bypass at "Enabled", byte-exact
// state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corvid::test::reverbhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Loads the reverb anew in each test and checks it only from the host's side: what it lists, what
// it plays and what it saves. While a VST3 instance plays, parameter moves travel in a
// ParamChanges list handed over with a block, each at a frame offset within it; the VST2 test
// calls setParameter between blocks instead. The VST3 tests stop unless ready() holds, and start()
// sets rate and block size before a test's own process calls. The tests share only constants, so
// their order doesn't matter.
constexpr const char* kProduct = "wUj Reverb";

// Host ids are positions in the product's complete list: the six first, "Enabled" after the
// modulation slots.
enum : ParamID
{
    sizeId = 0,
    decayId = 1,
    dampenId = 2,
    widthId = 3,
    mixId = 4,
    earlyId = 5,
    enabledId = 311,
};

constexpr TwoTones twoTones{440.0, 3100.0};

TEST(ReverbVst3Host, ScansWithSixParametersAndEnabledAsBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // The vectors are compared whole, so an extra listed parameter or a changed order fails the
    // scan too.
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Size", sizeId}, {"Decay", decayId}, {"Dampen", dampenId}, {"Width", widthId}, {"Mix", mixId},
        {"Early", earlyId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(sizeId), 1.0, 1e-6);
    EXPECT_NEAR(p.plain(decayId), 3.0, 1e-5);
    EXPECT_NEAR(p.plain(dampenId), 24.0, 1e-4);
    String128 text;
    // Normalised 0.24 must read as 24.0, the plain default checked above, so the text and the
    // plain value agree.
    ASSERT_EQ(p.controller->getParamStringByValue(dampenId, 0.24, text), kResultOk);
    EXPECT_EQ(asciiText(text), "24.0?dB/s"); // the unit after a narrow no-break space
}

TEST(ReverbVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    float loudest = 0.0f;
    EveryBlockSizeRun run;
    // Clears the peak that the end callback judges, so a loud stretch can't hide a later silent
    // one.
    run.begin = [&](double) { loudest = 0.0f; };
    run.block = [&](HostBlock& b) {
        // Normalised values: pass 0 puts Size at its top and Decay at 0.2, any other pass puts
        // Size at its bottom and Decay at its top, so both jump whenever the pass changes.
        b.changes.add(sizeId, 0, b.pass == 0 ? 1.0 : 0.0);
        b.changes.add(decayId, 0, b.pass == 0 ? 0.2 : 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    // A failed ASSERT leaves only this lambda, not the test that set it up.
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        loudest = std::max(loudest, std::fabs(p.outLeft()[i]));
    };
    // The lower bound rejects silence and the upper one a tail that builds up; the peak is taken
    // from the left output alone.
    run.end = [&](double) {
        EXPECT_GT(loudest, 1e-3f);
        EXPECT_LT(loudest, 4.0f);
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

TEST(ReverbVst3Host, AutomatesSizeAndDecayAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    // A ramp of Size across a block, and Decay at its top, take effect.
    ParamChanges changes;
    changes.add(sizeId, 0, 0.0);
    // Frame 511 is the last of the block, so with the point at frame 0 the ramp spans all 512
    // frames.
    changes.add(sizeId, 511, 1.0);
    changes.add(decayId, 0, 1.0);
    play(8, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    {
        // The same blocks without the automation sound different.
        LoadedVst3Effect still(kProduct);
        // This instance gets the same 4096 frames at its defaults. Had the first one ignored its
        // changes, both would have had the same input and settings, and their last blocks could
        // match.
        ASSERT_TRUE(still.ready());
        still.start(48000.0, 512);
        for (int b = 0; b < 8; ++b) {
            twoTones.feed(still, 512, 512 * b, 48000.0);
            still.process(512);
        }
        EXPECT_FALSE(std::equal(still.outLeft(), still.outLeft() + 512, p.outLeft()));
    }
    changes.clear();
    changes.add(mixId, 0, 0.0);
    // The change arrives in the first block only; the other three give it time to settle before
    // the output is compared.
    play(4, &changes);
    EXPECT_TRUE(outputIsInput(p, 512)) << "Mix 0 passes the input";
    changes.clear();
    changes.add(mixId, 0, 1.0);
    play(4, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    // Mix is back at 1, so an output equal to the input now has to come from the bypass. Frame 7
    // puts the switch inside a block, and ten blocks (5120 frames, about 107 ms) leave room for it
    // to finish.
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(ReverbVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(sizeId, a.normalised(sizeId, 1.5)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(decayId, a.normalised(decayId, 8.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(earlyId, 0.7), kResultOk);
    // The edits above went to the controller alone and no block was processed, so the saved state
    // has to pick them up without one.
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(sizeId), 1.5, 1e-5);
    EXPECT_NEAR(b.plain(decayId), 8.0, 1e-4);
    // Only the component was given the state, yet this reads the controller, so the restored
    // values must have reached it too.
    EXPECT_NEAR(b.controller->getParamNormalized(earlyId), 0.7, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(ReverbVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    // Four blocks run before the measurement, so work done once at the start isn't what gets
    // counted.
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(sizeId, 10, 1.0);
    changes.add(decayId, 20, 0.9);
    changes.add(dampenId, 30, 1.0);
    changes.add(mixId, 40, 0.3);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(ReverbVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    // At half Mix the output carries both the dry path and the reverb, so a bad sample leaking
    // through either one shows.
    settings.add(mixId, 0, 0.5);
    settings.add(earlyId, 0, 0.5);
    // The dry path passes a replaced sample as it came; the lines take it as 0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(ReverbVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t size = p.parameterIndex("Size");
    const int32_t decay = p.parameterIndex("Decay");
    const int32_t mix = p.parameterIndex("Mix");
    ASSERT_GE(size, 0);
    ASSERT_GE(decay, 0);
    ASSERT_GE(mix, 0);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        // Created after the buffers are filled, so that the count covers process() and nothing
        // else in the block.
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    // Starts with an empty block and goes up to the 4096 frames given to the constructor, with an
    // odd size between two full ones.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    p.effect->setParameter(p.effect, size, 0.0f);
    p.effect->setParameter(p.effect, decay, 1.0f);
    p.effect->setParameter(p.effect, mix, 0.0f);
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    // Mix 0: the input alone.
    EXPECT_EQ(p.channels[2][4095], 0.25f);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    // The value argument carries the byte count and the pointer the data; a result of 1 means the
    // chunk was taken.
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // Indices looked up by name on the first instance serve here as well, since both load the same
    // product.
    EXPECT_EQ(q.effect->getParameter(q.effect, size), 0.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, decay), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::reverbhost
