// A product that sleeps through silence must come out of it as if it had processed the
// silence: its delay lines hold zeros, so the audio after the stretch is unchanged.

#include "engine/core/ProcessContext.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"
#include "products/haas/HaasDsp.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasProduct.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoProduct.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvid {
namespace {

// The same processor, kept awake: silence goes through its ordinary processing.
template <typename Processor>
struct AlwaysAwake : Processor
{
    using Processor::Processor;
    bool isInputSilent(ProcessContext&) override { return false; }
};

template <typename Model, typename Processor>
struct Pair
{
    Pair(const std::function<void(Model&)>& setUp)
        : sleepyModel(HostContext{1, 1, 0}), awakeModel(HostContext{1, 1, 0}),
          sleepy(&sleepyModel, HostContext{1, 1, 0}, 0), awake(&awakeModel, HostContext{1, 1, 0}, 0)
    {
        setUp(sleepyModel);
        setUp(awakeModel);
        sleepy.prepare(48000.0f);
        awake.prepare(48000.0f);
    }

    Model sleepyModel, awakeModel;
    Processor sleepy;
    AlwaysAwake<Processor> awake;
};

void runBlock(Dsp& dsp, std::vector<float>& left, std::vector<float>& right)
{
    ProcessContext ctx;
    ctx.main = StereoBuffer(left.data(), right.data());
    ctx.frames = static_cast<int32_t>(left.size());
    ctx.main.checkSilence(ctx.frames);
    ctx.transport = Transport{0.0, 0.0, 2.0};
    dsp.run(ctx);
}

std::vector<float> noise(unsigned& seed, int n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.8f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Audio, a silent stretch longer than any ring, audio, a second such stretch (the ring must
// be refilled with zeros after the audio between), audio: the sleeping instance must give
// the bits of the one that processed every silent block.
template <typename Model, typename Processor>
void expectSameAfterSilence(const std::function<void(Model&)>& setUp, const char* name)
{
    Pair<Model, Processor> pair(setUp);
    unsigned seed = 7;
    // Sub-blocks of 64. A silent stretch fills every ring (256 sub-blocks at most at 48 kHz)
    // and brings the write position back where it was, so the audio after it reads back
    // into what the audio before it left, unless that was overwritten with zeros.
    const int stretches[] = {40, 512, 40, 512, 40};
    bool slept = false;
    int block = 0;
    for (size_t s = 0; s < std::size(stretches); ++s) {
        const bool silent = s % 2 == 1;
        for (int b = 0; b < stretches[s]; ++b, ++block) {
            std::vector<float> left = silent ? std::vector<float>(64, 0.0f) : noise(seed, 64);
            std::vector<float> right = silent ? std::vector<float>(64, 0.0f) : noise(seed, 64);
            std::vector<float> awakeLeft = left, awakeRight = right;
            runBlock(pair.sleepy, left, right);
            runBlock(pair.awake, awakeLeft, awakeRight);
            slept = slept || pair.sleepy.isSleeping();
            for (size_t i = 0; i < left.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(left[i]), std::bit_cast<uint32_t>(awakeLeft[i]))
                    << name << ": left, sub-block " << block << ", frame " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(right[i]), std::bit_cast<uint32_t>(awakeRight[i]))
                    << name << ": right, sub-block " << block << ", frame " << i;
            }
        }
    }
    EXPECT_TRUE(slept) << name << ": never slept, so the silent path was not taken";
}

TEST(SilentStretch, AudioAfterSilenceMatchesAnInstanceThatProcessedIt)
{
    using haas::HaasDsp;
    using haas::HaasDspModel;
    using gate::GateDsp;
    using gate::GateDspModel;
    expectSameAfterSilence<HaasDspModel, HaasDsp>(
        [](HaasDspModel& m) { m.setParameterValue(haas::HaasIndex::delay, toRawData(0.02f)); }, "Haas, default side");
    expectSameAfterSilence<HaasDspModel, HaasDsp>(
        [](HaasDspModel& m) {
            m.setParameterValue(haas::HaasIndex::delay, toRawData(0.1f));
            m.setParameterValue(haas::HaasIndex::channel, toRawData(int32_t{1}));
        },
        "Haas, right late by the longest delay");
    expectSameAfterSilence<GateDspModel, GateDsp>(
        [](GateDspModel& m) {
            m.setParameterValue(gate::GateIndex::threshold, toRawData(0.3f));
            m.setParameterValue(gate::GateIndex::hold, toRawData(0.002f));
            m.setParameterValue(gate::GateIndex::lookAhead, toRawData(int32_t{1}));
        },
        "gate with look-ahead");
}

// One host block: its length and which of its frames are silent (zeros, denormals and tiny
// values); the rest is noise.
struct HostBlock
{
    int frames;
    int silentFrom;
    int silentTo;
    std::vector<std::pair<int32_t, float>> changes = {}; // queued before the block
};

// An instance behind the front end with its own buffers; `viaGeneralRange` adds two unfed
// side-chain channels, which send every range through the loop that checks each sub-block
// for silence on its own: the old way, the reference.
struct FrontEndInstance
{
    FrontEndInstance(PluginInstance (*create)(HostContext), PluginDescriptor (*describe)(HostContext),
                     bool viaGeneralRange)
        : instance(create(HostContext{1, 1, 0})), descriptor(describe(HostContext{}))
    {
        if (viaGeneralRange)
            descriptor.sidechainChannels = 2;
        sync.init(instance.editorModel, instance.dspModel);
        handler->reset();
        instance.dsps[0]->prepare(48000.0f);
        instance.dsps[0]->reset();
    }

    // The block in place or into outputs that hold garbage; returns the output, left then right.
    std::vector<float> process(const std::vector<float>& left, const std::vector<float>& right, bool inPlace)
    {
        const auto n = left.size();
        inL = left;
        inR = right;
        const float garbage[] = {std::numeric_limits<float>::quiet_NaN(), 3e38f, -1.0f, 1e-40f};
        outL.resize(n);
        outR.resize(n);
        for (size_t i = 0; i < n; ++i)
            outL[i] = outR[i] = garbage[i % std::size(garbage)];
        float* in[] = {inL.data(), inR.data(), nullptr, nullptr};
        float* outPair[] = {outL.data(), outR.data(), nullptr, nullptr};
        float* const* out = inPlace ? in : outPair;
        handler->process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, in, out, static_cast<int32_t>(n),
                         48000.0f, false, nullptr);
        std::vector<float> result(out[0], out[0] + n);
        result.insert(result.end(), out[1], out[1] + n);
        return result;
    }

    PluginInstance instance;
    PluginDescriptor descriptor;
    ModelSynchronizer sync;
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
    std::vector<float> inL, inR, outL, outR;
};

struct FrontEndCase
{
    const char* name;
    PluginInstance (*create)(HostContext);
    PluginDescriptor (*describe)(HostContext);
    std::vector<std::pair<int32_t, float>> setUp;
    int32_t changed; // a parameter changed while the instance sleeps
    float to;
};

class SilentStretchFrontEnd : public ::testing::TestWithParam<std::tuple<FrontEndCase, bool>>
{
};

// Silence that starts and ends inside blocks, long enough to sleep through, a parameter change
// while asleep, blocks of 1, 100 (unequal sub-blocks), 600 (stretches not ending on a sub-block)
// and 4096 frames: output, meters and sleep as the old way gives them, bit for bit.
TEST_P(SilentStretchFrontEnd, MatchesTheSubBlockBySubBlockCheck)
{
    const FrontEndCase& c = std::get<0>(GetParam());
    const bool inPlace = std::get<1>(GetParam());
    FrontEndInstance quick(c.create, c.describe, false), reference(c.create, c.describe, true);
    ASSERT_EQ(quick.descriptor.sidechainChannels, 0) << "the quick way needs a product without side-chain";
    const std::vector<HostBlock> blocks = {
        {512, 0, 0, c.setUp}, {512, 200, 512}, {512, 0, 512}, {4096, 0, 4096}, {512, 0, 512},
        {512, 0, 512, {{c.changed, c.to}}}, {512, 0, 512}, {1, 0, 1}, {100, 0, 100}, {600, 0, 600},
        {512, 0, 300}, {64, 0, 0}, {600, 0, 170}, {4096, 1000, 4096}, {512, 0, 512}, {512, 64, 512},
        {512, 0, 512}, {512, 0, 512},
    };
    unsigned seed = 3;
    // Quiet enough that widening keeps them inside the threshold, so every product sleeps.
    const float quiet[] = {0.0f, -0.0f, 2e-7f, -2e-7f, 1e-40f, 1e-20f};
    bool slept = false;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const HostBlock& block = blocks[b];
        for (auto [index, value] : block.changes) {
            quick.sync.queueDspChange(index, toRawData(value));
            reference.sync.queueDspChange(index, toRawData(value));
        }
        std::vector<float> left = noise(seed, block.frames), right = noise(seed, block.frames);
        for (int i = block.silentFrom; i < block.silentTo; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[static_cast<size_t>(i)] = quiet[(seed >> 8) % std::size(quiet)];
            right[static_cast<size_t>(i)] = quiet[(seed >> 16) % std::size(quiet)];
        }
        const std::vector<float> expected = reference.process(left, right, inPlace);
        const std::vector<float> got = quick.process(left, right, inPlace);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(expected[i]))
                << c.name << ", block " << b << ", " << (i < left.size() ? "left" : "right") << " frame "
                << i % left.size();
        const auto& mine = quick.instance.dspModel->parameters;
        const auto& theirs = reference.instance.dspModel->parameters;
        ASSERT_EQ(mine.size(), theirs.size());
        for (size_t p = 0; p < mine.size(); ++p)
            if (mine[p] && theirs[p])
                ASSERT_EQ(mine[p]->raw, theirs[p]->raw) << c.name << ", block " << b << ", parameter " << p;
        Dsp& dsp = *quick.instance.dsps[0];
        ASSERT_EQ(dsp.isSleeping(), reference.instance.dsps[0]->isSleeping()) << c.name << ", block " << b;
        ASSERT_EQ(dsp.getLatency(), reference.instance.dsps[0]->getLatency()) << c.name << ", block " << b;
        slept = slept || dsp.isSleeping();
    }
    EXPECT_TRUE(slept) << c.name << ": never slept, so the silent path was not taken";
}

const FrontEndCase frontEndCases[] = {
    {"Gain", gain::createPluginInstance, gain::makePluginDescriptor, {{gain::GainIndex::gain, 0.5f}},
     gain::GainIndex::gain, 2.0f},
    {"Stereo", stereo::createPluginInstance, stereo::makePluginDescriptor,
     {{stereo::StereoIndex::width, 2.0f}, {stereo::StereoIndex::pan, 0.3f}}, stereo::StereoIndex::pan, -0.7f},
    {"Haas", haas::createPluginInstance, haas::makePluginDescriptor, {{haas::HaasIndex::delay, 0.01f}},
     haas::HaasIndex::delay, 0.002f},
};

INSTANTIATE_TEST_SUITE_P(Installed, SilentStretchFrontEnd,
                         ::testing::Combine(::testing::ValuesIn(frontEndCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FrontEndCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "InPlace" : "SeparateOutputs");
                         });

} // namespace
} // namespace corvid
