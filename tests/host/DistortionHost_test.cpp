// "wUj Distortion" through its installed loaders, as a VST3 and as a VST2 host drives it:
// scan, every block size and rate for every type, automation of every parameter, bypass
// aligned by the latency, byte-exact state, no allocation while processing, and NaN or
// infinite input samples.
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

namespace corvid::test::distortionhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Distortion";
constexpr int kLatency = 3;

// Host ids are positions in the product's complete list.
enum : ParamID
{
    enabledId = 0,
    driveId = 1,
    biasId = 2,
    spreadId = 3,
    typeId = 4,
    dynamicsId = 5,
    mixId = 6,
};

// Types whose shaper is exactly odd: without bias, mirrored input comes out mirrored.
bool oddType(double normalisedType)
{
    const long type = std::lround(normalisedType * 5.0);
    return type == 0 || type == 2 || type == 3 || type == 4;
}

class DistortionVst3 : public LoadedVst3Effect
{
public:
    DistortionVst3() : LoadedVst3Effect(kProduct) {}

    // `blocks` blocks of 512 frames of the signal, mirrored; returns the largest magnitude of
    // the last and keeps the largest step between neighbouring output samples in `largestStep`.
    template <typename Signal>
    float play(int blocks, int64_t& t, Signal signal, IParameterChanges* first = nullptr, bool mirrored = true)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 512; ++i)
                mirror(*this, i, signal(t + i));
            t += 512;
            process(512, b == 0 ? first : nullptr);
            if (mirrored)
                expectMirroredOutput(outLeft(), outRight(), 512);
            peak = 0.0f;
            for (int i = 0; i < 512; ++i) {
                EXPECT_TRUE(std::isfinite(outLeft()[i]) && std::isfinite(outRight()[i])) << i;
                peak = std::max(peak, std::fabs(outLeft()[i]));
                largestStep = std::max(largestStep, std::fabs(outLeft()[i] - last));
                last = outLeft()[i];
            }
        }
        return peak;
    }

    float last = 0.0f;
    float largestStep = 0.0f;
};

TEST(DistortionVst3Host, ScansWithSixParametersAfterEnabled)
{
    DistortionVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    const unsigned char classBytes[16] = {0xF3, 0x86, 0x89, 0xFA, 0x00, 0x43, 0x4C, 0x70,
                                          0x00, 0xF4, 0x30, 0xA6, 0x00, 0xC8, 0xFC, 0x70};
    EXPECT_EQ(std::memcmp(ci.cid, classBytes, 16), 0);
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {{"Drive", driveId}, {"Bias", biasId},
                                                        {"Spread", spreadId}, {"Type", typeId},
                                                        {"Dynamics", dynamicsId}, {"Mix", mixId}};
    EXPECT_EQ(p.listedParameters(), expected);
    for (const ParameterInfo& info : p.listedParameterInfos()) {
        if (info.id == typeId) {
            EXPECT_EQ(info.stepCount, 5);
        }
    }
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(typeId, 0.8, text), kResultOk);
    EXPECT_EQ(asciiText(text), "Hard Clip");
    EXPECT_NEAR(p.plain(driveId), 1.0, 1e-6);
    p.start(48000.0, 512);
    EXPECT_EQ(p.processor->getLatencySamples(), static_cast<uint32>(kLatency));
}

TEST(DistortionVst3Host, ProcessesEveryBlockSizeAtEveryRateWithEveryType)
{
    for (int type = 0; type < 6; ++type) {
        DistortionVst3 p;
        ASSERT_TRUE(p.ready());
        const double typeValue = type / 5.0;
        SCOPED_TRACE(::testing::Message() << "type " << type);
        EveryBlockSizeRun run;
        run.block = [&](HostBlock& b) {
            b.changes.add(typeId, 0, typeValue);
            b.changes.add(driveId, 0, 0.7);
            for (int i = 0; i < b.frames; ++i)
                mirror(p, i, sineAt(b.start + i, static_cast<float>(b.rate), 300.0f, 0.4f));
        };
        run.frame = [&](const HostBlock& b, int i) {
            if (i == 0 && oddType(typeValue))
                expectMirroredOutput(p.outLeft(), p.outRight(), b.frames); // the whole block at once
            ASSERT_LE(std::fabs(p.outLeft()[i]), 1.5f) << i;
        };
        run.latency = [](double) { return static_cast<uint32>(kLatency); };
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// Each parameter moved mid-stream acts on the sound and glides there without a click: the
// block of the change steps no further from sample to sample than the settings on either
// side of it do in their own steady blocks (Quantize steps by itself).
TEST(DistortionVst3Host, AutomatesEveryParameterWithoutClicks)
{
    DistortionVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto low = [](int64_t i) { return sineAt(i, 48000.0f, 200.0f, 0.4f); };
    // 15 blocks are 32 whole cycles of the sine: each run ends at the phase the last ended.
    p.play(15, t, low);
    p.largestStep = 0.0f;
    p.play(15, t, low);
    float steadyBefore = p.largestStep;
    const struct
    {
        ParamID id;
        double value;
    } moves[] = {{driveId, 0.6},    {dynamicsId, 1.0}, {mixId, 0.5}, {typeId, 0.6},
                 {biasId, 0.7},     {spreadId, 0.4},   {mixId, 1.0}, {dynamicsId, 0.0}, {typeId, 1.0},
                 {driveId, 0.231378}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "id " << m.id << " to " << m.value);
        const std::vector<float> before(p.outLeft(), p.outLeft() + 512);
        ParamChanges changes;
        changes.add(m.id, 100, m.value);
        p.largestStep = 0.0f;
        p.play(1, t, low, &changes, false);
        const float atChange = p.largestStep;
        p.play(14, t, low, nullptr, false);
        p.largestStep = 0.0f;
        p.play(15, t, low, nullptr, false);
        const float steadyAfter = p.largestStep;
        EXPECT_LE(atChange, std::max(steadyBefore, steadyAfter) * 1.1f + 0.01f);
        bool moved = false;
        for (int i = 0; i < 512 && !moved; ++i)
            moved = std::fabs(p.outLeft()[i] - before[static_cast<size_t>(i)]) > 1e-3f;
        EXPECT_TRUE(moved);
        steadyBefore = steadyAfter;
    }
}

// Bypassed, the output is the input three samples later: the latency the host compensates.
TEST(DistortionVst3Host, BypassIsTheInputAlignedByTheLatency)
{
    DistortionVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto tone = [](int64_t i) { return sineAt(i, 48000.0f, 1000.0f, 0.4f); };
    ParamChanges settings;
    settings.add(driveId, 0, 1.0);
    settings.add(typeId, 0, 0.8);
    p.play(10, t, tone, &settings);
    ParamChanges changes;
    changes.add(p.bypass, 7, 1.0);
    p.play(1, t, tone, &changes);
    p.play(10, t, tone);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i - kLatency)) << i;
}

TEST(DistortionVst3Host, RestoresItsStateByteForByte)
{
    DistortionVst3 a;
    ASSERT_TRUE(a.ready());
    const std::pair<ParamID, double> values[] = {{driveId, 0.8},    {biasId, 0.25},    {spreadId, 0.6},
                                                 {typeId, 0.4},     {dynamicsId, 0.3}, {mixId, 0.75}};
    for (auto [id, value] : values)
        ASSERT_EQ(a.controller->setParamNormalized(id, value), kResultOk);
    const std::string saved = a.state();
    DistortionVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    for (auto [id, value] : values)
        EXPECT_NEAR(b.controller->getParamNormalized(id), value, 1e-6) << id;
    EXPECT_EQ(b.state(), saved);
}

TEST(DistortionVst3Host, AllocatesNothingWhileProcessing)
{
    DistortionVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f, 700.0f, 0.5f));
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(typeId, 10, 1.0);
    changes.add(driveId, 20, 0.9);
    changes.add(biasId, 30, 0.2);
    changes.add(dynamicsId, 40, 0.7);
    changes.add(mixId, 50, 0.4);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample enters as 0: the output is a run with zeros there, except where
// the latency-aligned dry path would carry the sample itself.
TEST(DistortionVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double type : {0.0, 0.6, 1.0}) {
        SCOPED_TRACE(type);
        DistortionVst3 clean, dirty;
        ASSERT_TRUE(clean.ready() && dirty.ready());
        for (DistortionVst3* p : {&clean, &dirty})
            p->start(48000.0, 256);
        ParamChanges settings;
        settings.add(typeId, 0, type);
        settings.add(dynamicsId, 0, 0.5);
        settings.add(biasId, 0, 0.7);
        settings.add(mixId, 0, 0.8);
        expectNonFiniteSamplesActAsZeros(clean, dirty, [](int c, int64_t t) { const float x = sineAt(t, 48000.0, 550.0, 0.3f); return c == 0 ? x : 0.0f - x; },
                                         {.settings = &settings, .dryLatency = kLatency});
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(DistortionVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, kLatency);
    const int32_t type = p.parameterIndex("Type");
    const int32_t drive = p.parameterIndex("Drive");
    const int32_t mix = p.parameterIndex("Mix");
    ASSERT_GE(type, 0);
    ASSERT_GE(drive, 0);
    ASSERT_GE(mix, 0);
    int64_t t = 0;
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            mirror(p, i, sineAt(t + i, 48000.0f, 440.0f, 0.5f));
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        expectMirroredOutput(p.channels[2].data(), p.channels[3].data(), frames);
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames);
    p.effect->setParameter(p.effect, drive, 1.0f);
    p.effect->setParameter(p.effect, type, 0.8f);
    for (int b = 0; b < 4; ++b)
        play(4096);
    // Hard Clip at Drive 10 holds the 0.5 sine at ±1, a little over where the 25 kHz
    // low-passes ring at the corners.
    const float top = *std::max_element(p.channels[2].begin(), p.channels[2].end());
    EXPECT_GT(top, 0.95f);
    EXPECT_LT(top, 1.2f);
    p.effect->setParameter(p.effect, mix, 0.25f);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, type), 0.8f);
    EXPECT_EQ(q.effect->getParameter(q.effect, drive), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 0.25f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::distortionhost
