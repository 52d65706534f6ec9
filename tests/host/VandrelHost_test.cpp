// The flagship through the loaders the build makes for it, with the configuration and presets
// its bundle carries: scan, the four host parameters with the bypass inverted, the sound of
// its knobs, every block size and rate, byte-exact state, and no allocation while processing.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid::test::vandrelhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "Vandrel";

enum : ParamID
{
    midId = 0,
    highId = 1,
    enabledId = 409,
    trimId = 416,
};

// The level change in dB of a 0.25 sine at `frequency` through `p` at 48 kHz, over the second
// half of a quarter second.
double sineGainDb(LoadedVst3Effect& p, double frequency, ParamChanges* changes)
{
    p.start(48000.0, 512);
    double in = 0.0, out = 0.0;
    for (int b = 0; b < 24; ++b) {
        for (int i = 0; i < 512; ++i)
            p.channel(0)[i] = p.channel(1)[i] = sineAt(b * 512 + i, 48000.0, frequency, 0.25f);
        p.process(512, b == 0 ? changes : nullptr);
        if (b < 12)
            continue;
        for (int i = 0; i < 512; ++i) {
            in += double(p.channel(0)[i]) * p.channel(0)[i];
            out += double(p.outLeft()[i]) * p.outLeft()[i];
        }
    }
    p.component->setActive(false);
    return 10.0 * std::log10(out / in);
}

TEST(VandrelVst3Host, ScansWithFourParametersAndTheBypassInverted)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    PFactoryInfo factoryInfo;
    ASSERT_EQ(p.factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Corvid Digital");
    EXPECT_EQ(factoryInfo.flags, 0x10);
    // In host order, the bypass third; the MIDI controllers follow.
    const ParamID ids[] = {midId, highId, enabledId, trimId};
    ASSERT_GE(p.controller->getParameterCount(), int32(std::size(ids)));
    for (int32 i = 0; i < 4; ++i) {
        ParameterInfo info;
        ASSERT_EQ(p.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, ids[i]) << i;
    }
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    EXPECT_EQ(p.controller->getParamNormalized(enabledId), 0.0);
}

// The bundled configuration is what the knobs drive: Mid Glisk lifts 3 kHz by up to 6 dB,
// Trim sets the output, bypass passes the input.
TEST(VandrelVst3Host, TheKnobsShapeTheSoundThroughTheBundledConfiguration)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EXPECT_NEAR(sineGainDb(p, 3000.0, nullptr), 0.0, 0.05);
    ParamChanges mid;
    mid.add(midId, 0, 1.0);
    EXPECT_NEAR(sineGainDb(p, 3000.0, &mid), 6.0, 0.3);
    ParamChanges trim;
    trim.add(midId, 0, 0.0);
    trim.add(trimId, 0, p.normalised(trimId, -6.0));
    EXPECT_NEAR(sineGainDb(p, 3000.0, &trim), -6.0, 0.1);
    ParamChanges bypass;
    bypass.add(enabledId, 0, 1.0);
    EXPECT_NEAR(sineGainDb(p, 3000.0, &bypass), 0.0, 0.01);
}

TEST(VandrelVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        b.changes.add(midId, 0, b.pass == 0 ? 1.0 : 0.3);
        b.changes.add(highId, 0, 0.7);
        TwoTones{}.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        // Two lifts of at most 6 dB each on tones of 0.3 and 0.2.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 1.3f) << i;
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

TEST(VandrelVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(midId, 0.4), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(highId, 0.8), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(trimId, a.normalised(trimId, -2.5)), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_FLOAT_EQ(float(b.controller->getParamNormalized(midId)), 0.4f);
    EXPECT_NEAR(b.plain(trimId), -2.5, 1e-4);
    EXPECT_EQ(b.state(), saved);
}

TEST(VandrelVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    TwoTones{}.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(midId, 10, 1.0);
    changes.add(highId, 20, 0.5);
    changes.add(trimId, 30, 0.25);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(VandrelVst2Host, ParametersBlocksAndChunk)
{
    std::string saved;
    {
        LoadedVst2Effect p(kProduct, 4096);
        ASSERT_TRUE(p.effect);
        EXPECT_EQ(p.effect->numInputs, 2);
        EXPECT_EQ(p.effect->numParams, 4);
        EXPECT_EQ(p.effect->initialDelay, 0);
        EXPECT_EQ(p.effect->getParameter(p.effect, 2), 0.0f); // not bypassed
        p.effect->setParameter(p.effect, 0, 0.6f);
        p.effect->setParameter(p.effect, 3, 0.5f);
        for (int frames : {0, 1, 64, 4096, 333}) {
            for (int i = 0; i < frames; ++i)
                p.channels[0][size_t(i)] = p.channels[1][size_t(i)] = 0.25f * std::sin(0.01f * float(i));
            AllocationCounter counter;
            p.process(frames);
            EXPECT_EQ(counter.allocations(), 0u) << frames;
            for (int i = 0; i < frames; ++i)
                ASSERT_TRUE(std::isfinite(p.channels[2][size_t(i)])) << i;
        }
        saved = p.chunk();
        ASSERT_FALSE(saved.empty());
    }
    LoadedVst2Effect again(kProduct);
    ASSERT_TRUE(again.effect);
    ASSERT_EQ(again.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(again.chunk(), saved);
    EXPECT_EQ(again.effect->getParameter(again.effect, 0), 0.6f);
    EXPECT_EQ(again.effect->getParameter(again.effect, 3), 0.5f);
}

} // namespace
} // namespace corvid::test::vandrelhost
