// "wUj Delay" through its installed loaders, as a VST3 and as a VST2 host drives it: scan with
// the bypass at its own id, every block size and rate in both time modes, the echo's place as
// Delay Time and Sync Mode are automated and as the host's tempo moves, bypass, byte-exact
// state, no allocation while processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "host/Vst2PlainHost.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::delayhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Drives the loaded effect block by block and judges it from its output buffers. The feeding
// helpers write input by absolute frame number, processAtTempo hands one block to the VST3
// processor together with a tempo, and echoesOfAnImpulse turns a delay into exact frame indices
// that a test can compare. Parameter changes go in with the first block of a run and stay in force
// in that instance, so later runs in a test build on earlier ones and their order matters. The
// expected echo frames are for 48 kHz and lie one frame past the nominal delay: 0.2 s is 9600
// frames, and the echo is expected at 9601.
constexpr const char* kProduct = "wUj Delay";

// Host ids are positions in the product's complete list: "Enabled" first, then the nine.
enum : ParamID
{
    enabledId = 0,
    timeId = 1,
    stepsId = 2,
    denominatorId = 3,
    syncModeId = 4,
    feedbackId = 5,
    panId = 6,
    pingPongId = 7,
    duckId = 8,
    mixId = 9,
};

float toneAt(int64_t i, double rate, double frequency, float amplitude)
{
    // Frames before the start count as silence, so a caller may ask for an index shifted back past
    // 0.
    if (i < 0)
        return 0.0f;
    // The phase is computed in double from the absolute frame and only the result is narrowed, so
    // long runs keep their accuracy and the value for a frame does not depend on how the run is
    // cut into blocks. The exact comparison in the bypass test relies on this.
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
}

// The channels differ in both frequency and level, so swapped or mixed channels cannot match the
// expected signal.
float leftAt(int64_t i, double rate) { return toneAt(i, rate, 440.0, 0.3f); }
float rightAt(int64_t i, double rate) { return toneAt(i, rate, 650.0, 0.2f); }

void feed(LoadedVst3Effect& p, int frames, int64_t t, double rate)
{
    // The tone stays continuous across blocks only if the caller advances t by the frames it has
    // already played.
    for (int i = 0; i < frames; ++i) {
        p.channel(0)[i] = leftAt(t + i, rate);
        p.channel(1)[i] = rightAt(t + i, rate);
    }
}

// One block with the host's tempo in its process context.
void processAtTempo(LoadedVst3Effect& p, int frames, double beatsPerMinute, IParameterChanges* changes = nullptr)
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
    // Only the tempo is flagged as valid, so the effect is offered no musical position or
    // transport state to rely on.
    context.state = Vst::ProcessContext::kTempoValid;
    context.tempo = beatsPerMinute;
    // Fixed, so this helper suits only instances started at 48 kHz.
    context.sampleRate = 48000.0;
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
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // caller's loop carries on after a failure.
    ASSERT_EQ(p.processor->process(d), kResultOk);
}

// Plays an impulse on both channels at frame 0 of `frames` in blocks of 512 and returns where
// the left output is not 0.
std::vector<int64_t> echoesOfAnImpulse(LoadedVst3Effect& p, int64_t frames, double beatsPerMinute = 120.0,
                                       ParamChanges* first = nullptr)
{
    std::vector<int64_t> at;
    // Whole blocks are played, so the length is rounded up: 48000 frames take 94 blocks, which is
    // 48128 frames.
    for (int64_t t = 0; t < frames; t += 512) {
        for (int c = 0; c < 2; ++c)
            std::fill(p.channel(c), p.channel(c) + 512, 0.0f);
        // The buffers are cleared for each block, so the impulse sounds once, in the first block
        // alone.
        if (t == 0)
            p.channel(0)[0] = p.channel(1)[0] = 1.0f;
        processAtTempo(p, 512, beatsPerMinute, t == 0 ? first : nullptr);
        // Every nonzero frame is collected, not just the first. A test expecting a single index
        // therefore also proves that no dry impulse, repeat or smeared neighbour came out on the
        // left.
        for (int i = 0; i < 512; ++i)
            if (p.outLeft()[i] != 0.0f)
                at.push_back(t + i);
    }
    return at;
}

TEST(DelayVst3Host, ScansTheNineWithTheBypassAtItsOwnId)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci = p.classInfo();
    EXPECT_STREQ(ci.name, kProduct);
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Delay Time (ms)", timeId},     {"Delay Time (steps)", stepsId}, {"Delay Denominator", denominatorId},
        {"Sync Mode", syncModeId},       {"Feedback", feedbackId},        {"Pan", panId},
        {"Ping-Pong", pingPongId},       {"Duck", duckId},                {"Mix", mixId}};
    EXPECT_EQ(p.listedParameters(), expected);
    String128 text;
    ASSERT_EQ(p.controller->getParamStringByValue(pingPongId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "on");
    ASSERT_EQ(p.controller->getParamStringByValue(syncModeId, 1.0, text), kResultOk);
    EXPECT_EQ(asciiText(text), "sync");
    // Text is read back without regard to case: the effect prints "on" but must accept "ON".
    EXPECT_EQ(p.normalisedOfText(pingPongId, "ON"), 1.0);
    EXPECT_NEAR(p.plain(timeId), 0.2, 1e-6);
    EXPECT_NEAR(p.plain(mixId), 0.5, 1e-6);
}

TEST(DelayVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    // Each time mode gets a fresh instance, so no echoes or settings carry over from the other
    // mode.
    for (double sync : {0.0, 1.0}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        SCOPED_TRACE(::testing::Message() << "sync " << sync);
        EveryBlockSizeRun run;
        run.block = [&](HostBlock& b) {
            b.changes.add(syncModeId, 0, sync);
            // The values are normalised, not seconds. Blocks starting at frames 0 to 4095 ask for
            // 0.1, those at 4096 to 8191 for 0.9, and so on in turn.
            b.changes.add(timeId, 0, (b.start / 4096) % 2 == 0 ? 0.1 : 0.9); // a moving time
            // Feedback at the top of its range is where a growing loop would show up as a value
            // that is not finite.
            b.changes.add(feedbackId, 0, 1.0);
            b.changes.add(pingPongId, 0, 1.0);
            b.changes.add(duckId, 0, 0.5);
            feed(p, b.frames, b.start, b.rate);
        };
        run.frame = [&](const HostBlock&, int i) {
            ASSERT_TRUE(std::isfinite(p.outLeft()[i])) << i;
            ASSERT_TRUE(std::isfinite(p.outRight()[i])) << i;
        };
        run.latency = [](double) { return 0u; };
        ASSERT_NO_FATAL_FAILURE(processEveryBlockSize(p, run));
    }
}

// The echo of an impulse at Mix 1: 0.2 s, then Delay Time automated to 0.1 s, then Sync Mode
// to three sixteenths at 120 BPM (0.375 s); bypassed, the input passes.
TEST(DelayVst3Host, AutomatesTheTimeAndTheModeAndBypasses)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    ParamChanges changes;
    // With Mix at 1 the dry impulse at frame 0 stays out of the list. The setting persists, so the
    // two later runs need not send it again.
    changes.add(mixId, 0, 1.0);
    EXPECT_EQ(echoesOfAnImpulse(p, 48000, 120.0, &changes), std::vector<int64_t>{9601});
    changes.clear();
    changes.add(timeId, 0, p.normalised(timeId, 0.1));
    EXPECT_EQ(echoesOfAnImpulse(p, 48000, 120.0, &changes), std::vector<int64_t>{4801})
        << "the glide is over long before the echo";
    changes.clear();
    changes.add(syncModeId, 0, 1.0);
    EXPECT_EQ(echoesOfAnImpulse(p, 48000, 120.0, &changes), std::vector<int64_t>{18001});

    changes.clear();
    // The change falls at frame 7, inside the block, so the switch does not coincide with a block
    // boundary.
    changes.add(p.bypass, 7, 1.0);
    int64_t t = 0;
    for (int b = 0; b < 10; ++b) {
        feed(p, 512, t, 48000.0);
        processAtTempo(p, 512, 120.0, b == 0 ? &changes : nullptr);
        t += 512;
    }
    // Only the last of the ten blocks is compared, which leaves nine for the switch to settle. By
    // now t is 5120, so that block began at t - 512 = 4608, and the match with the input must be
    // exact, with no delay.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(p.outLeft()[i], leftAt(t - 512 + i, 48000.0)) << i;
        ASSERT_EQ(p.outRight()[i], rightAt(t - 512 + i, 48000.0)) << i;
    }
}

TEST(DelayVst3Host, TheHostTempoMovesTheSynchronisedEcho)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    ParamChanges changes;
    changes.add(mixId, 0, 1.0);
    changes.add(syncModeId, 0, 1.0);
    const struct
    {
        double beatsPerMinute;
        int64_t echo;
    } cases[] = {{120.0, 18001}, {60.0, 36001}, {90.0, 24001}, {180.0, 12001}};
    for (const auto& c : cases)
        EXPECT_EQ(echoesOfAnImpulse(p, 48000, c.beatsPerMinute, &changes), std::vector<int64_t>{c.echo})
            << c.beatsPerMinute;
}

TEST(DelayVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.controller->setParamNormalized(timeId, a.normalised(timeId, 0.35)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(syncModeId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(pingPongId, 1.0), kResultOk);
    // This value is normalised: 0.25 reads back below as a plain pan of -0.5.
    ASSERT_EQ(a.controller->setParamNormalized(panId, 0.25), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(stepsId, a.normalised(stepsId, 5.0)), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(timeId), 0.35, 1e-5);
    EXPECT_EQ(b.controller->getParamNormalized(syncModeId), 1.0);
    EXPECT_EQ(b.controller->getParamNormalized(pingPongId), 1.0);
    EXPECT_NEAR(b.plain(panId), -0.5, 1e-6);
    EXPECT_NEAR(b.plain(stepsId), 5.0, 1e-6);
    EXPECT_EQ(b.state(), saved);
}

TEST(DelayVst3Host, AllocatesNothingWhileProcessing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    feed(p, 512, 0, 48000.0);
    for (int b = 0; b < 4; ++b)
        p.process(512);
    ParamChanges changes;
    // The changes sit at different frames inside the block, so none of them lands on its start.
    changes.add(timeId, 10, 0.9);
    changes.add(syncModeId, 20, 1.0);
    changes.add(pingPongId, 30, 1.0);
    changes.add(feedbackId, 40, 0.7);
    changes.add(duckId, 50, 0.6);
    expectProcessingAllocatesNothing(p, changes);
}

TEST(DelayVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double pingPong : {0.0, 1.0}) {
        SCOPED_TRACE(pingPong);
        LoadedVst3Effect clean(kProduct), dirty(kProduct);
        ASSERT_TRUE(clean.ready() && dirty.ready());
        for (LoadedVst3Effect* p : {&clean, &dirty})
            p->start(48000.0, 256);
        ParamChanges settings;
        // 10 ms is 480 frames, under two blocks of 256, so with the feedback below a bad sample
        // that got into the loop would come round many times during the run.
        settings.add(timeId, 0, clean.normalised(timeId, 0.01));
        settings.add(pingPongId, 0, pingPong);
        settings.add(feedbackId, 0, 0.9);
        settings.add(duckId, 0, 0.3);
        // The dry path passes the host's samples as they came.
        expectNonFiniteSamplesActAsZeros(
            clean, dirty, [](int c, int64_t t) { return c == 0 ? leftAt(t, 48000.0) : rightAt(t, 48000.0); },
            {.blocks = 40, .settings = &settings, .dryLatency = 0});
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(DelayVst2Host, ProcessesAutomatesFollowsTheTempoAndRestoresTheChunkByteForByte)
{
    PlainHostTransport transport; // puts back the host's default time
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 0);
    const int32_t sync = p.parameterIndex("Sync Mode");
    const int32_t time = p.parameterIndex("Delay Time (ms)");
    const int32_t mix = p.parameterIndex("Mix");
    // The VST2 indices must equal the VST3 ids above, with "Enabled" holding 0.
    ASSERT_EQ(time, 1);
    ASSERT_EQ(sync, 4);
    ASSERT_EQ(mix, 9);
    auto play = [&](int frames, float value) {
        for (int i = 0; i < frames; ++i)
            p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = value;
        // Counting starts after the input is filled, so it covers the process call alone.
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    // These sizes add up to 8590 frames, short of the 9600 of the default 0.2 s, so at Mix 0.5
    // only the dry half of 0.25 is heard. Longer blocks here would let the echo in and break the
    // 0.125 check; a size of 0 must be accepted too.
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames, 0.25f);
    EXPECT_EQ(p.channels[2][4095], 0.125f) << "half the input before its echo comes";
    for (int b = 0; b < 2; ++b)
        play(4096, 0.25f);
    EXPECT_NEAR(p.channels[2][4095], 0.25f, 1e-6f) << "a constant: the echo meets the input";

    // An impulse's echo at Mix 1, synchronised: three sixteenths at the host's tempo.
    p.effect->setParameter(p.effect, mix, 1.0f);
    p.effect->setParameter(p.effect, sync, 1.0f);
    // Returns the first nonzero frame of the left output, or -1 if 49152 frames bring none; the
    // latest echo expected is at 36001. The 20 silent blocks run at the new tempo for 81920
    // frames, long enough to flush earlier sound that would otherwise be taken for the echo.
    const auto echo = [&](double beatsPerMinute) {
        plainHostTime().tempo = beatsPerMinute;
        plainHostTime().flags = vst2::kVstTempoValid;
        for (int b = 0; b < 20; ++b)
            play(4096, 0.0f); // the echoes of before die away
        int64_t at = -1;
        for (int64_t t = 0; t < 49152 && at < 0; t += 4096) {
            for (int i = 0; i < 4096; ++i)
                p.channels[0][static_cast<size_t>(i)] = p.channels[1][static_cast<size_t>(i)] = 0.0f;
            if (t == 0)
                p.channels[0][0] = p.channels[1][0] = 1.0f;
            p.process(4096);
            for (int i = 0; i < 4096 && at < 0; ++i)
                if (p.channels[2][static_cast<size_t>(i)] != 0.0f)
                    at = t + i;
        }
        return at;
    };
    EXPECT_EQ(echo(120.0), 18001);
    EXPECT_EQ(echo(60.0), 36001);

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(q.effect->getParameter(q.effect, sync), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 1.0f);
    // Saving again from the second instance must give the same bytes, which also covers parameters
    // not read back one by one.
    EXPECT_EQ(q.chunk(), saved);
}

} // namespace
} // namespace corvid::test::delayhost
