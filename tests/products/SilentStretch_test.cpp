// A product that sleeps through silence must come out of it as if it had processed the
// silence: its delay lines hold zeros, so the audio after the stretch is unchanged.

#include "engine/core/ProcessContext.h"
#include "products/gate/GateDsp.h"
#include "products/gate/GateModels.h"
#include "products/haas/HaasDsp.h"
#include "products/haas/HaasModels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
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

} // namespace
} // namespace corvid
