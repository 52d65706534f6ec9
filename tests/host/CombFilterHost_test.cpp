// "wUj Comb Filter" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan with "Enabled" and its four controls, every block size and rate with the latency of 6,
// the comb's level change on a tone, Cutoff automated every block, bypass in step with the
// latency, byte-exact state, no allocation while processing, and a NaN sample that passes.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::combfilterhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Comb Filter";

// Host ids are positions in the product's complete list, "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    cutoffId = 1,
    mixId = 2,
    polarityId = 3,
    stereoId = 4,
};

constexpr TwoTones twoTones{};

// The amplitude of `frequency` in n samples holding whole cycles of it.
double amplitudeAt(const float* v, int n, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(v[i]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / rate);
    return 2.0 * std::abs(sum) / n;
}

TEST(CombFilterVst3Host, ScansWithEnabledAndItsFourControls)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Cutoff", cutoffId}, {"Mix", mixId}, {"Polarity", polarityId}, {"Stereo", stereoId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(cutoffId), 440.0, 1e-3);
    EXPECT_EQ(p.controller->getParamNormalized(mixId), 1.0);
    const struct
    {
        double normalised;
        double hz;
    } travel[] = {{0.0, 20.0}, {0.5, 640.0}, {1.0, 20480.0}};
    for (const auto& c : travel)
        EXPECT_NEAR(p.controller->normalizedParamToPlain(cutoffId, c.normalised), c.hz, c.hz * 1e-5) << c.normalised;
}

TEST(CombFilterVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.rates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    run.block = [&](HostBlock& b) {
        b.changes.add(cutoffId, 0, b.pass == 0 ? 0.2 : 0.8);
        b.changes.add(stereoId, 0, b.pass == 0 ? 0.0 : 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // The tone plus one copy of itself: at most twice its peak.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.3f * 2.02f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.2f * 2.02f) << i;
    };
    run.latency = [](double) { return 6u; };
    processEveryBlockSize(p, run);
}

// The host check's row: a 1 kHz tone at 48 kHz, Cutoff 440 Hz, Plus; Mix from 0 to 1 adds
// the copy 109.09 samples later, |1 + e^(−jωd)| = 1.3097, +2.34 dB.
TEST(CombFilterVst3Host, MixLiftsAOneKilohertzToneByTheCombsGain)
{
    double level[2] = {};
    for (int k = 0; k < 2; ++k) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        p.start(48000.0, 4800);
        ParamChanges changes;
        changes.add(mixId, 0, k == 0 ? 0.0 : 1.0);
        for (int b = 0; b < 3; ++b) {
            for (int i = 0; i < 4800; ++i)
                p.channel(0)[i] = p.channel(1)[i] = sineAt(b * 4800 + i, 48000.0, 1000.0, 0.25f);
            p.process(4800, b == 0 ? &changes : nullptr);
        }
        level[k] = amplitudeAt(p.outLeft(), 4800, 1000.0, 48000.0);
        EXPECT_NEAR(amplitudeAt(p.outRight(), 4800, 1000.0, 48000.0), level[k], 1e-6);
    }
    EXPECT_NEAR(level[0], 0.25, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(level[1] / level[0]), 2.34, 0.02);
}

// Cutoff swept from 20 Hz to 20480 Hz and back over a second, a change in every block: finite
// and within twice the input throughout.
TEST(CombFilterVst3Host, CutoffAutomatedEveryBlockStaysBounded)
{
    for (int block : {1, 7, 64, 100, 512, 4096}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        p.start(48000.0, 4096);
        int64_t t = 0;
        const int64_t total = 48000;
        while (t < total) {
            const int n = static_cast<int>(std::min<int64_t>(block, total - t));
            const double u = static_cast<double>(t) / static_cast<double>(total);
            ParamChanges changes;
            changes.add(cutoffId, 0, u < 0.5 ? 2.0 * u : 2.0 - 2.0 * u);
            twoTones.feed(p, n, t, 48000.0);
            t += n;
            p.process(n, &changes);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << block << " " << t;
                ASSERT_LE(std::fabs(p.outLeft()[i]), 0.3f * 2.1f) << block << " " << t;
            }
        }
    }
}

TEST(CombFilterVst3Host, BypassPassesTheInputSixFramesLate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    auto tone = [](int64_t i) { return i < 0 ? 0.0f : sineAt(i, 48000.0, 300.0f, 0.4f); };
    ParamChanges changes;
    changes.add(cutoffId, 0, 0.7);
    changes.add(p.bypass, 7, 1.0);
    int64_t t = 0;
    for (int b = 0; b < 6; ++b, t += 512) {
        for (int i = 0; i < 512; ++i)
            p.channel(0)[i] = p.channel(1)[i] = tone(t + i);
        p.process(512, b == 0 ? &changes : nullptr);
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i - 6)) << i;
        ASSERT_EQ(p.outRight()[i], tone(t - 512 + i - 6)) << i;
    }
}

TEST(CombFilterVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(cutoffId, a.normalised(cutoffId, 1234.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(mixId, 0.6), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(polarityId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(stereoId, 1.0), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(cutoffId), 1234.0, 0.01);
    EXPECT_NEAR(b.controller->getParamNormalized(mixId), 0.6, 1e-6);
    EXPECT_EQ(b.controller->getParamNormalized(polarityId), 1.0);
    EXPECT_EQ(b.controller->getParamNormalized(stereoId), 1.0);
    EXPECT_EQ(b.state(), saved);
}

TEST(CombFilterVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(cutoffId, 10, 0.1);
    changes.add(cutoffId, 300, 0.9);
    changes.add(mixId, 40, 0.5);
    changes.add(polarityId, 50, 1.0);
    expectProcessingAllocatesNothing(p, changes);
}

// The comb feeds nothing back: a NaN reaches the output twice (dry and through the read)
// and then is gone, the output again the clean run's. The length first glides onto its 48
// samples (50 ms after the Cutoff's ramp across the first block).
TEST(CombFilterVst3Host, ANonFiniteSampleLeavesTheOutputAfterTheComb)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    ParamChanges settings;
    settings.add(cutoffId, 0, clean.normalised(cutoffId, 1000.0)); // 48 samples at 48 kHz
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    constexpr int hitBlock = 12;
    bool reached = false;
    for (int b = 0; b < hitBlock + 3; ++b) {
        for (int i = 0; i < 256; ++i) {
            const float x = sineAt(b * 256 + i, 48000.0, 700.0f, 0.3f);
            clean.channel(0)[i] = clean.channel(1)[i] = x;
            const bool hit = b == hitBlock && i == 10;
            dirty.channel(0)[i] = dirty.channel(1)[i] = hit ? std::numeric_limits<float>::quiet_NaN() : x;
        }
        clean.process(256, b == 0 ? &settings : nullptr);
        dirty.process(256, b == 0 ? &settings : nullptr);
        for (int i = 0; i < 256; ++i) {
            const int after = (b - hitBlock) * 256 + i - 10; // frames since the NaN went in
            if (after >= 0 && after <= 6 + 48 + 8) {
                reached = reached || std::isnan(dirty.outLeft()[i]);
                continue;
            }
            ASSERT_EQ(clean.outLeft()[i], dirty.outLeft()[i]) << b << " " << i;
            ASSERT_EQ(clean.outRight()[i], dirty.outRight()[i]) << b << " " << i;
        }
    }
    EXPECT_TRUE(reached) << "the NaN passes, unguarded";
}

// ---------------------------------------------------------------------------- VST2

TEST(CombFilterVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 6);
    const int32_t cutoff = p.parameterIndex("Cutoff");
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t polarity = p.parameterIndex("Polarity");
    ASSERT_GE(cutoff, 0);
    ASSERT_GE(mix, 0);
    ASSERT_GE(polarity, 0);
    int64_t t = 0;
    auto play = [&](int frames, float dc) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = dc;
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(p.channels[2][static_cast<size_t>(i)])) << frames << " " << i;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    // Plus at full mix doubles a constant input; Minus cancels it.
    EXPECT_NEAR(p.channels[2][4095], 0.5f, 2e-3f);
    p.effect->setParameter(p.effect, polarity, 1.0f);
    p.effect->setParameter(p.effect, cutoff, 0.3f);
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    EXPECT_NEAR(p.channels[2][4095], 0.0f, 2e-3f);
    EXPECT_NEAR(p.channels[3][4095], 0.0f, 2e-3f);
    p.effect->setParameter(p.effect, mix, 0.5f);
    play(4096, 0.25f);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_NEAR(q.effect->getParameter(q.effect, cutoff), 0.3f, 1e-6f);
    EXPECT_EQ(q.effect->getParameter(q.effect, polarity), 1.0f);
    EXPECT_NEAR(q.effect->getParameter(q.effect, mix), 0.5f, 1e-6f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::combfilterhost
