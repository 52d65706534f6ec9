// "wUj Frequency Shifter" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan with "Enabled" and "Shift", every block size and rate, a tone moved by the shift,
// automation of Shift across its whole range, bypass, byte-exact state, no allocation while
// processing, and NaN or infinite input samples.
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

namespace corvid::test::frequencyshifterhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Frequency Shifter";

// Host ids are positions in the product's complete list, "Enabled" first.
enum : ParamID
{
    enabledId = 0,
    shiftId = 1,
};

constexpr TwoTones twoTones{3000.0, 1000.0};

// The amplitude of `frequency` in n samples holding whole cycles of it.
double amplitudeAt(const float* v, int n, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(v[i]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / rate);
    return 2.0 * std::abs(sum) / n;
}

TEST(FrequencyShifterVst3Host, ScansWithEnabledAndShift)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<ParameterInfo> listed = p.listedParameterInfos();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(asciiText(listed[0].title), "Shift");
    EXPECT_EQ(listed[0].id, static_cast<ParamID>(shiftId));
    EXPECT_EQ(listed[0].stepCount, 0);
    EXPECT_EQ(p.plain(shiftId), 0.0);
    EXPECT_NEAR(p.controller->getParamNormalized(shiftId), 0.5, 1e-9);
    const struct
    {
        double normalised;
        double hz;
    } travel[] = {{0.0, -5000.0}, {0.25, -2500.0}, {1.0, 5000.0}};
    for (const auto& c : travel)
        EXPECT_NEAR(p.controller->normalizedParamToPlain(shiftId, c.normalised), c.hz, 1e-3) << c.normalised;
}

TEST(FrequencyShifterVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        b.changes.add(shiftId, 0, b.pass == 0 ? 0.1 : 0.95);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // A shifted tone keeps its level, but a jump of the shift across the range sweeps the
        // high-pass's cut-off from 3.8 kHz to 20 Hz within one sub-block, and the tone next to
        // it rings up to about twice its level.
        ASSERT_LE(std::fabs(p.outLeft()[i]), 0.3f * 3.0f) << i;
        ASSERT_LE(std::fabs(p.outRight()[i]), 0.2f * 3.0f) << i;
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

TEST(FrequencyShifterVst3Host, MovesATone)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 4800);
    ParamChanges changes;
    changes.add(shiftId, 0, p.normalised(shiftId, -1000.0));
    int64_t t = 0;
    for (int b = 0; b < 3; ++b) {
        twoTones.feed(p, 4800, t, 48000.0);
        t += 4800;
        p.process(4800, b == 0 ? &changes : nullptr);
    }
    // 3 kHz to 2 kHz; the 1 kHz tone lies just above the 950 Hz cut-off, near 0 Hz once moved.
    EXPECT_NEAR(amplitudeAt(p.outLeft(), 4800, 2000.0, 48000.0), 0.3, 0.3 * 0.06);
    EXPECT_LT(amplitudeAt(p.outLeft(), 4800, 3000.0, 48000.0), 0.003);
    EXPECT_LT(amplitudeAt(p.outLeft(), 4800, 4000.0, 48000.0), 0.003);
}

// Shift swept from −5000 to 5000 Hz over one second, a change every block: finite throughout.
TEST(FrequencyShifterVst3Host, AutomationAcrossTheWholeRangeStaysFinite)
{
    for (int block : {1, 7, 64, 100, 512, 4096}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        p.start(48000.0, 4096);
        int64_t t = 0;
        const int64_t total = 48000;
        while (t < total) {
            const int n = static_cast<int>(std::min<int64_t>(block, total - t));
            ParamChanges changes;
            changes.add(shiftId, 0, static_cast<double>(t) / static_cast<double>(total));
            changes.add(shiftId, n - 1, static_cast<double>(t + n - 1) / static_cast<double>(total));
            twoTones.feed(p, n, t, 48000.0);
            t += n;
            p.process(n, &changes);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << block << " " << t;
                ASSERT_LE(std::fabs(p.outLeft()[i]), 1.0f) << block << " " << t;
            }
        }
    }
}

TEST(FrequencyShifterVst3Host, BypassPassesTheInput)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    ParamChanges changes;
    changes.add(shiftId, 0, 0.7);
    play(8, &changes);
    EXPECT_FALSE(outputIsInput(p, 512));
    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(outputIsInput(p, 512));
}

TEST(FrequencyShifterVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(shiftId, a.normalised(shiftId, -1234.0)), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(shiftId), -1234.0, 0.01);
    EXPECT_EQ(b.state(), saved);
}

TEST(FrequencyShifterVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(shiftId, 10, 0.1);
    changes.add(shiftId, 300, 0.9);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(FrequencyShifterVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(shiftId, 0, 0.3);
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(FrequencyShifterVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t shift = p.parameterIndex("Shift");
    ASSERT_GE(shift, 0);
    EXPECT_EQ(p.effect->getParameter(p.effect, shift), 0.5f);
    int64_t t = 0;
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] =
                sineAt(t + i, 44100.0, 1000.0, 0.25f);
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(std::isfinite(p.channels[2][static_cast<size_t>(i)])) << frames << " " << i;
            ASSERT_EQ(p.channels[2][static_cast<size_t>(i)], p.channels[3][static_cast<size_t>(i)]) << "equal channels";
        }
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames);
    p.effect->setParameter(p.effect, shift, 0.8f);
    for (int b = 0; b < 4; ++b)
        play(4096);
    double peak = 0.0;
    for (size_t i = 0; i < 4096; ++i)
        peak = std::max(peak, static_cast<double>(std::fabs(p.channels[2][i])));
    // 1 kHz moved up by 3 kHz, at its own level.
    EXPECT_NEAR(peak, 0.25, 0.01);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, shift), 0.8f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::frequencyshifterhost
