// "wUj Dynamics" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate with the look-ahead reported as latency, the neutral curve as a
// plain delay with the gains, automation and bypass, byte-exact state, the threshold order
// after a state load, and no allocation while processing.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::dynamicshost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Dynamics";

float toneAt(int64_t i, float rate, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / rate));
}

// Host ids are positions in the product's complete list.
enum : ParamID
{
    inGainId = 0,
    outGainId = 1,
    lowThresholdId = 2,
    lowRatioId = 3,
    highThresholdId = 4,
    highRatioId = 5,
    enabledId = 416,
};

// One input bus: the product has no key input.
class DynamicsVst3 : public LoadedVst3Effect
{
public:
    DynamicsVst3() : LoadedVst3Effect(kProduct) {}

    // Mirrored input (the right the left negated) must come out mirrored: one gain for both.
    void process(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        const bool mirrored = isMirrored(channel(0), channel(1), frames);
        LoadedVst3Effect::process(frames, changes);
        if (mirrored)
            expectMirroredOutput(outLeft(), outRight(), frames);
    }
};

TEST(DynamicsVst3Host, ScansWithElevenParametersInHostOrder)
{
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.component->getBusCount(kAudio, kInput), 1);
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"In Gain", 0},        {"Out Gain", 1},   {"Low Threshold", 2}, {"Low Ratio", 3},
        {"High Threshold", 4}, {"High Ratio", 5}, {"Release", 6},       {"Mix", 7},
        {"Attack", 421},       {"Knee", 422}};
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(lowRatioId, p.normalisedOfText(lowRatioId, "4:1"), text), kResultOk);
    EXPECT_EQ(asciiText(text), "4.0:1");
    // Text a ratio cannot be read from keeps the value.
    ParamValue value = -1.0;
    const char16 nonsense[] = {'a', 'b', 'c', 0};
    ASSERT_EQ(p.controller->getParamValueByString(lowRatioId, const_cast<char16*>(nonsense), value), kResultOk);
    EXPECT_NEAR(value, p.controller->getParamNormalized(lowRatioId), 1e-6);
}

TEST(DynamicsVst3Host, ReportsTheLookAheadAndProcessesEveryBlockSize)
{
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    const std::map<double, uint32> latency = {
        {44100.0, 128}, {48000.0, 139}, {88200.0, 256}, {96000.0, 279}, {192000.0, 557}};
    EveryBlockSizeRun run;
    run.begin = [&](double) {
        // Compressing hard above −40 dB so the curve is busy all the time.
        ParamChanges changes;
        changes.add(highThresholdId, 0, p.normalised(highThresholdId, -40.0));
        changes.add(highRatioId, 0, p.normalisedOfText(highRatioId, "10:1"));
        p.process(0, &changes);
    };
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i)
            mirror(p, i, toneAt(b.start + i, float(b.rate), 0.9f));
    };
    run.frame = [&](const HostBlock&, int i) { ASSERT_TRUE(std::fabs(p.outLeft()[i]) <= 1.0f) << i; };
    run.latency = [&](double rate) { return latency.at(rate); };
    processEveryBlockSize(p, run);
}

// Below both thresholds (and at the neutral ratios) the host hears its input delayed by the
// reported latency, times In Gain and Out Gain.
TEST(DynamicsVst3Host, QuietInputIsDelayedAndScaledOnly)
{
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    ParamChanges changes;
    changes.add(inGainId, 0, p.normalised(inGainId, 6.0));
    changes.add(outGainId, 0, p.normalised(outGainId, -9.0));
    changes.add(lowThresholdId, 0, p.normalised(lowThresholdId, -50.0));
    changes.add(lowRatioId, 0, p.normalisedOfText(lowRatioId, "2:1"));
    p.process(0, &changes);
    std::vector<float> in, out;
    for (int b = 0; b < 30; ++b) {
        for (int i = 0; i < 512; ++i) {
            const float x = toneAt(b * 512 + i, 48000.0f, 0.05f); // about −29 dB after In Gain
            mirror(p, i, x);
            in.push_back(x);
        }
        p.process(512);
        out.insert(out.end(), p.outLeft(), p.outLeft() + 512);
    }
    const uint32 latency = p.processor->getLatencySamples();
    ASSERT_EQ(latency, 139u);
    const float factor = std::exp2((6.0f - 9.0f) * 0.1660964f);
    for (size_t i = 4096; i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i - latency] * factor, 1e-6f) << i;
}

// Automating High Ratio mid-block lowers a loud tone; bypass brings back the delayed input.
TEST(DynamicsVst3Host, AutomatesAndBypasses)
{
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto peakOfBlock = [&](IParameterChanges* changes) {
        for (int i = 0; i < 512; ++i)
            mirror(p, i, toneAt(t + i, 48000.0f, 0.8f));
        t += 512;
        p.process(512, changes);
        float peak = 0.0f;
        for (int i = 0; i < 512; ++i)
            peak = std::max(peak, std::fabs(p.outLeft()[i]));
        return peak;
    };
    for (int b = 0; b < 10; ++b)
        peakOfBlock(nullptr);
    const float before = peakOfBlock(nullptr);
    EXPECT_NEAR(before, 0.8f, 1e-3f);
    ParamChanges changes;
    changes.add(highRatioId, 100, p.normalisedOfText(highRatioId, "10:1"));
    changes.add(highThresholdId, 300, p.normalised(highThresholdId, -30.0));
    peakOfBlock(&changes);
    float after = 0.0f;
    for (int b = 0; b < 20; ++b)
        after = peakOfBlock(nullptr);
    EXPECT_LT(after, 0.2f); // about −5 dB, 25 dB over −30 dB at 10:1

    changes.clear();
    changes.add(enabledId, 7, 1.0);
    peakOfBlock(&changes);
    float bypassed = 0.0f;
    for (int b = 0; b < 10; ++b)
        bypassed = peakOfBlock(nullptr);
    EXPECT_NEAR(bypassed, 0.8f, 1e-3f);
}

// Finds the five neutral values that follow In Gain and Out Gain in a fresh body.
size_t lowThresholdOffset(const std::string& state)
{
    const float pattern[] = {0.0f, 0.0f, -30.0f, 1.0f, -20.0f, 1.0f};
    const std::string bytes(reinterpret_cast<const char*>(pattern), sizeof pattern);
    const size_t at = state.find(bytes);
    return at == std::string::npos ? at : at + 8;
}

TEST(DynamicsVst3Host, RestoresItsStateByteForByteAndSettlesCrossedThresholds)
{
    DynamicsVst3 a;
    ASSERT_TRUE(a.ready());
    const std::string fresh = a.state();
    const size_t low = lowThresholdOffset(fresh);
    ASSERT_NE(low, std::string::npos);
    ASSERT_EQ(a.controller->setParamNormalized(lowRatioId, 0.3), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(422, 0.6), kResultOk); // Knee
    const std::string saved = a.state();

    DynamicsVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(lowRatioId), 0.3, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(422), 0.6, 1e-6);
    EXPECT_EQ(b.state(), saved);

    // Low −10 dB above High −20 dB: both end at −15 dB.
    std::string crossed = fresh;
    const float lowDb = -10.0f;
    std::memcpy(crossed.data() + low, &lowDb, 4);
    DynamicsVst3 c;
    ASSERT_TRUE(c.ready());
    MemoryStream crossedIn(crossed);
    ASSERT_EQ(c.component->setState(&crossedIn), kResultOk);
    EXPECT_NEAR(c.plain(lowThresholdId), -15.0, 1e-4);
    EXPECT_NEAR(c.plain(highThresholdId), -15.0, 1e-4);
}

// What an instance plays of a tone between the two thresholds' places, from a reset on: with
// Low Ratio expanding, Low Threshold decides how much of it passes.
std::vector<float> playedBetweenThresholds(const std::function<void()>& reset,
                                           const std::function<const float*(const float*)>& process)
{
    reset();
    std::vector<float> played;
    std::vector<float> block(512);
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 512; ++i)
            block[size_t(i)] = toneAt(b * 512 + i, 48000.0f, 0.125f); // about −18 dB
        const float* out = process(block.data());
        played.insert(played.end(), out, out + 512);
    }
    return played;
}

// The largest difference between two renderings of the same length.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? largest : std::numeric_limits<float>::infinity();
}

// The host moves Low Threshold above High Threshold, controller first and the processor in
// the next block, as hosts do: the controller holds Low at High, and the host and the
// processor hear that too, so what plays, what the host shows and what a reload plays agree.
TEST(DynamicsVst3Host, ThresholdsSetAcrossEachOtherPlayWhatTheControllerShowsAndAReloadPlays)
{
    RecordingHandler handler; // outlives the instance, which lets go of it at terminate
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    p.start(48000.0, 512);
    auto hostSets = [&](ParamID id, double value) {
        ASSERT_EQ(p.controller->setParamNormalized(id, value), kResultOk);
        ParamChanges changes;
        changes.add(id, 0, value);
        // What the instance reported while the host set the value goes to the processor after it.
        for (const RecordingHandler::Call& call : handler.calls)
            if (call.kind == 'p')
                changes.add(call.id, 0, call.value);
        handler.calls.clear();
        p.process(0, &changes);
    };
    hostSets(lowRatioId, p.normalisedOfText(lowRatioId, "1:4"));
    hostSets(highThresholdId, p.normalised(highThresholdId, -20.0));
    hostSets(lowThresholdId, p.normalised(lowThresholdId, -16.0));

    const double shownLow = p.controller->getParamNormalized(lowThresholdId);
    EXPECT_NEAR(p.plain(lowThresholdId), -20.0, 1e-4);
    EXPECT_NEAR(shownLow, p.controller->getParamNormalized(highThresholdId), 1e-6);

    auto render = [](DynamicsVst3& effect) {
        return playedBetweenThresholds(
            [&] {
                effect.component->setActive(false);
                effect.component->setActive(true);
            },
            [&](const float* in) {
                std::copy_n(in, 512, effect.channel(0));
                std::copy_n(in, 512, effect.channel(1));
                effect.process(512);
                return effect.outLeft();
            });
    };
    const std::vector<float> played = render(p);

    DynamicsVst3 reloaded;
    ASSERT_TRUE(reloaded.ready());
    reloaded.start(48000.0, 512);
    MemoryStream in(p.state());
    ASSERT_EQ(reloaded.component->setState(&in), kResultOk);
    EXPECT_NEAR(reloaded.controller->getParamNormalized(lowThresholdId), shownLow, 1e-6);
    EXPECT_LT(largestDifference(render(reloaded), played), 1e-6f);

    // The fixture shows the difference: a Low Threshold of −16 dB plays otherwise.
    DynamicsVst3 apart;
    ASSERT_TRUE(apart.ready());
    apart.start(48000.0, 512);
    ParamChanges changes;
    changes.add(lowRatioId, 0, p.normalisedOfText(lowRatioId, "1:4"));
    changes.add(highThresholdId, 0, p.normalised(highThresholdId, -10.0));
    changes.add(lowThresholdId, 0, p.normalised(lowThresholdId, -16.0));
    apart.process(0, &changes);
    EXPECT_GT(largestDifference(render(apart), played), 1e-3f);
}

TEST(DynamicsVst3Host, AllocatesNothingWhileProcessing)
{
    DynamicsVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, toneAt(i, 48000.0f, 1.5f));
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(highRatioId, 10, 0.8);
    changes.add(lowThresholdId, 20, 0.1);
    expectProcessingAllocatesNothing(p, changes);
}

// ---------------------------------------------------------------------------- VST2

class DynamicsVst2 : public LoadedVst2Effect
{
public:
    DynamicsVst2() : LoadedVst2Effect(kProduct, 4096) {}

    // Mirrored input (the right the left negated) must come out mirrored: one gain for both.
    void process(int frames)
    {
        const bool mirrored = isMirrored(channels[0].data(), channels[1].data(), frames);
        LoadedVst2Effect::process(frames);
        if (mirrored)
            expectMirroredOutput(channels[channels.size() - 2].data(), channels[channels.size() - 1].data(), frames);
    }
};

// The automation a host is told of: the last value per parameter index.
std::map<int32_t, float>& automated()
{
    static std::map<int32_t, float> values;
    return values;
}

intptr_t recordingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt)
{
    if (opcode == vst2::audioMasterAutomate) {
        automated()[index] = opt;
        return 1;
    }
    return plainHostCallback(effect, opcode, index, value, ptr, opt);
}

// As the VST3 host above: Low Threshold set above High Threshold is held at High, and the
// processor and the host are told.
TEST(DynamicsVst2Host, ThresholdsSetAcrossEachOtherPlayWhatTheHostShowsAndAReloadPlays)
{
    enum : int32_t
    {
        lowThreshold = 2,
        lowRatio = 3,
        highThreshold = 4,
    };
    LoadedVst2Effect p(kProduct, 512, &recordingHostCallback);
    ASSERT_TRUE(p.effect);
    automated().clear();
    p.effect->setParameter(p.effect, lowRatio, 0.8f);
    p.effect->setParameter(p.effect, highThreshold, 0.6f); // −20 dB
    p.effect->setParameter(p.effect, lowThreshold, 0.64f); // −16 dB
    p.process(0);
    const float shownLow = p.effect->getParameter(p.effect, lowThreshold);
    EXPECT_FLOAT_EQ(shownLow, p.effect->getParameter(p.effect, highThreshold));
    ASSERT_EQ(automated().count(lowThreshold), 1u);
    EXPECT_FLOAT_EQ(automated()[lowThreshold], shownLow);

    auto render = [](LoadedVst2Effect& effect) {
        return playedBetweenThresholds(
            [&] {
                effect.dispatch(vst2::effMainsChanged, 0, 0);
                effect.dispatch(vst2::effMainsChanged, 0, 1);
            },
            [&](const float* in) {
                std::copy_n(in, 512, effect.channels[0].data());
                std::copy_n(in, 512, effect.channels[1].data());
                effect.process(512);
                return effect.channels[effect.channels.size() - 2].data();
            });
    };
    const std::vector<float> played = render(p);

    const std::string saved = p.chunk();
    LoadedVst2Effect reloaded(kProduct, 512);
    ASSERT_TRUE(reloaded.effect);
    ASSERT_EQ(reloaded.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())),
              1);
    EXPECT_FLOAT_EQ(reloaded.effect->getParameter(reloaded.effect, lowThreshold), shownLow);
    EXPECT_LT(largestDifference(render(reloaded), played), 1e-6f);

    LoadedVst2Effect apart(kProduct, 512);
    ASSERT_TRUE(apart.effect);
    apart.effect->setParameter(apart.effect, lowRatio, 0.8f);
    apart.effect->setParameter(apart.effect, highThreshold, 0.7f);
    apart.effect->setParameter(apart.effect, lowThreshold, 0.64f);
    EXPECT_GT(largestDifference(render(apart), played), 1e-3f);
}

TEST(DynamicsVst2Host, ProcessesEveryBlockSizeAndRestoresTheChunkByteForByte)
{
    DynamicsVst2 p;
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 139);
    ASSERT_EQ(p.effect->numParams, 11);
    EXPECT_EQ(p.name(3), "Low Ratio");
    EXPECT_EQ(p.name(10), "Knee");
    p.effect->setParameter(p.effect, 5, 0.7f);  // High Ratio
    p.effect->setParameter(p.effect, 10, 0.4f); // Knee
    int64_t t = 0;
    int varying = 3;
    for (int frames : {0, 1, 64, 4096, 100, 0, 777}) {
        for (int pass = 0; pass < 2; ++pass) {
            const int n = pass == 0 ? frames : (varying = (varying * 53 + 7) % 4096);
            for (int i = 0; i < n; ++i)
                mirror(p, i, toneAt(t + i, 48000.0f, 0.9f));
            t += n;
            AllocationCounter counter;
            p.process(n);
            EXPECT_EQ(counter.allocations(), 0u) << n;
        }
    }
    const std::string saved = p.chunk();
    DynamicsVst2 q;
    ASSERT_TRUE(q.effect);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())),
              1);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, 5), 0.7f);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, 10), 0.4f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::dynamicshost
