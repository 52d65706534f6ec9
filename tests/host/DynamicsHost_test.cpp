// The compressor, the limiter, the gate and the transient shaper through their installed
// loaders, as a VST3 and as a VST2 host drives them: scan, every block size and rate,
// automation and bypass, byte-exact state, the key inputs, the gate's look-ahead latency and
// its reports, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// What differs between the products here: the parameter that moves the level, its plain
// value that lowers the level, and whether a key input exists.
struct Product
{
    const char* name;
    const char* levelParameter;
    double lowering; // plain value
    bool keyInput;
    // The host's parameters' ids when they are not simply 0, 1, 2, …
    std::vector<ParamID> hostIds = {};
    // 5 ms of latency while "Look-ahead" is on (the default).
    bool lookAhead = false;
    // A steady level that passes at the defaults.
    float steady = 1.0f;
    // A normalised value of the level parameter that a state keeps.
    double stored = 0.3;

    friend void PrintTo(const Product& p, std::ostream* out) { *out << p.name; }
};

const Product products[] = {
    {"wUj Compressor", "Threshold", 0.1, true},
    {"wUj Limiter", "Output gain", 0.25, false},
    // Flipped, the open gate removes the Range share; a steady signal leaves the shaper at
    // the Sustain gain, 1.99^(3 x Sustain).
    {"wUj Gate", "Flip", 1.0, true, {0, 1, 2, 3, 4, 5, 6, 7, 416}, true, 1.5f, 1.0},
    {"wUj Transient Shaper", "Sustain", -1.0, true, {0, 1, 2, 3, 4, 413}},
};
const Product& gate = products[2];
const Product& transientShaper = products[3];

// The latency a product reports at a rate; the limiter's window comes from the caller.
uint32 latencyOf(const Product& product, double rate, uint32 limiterLatency)
{
    if (product.lookAhead)
        return static_cast<uint32>(static_cast<float>(rate) * 0.005f);
    return product.keyInput ? 0u : limiterLatency;
}

float sineAt(int64_t i, float rate) { return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * i / rate)); }

// The key input's selector, stored last in the state, switched from "Off" to the host's input.
std::string withKeyInputChosen(std::string state)
{
    const std::string off("\xff\xff\xff\xff\x03\x00\x00\x00Off", 11);
    EXPECT_GE(state.size(), off.size());
    if (state.size() < off.size() || state.compare(state.size() - off.size(), off.size(), off) != 0)
        return state;
    state.replace(state.size() - off.size(), off.size(), std::string("\x00\x00\x00\x00\x03\x00\x00\x00Off", 11));
    return state;
}

// ---------------------------------------------------------------------------- VST3

// The product's level parameter found by its title.
class Vst3Plugin : public LoadedVst3Effect
{
public:
    explicit Vst3Plugin(const Product& product) : LoadedVst3Effect(product.name)
    {
        if (LoadedVst3Effect::ready())
            level = parameterId(product.levelParameter);
    }

    bool ready() const { return LoadedVst3Effect::ready() && level != kNoParamId && bypass != kNoParamId; }

    // Mirrored input (the right the left negated) must come out mirrored: one gain for both.
    void process(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        const bool mirrored = isMirrored(channel(0), channel(1), frames);
        LoadedVst3Effect::process(frames, changes);
        if (mirrored)
            expectMirroredOutput(outLeft(), outRight(), frames);
    }

    ParamID level = kNoParamId;
};

class Vst3Dynamics : public ::testing::TestWithParam<Product>
{
};

TEST_P(Vst3Dynamics, ScansAsAnEffect)
{
    Vst3Plugin p(GetParam());
    ASSERT_TRUE(p.ready()) << GetParam().name;
    FUnknownPtr<IPluginFactory2> f2(p.factory);
    ASSERT_TRUE(f2);
    PClassInfo2 ci;
    ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
    EXPECT_STREQ(ci.name, GetParam().name);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, GetParam().keyInput ? 2 : 1);
    // A parameter's id is its position in the complete list; the compressor's and the
    // limiter's start with the host's.
    std::vector<ParamID> ids;
    for (int32 i = 0; i < p.controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(p.controller->getParameterInfo(i, info), kResultOk);
        if (asciiText(info.title) == "MIDI")
            continue;
        ids.push_back(info.id);
        if (GetParam().hostIds.empty() && GetParam().keyInput && i == 3) {
            EXPECT_EQ(asciiText(info.title), "Mode");
        }
    }
    std::vector<ParamID> expected = GetParam().hostIds;
    if (expected.empty())
        for (ParamID i = 0; i < (GetParam().keyInput ? 7u : 5u); ++i)
            expected.push_back(i);
    EXPECT_EQ(ids, expected);
}

TEST_P(Vst3Dynamics, ProcessesEveryBlockSizeAtEveryRate)
{
    Vst3Plugin p(GetParam());
    ASSERT_TRUE(p.ready());
    const std::map<double, uint32> limiterLatency = {
        {44100.0, 87}, {48000.0, 95}, {88200.0, 175}, {96000.0, 191}, {192000.0, 383}};
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i)
            for (int c = 0; c < 2 * p.inputs; ++c)
                p.channel(c)[i] = c < 2 ? sineAt(b.start + i, static_cast<float>(b.rate)) : 0.0f;
    };
    run.frame = [&](const HostBlock&, int i) { ASSERT_LE(std::fabs(p.outLeft()[i]), 1.0f) << i; };
    run.latency = [&](double rate) { return latencyOf(GetParam(), rate, limiterLatency.at(rate)); };
    processEveryBlockSize(p, run);
}

// The level parameter, automated mid-block, lowers the output; bypass brings the input back.
TEST_P(Vst3Dynamics, AutomatesAndBypasses)
{
    Vst3Plugin p(GetParam());
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    const float steady = GetParam().steady;
    auto peakOfBlock = [&](IParameterChanges* changes) {
        for (int i = 0; i < 512; ++i)
            mirror(p, i, steady);
        p.process(512, changes);
        return std::fabs(p.outLeft()[511]);
    };
    for (int b = 0; b < 20; ++b)
        peakOfBlock(nullptr);
    const float before = peakOfBlock(nullptr);
    EXPECT_NEAR(before, steady, 1e-4f);
    ParamChanges changes;
    changes.add(p.level, 100, p.controller->plainParamToNormalized(p.level, GetParam().lowering));
    peakOfBlock(&changes);
    float after = 0.0f;
    for (int b = 0; b < 40; ++b)
        after = peakOfBlock(nullptr);
    EXPECT_LT(after, 0.5f * before);

    changes.clear();
    changes.add(p.bypass, 7, 1.0);
    peakOfBlock(&changes);
    float bypassed = 0.0f;
    for (int b = 0; b < 10; ++b)
        bypassed = peakOfBlock(nullptr);
    EXPECT_NEAR(bypassed, steady, 1e-5f);
}

TEST_P(Vst3Dynamics, RestoresItsStateByteForByte)
{
    Vst3Plugin a(GetParam());
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(a.level, GetParam().stored), kResultOk);
    const std::string saved = a.state();
    Vst3Plugin b(GetParam());
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(b.level), GetParam().stored, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST_P(Vst3Dynamics, AllocatesNothingWhileProcessing)
{
    Vst3Plugin p(GetParam());
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (int i = 0; i < 512; ++i)
        mirror(p, i, sineAt(i, 48000.0f) * 2.0f);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(p.level, 10, 0.2);
    if (GetParam().lookAhead)
        changes.add(p.parameterId("Look-ahead"), 20, 0.0);
    expectProcessingAllocatesNothing(p, changes);
}

// A NaN or infinite sample is read as silence by the detectors (and the limiter's delay):
// the output is a run with zeros there, apart from the outputs those samples become (after
// the gate's look-ahead) in the products that pass them on.
TEST_P(Vst3Dynamics, NonFiniteSamplesActAsZeros)
{
    Vst3Plugin clean(GetParam()), dirty(GetParam());
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (Vst3Plugin* p : {&clean, &dirty}) {
        p->start(48000.0, 256);
        ParamChanges changes;
        changes.add(p->level, 0, p->controller->plainParamToNormalized(p->level, GetParam().lowering));
        p->process(0, &changes);
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const int64_t latency = latencyOf(GetParam(), 48000.0, 0);
    std::set<int64_t> hits;
    for (int block = 0; block < 12; ++block) {
        for (int i = 0; i < 256; ++i) {
            // Louder every other block, so that the gate opens and shuts.
            const float x = sineAt(block * 256 + i, 48000.0f) * 1.5f * static_cast<float>(1 + block % 2);
            const bool hit = i % 97 == 13 && block % 3 == 1;
            if (hit)
                hits.insert(block * 256 + i);
            mirror(clean, i, hit ? 0.0f : x);
            mirror(dirty, i, hit ? bad[(block + i) % 3] : x);
        }
        clean.process(256);
        dirty.process(256);
        for (int i = 0; i < 256; ++i) {
            if (GetParam().keyInput && hits.count(block * 256 + i - latency))
                continue;
            ASSERT_EQ(std::memcmp(clean.outLeft() + i, dirty.outLeft() + i, 4), 0) << block << " " << i;
            ASSERT_EQ(std::memcmp(clean.outRight() + i, dirty.outRight() + i, 4), 0) << block << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installed, Vst3Dynamics, ::testing::ValuesIn(products),
                         [](const ::testing::TestParamInfo<Product>& info) { return testName(info.param.name); });

// The key input arrives on the VST3 auxiliary bus once the state chooses it.
TEST(Vst3DynamicsKeyInput, AuxiliaryBusDrivesTheCompressor)
{
    Vst3Plugin p(products[0]);
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.inputs, 2);
    ASSERT_EQ(p.controller->setParamNormalized(p.level, p.controller->plainParamToNormalized(p.level, 0.1)),
              kResultOk);
    MemoryStream chosen(withKeyInputChosen(p.state()));
    ASSERT_EQ(p.component->setState(&chosen), kResultOk);
    p.start(48000.0, 512);
    auto run = [&](float key) {
        float out = 0.0f;
        for (int b = 0; b < 40; ++b) {
            for (int i = 0; i < 512; ++i) {
                mirror(p, i, 0.05f); // the main signal stays below the threshold
                p.channel(2)[i] = p.channel(3)[i] = key;
            }
            p.process(512);
            out = p.outLeft()[511];
        }
        return out;
    };
    EXPECT_NEAR(run(0.0f), 0.05f, 1e-6f);
    EXPECT_LT(run(1.0f), 0.03f);
}

// The gate's key input on the auxiliary bus: a silent key keeps it shut over a quiet main
// signal, a loud one opens it.
TEST(Vst3DynamicsKeyInput, AuxiliaryBusOpensTheGate)
{
    Vst3Plugin p(gate);
    ASSERT_TRUE(p.ready());
    MemoryStream chosen(withKeyInputChosen(p.state()));
    ASSERT_EQ(p.component->setState(&chosen), kResultOk);
    p.start(48000.0, 512);
    auto run = [&](float key) {
        for (int b = 0; b < 20; ++b) {
            for (int i = 0; i < 512; ++i) {
                mirror(p, i, 0.05f);
                p.channel(2)[i] = p.channel(3)[i] = key;
            }
            p.process(512);
        }
        return p.outLeft()[511];
    };
    EXPECT_EQ(run(0.0f), 0.0f);
    EXPECT_NEAR(run(1.5f), 0.05f, 1e-6f);
    EXPECT_EQ(run(0.0f), 0.0f);
}

// A step on the shaper's key input boosts the main signal by 2^(3 x Attack) at once.
TEST(Vst3DynamicsKeyInput, AuxiliaryBusStepMakesTheShaperBoost)
{
    Vst3Plugin p(transientShaper);
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setParamNormalized(0, 1.0), kResultOk); // Attack +100 %
    MemoryStream chosen(withKeyInputChosen(p.state()));
    ASSERT_EQ(p.component->setState(&chosen), kResultOk);
    p.start(48000.0, 512);
    auto block = [&](float key) {
        for (int i = 0; i < 512; ++i) {
            mirror(p, i, 0.05f);
            p.channel(2)[i] = p.channel(3)[i] = key;
        }
        p.process(512);
        return p.outLeft()[0];
    };
    float quiet = 0.0f;
    for (int b = 0; b < 20; ++b)
        quiet = block(0.0f);
    EXPECT_NEAR(quiet, 0.05f * 1.030301f, 1e-6f);
    EXPECT_NEAR(block(1.0f), 0.4f, 1e-5f);
}

// ---------------------------------------------------------------------------- VST2

// The product's level parameter found by its name.
class Vst2Plugin : public LoadedVst2Effect
{
public:
    explicit Vst2Plugin(const Product& product, vst2::HostCallback callback = &plainHostCallback)
        : LoadedVst2Effect(product.name, 512, callback)
    {
        if (effect)
            level = parameterIndex(product.levelParameter);
    }

    // Mirrored input (the right the left negated) must come out mirrored: one gain for both.
    void process(int frames)
    {
        const bool mirrored = isMirrored(channels[0].data(), channels[1].data(), frames);
        LoadedVst2Effect::process(frames);
        if (mirrored)
            expectMirroredOutput(channels[channels.size() - 2].data(), channels[channels.size() - 1].data(), frames);
    }

    int32_t level = -1;
};

TEST(Vst2Dynamics, ProcessesAndRestoresTheChunkByteForByte)
{
    for (const Product& product : products) {
        Vst2Plugin p(product);
        ASSERT_TRUE(p.effect) << product.name;
        ASSERT_GE(p.level, 0);
        EXPECT_EQ(p.effect->numInputs, product.keyInput ? 4 : 2);
        EXPECT_EQ(p.effect->initialDelay, static_cast<int32_t>(latencyOf(product, 48000.0, 95)));
        const auto stored = static_cast<float>(product.stored);
        p.effect->setParameter(p.effect, p.level, stored);
        for (int frames : {0, 1, 64, 512, 100}) {
            for (auto& c : p.channels)
                std::fill(c.begin(), c.end(), 0.7f);
            AllocationCounter counter;
            p.process(frames);
            EXPECT_EQ(counter.allocations(), 0u) << product.name << " " << frames;
        }
        std::string saved = p.chunk();
        Vst2Plugin q(product);
        ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
        EXPECT_FLOAT_EQ(q.effect->getParameter(q.effect, q.level), stored);
        EXPECT_EQ(q.chunk(), saved);
    }
}

// The key input is VST2 inputs 3 and 4.
TEST(Vst2Dynamics, InputsThreeAndFourDriveTheCompressor)
{
    Vst2Plugin p(products[0]);
    ASSERT_TRUE(p.effect);
    ASSERT_EQ(p.effect->numInputs, 4);
    p.effect->setParameter(p.effect, p.level, 0.4f); // about -22 dB
    std::string chosen = withKeyInputChosen(p.chunk());
    ASSERT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chosen.size()), chosen.data()), 1);
    auto run = [&](float key) {
        for (int b = 0; b < 40; ++b) {
            std::fill(p.channels[0].begin(), p.channels[0].end(), 0.05f);
            std::fill(p.channels[1].begin(), p.channels[1].end(), 0.05f);
            std::fill(p.channels[2].begin(), p.channels[2].end(), key);
            std::fill(p.channels[3].begin(), p.channels[3].end(), key);
            p.process(512);
        }
        return p.channels[p.channels.size() - 2][511];
    };
    EXPECT_NEAR(run(0.0f), 0.05f, 1e-6f);
    EXPECT_LT(run(1.0f), 0.03f);
}

// The gate's key input is VST2 inputs 3 and 4 too.
TEST(Vst2Dynamics, InputsThreeAndFourOpenTheGate)
{
    Vst2Plugin p(gate);
    ASSERT_TRUE(p.effect);
    ASSERT_EQ(p.effect->numInputs, 4);
    std::string chosen = withKeyInputChosen(p.chunk());
    ASSERT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chosen.size()), chosen.data()), 1);
    auto run = [&](float key) {
        for (int b = 0; b < 20; ++b) {
            std::fill(p.channels[0].begin(), p.channels[0].end(), 0.05f);
            std::fill(p.channels[1].begin(), p.channels[1].end(), 0.05f);
            std::fill(p.channels[2].begin(), p.channels[2].end(), key);
            std::fill(p.channels[3].begin(), p.channels[3].end(), key);
            p.process(512);
        }
        return p.channels[p.channels.size() - 2][511];
    };
    EXPECT_EQ(run(0.0f), 0.0f);
    EXPECT_NEAR(run(1.5f), 0.05f, 1e-6f);
}

// Counts what the host hears of changed inputs, outputs or latency.
int ioChangedCalls = 0;

intptr_t countingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt)
{
    if (opcode == vst2::audioMasterIOChanged) {
        ++ioChangedCalls;
        return 1;
    }
    return plainHostCallback(effect, opcode, index, value, ptr, opt);
}

// Switching Look-ahead changes the initial delay at once; the host hears of it when the main
// thread next turns (the idle call runs the engine's own loop).
TEST(Vst2Dynamics, LookAheadSwitchChangesTheInitialDelayAndTellsTheHost)
{
    Vst2Plugin p(gate, &countingHostCallback);
    ASSERT_TRUE(p.effect);
    const int32_t lookAhead = p.parameterIndex("Look-ahead");
    ASSERT_GE(lookAhead, 0);
    EXPECT_EQ(p.effect->initialDelay, 240);
    for (auto [value, delay] : {std::pair{0.0f, 0}, std::pair{1.0f, 240}, std::pair{0.0f, 0}}) {
        p.dispatch(vst2::effEditIdle);
        const int before = ioChangedCalls;
        p.effect->setParameter(p.effect, lookAhead, value);
        p.process(512);
        EXPECT_EQ(p.effect->initialDelay, delay) << value;
        p.dispatch(vst2::effEditIdle);
        EXPECT_EQ(ioChangedCalls, before + 1) << value;
    }
}

// A host playing an effect: blocks on an audio thread of its own, as long as it lives, while
// the test makes the host's UI-thread calls.
class PlayingHost
{
public:
    explicit PlayingHost(Vst3Plugin& plugin) : plugin(plugin), audio([this] { play(); }) {}
    ~PlayingHost()
    {
        stop.store(true);
        audio.join();
    }

    // The next block carries `value` for `id`.
    void queue(ParamID id, double value)
    {
        while (queued.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        changes.clear();
        changes.add(id, 0, value);
        queued.store(true, std::memory_order_release);
    }

    std::thread::id audioThread() const { return audio.get_id(); }

private:
    void play()
    {
        while (!stop.load()) {
            if (queued.load(std::memory_order_acquire)) {
                plugin.process(512, &changes);
                queued.store(false, std::memory_order_release);
            } else {
                plugin.process(512);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Vst3Plugin& plugin;
    ParamChanges changes;
    std::atomic<bool> queued{false};
    std::atomic<bool> stop{false};
    std::thread audio;
};

// Look-ahead switched while the host plays and no editor is open, by the three ways a host
// switches it: the host hears kLatencyChanged each time, not on its audio thread, and then
// reads the new latency (240 samples at 48 kHz while Look-ahead is on).
TEST(Vst3DynamicsLatency, LookAheadSwitchReachesTheHostWithNoEditor)
{
    enum class Way
    {
        blockParameterChange, // automation: the value comes with a block
        setParamNormalized,   // the host's own parameter set: on its UI thread, then with a block
        setState,             // a preset or session loaded on its UI thread
    };
    const std::pair<Way, const char*> ways[] = {{Way::blockParameterChange, "parameter change in process()"},
                                                {Way::setParamNormalized, "setParamNormalized"},
                                                {Way::setState, "setState"}};
    for (const auto& [way, how] : ways) {
        RestartHandler handler; // outlives the instance, which may call it until terminated
        Vst3Plugin p(gate);
        ASSERT_TRUE(p.ready());
        ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
        const ParamID lookAhead = p.parameterId("Look-ahead");
        ASSERT_NE(lookAhead, kNoParamId);
        p.start(48000.0, 512);
        ASSERT_EQ(p.processor->getLatencySamples(), 240u);
        // States saved with Look-ahead on (the default) and off, before anything plays.
        const std::string on = p.state();
        ASSERT_EQ(p.controller->setParamNormalized(lookAhead, 0.0), kResultOk);
        const std::string off = p.state();
        ASSERT_EQ(p.controller->setParamNormalized(lookAhead, 1.0), kResultOk);
        {
            PlayingHost host(p);
            size_t heard = 0;
            for (auto [value, latency] : {std::pair{0.0, 0u}, std::pair{1.0, 240u}, std::pair{0.0, 0u}}) {
                switch (way) {
                case Way::blockParameterChange:
                    host.queue(lookAhead, value);
                    break;
                case Way::setParamNormalized:
                    ASSERT_EQ(p.controller->setParamNormalized(lookAhead, value), kResultOk);
                    host.queue(lookAhead, value);
                    break;
                case Way::setState: {
                    MemoryStream saved(value > 0.5 ? on : off);
                    ASSERT_EQ(p.component->setState(&saved), kResultOk);
                    break;
                }
                }
                const std::vector<RestartHandler::Restart> restarts = handler.waitFor(++heard);
                ASSERT_EQ(restarts.size(), heard) << how << ", Look-ahead " << value;
                EXPECT_EQ(restarts.back().flags, kLatencyChanged) << how;
                EXPECT_NE(restarts.back().thread, host.audioThread()) << how;
                EXPECT_EQ(p.processor->getLatencySamples(), latency) << how << ", Look-ahead " << value;
            }
        }
        p.controller->setComponentHandler(nullptr);
    }
}

} // namespace
} // namespace corvid::test
