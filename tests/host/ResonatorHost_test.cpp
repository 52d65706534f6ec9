// "wUj Resonator" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, automation of Pitch and Intensity, bypass at "Enabled",
// byte-exact state, pitches typed as note names or frequencies, no allocation while
// processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::test::resonatorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Both loaders find the product by this string, and the scan test expects the plug-in to report it
// unchanged as its class name.
constexpr const char* kProduct = "wUj Resonator";

// Host ids are positions in the product's complete list: "Enabled" first.
enum : ParamID
{
    // Although it holds id 0, the scan expects it as the bypass and not among the listed
    // parameters, which start at Pitch.
    enabledId = 0,
    pitchId = 1,
    decayId = 2,
    intensityId = 3,
    timbreId = 4,
    mixId = 5,
};

constexpr TwoTones twoTones{440.0, 3100.0};

TEST(ResonatorVst3Host, ScansWithFiveParametersAndEnabledAsBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Pitch", pitchId}, {"Decay", decayId}, {"Intensity", intensityId}, {"Timbre", timbreId}, {"Mix", mixId}};
    EXPECT_EQ(p.listedParameters(), expected);
    // Pitch counts in semitones as MIDI notes do, so the default of 69 is A4, 440 Hz.
    EXPECT_NEAR(p.plain(pitchId), 69.0, 1e-5);
    EXPECT_NEAR(p.plain(decayId), 0.031, 1e-6);
    String128 text;
    // Pitch spans 120 semitones: 0.575 * 120 = 69, shown as the note with an offset of 0 cents.
    ASSERT_EQ(p.controller->getParamStringByValue(pitchId, 0.575, text), kResultOk);
    EXPECT_EQ(asciiText(text), "A4+00");
    ASSERT_EQ(p.controller->getParamStringByValue(timbreId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "sqr");
}

TEST(ResonatorVst3Host, TakesTypedPitchesAsNotesOrFrequencies)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const struct
    {
        // C#4 is note 61 and +20 cents adds 0.2. Lower case, flats and a k for thousand are
        // accepted too: 1k is 1000 Hz, 69 + 12 * log2(1000 / 440) = 83.2131.
        const char* typed;
        double pitch;
    } cases[] = {{"C#4+20", 61.2}, {"440 Hz", 69.0}, {"a2", 45.0}, {"Db5", 73.0}, {"1k", 83.2131}};
    // The text comes back normalised, so times 120 gives semitones. The tolerance is a tenth of a
    // cent.
    for (const auto& c : cases)
        EXPECT_NEAR(p.normalisedOfText(pitchId, c.typed) * 120.0, c.pitch, 1e-3) << c.typed;
}

TEST(ResonatorVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    // The peak of the left output, shared by the callbacks below: begin clears it, frame raises it
    // and end judges it.
    float loudest = 0.0f;
    EveryBlockSizeRun run;
    run.begin = [&](double) { loudest = 0.0f; };
    run.block = [&](HostBlock& b) {
        // Pitch and Timbre move together between their extremes, both lowest in the first pass and
        // both highest otherwise, with Intensity held at full.
        b.changes.add(pitchId, 0, b.pass == 0 ? 0.0 : 1.0);
        b.changes.add(intensityId, 0, 1.0);
        b.changes.add(timbreId, 0, b.pass == 0 ? 0.0 : 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // Has to come before the peak is updated: std::max(loudest, NaN) returns loudest, so a NaN
        // would otherwise leave no trace. A failed ASSERT leaves this lambda at once.
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        loudest = std::max(loudest, std::fabs(p.outLeft()[i]));
    };
    run.end = [&](double) {
        // The lower limit catches a silent effect. The upper one is loose, since a resonator may
        // rise well above its input, but it still catches a runaway loop.
        EXPECT_GT(loudest, 1e-3f);
        EXPECT_LT(loudest, 40.0f);
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

TEST(ResonatorVst3Host, AutomatesPitchAndIntensityAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    // A glide of Pitch across a block, and the comb at full intensity, take effect.
    ParamChanges changes;
    // Two points in one block describe a ramp from 0.3 to 0.7, which is semitone 36 to 84.
    changes.add(pitchId, 0, 0.3);
    changes.add(pitchId, 511, 0.7);
    changes.add(intensityId, 0, 1.0);
    play(8, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    {
        // The same blocks without the automation sound different.
        LoadedVst3Effect still(kProduct);
        ASSERT_TRUE(still.ready());
        still.start(48000.0, 512);
        // Eight blocks from position 0, as play(8) fed to p, so the input is the same and a
        // difference in the last block comes from the automation.
        for (int b = 0; b < 8; ++b) {
            twoTones.feed(still, 512, 512 * b, 48000.0);
            still.process(512);
        }
        EXPECT_FALSE(std::equal(still.outLeft(), still.outLeft() + 512, p.outLeft()));
    }
    changes.clear();
    changes.add(mixId, 0, 0.0);
    play(4, &changes);
    EXPECT_TRUE(outputIsInput(p, 512)) << "Mix 0 passes the input";
    changes.clear();
    // Mix goes back up and the output must differ again; otherwise the bypass check below would
    // pass on Mix 0 alone.
    changes.add(mixId, 0, 1.0);
    play(4, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    // Bypass comes on in mid-block, and only the last of the ten blocks is compared, after any
    // transition.
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(ResonatorVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    // 61.37 and the decay of 0.25 are away from the defaults of 69 and 0.031, so a load that does
    // nothing would fail.
    ASSERT_EQ(a.controller->setParamNormalized(pitchId, a.normalised(pitchId, 61.37)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(decayId, a.normalised(decayId, 0.25)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(timbreId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(intensityId, 0.6), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(pitchId), 61.37, 1e-4);
    EXPECT_NEAR(b.plain(decayId), 0.25, 1e-5);
    // 1.0 is exact in binary and must return unchanged. 0.6 on the next line is not, so it gets a
    // tolerance.
    EXPECT_EQ(b.controller->getParamNormalized(timbreId), 1.0);
    EXPECT_NEAR(b.controller->getParamNormalized(intensityId), 0.6, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(ResonatorVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    // Runs the effect in before the counted blocks, so that first-use work is not taken for an
    // allocation while processing.
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // Every parameter but the bypass changes, each at its own frame of the block.
    changes.add(pitchId, 10, 0.1);
    changes.add(decayId, 20, 0.9);
    changes.add(intensityId, 30, 1.0);
    changes.add(timbreId, 35, 1.0);
    changes.add(mixId, 40, 0.3);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(ResonatorVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    // At half Mix the output holds both the dry signal and the loop, so the comparison covers how
    // each treats a bad sample.
    settings.add(mixId, 0, 0.5);
    settings.add(intensityId, 0, 0.5);
    // The dry path passes a replaced sample as it came; the loop takes it as 0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(ResonatorVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    // 4096 is also the largest block played below.
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t pitch = p.parameterIndex("Pitch");
    const int32_t intensity = p.parameterIndex("Intensity");
    const int32_t mix = p.parameterIndex("Mix");
    ASSERT_GE(pitch, 0);
    ASSERT_GE(intensity, 0);
    ASSERT_GE(mix, 0);
    // Plays one block of a constant on both inputs and checks that process allocates nothing. The
    // buffers are filled before the counter exists.
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    // The empty block comes first, and a full block follows the odd 333 to show that changing
    // sizes does no harm.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    p.effect->setParameter(p.effect, pitch, 61.2f / 120.0f);
    p.effect->setParameter(p.effect, intensity, 1.0f);
    p.effect->setParameter(p.effect, mix, 0.0f);
    // 16384 frames let the new values settle before the last output frame is compared exactly.
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    // Mix 0: the input alone.
    EXPECT_EQ(p.channels[2][4095], 0.25f);

    // Not const, because effSetChunk takes a writable pointer.
    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // Compared with what p reports, not with 61.2 / 120 = 0.51, so rounding inside the effect does
    // not matter as long as both instances agree.
    EXPECT_EQ(q.effect->getParameter(q.effect, pitch), p.effect->getParameter(p.effect, pitch));
    EXPECT_EQ(q.effect->getParameter(q.effect, intensity), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::resonatorhost
