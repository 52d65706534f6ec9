// "wUj Pitch Shifter" through loaders built for the test, as a VST3 and as a VST2 host drives
// it: scan, every block size and rate, automation, bypass and the dry path in step with the
// latency, the latency following Latency Compensation, byte-exact state, no allocation while
// processing, and NaN or infinite input samples.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::test::pitchshifthost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "wUj Pitch Shifter";

// Host ids are positions in the product's complete list: Algorithm and Latency Compensation
// came later.
enum : ParamID
{
    enabledId = 0,
    pitchId = 1,
    jitterId = 2,
    grainSizeId = 3,
    mixId = 4,
    algorithmId = 310,
    latencyId = 416,
};

// Latency Compensation's host values: Off, Low, High.
constexpr double latencyOff = 0.0, latencyLow = 0.5, latencyHigh = 1.0;

// The value depends only on the absolute frame number, so a test can recompute the input of any
// earlier frame and compare a delayed output with it exactly.
float tone(int64_t i) { return sineAt(i, 48000.0, 330.0f, 0.3f); }

TEST(PitchShiftVst3Host, ScansWithSixParameters)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const PClassInfo2 ci2 = p.classInfo();
    EXPECT_STREQ(ci2.name, kProduct);
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    // The pairs are compared as a whole list, so order, titles and ids must all match. "Enabled"
    // is not among them; it is checked as the bypass parameter above.
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Pitch", pitchId}, {"Jitter", jitterId},        {"Grain Size", grainSizeId},
        {"Mix", mixId},     {"Algorithm", algorithmId}, {"Latency Compensation", latencyId}};
    EXPECT_EQ(p.listedParameters(), expected);
    EXPECT_NEAR(p.plain(pitchId), 0.0, 1e-6);
    EXPECT_NEAR(p.controller->getParamNormalized(latencyId), latencyLow, 1e-9);
    // The latency is a length of time turned into frames, so it is read after the rate is set: 20
    // ms at 48000 Hz is 960 frames, for the default Low.
    p.start(48000.0, 512);
    EXPECT_EQ(p.processor->getLatencySamples(), 960u);
}

TEST(PitchShiftVst3Host, ProcessesEveryBlockSizeAtEveryRate)
{
    // 0 and 1 are the two ends of Algorithm's host range. Each gets a fresh instance, so no state
    // of one algorithm reaches the run of the other.
    for (int32_t algorithm : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << algorithm);
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        EveryBlockSizeRun run;
        run.block = [&](HostBlock& b) {
            b.changes.add(pitchId, 0, p.normalised(pitchId, 7.0));
            b.changes.add(algorithmId, 0, algorithm);
            for (int i = 0; i < b.frames; ++i)
                mirror(p, i, sineAt(b.start + i, b.rate, 300.0f, 0.2f));
        };
        run.frame = [&](const HostBlock&, int i) {
            ASSERT_TRUE(std::isfinite(p.outLeft()[i])) << i;
            // The input peaks at 0.2; 1.0 is a loose bound that catches a runaway output, not a
            // check of the level.
            ASSERT_LE(std::fabs(p.outLeft()[i]), 1.0f) << i;
        };
        // The product is taken in float and then truncated, and both steps matter. At 48000 the
        // float product rounds to 960, whereas 0.02f multiplied in double gives about 959.99998
        // and would truncate to 959.
        run.latency = [](double rate) { return static_cast<uint32>(static_cast<int>(0.02f * static_cast<float>(rate))); };
        processEveryBlockSize(p, run);
    }
}

// Each parameter moved mid-block changes what comes out from there on.
TEST(PitchShiftVst3Host, AutomatesEveryParameter)
{
    // Each target has to differ from the value in force before it, or the two instances would stay
    // equal: Pitch is at 5 and the others are at their defaults when the move comes.
    const struct
    {
        ParamID id;
        double normalised;
    } moves[] = {{pitchId, 0.8}, {jitterId, 1.0}, {grainSizeId, 0.1}, {mixId, 0.3}, {algorithmId, 1.0},
                 {latencyId, latencyHigh}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.id);
        LoadedVst3Effect still(kProduct), moved(kProduct);
        ASSERT_TRUE(still.ready() && moved.ready());
        // Both instances get the same settings and the same first block, so a later difference can
        // come only from the moved parameter.
        for (LoadedVst3Effect* p : {&still, &moved}) {
            p->start(48000.0, 512);
            ParamChanges settings;
            settings.add(pitchId, 0, p->normalised(pitchId, 5.0));
            for (int i = 0; i < 512; ++i)
                mirror(*p, i, tone(i));
            p->process(512, &settings);
        }
        ParamChanges change;
        change.add(move.id, 100, move.normalised);
        bool differs = false;
        // Eleven more blocks, 5632 frames, follow the first. That is well over the longest latency
        // of 1920 frames, so a change has time to reach the output.
        for (int b = 1; b < 12; ++b) {
            for (LoadedVst3Effect* p : {&still, &moved})
                for (int i = 0; i < 512; ++i)
                    mirror(*p, i, tone(b * 512 + i));
            still.process(512);
            // Only block 1 carries the change, at frame 100; the later blocks show whether it
            // lasts or arrives late.
            moved.process(512, b == 1 ? &change : nullptr);
            // One differing sample on the left is enough, and the comparison is exact.
            for (int i = 0; i < 512; ++i)
                differs = differs || still.outLeft()[i] != moved.outLeft()[i];
        }
        EXPECT_TRUE(differs);
    }
}

// The latency follows Latency Compensation: the host hears kLatencyChanged after the block and
// reads the new value; bypassed, the output is the input as late as that; at Mix 0 too.
TEST(PitchShiftVst3Host, LatencyFollowsTheModeAndKeepsBypassAndDryInStep)
{
    RestartHandler handler; // outlives the instance, which may call it until terminated
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    p.start(48000.0, 512);
    ASSERT_EQ(p.processor->getLatencySamples(), 960u);
    int64_t t = 0;
    // `t` counts the frames played so far and is moved on after each block, so the checks below
    // find the last block at `t - 512`.
    auto play = [&](ParamChanges* changes) {
        for (int i = 0; i < 512; ++i)
            mirror(p, i, tone(t + i));
        p.process(512, changes);
        t += 512;
    };
    // Counts the notifications expected so far. The handler returns the whole list, so comparing
    // its size with this also catches a surplus one from an earlier mode.
    size_t heard = 0;
    // The instance starts in Low and no entry repeats the mode before it, as each step expects
    // exactly one new notification. The list ends in High, which the bypass check below relies on
    // for its 1920 frames.
    const struct
    {
        double value;
        uint32 latency;
    } modes[] = {{latencyHigh, 1920}, {latencyOff, 0}, {latencyLow, 960}, {latencyHigh, 1920}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << mode.value);
        ParamChanges change;
        change.add(latencyId, 0, mode.value);
        change.add(mixId, 0, 0.0);
        play(&change);
        const std::vector<RestartHandler::Restart> restarts = handler.waitFor(++heard);
        ASSERT_EQ(restarts.size(), heard);
        EXPECT_EQ(restarts.back().flags, kLatencyChanged);
        EXPECT_EQ(p.processor->getLatencySamples(), mode.latency);
        // Mix 0: the input, exactly the latency late.
        for (int b = 0; b < 5; ++b)
            play(nullptr);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i - mode.latency)) << i;
    }
    // Bypassed at Mix 1: the input as late as the reported latency.
    ParamChanges bypass;
    // Mix goes to 1 together with the bypass: at Mix 0 the output is the delayed input anyway, and
    // a bypass without effect would go unnoticed.
    bypass.add(mixId, 0, 1.0);
    bypass.add(p.bypass, 7, 1.0);
    play(&bypass);
    for (int b = 0; b < 5; ++b)
        play(nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], tone(t - 512 + i - 1920)) << i;
    // The handler is detached while both objects still exist, so the instance does not keep a
    // pointer to it during its own teardown.
    p.controller->setComponentHandler(nullptr);
}

TEST(PitchShiftVst3Host, RestoresItsStateByteForByte)
{
    LoadedVst3Effect a(kProduct);
    ASSERT_TRUE(a.ready());
    // The values are away from the defaults, with a negative and fractional Pitch, so a state that
    // restored nothing or dropped the sign would show.
    ASSERT_EQ(a.controller->setParamNormalized(pitchId, a.normalised(pitchId, -7.5)), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(jitterId, 0.3), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(mixId, 0.6), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(algorithmId, 1.0), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(latencyId, latencyHigh), kResultOk);
    const std::string saved = a.state();
    LoadedVst3Effect b(kProduct);
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.plain(pitchId), -7.5, 1e-5);
    EXPECT_NEAR(b.controller->getParamNormalized(jitterId), 0.3, 1e-6);
    EXPECT_NEAR(b.controller->getParamNormalized(mixId), 0.6, 1e-6);
    // 1.0 is the top of the range for both Algorithm and Latency Compensation and must come back
    // exactly; the continuous parameters above get a tolerance.
    EXPECT_EQ(b.controller->getParamNormalized(algorithmId), 1.0);
    EXPECT_EQ(b.controller->getParamNormalized(latencyId), latencyHigh);
    // The restored instance must write the very same bytes, which also covers what the single
    // checks above leave out, such as Grain Size.
    EXPECT_EQ(b.state(), saved);
}

TEST(PitchShiftVst3Host, AllocatesNothingWhileProcessing)
{
    for (double algorithm : {0.0, 1.0}) {
        LoadedVst3Effect p(kProduct);
        ASSERT_TRUE(p.ready());
        p.start(48000.0, 512);
        for (int i = 0; i < 512; ++i)
            mirror(p, i, sineAt(i, 48000.0, 700.0f, 0.5f));
        // Blocks played before the measurement take up whatever is done only once at the start.
        for (int b = 0; b < 4; ++b)
            p.process(512);
        ParamChanges changes;
        changes.add(pitchId, 10, p.normalised(pitchId, 12.0));
        // The run with 1.0 switches the algorithm inside the measured blocks, so the switch itself
        // must not allocate either. The offsets rise from 10 to 50, all within one block of 512.
        changes.add(algorithmId, 20, algorithm);
        changes.add(latencyId, 30, latencyHigh);
        changes.add(grainSizeId, 40, 0.9);
        changes.add(mixId, 50, 0.5);
        expectProcessingAllocatesNothing(p, changes);
    }
}

// A NaN or infinite sample enters the engines as 0; with Latency Compensation off the dry
// share carries it at once.
TEST(PitchShiftVst3Host, NonFiniteSamplesActAsZeros)
{
    for (double algorithm : {0.0, 1.0}) {
        LoadedVst3Effect clean(kProduct), dirty(kProduct);
        ASSERT_TRUE(clean.ready() && dirty.ready());
        ParamChanges settings;
        settings.add(pitchId, 0, clean.normalised(pitchId, 7.0));
        settings.add(jitterId, 0, 0.5);
        settings.add(mixId, 0, 0.7);
        settings.add(algorithmId, 0, algorithm);
        // With compensation off the dry share is not delayed, which is what `.dryLatency = 0`
        // tells the helper below. The two have to be changed together.
        settings.add(latencyId, 0, latencyOff);
        for (LoadedVst3Effect* p : {&clean, &dirty})
            p->start(48000.0, 256);
        expectNonFiniteSamplesActAsZeros(
            clean, dirty,
            [](int c, int64_t t) {
                const float x = sineAt(t, 48000.0, 550.0, 0.3f);
                // The right channel is the left one inverted, so a mix-up of the channels cannot
                // pass. For x == 0 the subtraction gives +0, where -x would give -0.
                return c == 0 ? x : 0.0f - x;
            },
            {.settings = &settings, .dryLatency = 0});
    }
}

// The host check's tone (1 kHz at −12 dBFS) in blocks of `block` frames, or of sizes varying
// up to 8192 for 0, with Mix and Algorithm (host values) set from the first frame: the first
// three seconds of the left output. Hosts play long blocks, or varying ones, where the tests
// mostly play 512; the engines run in their own slices of 64 whatever the host's size.
constexpr int64_t kCheckFrames = 3 * 48000;
// 10^(-12/20) is about 0.2512.
constexpr float kCheckAmplitude = 0.25118864f; // −12 dBFS

// A `block` above 0 is returned as it is. For 0, `varying` steps through a fixed sequence in 0 to
// 8191 and the size is one more, so it is at least 1 and at most 8192. Starting from 5 the sizes
// are 197, 7264, 6599: 5 * 37 + 11 = 196, then 196 * 37 + 11 = 7263. The caller keeps `varying`
// between calls, and the same start gives the same sizes on every run.
int nextBlock(int block, int& varying)
{
    return block > 0 ? block : (varying = (varying * 37 + 11) % 8192) + 1;
}

struct CheckSetting
{
    double mix;
    double algorithm;
};

// Grains at Mix 0.5 (where the level seemed to depend on the host) and the host check's row.
constexpr CheckSetting kCheckSettings[] = {{0.5, 0.0}, {1.0, 1.0}};
// 0 selects the varying sizes of nextBlock. The other three are multiples of 64, so only the
// varying run puts block borders inside a slice.
constexpr int kCheckBlocks[] = {1024, 4096, 8192, 0};

// A function that returns a value cannot use the ASSERT macros, so a failed load is recorded and
// an empty vector returned; the caller's size check then stops the test.
std::vector<float> vst3CheckRun(int block, CheckSetting setting)
{
    LoadedVst3Effect p(kProduct);
    EXPECT_TRUE(p.ready());
    if (!p.ready())
        return {};
    // 8192 is the largest size nextBlock can return, so no block exceeds what the instance was
    // prepared for.
    p.start(48000.0, 8192);
    ParamChanges settings;
    settings.add(mixId, 0, setting.mix);
    settings.add(algorithmId, 0, setting.algorithm);
    std::vector<float> out;
    int varying = 5;
    for (int64_t t = 0; t < kCheckFrames;) {
        const int n = nextBlock(block, varying);
        for (int i = 0; i < n; ++i)
            mirror(p, i, sineAt(t + i, 48000.0, 1000.0, kCheckAmplitude));
        // The settings go in with the first block only and hold from its first frame.
        p.process(n, t == 0 ? &settings : nullptr);
        out.insert(out.end(), p.outLeft(), p.outLeft() + n);
        t += n;
    }
    // The last block usually runs past the end: blocks of 4096 need 36 rounds, 147456 frames.
    // Cutting all runs to 144000 makes them comparable sample by sample.
    out.resize(static_cast<size_t>(kCheckFrames));
    return out;
}

TEST(PitchShiftVst3Host, EveryBlockSizeGivesTheOutputOfBlocksOf64)
{
    for (const CheckSetting& setting : kCheckSettings) {
        // The reference is itself a run through the loader, in blocks of 64, and is made once for
        // each setting.
        const std::vector<float> reference = vst3CheckRun(64, setting);
        for (int block : kCheckBlocks) {
            SCOPED_TRACE(testing::Message() << "mix " << setting.mix << ", algorithm " << setting.algorithm
                                            << ", blocks of " << block);
            const std::vector<float> out = vst3CheckRun(block, setting);
            // The sizes must agree before the loop indexes both vectors; an empty result of a
            // failed load stops here.
            ASSERT_EQ(out.size(), reference.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], reference[i]) << i;
        }
    }
}

// ---------------------------------------------------------------------------- VST2

int ioChangedCalls = 0;

// The host callback is a plain function pointer without a context of its own, hence the counter
// outside it. Only the notice of changed I/O is counted and answered with 1; the rest goes to the
// ordinary test host.
intptr_t countingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt)
{
    if (opcode == vst2::audioMasterIOChanged) {
        ++ioChangedCalls;
        return 1;
    }
    return plainHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST(PitchShiftVst2Host, LatencyChangesReachTheHostAfterTheBlock)
{
    LoadedVst2Effect p(kProduct, 512, &countingHostCallback);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, 960);
    const int32_t latency = p.parameterIndex("Latency Compensation");
    ASSERT_GE(latency, 0);
    // The instance starts at 0.5, where the delay is 960, and each value differs from the one
    // before, so each step must bring exactly one notice.
    for (auto [value, delay] : {std::pair{1.0f, 1920}, std::pair{0.0f, 0}, std::pair{0.5f, 960}}) {
        // An idle call first lets out a notice still pending from before, so that it is not
        // counted for this step.
        p.dispatch(vst2::effEditIdle);
        const int before = ioChangedCalls;
        p.effect->setParameter(p.effect, latency, value);
        p.process(512);
        // The new delay must be in place as soon as the block is done, before the idle call. The
        // notice is counted after that call, so the host may get it at either point.
        EXPECT_EQ(p.effect->initialDelay, delay) << value;
        p.dispatch(vst2::effEditIdle);
        EXPECT_EQ(ioChangedCalls, before + 1) << value;
    }
}

TEST(PitchShiftVst2Host, ProcessesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    const int32_t pitch = p.parameterIndex("Pitch");
    const int32_t algorithm = p.parameterIndex("Algorithm");
    const int32_t mix = p.parameterIndex("Mix");
    ASSERT_GE(pitch, 0);
    ASSERT_GE(algorithm, 0);
    ASSERT_GE(mix, 0);
    int64_t t = 0;
    // The fill uses `t` before it moves on, so the tone runs through without a jump across the
    // differing sizes. The counter starts after the fill and sees only the processing.
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = tone(t + i);
            p.channels[1][static_cast<size_t>(i)] = 0.0f - tone(t + i);
        }
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
    };
    p.effect->setParameter(p.effect, pitch, 0.75f); // +12
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames);
    // The algorithm is switched between blocks, so the allocation check in `play` covers the first
    // block after the switch as well.
    p.effect->setParameter(p.effect, algorithm, 1.0f);
    p.effect->setParameter(p.effect, mix, 0.5f);
    for (int frames : {64, 4096})
        play(frames);
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE(std::isfinite(p.channels[2][static_cast<size_t>(i)])) << i;

    std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    // Pitch and Mix are continuous and may differ by rounding; Algorithm sits at the end of its
    // range and must be exact. The second chunk must still match byte for byte.
    EXPECT_NEAR(q.effect->getParameter(q.effect, pitch), 0.75f, 1e-6f);
    EXPECT_EQ(q.effect->getParameter(q.effect, algorithm), 1.0f);
    EXPECT_NEAR(q.effect->getParameter(q.effect, mix), 0.5f, 1e-6f);
    EXPECT_EQ(q.chunk(), saved);
}

// The VST2 counterpart of vst3CheckRun, with the same tone, block sizes and empty result on
// failure. Here the settings are made by setParameter before the first block instead of travelling
// with it.
std::vector<float> vst2CheckRun(int block, CheckSetting setting)
{
    LoadedVst2Effect p(kProduct, 8192);
    EXPECT_TRUE(p.effect);
    if (!p.effect)
        return {};
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t algorithm = p.parameterIndex("Algorithm");
    EXPECT_GE(mix, 0);
    EXPECT_GE(algorithm, 0);
    p.effect->setParameter(p.effect, mix, static_cast<float>(setting.mix));
    p.effect->setParameter(p.effect, algorithm, static_cast<float>(setting.algorithm));
    std::vector<float> out;
    int varying = 5;
    for (int64_t t = 0; t < kCheckFrames;) {
        const int n = nextBlock(block, varying);
        for (int i = 0; i < n; ++i)
            mirror(p, i, sineAt(t + i, 48000.0, 1000.0, kCheckAmplitude));
        p.process(n);
        // The two outputs are the last two channels, so the left one is second from the end
        // whatever number of inputs comes before them.
        const float* left = p.channels[p.channels.size() - 2].data();
        out.insert(out.end(), left, left + n);
        t += n;
    }
    out.resize(static_cast<size_t>(kCheckFrames));
    return out;
}

TEST(PitchShiftVst2Host, EveryBlockSizeGivesTheOutputOfBlocksOf64)
{
    for (const CheckSetting& setting : kCheckSettings) {
        // The reference comes from VST2 as well, so this test shows independence of the block
        // size, not that the two formats agree.
        const std::vector<float> reference = vst2CheckRun(64, setting);
        for (int block : kCheckBlocks) {
            SCOPED_TRACE(testing::Message() << "mix " << setting.mix << ", algorithm " << setting.algorithm
                                            << ", blocks of " << block);
            const std::vector<float> out = vst2CheckRun(block, setting);
            ASSERT_EQ(out.size(), reference.size());
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], reference[i]) << i;
        }
    }
}

} // namespace
} // namespace corvid::test::pitchshifthost
