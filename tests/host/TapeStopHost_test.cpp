// "wUj Tape Stop" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// the 6-frame latency, every block size and rate, automation of Play stopping and restarting
// the sound, bypass at "Enabled", byte-exact state, no allocation while processing, and NaN or
// infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvid::test::tapestophost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Tape Stop";
constexpr int kLatency = 6;

// Host ids are positions in the product's complete list: the three first, "Enabled" after
// the modulation slots and "Curve", which came later, right behind it.
enum : ParamID
{
    playId = 0,
    startTimeId = 1,
    stopTimeId = 2,
    enabledId = 309,
    curveId = 310,
};

constexpr TwoTones twoTones{440.0, 3100.0};

float loudest(const float* frames, int n)
{
    float most = 0.0f;
    for (int i = 0; i < n; ++i)
        most = std::max(most, std::fabs(frames[i]));
    return most;
}

TEST(TapeStopVst3Host, ScansWithFourParametersEnabledAsBypassAndALatencyOfSix)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Play", playId}, {"Start Time", startTimeId}, {"Stop Time", stopTimeId}, {"Curve", curveId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_EQ(p.controller->getParamNormalized(playId), 1.0);
    EXPECT_NEAR(p.plain(curveId), 1.0, 1e-5);
    p.start(48000.0, 512);
    EXPECT_EQ(p.processor->getLatencySamples(), static_cast<uint32>(kLatency));
}

TEST(TapeStopVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    float most = 0.0f;
    EveryBlockSizeRun run;
    run.begin = [&](double) { most = 0.0f; };
    run.block = [&](HostBlock& b) {
        // Stopped on the first pass of each size, playing on the second.
        b.changes.add(playId, 0, b.pass == 0 ? 0.0 : 1.0);
        b.changes.add(stopTimeId, 0, 0.3);
        twoTones.feed(p, b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_TRUE(std::isfinite(p.outLeft()[i]) && std::isfinite(p.outRight()[i])) << i;
        most = std::max(most, std::fabs(p.outLeft()[i]));
    };
    run.end = [&](double) {
        EXPECT_GT(most, 0.1f);
        EXPECT_LE(most, 0.3f * 1.5f);
    };
    run.latency = [](double) { return static_cast<uint32>(kLatency); };
    processEveryBlockSize(p, run);
}

// Play 0 stops the tape over Stop Time and the sound dies away; Play 1 starts it again and
// the input returns, six frames late; "Enabled" 0 passes the input.
TEST(TapeStopVst3Host, AutomatingPlayStopsAndRestartsTheSoundAndEnabledBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    auto play = [&](int blocks, ParamChanges* first) { twoTones.play(p, blocks, t, first); };
    auto isLateInput = [&] {
        for (int i = 0; i < 512; ++i)
            if (p.outLeft()[i] != twoTones(0, t - 512 + i - kLatency)
                || p.outRight()[i] != twoTones(1, t - 512 + i - kLatency))
                return false;
        return true;
    };
    play(4, nullptr);
    EXPECT_TRUE(isLateInput()) << "playing: the input, six frames late";
    // The motor's curve and times shape only stops and starts: a playing tape passes the tone
    // whole (the level check's row for this product).
    ParamChanges shape;
    shape.add(curveId, 0, 1.0);
    shape.add(startTimeId, 100, 0.9);
    play(2, &shape);
    EXPECT_TRUE(isLateInput()) << "Curve 4 while playing";

    // Stop Time 0.1 s: 4800 frames, under ten blocks.
    ParamChanges changes;
    changes.add(stopTimeId, 0, p.normalised(stopTimeId, 0.1));
    changes.add(playId, 0, 0.0);
    play(1, &changes);
    EXPECT_GT(loudest(p.outLeft(), 512), 0.1f) << "still sounding early in the stop";
    play(12, nullptr);
    EXPECT_EQ(loudest(p.outLeft(), 512), 0.0f) << "stopped and died away";
    EXPECT_EQ(loudest(p.outRight(), 512), 0.0f);

    // Start Time 0.1 s.
    changes.clear();
    changes.add(startTimeId, 0, p.normalised(startTimeId, 0.1));
    changes.add(playId, 0, 1.0);
    play(1, &changes);
    EXPECT_GT(loudest(p.outLeft(), 512), 0.01f) << "starting";
    play(20, nullptr);
    EXPECT_TRUE(isLateInput()) << "back at full speed";

    changes.clear();
    changes.add(playId, 0, 0.0);
    changes.add(p.bypass, 7, 1.0);
    play(40, &changes);
    EXPECT_GT(loudest(p.outLeft(), 512), 0.1f) << "bypassed, the stopped tape is not heard";
}

TEST(TapeStopVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(playId, 0.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(stopTimeId, a.normalised(stopTimeId, 1.25)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(startTimeId, a.normalised(startTimeId, 0.05)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(curveId, a.normalised(curveId, 2.5)), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_EQ(b.controller->getParamNormalized(playId), 0.0);
    EXPECT_NEAR(b.plain(stopTimeId), 1.25, 1e-4);
    EXPECT_NEAR(b.plain(startTimeId), 0.05, 1e-5);
    EXPECT_NEAR(b.plain(curveId), 2.5, 1e-5);
    EXPECT_EQ(b.state(), saved);
}

TEST(TapeStopVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    twoTones.feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    changes.add(playId, 10, 0.0);
    changes.add(stopTimeId, 20, 0.1);
    changes.add(startTimeId, 30, 0.1);
    changes.add(curveId, 40, 0.9);
    expectProcessingAllocatesNothing(p, changes);
    changes.clear();
    changes.add(playId, 5, 1.0);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(TapeStopVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(stopTimeId, 0, 0.2);
    settings.add(playId, 128, 0.0);
    expectNonFiniteSamplesActAsZeros(clean, dirty, twoTones, {.blocks = 40, .settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(TapeStopVst2Host, ReportsItsLatencyProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, kLatency);
    const int32_t play = p.parameterIndex("Play");
    const int32_t stopTime = p.parameterIndex("Stop Time");
    const int32_t curve = p.parameterIndex("Curve");
    ASSERT_GE(play, 0);
    ASSERT_GE(stopTime, 0);
    ASSERT_GE(curve, 0);
    auto run = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        run(frames, 0.25f);
    // Playing: the steady input comes out as it went in.
    EXPECT_EQ(p.channels[2][4095], 0.25f);
    p.effect->setParameter(p.effect, stopTime, 0.0f);
    p.effect->setParameter(p.effect, curve, 0.6f);
    p.effect->setParameter(p.effect, play, 0.0f);
    for (int b = 0; b < 4; ++b)
        run(4096, 0.25f);
    EXPECT_EQ(p.channels[2][4095], 0.0f) << "stopped";
    p.effect->setParameter(p.effect, play, 1.0f);
    for (int b = 0; b < 4; ++b)
        run(4096, 0.25f);
    EXPECT_EQ(p.channels[2][4095], 0.25f) << "playing again";

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, curve), p.effect->getParameter(p.effect, curve));
    EXPECT_EQ(q.effect->getParameter(q.effect, stopTime), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::tapestophost
