// The small modular host through its built loader, as a VST3 and a VST2 host drive it: scan,
// parameters, every block size and rate, automation, byte-exact state, states holding
// modules in its lanes (serial, parallel, keyed on its key input), MIDI, refused states and
// no allocation while processing.
#include "host/LoadedEffects.h"
#include "host/ModuleStates.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test::smallmodularhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kProduct = "Varnick";
constexpr ParamID kEnabled = 309;        // the host's bypass, shown inverted
constexpr ParamID kFirstMacro = 343;
constexpr ParamID kFirstNoteOutput = 514;
// The model's part of a fresh host state: the globals flag and 396 values, four empty lane
// lists, five input choices and eight macro names.
constexpr size_t kFreshModelPart = 1752;

// A fresh host state of the product with modules placed in its lanes and switches set.
struct StateBuilder : LaneStateBuilder
{
    explicit StateBuilder(const std::string& freshBlob) : LaneStateBuilder(freshBlob, kFreshModelPart, 396, 4) {}
    // Routing switch k (0 joins lanes 1 and 2): the first stored values.
    void setSwitch(int k, bool on) { values.replace(size_t(4 + 4 * k), 4, le32(on ? 1 : 0)); }
};

// ---------------------------------------------------------------------------- VST3

class Vst3SmallHost : public LoadedVst3Effect
{
public:
    Vst3SmallHost() : LoadedVst3Effect(kProduct) {}

    // Fills the main pair with x(t) and the key input with key(t), processes `frames`.
    template <typename Main, typename Key>
    void play(int frames, int64_t& t, Main main, Key key)
    {
        for (int i = 0; i < frames; ++i) {
            channel(0)[i] = channel(1)[i] = main(t + i);
            if (inputs > 1)
                channel(2)[i] = channel(3)[i] = key(t + i);
        }
        t += frames;
        process(frames);
    }
    bool load(const std::string& blob)
    {
        MemoryStream s;
        s.data = vst3StateOf(blob);
        return component->setState(&s) == kResultOk;
    }
};

TEST(Vst3SmallHost, ScansAsAnEffectWithMidiAndAKeyInput)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 info = p.classInfo();
    EXPECT_STREQ(info.name, kProduct);
    EXPECT_STREQ(info.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 2);
    BusInfo key{};
    ASSERT_EQ(p.component->getBusInfo(kAudio, kInput, 1, key), kResultOk);
    EXPECT_EQ(key.busType, kAux);
    EXPECT_EQ(key.channelCount, 2);
    EXPECT_EQ(p.component->getBusCount(kEvent, kInput), 1);

    // The host's 88, the bypass among them at the "Enabled" position, the rest in host order.
    std::vector<ParamID> ids;
    for (int32 i = 0; i < p.controller->getParameterCount(); ++i) {
        ParameterInfo pi;
        ASSERT_EQ(p.controller->getParameterInfo(i, pi), kResultOk);
        if (asciiText(pi.title) != "MIDI")
            ids.push_back(pi.id);
    }
    ASSERT_EQ(ids.size(), 88u);
    EXPECT_EQ(ids[0], kEnabled);
    EXPECT_EQ(ids[1], 312u);         // lane 1's gain
    EXPECT_EQ(ids[25], kFirstMacro); // macro 1
    EXPECT_EQ(ids[87], 516u);
    EXPECT_EQ(p.bypass, kEnabled);
    EXPECT_EQ(p.controller->getParamNormalized(kEnabled), 0.0); // on, so not bypassed
    ParameterInfo macro{};
    for (int32 i = 0; i < p.controller->getParameterCount(); ++i) {
        ParameterInfo pi;
        p.controller->getParameterInfo(i, pi);
        if (pi.id == kFirstMacro)
            macro = pi;
    }
    EXPECT_EQ(asciiText(macro.title), "Macro 1");
}

TEST(Vst3SmallHost, EveryBlockSizeAndRateWithAutomation)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i) {
            p.channel(0)[i] = sineAt(b.start + i, b.rate, 440.0, 0.25f);
            p.channel(1)[i] = sineAt(b.start + i, b.rate, 660.0, 0.25f);
            p.channel(2)[i] = p.channel(3)[i] = 0.0f;
        }
        if (b.frames > 1)
            b.changes.add(kFirstMacro, b.frames / 2, b.pass == 0 ? 0.75 : 0.25);
    };
    // Empty lanes in series pass the input through unchanged.
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_EQ(p.outLeft()[i], p.channel(0)[i]) << i;
        ASSERT_EQ(p.outRight()[i], p.channel(1)[i]) << i;
    };
    run.latency = [](double) { return uint32(0); };
    processEveryBlockSize(p, run);
}

// Lane 1's gain automated to its lowest: the output falls well below the input; back at its
// default the input passes unchanged again.
TEST(Vst3SmallHost, AutomatedLaneGainActs)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    const ParamID gain = 312;
    const double unity = p.controller->getParamNormalized(gain);
    p.start(48000.0, 512);
    auto x = [](int64_t i) { return sineAt(i, 48000.0, 300.0, 0.5f); };
    auto silent = [](int64_t) { return 0.0f; };
    int64_t t = 0;
    ParamChanges low;
    low.add(gain, 0, 0.0);
    for (int b = 0; b < 20; ++b) {
        p.play(512, t, x, silent);
        if (b == 0)
            p.process(0, &low);
    }
    EXPECT_LT(peakOf(std::vector<float>(p.outLeft(), p.outLeft() + 512), 0), 0.25f);
    ParamChanges back;
    back.add(gain, 0, unity);
    p.process(0, &back);
    for (int b = 0; b < 20; ++b)
        p.play(512, t, x, silent);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(p.outLeft()[i], p.channel(0)[i], 1e-6f) << i;
}

TEST(Vst3SmallHost, StateRoundTripsByteForByteAndProcessingAllocatesNothing)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    p.controller->setParamNormalized(kFirstMacro + 3, 0.5);
    p.controller->setParamNormalized(312, 0.3);
    const std::string saved = p.state();

    Vst3SmallHost q;
    ASSERT_TRUE(q.ready());
    MemoryStream in;
    in.data = saved;
    ASSERT_EQ(q.component->setState(&in), kResultOk);
    EXPECT_EQ(q.state(), saved);
    EXPECT_DOUBLE_EQ(q.controller->getParamNormalized(kFirstMacro + 3), 0.5);

    q.start(48000.0, 512);
    ParamChanges changes;
    changes.add(kFirstMacro, 10, 0.9);
    changes.add(312, 0, 0.2);
    expectProcessingAllocatesNothing(q, changes);
}

TEST(Vst3SmallHost, RefusedStateChangesNothing)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    p.controller->setParamNormalized(kFirstMacro, 0.4);
    const std::string before = p.state();
    const std::string blob = blobOf(before);
    const std::string cut = blob.substr(0, blob.size() - 5);
    StateBuilder damaged(blob);
    damaged.lanes[0].push_back("\x01\x02"); // a module record cut short
    for (const std::string& bad : {cut, damaged.blob(), blob + "x"}) {
        EXPECT_FALSE(p.load(bad));
        EXPECT_EQ(p.state(), before);
    }
}

// Lanes 1 and 2 side by side, each with a gain module at +6 dB: twice the boosted input.
TEST(Vst3SmallHost, ParallelLanesWithGainModulesSum)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    const std::string gain = moduleBlob("wUj Gain", {{"Gain", "6"}});
    ASSERT_FALSE(gain.empty());
    StateBuilder state(blobOf(p.state()));
    state.setSwitch(0, true);
    state.lanes[0].push_back(moduleRecord("wtgn", "wUj Gain", 1, gain));
    state.lanes[1].push_back(moduleRecord("wtgn", "wUj Gain", 2, gain));
    ASSERT_TRUE(p.load(state.blob()));
    p.start(48000.0, 512);
    int64_t t = 0;
    const float boost = 2.0f * std::pow(10.0f, 6.0f / 20.0f);
    auto x = [](int64_t i) { return sineAt(i, 48000.0, 300.0, 0.1f); };
    for (int b = 0; b < 8; ++b) {
        p.play(512, t, x, [](int64_t) { return 0.0f; });
        if (b < 4)
            continue; // past any smoothing of the module's start
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(p.outLeft()[i], boost * p.channel(0)[i], 1e-4f) << b << " " << i;
    }
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
}

// A limiter in lane 1 beside an empty lane 2, below its threshold: both paths delayed alike.
TEST(Vst3SmallHost, ParallelLimiterAndEmptyLaneAlign)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    const std::string limiter = moduleBlob("wUj Limiter", {});
    ASSERT_FALSE(limiter.empty());
    StateBuilder state(blobOf(p.state()));
    state.setSwitch(0, true);
    state.lanes[0].push_back(moduleRecord("wtlt", "wUj Limiter", 1, limiter));
    ASSERT_TRUE(p.load(state.blob()));
    p.start(48000.0, 512);
    int64_t t = 0;
    auto x = [](int64_t i) { return sineAt(i, 48000.0, 200.0, 0.1f); };
    for (int b = 0; b < 8; ++b) {
        p.play(512, t, x, [](int64_t) { return 0.0f; });
        if (b < 4)
            continue;
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(p.outLeft()[i], 2.0f * x(t - 512 + i - 95), 1e-6f) << b << " " << i;
    }
    EXPECT_EQ(p.processor->getLatencySamples(), 95u);
}

// The stored key choice of a compressor: the host's "External" instead of "Off".
std::string keyedOnExternal(std::string blob)
{
    const std::string off("\xff\xff\xff\xff\x03\x00\x00\x00Off", 11);
    EXPECT_EQ(blob.compare(blob.size() - off.size(), off.size(), off), 0);
    return blob.substr(0, blob.size() - off.size()) + le32(0x657874) + text("External");
}

// A compressor in lane 1 keyed on "External" reduces a quiet input only while the key input
// is loud.
TEST(Vst3SmallHost, CompressorKeyedOnTheKeyInput)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    const std::string compressor =
        keyedOnExternal(moduleBlob("wUj Compressor", {{"Threshold", "-30"}, {"Ratio", "10"}}));
    StateBuilder state(blobOf(p.state()));
    state.lanes[0].push_back(moduleRecord("wtcp", "wUj Compressor", 1, compressor));
    ASSERT_TRUE(p.load(state.blob()));
    p.start(48000.0, 512);
    auto x = [](int64_t i) { return sineAt(i, 48000.0, 300.0, 0.02f); };
    float peaks[2] = {};
    int64_t t = 0;
    for (int loud = 0; loud < 2; ++loud) {
        auto key = [loud](int64_t i) { return loud ? sineAt(i, 48000.0, 150.0, 0.9f) : 0.0f; };
        for (int b = 0; b < 40; ++b)
            p.play(512, t, x, key);
        peaks[loud] = peakOf(std::vector<float>(p.outLeft(), p.outLeft() + 512), 0);
    }
    EXPECT_NEAR(peaks[0], 0.02f, 0.002f);
    EXPECT_LT(peaks[1], 0.5f * peaks[0]);
}

TEST(Vst3SmallHost, NoteSixtyGivesTheNoteOutput)
{
    Vst3SmallHost p;
    ASSERT_TRUE(p.ready());
    EventList events;
    p.events = &events;
    p.start(48000.0, 512);
    events.noteOn(0, 60, 0.8f);
    int64_t t = 0;
    p.play(512, t, [](int64_t) { return 0.0f; }, [](int64_t) { return 0.0f; });
    events.clear();
    // The value reaches the parameter on the main thread's next update.
    double value = -1.0;
    for (int i = 0; i < 200 && std::fabs(value - 0.4625) > 1e-6; ++i) {
        p.play(64, t, [](int64_t) { return 0.0f; }, [](int64_t) { return 0.0f; });
        value = p.plain(kFirstNoteOutput);
        if (std::fabs(value - 0.4625) > 1e-6)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NEAR(value, 0.4625, 1e-6);
}

// ---------------------------------------------------------------------------- VST2

TEST(Vst2SmallHost, OpensWithKeyInputsAndTheHostsParameters)
{
    LoadedVst2Effect p(kProduct);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 4);
    EXPECT_EQ(p.effect->numOutputs, 2);
    EXPECT_EQ(p.effect->numParams, 88);
    EXPECT_EQ(p.name(0), "Bypass");
    EXPECT_EQ(p.effect->getParameter(p.effect, 0), 0.0f);
}

TEST(Vst2SmallHost, ChunkRoundTripsAndKeyedCompressorListensToInputsThreeAndFour)
{
    // A VST3 instance's state, macro 2 moved, is the VST2 chunk's blob.
    Vst3SmallHost source;
    ASSERT_TRUE(source.ready());
    source.controller->setParamNormalized(kFirstMacro + 1, 0.6);
    const std::string saved = blobOf(source.state());
    LoadedVst2Effect q(kProduct);
    ASSERT_TRUE(q.effect);
    std::string copy = saved;
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, intptr_t(copy.size()), copy.data()), 1);
    EXPECT_EQ(q.chunk(), saved);
    EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, 26), 0.6f);

    // A damaged chunk is refused and changes nothing.
    std::string cut = saved.substr(0, saved.size() - 3);
    EXPECT_EQ(q.dispatch(vst2::effSetChunk, 0, intptr_t(cut.size()), cut.data()), 0);
    EXPECT_EQ(q.chunk(), saved);

    const std::string compressor =
        keyedOnExternal(moduleBlob("wUj Compressor", {{"Threshold", "-30"}, {"Ratio", "10"}}));
    StateBuilder state(saved);
    state.lanes[0].push_back(moduleRecord("wtcp", "wUj Compressor", 1, compressor));
    std::string keyed = state.blob();
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, intptr_t(keyed.size()), keyed.data()), 1);
    float peaks[2] = {};
    int64_t t = 0;
    for (int loud = 0; loud < 2; ++loud) {
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < 512; ++i) {
                q.channels[0][size_t(i)] = q.channels[1][size_t(i)] = sineAt(t + i, 48000.0, 300.0, 0.02f);
                q.channels[2][size_t(i)] = q.channels[3][size_t(i)] = loud ? sineAt(t + i, 48000.0, 150.0, 0.9f) : 0.0f;
            }
            t += 512;
            q.process(512);
        }
        peaks[loud] = peakOf(q.channels[4], 0);
    }
    EXPECT_NEAR(peaks[0], 0.02f, 0.002f);
    EXPECT_LT(peaks[1], 0.5f * peaks[0]);

    // Processing allocates nothing.
    AllocationCounter counter;
    for (int frames : {1, 64, 512, 0})
        q.process(frames);
    EXPECT_EQ(counter.allocations(), 0u);
}

// The module chain the build writes for the real-host check (tools/hostcheckstates): as a VST2
// chunk it loads with a module in lanes 1 and 2, takes a -12 dB tone 6 dB down (the gain
// module; the limiter stays below its threshold) and is given back byte for byte; the VST3
// preset holds the same state in the component's frame.
TEST(Vst2SmallHost, TheHostCheckChainLowersTheToneBySixDecibelsAndRoundTrips)
{
    const std::filesystem::path states =
        std::filesystem::path(CORVID_INSTALLED_PRODUCTS_FILE).parent_path() / "host-check-states";
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string chunk = read(states / "Varnick-gain-limiter.vst2");
    if (chunk.empty())
        GTEST_SKIP() << "the build wrote no host-check states here";
    const std::string preset = read(states / "Varnick-gain-limiter.vst3");
    EXPECT_NE(preset.find(vst3StateOf(chunk)), std::string::npos) << "the VST3 preset holds the same state";

    LoadedVst2Effect q(kProduct);
    ASSERT_TRUE(q.effect);
    std::string copy = chunk;
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, intptr_t(copy.size()), copy.data()), 1);
    EXPECT_EQ(q.chunk(), chunk);
    int64_t t = 0;
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 512; ++i) {
            q.channels[0][size_t(i)] = q.channels[1][size_t(i)] = sineAt(t + i, 48000.0, 1000.0, 0.251189f);
            q.channels[2][size_t(i)] = q.channels[3][size_t(i)] = 0.0f;
        }
        t += 512;
        q.process(512);
    }
    EXPECT_NEAR(20 * std::log10(peakOf(q.channels[4], 0) / 0.251189f), -6.0, 0.1);
    EXPECT_EQ(q.chunk(), chunk);
}

} // namespace
} // namespace corvid::test::smallmodularhost
