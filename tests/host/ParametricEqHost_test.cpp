// "Parlo EQ" through its built loaders, as a VST3 and as a VST2 host drives it: scan with the
// 198 parameters and their ids, the side-chain input bus, the oversampler's latency by rate
// and its change reported, every block size and rate, automation, bypass, byte-exact state
// and no allocation while processing.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::parametriceq {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The VST3 tests feed a 441 Hz tone to the main pair and steady levels to the side chain through
// fill, carrying a running sample position from block to block so the tone never jumps. After
// enough blocks for a change to settle, they compare the last output with the input still held in
// the channels. The state tests save one instance and load the bytes into a second. The VST2 tests
// repeat the latency, state and allocation checks through the older interface, where parameters go
// by index instead of by id.
constexpr const char* kProduct = "Parlo EQ";

// Host ids are positions in the product's complete list.
enum : ParamID
{
    // The ids have gaps because the complete list is longer than the 198 parameters a host sees.
    // They are not VST2 indices: "Gain" is id 482 here but index 44 in the VST2 tests.
    oversampleId = 0,
    enabledId = 406,
    firstSectionEnabledId = 410,
    ninthSectionEnabledId = 492,
    eqModeId = 478,
    gainId = 482,
    offsetId = 713,
};

// The phase comes from the absolute sample index in double precision, so it stays accurate over a
// long run. At 44100 Hz one period is exactly 100 samples.
float toneAt(int64_t i, double rate, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / rate));
}

// The side chain gets a tone of its own, which must never reach the output.
void fill(LoadedVst3Effect& p, int frames, int64_t start, double rate)
{
    for (int i = 0; i < frames; ++i) {
        const float x = toneAt(start + i, rate, 0.5f);
        // Right is the left inverted at half level, so swapped or summed channels show up. A
        // steady 0.9 on the side chain would appear as an offset that the tone cannot hide.
        p.channel(0)[i] = x;
        p.channel(1)[i] = -0.5f * x;
        p.channel(2)[i] = 0.9f;
        p.channel(3)[i] = -0.9f;
    }
}

TEST(ParametricEqVst3Host, ScansWithItsParametersAndSideChainBus)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EXPECT_STREQ(p.classInfo().name, kProduct);
    ASSERT_EQ(p.component->getBusCount(kAudio, kInput), 2);
    BusInfo aux{};
    ASSERT_EQ(p.component->getBusInfo(kAudio, kInput, 1, aux), kResultOk);
    EXPECT_EQ(aux.channelCount, 2);
    EXPECT_EQ(aux.busType, kAux);

    const auto listed = p.listedParameters();
    // The bypass parameter is counted apart from the list, so with bypass on enabledId the list
    // itself must hold 197 entries. Stopping here on a wrong count also keeps front(), back() and
    // the size() - 2 index below valid.
    ASSERT_EQ(listed.size() + (p.bypass == enabledId ? 1u : 0u), 198u);
    const std::map<ParamID, std::string> named = {
        {oversampleId, "Oversample"},
        {firstSectionEnabledId, "Filter 1 > Enabled"},
        {ninthSectionEnabledId, "Filter 9 > Enabled"},
        {offsetId, "Offset"},
        {gainId, "Gain"},
        {eqModeId, "EQ Mode"},
    };
    std::map<ParamID, std::string> seen;
    for (const auto& [title, id] : listed)
        seen[id] = title;
    // For an id that was not listed, seen[id] yields an empty title, so a missing parameter fails
    // the comparison by name.
    for (const auto& [id, title] : named)
        EXPECT_EQ(seen[id], title) << id;
    EXPECT_EQ(listed.front(), (std::pair<std::string, ParamID>{"Oversample", oversampleId}));
    EXPECT_EQ(listed.back(), (std::pair<std::string, ParamID>{"Offset", offsetId}));
    EXPECT_EQ(p.bypass, enabledId);
    // The last section's last host parameter sits just before Offset.
    EXPECT_EQ(listed[listed.size() - 2].first, "Filter 32 > Stereo");
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(oversampleId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "Auto");
}

TEST(ParametricEqVst3Host, ProcessesEveryBlockSizeWithTheOversamplersLatency)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        fill(p, b.frames, b.start, b.rate);
        if (b.frames == 333)
            b.changes.add(gainId, 100, p.normalised(gainId, -6.0));
    };
    // The tone peaks at 0.5, so a side chain leaking in at full level would reach about 1.4 and
    // break the limit of 1.
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::fabs(p.outLeft()[i]) < 1.0f) << i;
    };
    // "Auto" doubles the rate below 70 kHz only.
    run.latency = [](double rate) -> uint32 { return rate < 70000.0 ? 15 : 0; };
    processEveryBlockSize(p, run);
}

TEST(ParametricEqVst3Host, OversampleChangeIsReportedAsLatency)
{
    RestartHandler handler; // outlives the instance, which may call it until terminated
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    // The handler is attached before processing starts, so that the first latency change already
    // has a listener.
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    p.start(48000.0, 512);
    ASSERT_EQ(p.processor->getLatencySamples(), 15u);
    // Counts the restarts expected so far. Requiring exactly this many after each step catches a
    // missing report as well as a surplus one.
    size_t heard = 0;
    int64_t t = 0;
    // Each step flips the latency between 15 and 0. Going from 0.5 straight to 1.0 would leave it
    // at 15 at this rate, with no latency change to report.
    const struct
    {
        double value;
        uint32 latency;
    } steps[] = {{0.0, 0}, {0.5, 15}, {0.0, 0}, {1.0, 15}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        ParamChanges change;
        change.add(oversampleId, 0, step.value);
        // The new setting travels with a processed block, so the change has to be noticed by the
        // processor and then reach the handler.
        fill(p, 512, t, 48000.0);
        p.process(512, &change);
        t += 512;
        const auto restarts = handler.waitFor(++heard);
        ASSERT_EQ(restarts.size(), heard);
        EXPECT_EQ(restarts.back().flags & kLatencyChanged, kLatencyChanged);
        EXPECT_EQ(p.processor->getLatencySamples(), step.latency);
    }
}

// With no section in use and the oversampler off, the output is the input times "Gain";
// automating it mid-block moves the level, and bypass gives the input back.
TEST(ParametricEqVst3Host, AutomatesGainAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    // The inputs are refilled for each block and left in place, so after the last call the output
    // can be compared with the very samples that produced it.
    auto play = [&](ParamChanges* changes) {
        fill(p, 512, t, 48000.0);
        p.process(512, changes);
        t += 512;
    };
    // The sample-by-sample comparison needs zero latency. With 15 samples of delay the 441 Hz tone
    // would lag by about 0.87 radians, far beyond the 1e-4 tolerance.
    ParamChanges off;
    off.add(oversampleId, 0, 0.0);
    play(&off);
    for (int b = 0; b < 10; ++b)
        play(nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(p.outLeft()[i], p.channel(0)[i], 1e-4f) << i;

    ParamChanges louder;
    louder.add(gainId, 200, p.normalised(gainId, 6.0));
    play(&louder);
    // Twenty further blocks, about 213 ms, let the gain settle, since the comparison below covers
    // a whole block at the final level.
    for (int b = 0; b < 20; ++b)
        play(nullptr);
    // 6 dB is a factor of about 1.995, so the left peak goes from 0.5 to about 0.998.
    const float factor = std::pow(10.0f, 6.0f / 20.0f);
    for (int i = 0; i < 512; ++i) {
        ASSERT_NEAR(p.outLeft()[i], p.channel(0)[i] * factor, 1e-4f) << i;
        ASSERT_NEAR(p.outRight()[i], p.channel(1)[i] * factor, 1e-4f) << i;
    }

    ParamChanges bypass;
    // Here 1.0 means bypassed, although the id is called enabledId. The gain is still at +6 dB, so
    // getting the input back shows that the bypass skips it.
    bypass.add(enabledId, 0, 1.0);
    play(&bypass);
    for (int b = 0; b < 10; ++b)
        play(nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(p.outLeft()[i], p.channel(0)[i], 1e-4f) << i;
}

TEST(ParametricEqVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    for (const auto& [id, value] : std::map<ParamID, double>{
             {gainId, 0.3}, {offsetId, 0.9}, {eqModeId, 0.0}, {ninthSectionEnabledId, 0.0}, {oversampleId, 0.5}})
        ASSERT_EQ(a.controller->setParamNormalized(id, value), kResultOk);
    // No block has been processed, so the saved state must pick up edits made through the
    // controller alone.
    const std::string saved = a.state();

    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_EQ(b.state(), saved);
    // Equal bytes alone would also result if the edits had been lost before saving. Reading values
    // back through the controller rules that out and shows that it follows a state loaded into the
    // component.
    EXPECT_NEAR(b.controller->getParamNormalized(offsetId), 0.9, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(ninthSectionEnabledId), 0.0, 1e-6);
}

TEST(ParametricEqVst3Host, ProcessingAllocatesNothing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(44100.0, 512);
    fill(p, 512, 0, 44100.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    // The changes fall at rising offsets inside one block. Switching the oversampler off at 44.1
    // kHz takes the latency from 15 to 0, so that path is covered by the allocation check too.
    ParamChanges changes;
    changes.add(gainId, 10, 0.7);
    changes.add(offsetId, 100, 0.2);
    changes.add(oversampleId, 300, 0.0);
    changes.add(eqModeId, 400, 0.0);
    expectProcessingAllocatesNothing(p, changes);
}

// VST2: inputs 1 and 2 the main pair, 3 and 4 the side chain.
int ioChanges = 0;

intptr_t latencyHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt)
{
    // Counts the host notification for a changed delay and answers 1 for handled. The count is
    // global and keeps growing, so tests compare it before and after a step. Other opcodes go to
    // the plain callback.
    if (opcode == vst2::audioMasterIOChanged) {
        ++ioChanges;
        return 1;
    }
    return plainHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST(ParametricEqVst2Host, ScansAndReportsTheOversamplersDelay)
{
    LoadedVst2Effect p(kProduct, 512, &latencyHostCallback);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 4);
    EXPECT_EQ(p.effect->numOutputs, 2);
    // By host index, under the parameters' own names.
    EXPECT_EQ(p.effect->numParams, 198);
    // VST2 indices run from 0 to 197 without gaps, and the names lack the "Filter 1 > " path that
    // the VST3 titles carry.
    EXPECT_EQ(p.name(0), "Oversample");
    EXPECT_EQ(p.name(1), "Bypass");
    EXPECT_EQ(p.name(2), "Enabled");
    EXPECT_EQ(p.name(44), "Gain");
    EXPECT_EQ(p.name(197), "Offset");
    EXPECT_EQ(p.effect->initialDelay, 15);
    for (auto [value, delay] : {std::pair{0.0f, 0}, std::pair{0.5f, 15}, std::pair{0.0f, 0}}) {
        // This idle call lets a notification left from earlier arrive before the count is taken.
        // The new delay must be visible right after the block, while its notification may wait
        // until the second idle call.
        p.dispatch(vst2::effEditIdle);
        const int before = ioChanges;
        p.effect->setParameter(p.effect, 0, value);
        p.process(512);
        EXPECT_EQ(p.effect->initialDelay, delay) << value;
        p.dispatch(vst2::effEditIdle);
        EXPECT_EQ(ioChanges, before + 1) << value;
    }
}

TEST(ParametricEqVst2Host, ChunkRoundTripAndQuietProcessing)
{
    LoadedVst2Effect a(kProduct);
    ASSERT_TRUE(a.effect);
    a.effect->setParameter(a.effect, 197, 0.8f);
    a.effect->setParameter(a.effect, 44, 0.25f); // Gain
    const std::string chunk = a.chunk();
    ASSERT_FALSE(chunk.empty());

    LoadedVst2Effect b(kProduct);
    ASSERT_TRUE(b.effect);
    // The chunk opcode takes a mutable pointer, so it gets a copy and the original stays intact
    // for the comparison.
    std::string copy = chunk;
    b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
    EXPECT_EQ(b.chunk(), chunk);
    EXPECT_NEAR(b.effect->getParameter(b.effect, 197), 0.8f, 1e-6f);

    // Channels 0 to 3 are the inputs and channel 4 is the first output, which the last loop reads.
    for (size_t c = 0; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            b.channels[c][static_cast<size_t>(i)] = c < 2 ? toneAt(i, 48000.0, 0.3f) : 0.7f;
    // Counting starts after the inputs are filled, so only process is measured, including the
    // first block after the chunk was loaded.
    AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
        b.process(512);
    EXPECT_EQ(counter.allocations(), 0u);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(b.channels[4][static_cast<size_t>(i)])) << i;
}

} // namespace
} // namespace corvid::test::parametriceq
