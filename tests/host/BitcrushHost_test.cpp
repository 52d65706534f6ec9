// "wUj Bitcrush" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, automation of every parameter, bypass against the 3-sample
// latency, byte-exact state, no allocation while processing, and NaN or infinite input
// samples.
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

namespace corvid::test::bitcrushhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Plays known signals into loaded instances of the effect and checks the samples, parameter values
// and state bytes that come back. Each test loads its own instances, so the tests share no state
// and can run in any order. The VST3 tests queue parameter points in ParamChanges, fill the input
// channels, hand both to a process call and then read the outputs, while the VST2 test sets
// parameters directly and finds their indices by name. Expected values hold only once a change has
// settled, so several tests play extra blocks before they compare.
constexpr const char* kProduct = "wUj Bitcrush";

// Host ids are positions in the product's complete list: "Mix" came later.
enum : ParamID
{
    enabledId = 0,
    rateId = 1,
    bitsId = 2,
    adcQualityId = 3,
    dacQualityId = 4,
    ditherId = 5,
    quantizeId = 6,
    // An id isn't a place in the listed order: the scan test expects Mix seventh in the list and
    // still under 312. Hosts store automation by id, so renumbering it would detach saved
    // automation.
    mixId = 312,
};

// Crushing settings: Rate 4000 Hz, 6 bits, full dither.
void crush(LoadedVst3Effect& p, ParamChanges& changes)
{
    // Rate and Bits are given in plain units and converted through the instance, while Dither goes
    // in already normalised. The points sit at frame 0 and take effect only when the list is
    // passed to a process call.
    changes.add(rateId, 0, p.normalised(rateId, 4000.0));
    changes.add(bitsId, 0, p.normalised(bitsId, 6.0));
    changes.add(ditherId, 0, 1.0);
}

TEST(BitcrushVst3Host, ScansWithSevenParametersAndMixLast)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    PClassInfo ci;
    ASSERT_EQ(p.factory->getClassInfo(0, &ci), kResultOk);
    // A VST3 host finds the plug-in of a saved session by this class id, so changing it would
    // leave existing sessions without their effect.
    const uint8_t classBytes[16] = {0x71, 0xFE, 0x69, 0x7D, 0x00, 0xC0, 0x48, 0x6F,
                                    0x00, 0x49, 0x2E, 0x14, 0x00, 0x51, 0xE9, 0x99};
    EXPECT_EQ(std::memcmp(ci.cid, classBytes, 16), 0);
    const PClassInfo2 ci2 = p.classInfo();
    EXPECT_STREQ(ci2.name, kProduct);
    EXPECT_STREQ(ci2.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // Comparing vectors checks the order as well as the names and ids. "Enabled" isn't in this
    // list; it is checked as the bypass parameter above.
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Rate", rateId},     {"Bits", bitsId},         {"ADC Quality", adcQualityId}, {"DAC Quality", dacQualityId},
        {"Dither", ditherId}, {"Quantize", quantizeId}, {"Mix", mixId}};
    EXPECT_EQ(p.listedParameters(), expected);
    // Nothing has been set on this instance, so these are the defaults: 44100 Hz, 16 bits and Mix
    // at full.
    EXPECT_NEAR(p.plain(rateId), 44100.0, 0.05);
    EXPECT_NEAR(p.plain(bitsId), 16.0, 1e-6);
    EXPECT_EQ(p.controller->getParamNormalized(mixId), 1.0);
}

TEST(BitcrushVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.rates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    run.block = [&](HostBlock& b) {
        crush(p, b.changes);
        // The phase comes from b.start + i, so the sine runs on unbroken across block borders
        // whatever the block size.
        for (int i = 0; i < b.frames; ++i)
            mirror(p, i, sineAt(b.start + i, b.rate, 300.0f, 0.2f));
    };
    run.frame = [&](const HostBlock&, int i) {
        // The limit is twice the input's 0.2 peak, which leaves room for 6-bit rounding and
        // dither. A NaN fails too, since it compares false with any limit.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.4f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.4f) << i;
    };
    // The latency is counted in samples and doesn't depend on the rate.
    run.latency = [](double) { return 3u; };
    processEveryBlockSize(p, run);
}

// Each parameter moved mid-block changes what comes out from there on, and bypass gives the
// input back three samples late, in step with the latency the host compensates.
TEST(BitcrushVst3Host, AutomatesEveryParameterAndBypassesInStepWithTheLatency)
{
    const struct
    {
        ParamID id;
        double value; // plain
    } moves[] = {{rateId, 2000.0},   {bitsId, 3.0},   {adcQualityId, 1.0}, {dacQualityId, 0.0},
                 {ditherId, 1.0},    {quantizeId, 0.0}, {mixId, 0.0}};
    auto tone = [](int64_t i) { return sineAt(i, 48000.0, 440.0f, 0.4f); };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.id);
        // Both instances get the same settings and input, and only `moved` receives the change, so
        // `still` shows what would have come out without it.
        LoadedVst3Effect still(kProduct), moved(kProduct);
        ASSERT_TRUE(still.ready() && moved.ready());
        for (LoadedVst3Effect* p : {&still, &moved}) {
            p->start(48000.0, 512);
            ParamChanges settings;
            settings.add(rateId, 0, p->normalised(rateId, 6000.0));
            settings.add(bitsId, 0, p->normalised(bitsId, 5.0));
            settings.add(adcQualityId, 0, 0.4);
            settings.add(dacQualityId, 0, 0.6);
            for (int i = 0; i < 512; ++i)
                mirror(*p, i, tone(i));
            p->process(512, &settings);
        }
        ParamChanges change;
        // Block 1 carries the point at frame 100, which is sample 612 of the run. The value holds
        // afterwards, so later blocks pass no changes.
        change.add(move.id, 100, moved.normalised(move.id, move.value));
        bool differs = false;
        for (int b = 1; b < 6; ++b) {
            for (LoadedVst3Effect* p : {&still, &moved})
                for (int i = 0; i < 512; ++i)
                    mirror(*p, i, tone(b * 512 + i));
            still.process(512);
            moved.process(512, b == 1 ? &change : nullptr);
            // One differing left sample anywhere in blocks 1 to 5 is enough, which leaves time for
            // the change to pass through the latency.
            for (int i = 0; i < 512; ++i)
                differs = differs || still.outLeft()[i] != moved.outLeft()[i];
        }
        EXPECT_TRUE(differs);
    }

    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    ParamChanges changes;
    crush(p, changes);
    // Bypass comes in at frame 7, after the crushing settings at frame 0, so the effect is already
    // altering the sound when it is switched off.
    changes.add(p.bypass, 7, 1.0);
    int64_t t = 0;
    for (int b = 0; b < 6; ++b, t += 512) {
        for (int i = 0; i < 512; ++i)
            mirror(p, i, tone(t + i));
        p.process(512, b == 0 ? &changes : nullptr);
    }
    // Only the last block is compared, about 53 ms after the switch. Here t is 3072, so output 0
    // must equal tone(3072 - 512 - 3), sample 2557 of the input. Equality is exact because bypass
    // must not alter a sample.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i - 3)) << i;
}

TEST(BitcrushVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(rateId, a.normalised(rateId, 3000.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(bitsId, a.normalised(bitsId, 4.5)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(ditherId, 0.3), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(mixId, 0.6), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    // The state goes in through the component but the values are read from the controller, so the
    // controller must follow the same call.
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(rateId), 3000.0, 1e-2);
    EXPECT_NEAR(b.plain(bitsId), 4.5, 1e-5);
    EXPECT_NEAR(b.controller->getParamNormalized(ditherId), 0.3, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(mixId), 0.6, 1e-6);
    // Saving again must give the same bytes, which also covers parameters that aren't read back
    // one by one above.
    EXPECT_EQ(b.state(), saved);
}

TEST(BitcrushVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0, 700.0f, 0.5f));
    // These blocks run before the helper, so whatever the effect does only on its first calls is
    // over by then.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    crush(p, changes);
    changes.add(adcQualityId, 30, 0.0);
    changes.add(mixId, 40, 0.5);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters as 0: the output is the run with zeros there.
TEST(BitcrushVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    ParamChanges settings;
    crush(clean, settings);
    // At 0.7 the output holds both the dry and the crushed signal, so a bad sample must be
    // replaced on both paths.
    settings.add(mixId, 0, 0.7);
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    // Writing 0.0f - x rather than -x keeps a zero sample at +0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; }, {.settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(BitcrushVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 3);
    const int32_t rate = p.parameterIndex("Rate");
    const int32_t bits = p.parameterIndex("Bits");
    const int32_t mix = p.parameterIndex("Mix");
    ASSERT_GE(rate, 0);
    ASSERT_GE(bits, 0);
    ASSERT_GE(mix, 0);
    // Channels 0 and 1 are the inputs, 2 and 3 the outputs. The counter is created after the
    // inputs are filled, so it covers the process call alone.
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = value;
            p.channels[1][static_cast<size_t>(i)] = 0.0f - value;
        }
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    p.effect->setParameter(p.effect, bits, 0.0f); // 1 bit
    // The sizes include an empty block and an odd one. The last must be 4096, since the check
    // below reads frame 4095 of the latest output.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.3f);
    EXPECT_NEAR(p.channels[2][4095], 0.0f, 1e-4f) << "0.3 rounds to 0 at one bit";
    p.effect->setParameter(p.effect, rate, 0.5f);
    p.effect->setParameter(p.effect, mix, 0.5f);
    for (int frames : {64, 4096})
        play(frames, 0.3f);
    // Mix at 0.5 gives 0.5 × 0.3 + 0.5 × 0 = 0.15. The new Rate doesn't matter here, because
    // holding a constant for longer leaves it unchanged.
    EXPECT_NEAR(p.channels[2][4095], 0.15f, 1e-4f) << "half the input and half the silence";

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    // Index 0 means the whole bank rather than one program, and the value argument carries the
    // size in bytes. The indices found on p serve for q too, as both are the same product.
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_NEAR(q.effect->getParameter(q.effect, rate), 0.5f, 1e-6f);
    EXPECT_EQ(q.effect->getParameter(q.effect, bits), 0.0f);
    EXPECT_NEAR(q.effect->getParameter(q.effect, mix), 0.5f, 1e-6f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::bitcrushhost
