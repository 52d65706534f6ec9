// "wUj Reverser" through its installed loaders, as a VST3 and as a VST2 host drives it: scan,
// every block size and rate, sections on the host's quarter notes with the harness transport,
// automation, bypass at "Enabled", byte-exact state, no allocation while processing, and NaN
// or infinite input samples.
#include "host/LoadedEffects.h"
#include "host/Vst2PlainHost.h"
#include "support/AllocationCounter.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corvid::test::reverserhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Reverser";

// Host ids are positions in the product's complete list: the six first, "Enabled" after the
// modulation slots.
enum : ParamID
{
    timeId = 0,
    stepsId = 1,
    denominatorId = 2,
    syncModeId = 3,
    mixId = 4,
    crossfadeId = 5,
    enabledId = 311,
};

float leftAt(int64_t t, double rate) { return sineAt(t, rate, 440.0, 0.3f); }
float rightAt(int64_t t, double rate) { return sineAt(t, rate, 3100.0, 0.2f); }

void feed(LoadedVst3Effect& p, int frames, int64_t t, double rate)
{
    for (int i = 0; i < frames; ++i) {
        p.channel(0)[i] = leftAt(t + i, rate);
        p.channel(1)[i] = rightAt(t + i, rate);
    }
}

// One block with a step of the harness transport in its process context.
void processAt(LoadedVst3Effect& p, int frames, const TransportStep& step, double rate,
               IParameterChanges* changes = nullptr)
{
    float* inPointers[2] = {p.channel(0), p.channel(1)};
    float* outPointers[2] = {p.outLeft(), p.outRight()};
    AudioBusBuffers in;
    in.numChannels = 2;
    in.channelBuffers32 = inPointers;
    AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = outPointers;
    Vst::ProcessContext context{};
    context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid;
    context.tempo = step.beatsPerMinute;
    context.projectTimeMusic = step.quarterNotes;
    context.projectTimeSamples = samplePositionOf(step, rate);
    context.sampleRate = rate;
    ProcessData d;
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    d.numSamples = frames;
    d.numInputs = 1;
    d.numOutputs = 1;
    d.inputs = &in;
    d.outputs = &out;
    d.inputParameterChanges = changes;
    d.processContext = &context;
    ASSERT_EQ(p.processor->process(d), kResultOk);
}

// Where the left output is not 0, for impulses at `at` played through `steps` of 512 frames.
std::vector<int64_t> soundingFrames(LoadedVst3Effect& p, const std::vector<TransportStep>& steps,
                                    const std::vector<int64_t>& at, ParamChanges* first = nullptr)
{
    std::vector<int64_t> heard;
    for (size_t b = 0; b < steps.size(); ++b) {
        const auto t = static_cast<int64_t>(b) * 512;
        for (int c = 0; c < 2; ++c)
            std::fill(p.channel(c), p.channel(c) + 512, 0.0f);
        for (int64_t a : at)
            if (a >= t && a < t + 512)
                p.channel(0)[a - t] = p.channel(1)[a - t] = 1.0f;
        processAt(p, 512, steps[b], 48000.0, b == 0 ? first : nullptr);
        for (int i = 0; i < 512; ++i)
            if (p.outLeft()[i] != 0.0f)
                heard.push_back(t + i);
    }
    return heard;
}

TEST(ReverserVst3Host, ScansTheSixWithEnabledAsBypass)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Delay Time (ms)", timeId}, {"Delay Time (steps)", stepsId}, {"Delay Denominator", denominatorId},
        {"Sync Mode", syncModeId},   {"Mix", mixId},                 {"Crossfade", crossfadeId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(syncModeId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "sync");
    EXPECT_EQ(p.controller->getParamNormalized(syncModeId), 1.0);
    EXPECT_NEAR(p.plain(timeId), 0.2, 1e-6);
    EXPECT_NEAR(p.plain(mixId), 0.5, 1e-6);
    EXPECT_NEAR(p.plain(crossfadeId), 0.1, 1e-6);
}

TEST(ReverserVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    for (double sync : {0.0, 1.0}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
            p.start(rate, 4096);
            int64_t t = 0;
            int varying = 5;
            float loudest = 0.0f;
            for (int frames : {0, 1, 64, 4096, 333, 4096}) {
                for (int pass = 0; pass < 2; ++pass) {
                    const int n = pass == 0 ? frames : (varying = (varying * 37 + 11) % 4096);
                    ParamChanges changes;
                    changes.add(syncModeId, 0, sync);
                    changes.add(timeId, 0, (t / 4096) % 2 == 0 ? 0.1 : 0.3);
                    changes.add(stepsId, 0, 0.0);
                    changes.add(mixId, 0, 1.0);
                    changes.add(crossfadeId, 0, 0.5);
                    feed(p, n, t, rate);
                    processAt(p, n, {120.0, t * 2.0 / rate}, rate, &changes);
                    t += n;
                    for (int i = 0; i < n; ++i) {
                        ASSERT_TRUE(std::isfinite(p.outLeft()[i])) << sync << " " << rate << " " << n << " " << i;
                        ASSERT_TRUE(std::isfinite(p.outRight()[i])) << sync << " " << rate << " " << n << " " << i;
                        loudest = std::max(loudest, std::fabs(p.outLeft()[i]));
                    }
                }
            }
            // At 192 kHz a synchronised section is longer than the run: only the silence the
            // ring starts with comes back.
            if (sync == 0.0 || rate < 192000.0) {
                EXPECT_GT(loudest, 0.05f) << sync << " " << rate;
            }
            EXPECT_LT(loudest, 0.3f * 1.5f) << sync << " " << rate;
            EXPECT_EQ(p.processor->getLatencySamples(), 0u) << rate;
            p.component->setActive(false);
        }
    }
}

// At the defaults (4 × "16", one beat at 120 BPM), Mix 1 and Crossfade 0, an impulse comes back
// mirrored about the next quarter note of the host's position, wherever the host starts. A
// position exactly on a quarter note counts as the end of the section before it, so each
// section begins one frame after it: the mirror lies two frames later.
TEST(ReverserVst3Host, SyncedSectionsFollowTheHostsQuarterNotes)
{
    const struct
    {
        double beatsPerMinute;
        double start; // quarter notes
        int64_t impulse;
        int64_t heard;
    } cases[] = {
        {120.0, 0.0, 10000, 38002},   // the section ending at 24000
        {120.0, 2.25, 10000, 2 * 18000 - 10000 + 2}, // quarter notes fall at 18000, 42000, ...
        {60.0, 0.0, 10000, 86002},    // a beat of 48000 frames
        {90.0, 7.0, 20000, 44002},    // beats of 32000 frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beatsPerMinute << ' ' << c.start);
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        p.start(48000.0, 512);
        ParamChanges changes;
        changes.add(mixId, 0, 1.0);
        changes.add(crossfadeId, 0, 0.0);
        const auto steps = steadyTransport(c.beatsPerMinute, c.start, 200, 512, 48000.0);
        EXPECT_EQ(soundingFrames(p, steps, {c.impulse}, &changes), std::vector<int64_t>{c.heard});
    }
}

TEST(ReverserVst3Host, AutomatesAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    // Free 0.1 s (4800 frames), Mix 1, Crossfade 0. The processor sleeps through the silence
    // and wakes on the sub-block that holds the impulse (frame 960), where its first section
    // begins: the impulse at 1000 returns at 2 × (960 + 4800) - 1000.
    ParamChanges changes;
    changes.add(syncModeId, 0, 0.0);
    changes.add(timeId, 0, p.normalised(timeId, 0.1));
    changes.add(mixId, 0, 1.0);
    changes.add(crossfadeId, 0, 0.0);
    const auto steps = steadyTransport(120.0, 0.0, 40, 512, 48000.0);
    const std::vector<int64_t> heard = soundingFrames(p, steps, {1000}, &changes);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(static_cast<double>(heard[0]), 10520.0, 1.0);

    changes.clear();
    changes.add(mixId, 0, 0.0);
    int64_t t = 0;
    for (int b = 0; b < 4; ++b) {
        feed(p, 512, t, 48000.0);
        processAt(p, 512, {120.0, 0.0}, 48000.0, b == 0 ? &changes : nullptr);
        t += 512;
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], leftAt(t - 512 + i, 48000.0)) << "Mix 0 passes the input " << i;
    changes.clear();
    changes.add(mixId, 0, 1.0);
    changes.add(p.bypass, 7, 1.0);
    for (int b = 0; b < 10; ++b) {
        feed(p, 512, t, 48000.0);
        processAt(p, 512, {120.0, 0.0}, 48000.0, b == 0 ? &changes : nullptr);
        t += 512;
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(p.outLeft()[i], leftAt(t - 512 + i, 48000.0)) << i;
        ASSERT_EQ(p.outRight()[i], rightAt(t - 512 + i, 48000.0)) << i;
    }
}

TEST(ReverserVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(timeId, a.normalised(timeId, 0.35)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(syncModeId, 0.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(stepsId, a.normalised(stepsId, 5.0)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(crossfadeId, 0.7), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(timeId), 0.35, 1e-5);
    EXPECT_EQ(b.controller->getParamNormalized(syncModeId), 0.0);
    EXPECT_NEAR(b.plain(stepsId), 5.0, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(crossfadeId), 0.7, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(ReverserVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        processAt(p, 512, {120.0, b * 0.02}, 48000.0);
    ParamChanges changes;
    changes.add(timeId, 10, 0.0);
    changes.add(syncModeId, 20, 0.0);
    changes.add(crossfadeId, 30, 1.0);
    changes.add(mixId, 40, 0.3);
    AllocationCounter counter;
    processAt(p, 512, {120.0, 0.1}, 48000.0, &changes);
    for (int frames : {1, 64, 100, 512, 0})
        processAt(p, frames, {150.0, 7.3}, 48000.0);
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(ReverserVst3Host, NonFiniteSamplesActAsZeros)
{
    LoadedVst3Effect clean(kProduct), dirty(kProduct);
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (LoadedVst3Effect* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(syncModeId, 0, 0.0);
    settings.add(timeId, 0, 0.0); // 10 ms: the stored samples come back within the run
    settings.add(crossfadeId, 0, 0.5);
    // The dry path passes a replaced sample as it came; the ring takes it as 0.
    expectNonFiniteSamplesActAsZeros(
        clean, dirty, [](int c, int64_t t) { return c == 0 ? leftAt(t, 48000.0) : rightAt(t, 48000.0); },
        {.blocks = 40, .settings = &settings, .dryLatency = 0});
}

// ---------------------------------------------------------------------------- VST2

TEST(ReverserVst2Host, ProcessesFollowsTheHostGridAndRestoresTheChunkByteForByte)
{
    PlainHostTransport transport; // puts back the host's default time
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t crossfade = p.parameterIndex("Crossfade");
    ASSERT_EQ(mix, 4);
    ASSERT_EQ(crossfade, 5);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.0f);

    // Mix 1, Crossfade 0, synchronised at the defaults: one beat. The host plays from quarter
    // note 3.5 at 120 BPM, so its next quarter note is 12000 frames in; the section begins one
    // frame after it, so an impulse at 2000 comes back at 22002.
    p.effect->setParameter(p.effect, mix, 1.0f);
    p.effect->setParameter(p.effect, crossfade, 0.0f);
    const auto steps = steadyTransport(120.0, 3.5, 12, 4096, 48000.0);
    int64_t heard = -1;
    int sounding = 0;
    for (size_t b = 0; b < steps.size(); ++b) {
        transport.set(steps[b], 48000.0);
        const auto t = static_cast<int64_t>(b) * 4096;
        for (int i = 0; i < 4096; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = 0.0f;
        if (b == 0)
            p.channels[0][2000] = p.channels[1][2000] = 1.0f;
        p.process(4096);
        for (int i = 0; i < 4096; ++i)
            if (p.channels[2][static_cast<size_t>(i)] != 0.0f) {
                heard = t + i;
                ++sounding;
            }
    }
    EXPECT_EQ(sounding, 1);
    EXPECT_EQ(heard, 22002);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, crossfade), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::reverserhost
