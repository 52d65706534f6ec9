// "wUj Dual Delay" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, Time automation crossfading over 50 ms, bypass at "Enabled",
// byte-exact state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test::dualdelayhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Dual Delay";

// Host ids are positions in the product's complete list: the seven first, "Enabled" after the
// modulation slots and the globals.
enum : ParamID
{
    timeId = 0,
    ratioId = 1,
    decayId = 2,
    crosstalkId = 3,
    spreadId = 4,
    toneId = 5,
    mixId = 6,
    enabledId = 413,
};

// A tone on the left and another on the right, so a channel read from the other one shows.
constexpr TwoTones twoTones{440.0, 3100.0};

TEST(DualDelayVst3Host, ScansWithSevenParametersAndEnabledAsBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Time", timeId},     {"Ratio", ratioId}, {"Decay", decayId}, {"Crosstalk", crosstalkId},
        {"Spread", spreadId}, {"Tone", toneId},   {"Mix", mixId}};
    EXPECT_EQ(p.listedParameters(), expected);
    // Host index 7, after the seven, is the bypass.
    ParameterInfo eighth;
    ASSERT_EQ(p.controller->getParameterInfo(7, eighth), kResultOk);
    EXPECT_EQ(eighth.id, static_cast<ParamID>(enabledId));
    EXPECT_EQ(asciiText(eighth.title), "Bypass") << "as hosts show the bypass";
    EXPECT_NE(eighth.flags & ParameterInfo::kIsBypass, 0);
    EXPECT_NEAR(p.plain(timeId), 0.2, 1e-6);
    EXPECT_NEAR(p.plain(ratioId), 0.618034, 1e-6);
    EXPECT_NEAR(p.plain(decayId), 3.0, 1e-5);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(ratioId, p.normalised(ratioId, 0.618034), text), kResultOk);
    EXPECT_EQ(asciiText(text), "0.618");
}

TEST(DualDelayVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    float loudest = 0.0f;
    EveryBlockSizeRun run;
    run.begin = [&](double) { loudest = 0.0f; };
    run.block = [&](HostBlock& b) {
        b.changes.add(timeId, 0, b.pass == 0 ? 0.1 : 0.6);
        b.changes.add(ratioId, 0, b.pass == 0 ? 1.0 : 0.0);
        b.changes.add(toneId, 0, b.pass == 0 ? 0.0 : 1.0);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        loudest = std::max(loudest, std::fabs(p.outLeft()[i]));
    };
    run.end = [&](double) {
        EXPECT_GT(loudest, 1e-3f);
        EXPECT_LT(loudest, 4.0f);
    };
    run.latency = [](double) { return 0u; };
    processEveryBlockSize(p, run);
}

// A steady 100 Hz tone, line A alone on the left: a Time change by a quarter of its period
// would make the echo jump by √2 times its level; the crossfade moves it over 50 ms instead,
// and after it the echo moves as smoothly.
TEST(DualDelayVst3Host, TimeAutomationCrossfadesOver50Milliseconds)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 256);
    const auto tone = [](int64_t t) { return sineAt(t, 48000.0, 100.0, 0.3f); };
    ParamChanges settings;
    settings.add(mixId, 0, 1.0);
    settings.add(spreadId, 0, 1.0);
    settings.add(crosstalkId, 0, 0.0);
    settings.add(decayId, 0, 0.0);
    int64_t t = 0;
    std::vector<float> left;
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 256; ++i)
                p.channel(0)[i] = p.channel(1)[i] = tone(t + i);
            t += 256;
            p.process(256, b == 0 ? first : nullptr);
            left.insert(left.end(), p.outLeft(), p.outLeft() + 256);
        }
    };
    play(80, &settings);
    const size_t changedAt = left.size();
    ParamChanges change;
    change.add(timeId, 0, p.normalised(timeId, 0.2025));
    play(60, &change);
    float largest = 0.0f;
    for (size_t i = changedAt; i < changedAt + 2400 + 256; ++i)
        largest = std::max(largest, std::fabs(left[i] - left[i - 1]));
    // The tone itself moves by at most 0.3·2π·100/48000 = 0.0039 a frame, echoes a little more.
    EXPECT_LT(largest, 0.012f);
    // The fade is under way at once and over after 50 ms: the echo then stays as smooth.
    EXPECT_GT(std::fabs(left[changedAt + 300] - left[changedAt + 299]), 0.0f);
    float after = 0.0f;
    for (size_t i = changedAt + 2700; i < left.size(); ++i)
        after = std::max(after, std::fabs(left[i] - left[i - 1]));
    EXPECT_LT(after, 0.012f);
}

// A restored state with another Time reaches the processor as ordinary changes: the echo
// crossfades to the new delay as it does under automation.
TEST(DualDelayVst3Host, ARestoredTimeCrossfades)
{
    LoadedVst3Effect source(kProduct);
    ASSERT_TRUE(source.ready());
    for (auto [id, value] : {std::pair<ParamID, double>{mixId, 1.0}, {spreadId, 1.0}, {crosstalkId, 0.0},
                             {decayId, 0.0}, {timeId, source.normalised(timeId, 0.2025)}})
        ASSERT_EQ(source.controller->setParamNormalized(id, value), kResultOk);
    const std::string saved = source.state();

    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 256);
    const auto tone = [](int64_t t) { return sineAt(t, 48000.0, 100.0, 0.3f); };
    ParamChanges settings;
    settings.add(mixId, 0, 1.0);
    settings.add(spreadId, 0, 1.0);
    settings.add(crosstalkId, 0, 0.0);
    settings.add(decayId, 0, 0.0);
    int64_t t = 0;
    std::vector<float> left;
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 256; ++i)
                p.channel(0)[i] = p.channel(1)[i] = tone(t + i);
            t += 256;
            p.process(256, b == 0 ? first : nullptr);
            left.insert(left.end(), p.outLeft(), p.outLeft() + 256);
        }
    };
    play(80, &settings);
    const size_t restoredAt = left.size();
    MemoryStream in(saved);
    ASSERT_EQ(p.component->setState(&in), kResultOk);
    play(40, nullptr);
    EXPECT_NEAR(p.plain(timeId), 0.2025, 1e-5);
    float largest = 0.0f;
    for (size_t i = restoredAt; i < left.size(); ++i)
        largest = std::max(largest, std::fabs(left[i] - left[i - 1]));
    EXPECT_LT(largest, 0.012f) << "a jump of a quarter period would be 0.4";
}

TEST(DualDelayVst3Host, BypassesThroughEnabled)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) {
        for (int b = 0; b < blocks; ++b) {
            twoTones.feed(p, 512, t, 48000.0);
            t += 512;
            p.process(512, b == 0 ? first : nullptr);
        }
    };
    auto sameAsInput = [&] {
        for (int i = 0; i < 512; ++i)
            if (p.outLeft()[i] != p.channel(0)[i] || p.outRight()[i] != p.channel(1)[i])
                return false;
        return true;
    };
    play(30, nullptr);
    EXPECT_FALSE(sameAsInput());
    ParamChanges changes;
    changes.add(p.bypass, 7, 1.0);
    play(10, &changes);
    EXPECT_TRUE(sameAsInput());
    changes.clear();
    changes.add(p.bypass, 0, 0.0);
    play(10, &changes);
    EXPECT_FALSE(sameAsInput());
    changes.clear();
    changes.add(mixId, 0, 0.0);
    play(4, &changes);
    EXPECT_TRUE(sameAsInput()) << "Mix 0 passes the input";
}

TEST(DualDelayVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(timeId, a.normalised(timeId, 0.75)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(ratioId, a.normalised(ratioId, 1.5)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(toneId, 0.2), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(timeId), 0.75, 1e-5);
    EXPECT_NEAR(b.plain(ratioId), 1.5, 1e-5);
    EXPECT_NEAR(b.controller->getParamNormalized(toneId), 0.2, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(DualDelayVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(timeId, 10, 1.0);
    changes.add(ratioId, 20, 0.9);
    changes.add(toneId, 30, 1.0);
    changes.add(mixId, 40, 0.3);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(DualDelayVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(timeId, 0, 0.1);
    settings.add(toneId, 0, 0.3);
    // The dry path passes a replaced sample as it came; the lines take it as 0.
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(DualDelayVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->numParams, 8);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t time = p.parameterIndex("Time");
    const int32_t tone = p.parameterIndex("Tone");
    const int32_t mix = p.parameterIndex("Mix");
    EXPECT_EQ(time, 0);
    EXPECT_EQ(mix, 6) << "the seven first, the bypass last";
    ASSERT_GE(tone, 0);
    ASSERT_GE(mix, 0);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    p.effect->setParameter(p.effect, time, 0.0f);
    p.effect->setParameter(p.effect, tone, 1.0f);
    p.effect->setParameter(p.effect, mix, 0.0f);
    for (int b = 0; b < 4; ++b)
        play(4096, 0.25f);
    // Mix 0: the input alone.
    EXPECT_EQ(p.channels[2][4095], 0.25f);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, time), 0.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, tone), 1.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::dualdelayhost
