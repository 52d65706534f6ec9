// "Torvax" through the loaders the build makes for it (not installed yet), as a VST3 and as a
// VST2 host drives it: scan, its latency, every block size and rate, automation and bypass,
// byte-exact state, the meters reaching the editor side while audio plays, no allocation
// while processing, NaN or infinite input samples, and the VST2 program bank.
#include "host/LoadedEffects.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace corvid::test::torvaxhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr const char* kProduct = "Torvax";
// The delay in frames, the same number at each rate the tests run. Expected output is the input
// read this many samples earlier, so a changed latency breaks the sample-exact comparisons as well
// as the reported figure.
constexpr int kLatency = 38;

// Host ids are positions in the product's complete list.
enum : ParamID
{
    // The first five also serve as VST2 indices: that test finds Drive at 0, Width at 2 and Mix at
    // 4. The four level ids are read here but never set.
    driveId = 0,
    fuzzId = 1,
    widthId = 2,
    colorId = 3,
    mixId = 4,
    enabledId = 312,
    inputLeftId = 314,
    inputRightId = 315,
    outputLeftId = 317,
    outputRightId = 318,
};

// Makes its input a pure function of the absolute sample position, so a test can recompute what
// should come out at any delay instead of recording what went in.
class TorvaxVst3 : public LoadedVst3Effect
{
public:
    TorvaxVst3() : LoadedVst3Effect(kProduct) {}

    // `frames` of a sine on the left and another on the right, from sample t on.
    void feed(int frames, int64_t t, double rate)
    {
        // Frequency and level differ between the sides, so swapped or mixed channels cannot pass a
        // comparison.
        for (int i = 0; i < frames; ++i) {
            channel(0)[i] = sineAt(t + i, rate, 330.0, 0.5f);
            channel(1)[i] = sineAt(t + i, rate, 550.0, 0.25f);
        }
    }
    // The same, processed; t moves on past them.
    void play(int frames, int64_t& t, double rate, IParameterChanges* changes = nullptr)
    {
        feed(frames, t, rate);
        // After the call t is the first sample past the block, so output frame i of a 512-frame
        // block belongs to input time t - 512 + i, before any latency is taken off.
        t += frames;
        process(frames, changes);
    }
};

TEST(TorvaxVst3Host, ScansWithFiveParametersAndBypass)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    PClassInfo ci;
    ASSERT_EQ(p.factory->getClassInfo(0, &ci), kResultOk);
    EXPECT_STREQ(ci.name, kProduct);
    // A VST3 host finds a plug-in again by its class id, so changing these bytes would leave saved
    // projects unable to load it.
    const unsigned char cid[16] = {0x47, 0xC6, 0x36, 0xD8, 0x00, 0xC9, 0x43, 0xB4,
                                   0x00, 0x4D, 0x31, 0x62, 0x00, 0x2C, 0xD4, 0xD5};
    EXPECT_EQ(std::memcmp(ci.cid, cid, 16), 0);
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.bypass, static_cast<ParamID>(enabledId));
    const std::vector<std::pair<std::string, ParamID>> expected = {
        {"Drive", driveId}, {"Fuzz", fuzzId}, {"Width", widthId}, {"Color", colorId}, {"Mix", mixId}};
    // Compares names, ids and order in one go; a meter or "Enabled" turning up in the list would
    // fail here too.
    EXPECT_EQ(p.listedParameters(), expected);
    // The default and the halfway point together pin the scale: a straight line from 50 to 1025
    // has its middle at (50 + 1025) / 2 = 537.5.
    EXPECT_NEAR(p.plain(colorId), 50.0, 1e-3);
    EXPECT_NEAR(p.controller->normalizedParamToPlain(colorId, 0.5), 537.5, 1e-2);
}

TEST(TorvaxVst3Host, ProcessesEveryBlockSizeAtEveryRateWithItsLatency)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    EveryBlockSizeRun run;
    // The rate is ignored on purpose: the latency is a fixed number of frames, not a fixed time.
    run.begin = [&](double) { EXPECT_EQ(p.processor->getLatencySamples(), static_cast<uint32>(kLatency)); };
    run.block = [&](HostBlock& b) {
        b.changes.add(driveId, 0, 0.8);
        b.changes.add(colorId, 0, 0.6);
        p.feed(b.frames, b.start, b.rate);
    };
    run.frame = [&](const HostBlock&, int i) {
        // A comparison with NaN is false, so this one bound rejects NaN and infinity as well as
        // overshoot. ASSERT leaves just the lambda, not the whole test.
        ASSERT_TRUE(std::fabs(p.outLeft()[i]) < 1.0f && std::fabs(p.outRight()[i]) < 1.0f) << i;
    };
    processEveryBlockSize(p, run);
}

// Mix automated to 0 gives the input 38 samples late; Width then delays the left by 10 ms;
// the host's bypass fades to the same delayed input without a seam.
TEST(TorvaxVst3Host, AutomatesMixAndWidthAndBypassesAligned)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    ParamChanges changes;
    // With Mix at 0 the driven signal must vanish completely; full Drive makes any remainder of it
    // show.
    changes.add(mixId, 0, 0.0);
    changes.add(driveId, 0, 1.0);
    // The change goes in with the first block, and the other seven give it time to settle. Only
    // the last block is compared: t is then 4096, so frame 0 must equal input sample 4096 - 512 -
    // 38 = 3546.
    for (int b = 0; b < 8; ++b)
        p.play(512, t, 48000.0, b == 0 ? &changes : nullptr);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.outLeft()[i], sineAt(t - 512 + i - kLatency, 48000.0, 330.0, 0.5f)) << i;

    changes.clear();
    // Bypass arrives at frame 7, inside a block. The output already equals the delayed input, so
    // each block is compared from the first on: a bypass path off by one sample would show during
    // the fade itself.
    changes.add(p.bypass, 7, 1.0);
    for (int b = 0; b < 6; ++b) {
        p.play(512, t, 48000.0, b == 0 ? &changes : nullptr);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(p.outLeft()[i], sineAt(t - 512 + i - kLatency, 48000.0, 330.0, 0.5f)) << b << " " << i;
    }

    // Without clearing, the bypass point from the previous run would be sent again along with the
    // new ones.
    changes.clear();
    changes.add(p.bypass, 0, 0.0);
    changes.add(widthId, 0, 1.0);
    for (int b = 0; b < 8; ++b)
        p.play(512, t, 48000.0, b == 0 ? &changes : nullptr);
    for (int i = 0; i < 512; ++i) {
        // 10 ms at 48 kHz is 480 frames, added to the latency: the left is 518 frames late while
        // the right stays at 38. Exact equality holds because a whole-frame delay needs no
        // interpolation.
        ASSERT_EQ(p.outLeft()[i], sineAt(t - 512 + i - kLatency - 480, 48000.0, 330.0, 0.5f)) << i;
        ASSERT_EQ(p.outRight()[i], sineAt(t - 512 + i - kLatency, 48000.0, 550.0, 0.25f)) << i;
    }
}

TEST(TorvaxVst3Host, RestoresItsStateByteForByte)
{
    TorvaxVst3 a;
    ASSERT_TRUE(a.ready());
    // Five different values, so two parameters stored in each other's place are noticed.
    const std::pair<ParamID, double> values[] = {{driveId, 0.25}, {fuzzId, 0.5}, {widthId, 0.125},
                                                 {colorId, 0.75}, {mixId, 0.375}};
    for (auto [id, v] : values)
        ASSERT_EQ(a.controller->setParamNormalized(id, v), kResultOk);
    const std::string saved = a.state();
    TorvaxVst3 b;
    ASSERT_TRUE(b.ready());
    MemoryStream in(saved);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    for (auto [id, v] : values)
        EXPECT_NEAR(b.controller->getParamNormalized(id), v, 1e-6) << id;
    // Saving again must give the same bytes, which catches a rounding drift that the tolerance
    // above would let through.
    EXPECT_EQ(b.state(), saved);
}

// The four levels are outputs of the processing side; the host block's end hands them over.
TEST(TorvaxVst3Host, MetersReachTheEditorSideWhileAudioPlays)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    for (ParamID id : {inputLeftId, inputRightId, outputLeftId, outputRightId})
        EXPECT_EQ(p.controller->getParamNormalized(id), 0.0) << id;
    int64_t t = 0;
    // 40 blocks are 20480 frames, about 0.43 s, for the levels to climb from 0 and settle.
    for (int b = 0; b < 40; ++b)
        p.play(512, t, 48000.0);
    // The root of the mean magnitude: about 0.56 for a sine of 0.5, 0.40 for one of 0.25.
    EXPECT_NEAR(p.controller->getParamNormalized(inputLeftId), std::sqrt(0.5 * 2.0 / std::numbers::pi), 0.02);
    EXPECT_NEAR(p.controller->getParamNormalized(inputRightId), std::sqrt(0.25 * 2.0 / std::numbers::pi), 0.02);
    // The outputs get lower bounds only, since the effect reshapes the signal and its level does
    // not follow from the input's sine.
    EXPECT_GT(p.controller->getParamNormalized(outputLeftId), 0.4);
    EXPECT_GT(p.controller->getParamNormalized(outputRightId), 0.3);
}

TEST(TorvaxVst3Host, AllocatesNothingWhileProcessing)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    p.start(48000.0, 512);
    int64_t t = 0;
    // Warm-up before the counter exists, so anything set up in the first blocks is not counted.
    for (int b = 0; b < 4; ++b)
        p.play(512, t, 48000.0);
    // Filled before counting starts, as building the list may allocate on the test's own account.
    ParamChanges changes;
    changes.add(driveId, 10, 0.9);
    changes.add(fuzzId, 20, 0.4);
    changes.add(widthId, 30, 0.1);
    changes.add(colorId, 40, 0.7);
    changes.add(mixId, 50, 0.5);
    AllocationCounter counter;
    p.play(512, t, 48000.0, &changes);
    // Block sizes change from call to call without passing the 512 announced to start, and end
    // with an empty block.
    for (int frames : {1, 64, 100, 512, 0})
        p.play(frames, t, 48000.0);
    EXPECT_EQ(counter.allocations(), 0u);
}

// A NaN or infinite sample enters as 0: the output is a run with zeros there.
TEST(TorvaxVst3Host, NonFiniteSamplesActAsZeros)
{
    TorvaxVst3 clean, dirty;
    ASSERT_TRUE(clean.ready() && dirty.ready());
    for (TorvaxVst3* p : {&clean, &dirty})
        p->start(48000.0, 256);
    ParamChanges settings;
    settings.add(driveId, 0, 0.7);
    settings.add(fuzzId, 0, 0.6);
    settings.add(colorId, 0, 0.5);
    settings.add(widthId, 0, 0.3);
    expectNonFiniteSamplesActAsZeros(
        clean, dirty, [](int c, int64_t t) { return (c == 0 ? 1.0f : 0.5f) * sineAt(t, 48000.0, 550.0, 0.6f); },
        {.settings = &settings});
}

// ---------------------------------------------------------------------------- VST2

TEST(TorvaxVst2Host, ProcessesAutomatesAndRestoresTheChunkByteForByte)
{
    LoadedVst2Effect p(kProduct, 4096);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 2);
    EXPECT_EQ(p.effect->initialDelay, kLatency);
    const int32_t mix = p.parameterIndex("Mix");
    const int32_t drive = p.parameterIndex("Drive");
    const int32_t width = p.parameterIndex("Width");
    // Fixed indices matter because VST2 automation refers to a parameter by its index; a new entry
    // in front would shift them.
    ASSERT_EQ(drive, 0);
    ASSERT_EQ(mix, 4);
    ASSERT_EQ(width, 2);
    int64_t t = 0;
    // Channels 0 and 1 are the inputs, 2 and 3 the outputs. The counter is created after the
    // inputs are filled, so it covers the processing alone.
    auto play = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            p.channels[0][static_cast<size_t>(i)] = sineAt(t + i, 48000.0, 440.0, 0.5f);
            p.channels[1][static_cast<size_t>(i)] = sineAt(t + i, 48000.0, 660.0, 0.5f);
        }
        t += frames;
        AllocationCounter counter;
        p.process(frames);
        EXPECT_EQ(counter.allocations(), 0u) << frames;
        for (int i = 0; i < frames; ++i)
            ASSERT_LT(std::fabs(p.channels[2][static_cast<size_t>(i)]), 1.0f) << frames << " " << i;
    };
    p.effect->setParameter(p.effect, drive, 1.0f);
    for (int frames : {0, 1, 64, 4096, 333, 4096})
        play(frames);
    p.effect->setParameter(p.effect, mix, 0.0f);
    // Normalised 0 is Width -1, the mirror of the VST3 case: here the right side is held back by
    // 480 frames.
    p.effect->setParameter(p.effect, width, 0.0f);
    // The mix glides over the first block, and the right channel then waits 10 ms in the line.
    for (int b = 0; b < 3; ++b)
        play(4096);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(p.channels[3][static_cast<size_t>(i)], sineAt(t - 4096 + i - kLatency - 480, 48000.0, 660.0, 0.5f))
            << "Width -1 delays the right by 10 ms, at " << i;
    }

    const std::string saved = p.chunk();
    LoadedVst2Effect q(kProduct);
    // The cast is needed because the dispatcher takes a non-const pointer for data going either
    // way.
    ASSERT_EQ(q.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())),
              1);
    EXPECT_EQ(q.effect->getParameter(q.effect, drive), 1.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, mix), 0.0f);
    EXPECT_EQ(q.effect->getParameter(q.effect, width), 0.0f);
    EXPECT_EQ(q.chunk(), saved);
}

TEST(TorvaxVst2Host, OffersElevenProgramsAndSwitchesBetweenThem)
{
    LoadedVst2Effect p(kProduct);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numPrograms, 11);
    const int32_t drive = p.parameterIndex("Drive");
    // Edits the program current at load, which is 0: returning to 0 further down must bring 0.75
    // back.
    p.effect->setParameter(p.effect, drive, 0.75f);
    p.dispatch(vst2::effSetProgram, 0, 4);
    EXPECT_EQ(p.dispatch(vst2::effGetProgram), 4);
    // Program 4 was never stored: the sound stays.
    EXPECT_EQ(p.effect->getParameter(p.effect, drive), 0.75f);
    // This edit belongs to program 4 and must leave program 0 alone.
    p.effect->setParameter(p.effect, drive, 0.25f);
    p.dispatch(vst2::effSetProgram, 0, 0);
    EXPECT_EQ(p.dispatch(vst2::effGetProgram), 0);
    EXPECT_EQ(p.effect->getParameter(p.effect, drive), 0.75f);
    p.dispatch(vst2::effSetProgram, 0, 4);
    EXPECT_EQ(p.effect->getParameter(p.effect, drive), 0.25f);
}

TEST(TorvaxVst2Host, TheChunkCarriesEveryProgramAndTheCurrentOne)
{
    LoadedVst2Effect a(kProduct);
    ASSERT_TRUE(a.effect);
    const int32_t drive = a.parameterIndex("Drive");
    const int32_t mix = a.parameterIndex("Mix");
    for (int k = 0; k < 11; ++k) {
        a.dispatch(vst2::effSetProgram, 0, k);
        // Sixteenths are exact in a float, so the values can be compared for equality after the
        // round trip. Program 6 gets Drive 0.375 and Mix 0.625.
        a.effect->setParameter(a.effect, drive, static_cast<float>(k) / 16.0f);
        a.effect->setParameter(a.effect, mix, 1.0f - static_cast<float>(k) / 16.0f);
    }
    // Ends on neither the first nor the last edited program, so the restored number must come from
    // the chunk.
    a.dispatch(vst2::effSetProgram, 0, 6);
    const std::string saved = a.chunk();

    LoadedVst2Effect b(kProduct);
    ASSERT_EQ(b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())),
              1);
    EXPECT_EQ(b.dispatch(vst2::effGetProgram), 6);
    EXPECT_EQ(b.effect->getParameter(b.effect, drive), 6.0f / 16.0f);
    // Compared before the loop below, which switches programs and so changes the current one that
    // the chunk carries.
    EXPECT_EQ(b.chunk(), saved);
    for (int k = 0; k < 11; ++k) {
        b.dispatch(vst2::effSetProgram, 0, k);
        EXPECT_EQ(b.effect->getParameter(b.effect, drive), static_cast<float>(k) / 16.0f) << k;
        EXPECT_EQ(b.effect->getParameter(b.effect, mix), 1.0f - static_cast<float>(k) / 16.0f) << k;
    }
}

// A damaged bank is answered 0 and the effect plays on as an untouched twin does.
TEST(TorvaxVst2Host, ACorruptChunkIsRefusedAndTheSoundStays)
{
    // The twin gets the same settings and input but never sees the damaged chunk, so it shows what
    // an undisturbed effect plays.
    LoadedVst2Effect p(kProduct, 512), twin(kProduct, 512);
    ASSERT_TRUE(p.effect && twin.effect);
    for (LoadedVst2Effect* e : {&p, &twin}) {
        e->effect->setParameter(e->effect, e->parameterIndex("Drive"), 0.9f);
        e->effect->setParameter(e->effect, e->parameterIndex("Fuzz"), 0.4f);
        e->effect->setParameter(e->effect, e->parameterIndex("Mix"), 0.7f);
    }
    std::string damaged = p.chunk();
    // Bytes 12 to 15 are overwritten next, so they have to exist.
    ASSERT_GT(damaged.size(), 16u);
    // Read as a little-endian 32-bit number this is 2147483647, the largest positive signed value:
    // a test for negative lengths would not catch it, and adding an offset to it in 32 bits would
    // overflow.
    const char longest[4] = {'\xff', '\xff', '\xff', '\x7f'};
    damaged.replace(12, 4, longest, 4); // place 0 claims 2 GiB
    EXPECT_EQ(p.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(damaged.size()), damaged.data()), 0);
    int64_t t = 0;
    for (int b = 0; b < 6; ++b) {
        for (LoadedVst2Effect* e : {&p, &twin})
            for (int i = 0; i < 512; ++i) {
                e->channels[0][static_cast<size_t>(i)] = sineAt(t + i, 48000.0, 440.0, 0.5f);
                e->channels[1][static_cast<size_t>(i)] = sineAt(t + i, 48000.0, 660.0, 0.5f);
            }
        t += 512;
        p.process(512);
        twin.process(512);
        // Whole buffers are compared exactly from the first block on, so even a brief reset or
        // fade caused by the refused chunk fails.
        ASSERT_EQ(p.channels[2], twin.channels[2]) << b;
        ASSERT_EQ(p.channels[3], twin.channels[3]) << b;
    }
}

// Outside VST2 a damaged earlier record is refused through the host's state call.
TEST(TorvaxVst3Host, RefusesAnEarlierRecordCountingPastItsData)
{
    TorvaxVst3 p;
    ASSERT_TRUE(p.ready());
    // A known value to find again afterwards; the record's stored values are zeros, so 0.25 cannot
    // have come from it.
    ASSERT_EQ(p.controller->setParamNormalized(driveId, 0.25), kResultOk);
    // The adapter's envelope (marker 1, the blob's length), then the record.
    std::string state(24, '\0');
    state[0] = 1;
    // The envelope takes bytes 0 to 7 and the record the remaining 16: format at 8, count at 12,
    // values from 16.
    state[4] = 16;
    const char format[4] = {'\xe9', '\x03', 0, 0}; // 1001
    state.replace(8, 4, format, 4);
    // Nine four-byte values would need 36 bytes, but 8 are left after the count.
    state[12] = 9; // nine values, two stored
    MemoryStream in(state);
    EXPECT_EQ(p.component->setState(&in), kResultFalse);
    EXPECT_NEAR(p.controller->getParamNormalized(driveId), 0.25, 1e-6);
}

} // namespace
} // namespace corvid::test::torvaxhost
