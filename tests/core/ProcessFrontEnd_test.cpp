/*
 * Drives the front end of audio processing with host blocks and checks what a recording processor
 * was given and what came out. The fixture joins a test product, a synchronizer and a process
 * handler. A test queues events and parameter changes, then calls process(), which builds plain
 * buffers, or processWith(), which takes raw pointers. The handler cuts the block into sub-blocks,
 * and the recording processor adds one record to runs for a sub-block it is given. Records pile up
 * over the blocks of a test, so indexes count on from one block to the next.
 */
#include "ProcessingTestProduct.h"
#include "support/AllocationCounter.h"

#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace corvid {
namespace {

using test::ProcessingTestInstance;

// In the cases below, types 9 and 8 act as notes, whose offset can cut a block, and type 11 as a
// controller, which leaves the partition alone. Offsets go in unchecked, since some tests need
// ones outside the block.
ProcessEvent event(int type, int offset, int a = 60, float b = 0.5f)
{
    ProcessEvent e;
    e.type = type;
    e.offset = offset;
    e.a.number = a;
    e.b = b;
    return e;
}

// The control register belongs to the running thread, so this has to be called on the thread that
// processes. Elsewhere than on x86 it answers false, and the test that relies on it is compiled
// for x86 alone.
bool flushToZeroOn()
{
#if defined(__x86_64__) || defined(__i386__)
    return (_mm_getcsr() & _MM_FLUSH_ZERO_MASK) == _MM_FLUSH_ZERO_ON;
#else
    return false;
#endif
}

bool denormalsAreZeroOn()
{
#if defined(__x86_64__) || defined(__i386__)
    return (_mm_getcsr() & _MM_DENORMALS_ZERO_MASK) == _MM_DENORMALS_ZERO_ON;
#else
    return false;
#endif
}

void setFlushToZero(bool on)
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr((_mm_getcsr() & ~_MM_FLUSH_ZERO_MASK) | (on ? _MM_FLUSH_ZERO_ON : 0u));
#else
    (void)on;
#endif
}

class FrontEnd
{
public:
    // The parameter hides the member of the same name, so both initialisers read the argument. The
    // models are bound before the first block because queued parameter changes travel through the
    // synchronizer. The reset sets the starting position that AfterResetMinusOneIsNotTakenOver
    // relies on.
    explicit FrontEnd(const PluginDescriptor& descriptor = test::processingTestDescriptor())
        : descriptor(descriptor), product(descriptor)
    {
        synchronizer.init(product.editorModel, product.dspModel);
        handler->reset();
    }

    // One host block of `frames` samples of a constant 0.5 on both main inputs.
    void process(int frames, Transport host = {0.0, 0.0, 2.0}, float sampleRate = 48000.0f)
    {
        fill(frames);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {outL.data(), outR.data()};
        processWith(frames, inputs, outputs, host, sampleRate);
    }

    // Hands the pointers on as they are, so a test can leave channels null, process in place or
    // let buffers overlap. The main pair comes first in both arrays, followed by side-chain inputs
    // or auxiliary outputs.
    void processWith(int frames, float* const* inputs, float* const* outputs, Transport host = {0.0, 0.0, 2.0},
                     float sampleRate = 48000.0f)
    {
        handler->process(descriptor, product.instance, synchronizer, host, inputs, outputs, frames, sampleRate,
                         false, nullptr);
    }

    // One sample at least, so that a block of zero frames still gets non-null pointers and differs
    // from a block without buffers.
    void fill(int frames)
    {
        const size_t n = static_cast<size_t>(std::max(frames, 1));
        inL.assign(n, 0.5f);
        inR.assign(n, 0.5f);
        outL.assign(n, 0.0f);
        outR.assign(n, 0.0f);
    }

    std::vector<int> subBlockFrames() const
    {
        std::vector<int> v;
        for (const auto& r : product.dsp->runs)
            v.push_back(r.frames);
        return v;
    }
    std::vector<int> subBlockEvents() const
    {
        std::vector<int> v;
        for (const auto& r : product.dsp->runs)
            v.push_back(r.eventCount);
        return v;
    }

    PluginDescriptor descriptor;
    ProcessingTestInstance product;
    ModelSynchronizer synchronizer;
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
    std::vector<float> inL, inR, outL, outR;
};

// The two lists run in parallel: entry i of the second counts the events handed over with
// sub-block i. Events are given in arrival order, which needn't be sorted.
struct PartitionCase
{
    const char* name;
    int frames;
    std::vector<ProcessEvent> events;
    std::vector<int> subBlocks;
    std::vector<int> eventsPerSubBlock;
};

class PartitionTest : public ::testing::TestWithParam<PartitionCase>
{
};

TEST_P(PartitionTest, CutsAtNoteEventsIntoEqualSubBlocks)
{
    const PartitionCase& c = GetParam();
    FrontEnd f;
    for (const ProcessEvent& e : c.events)
        f.handler->addEvent(e);
    f.process(c.frames);
    EXPECT_EQ(f.subBlockFrames(), c.subBlocks);
    EXPECT_EQ(f.subBlockEvents(), c.eventsPerSubBlock);
    EXPECT_EQ(f.handler->getEventCount(), 0);
}

// A note after frame 0 starts a new range, and a range of n frames is cut into n / 64 sub-blocks,
// rounded up, as equal as whole frames allow: 129 gives 3 of 43, 65 gives 32 and 33. With a note
// at 100, the first 100 frames give 50 and 50, and the remaining 29 stay whole and carry the note.
// Note offsets are clamped to the block, so 500 in 64 frames acts as 63 and leaves a sub-block of
// one frame, while -20 acts as 0 and opens nothing.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PartitionTest,
    ::testing::Values(
        PartitionCase{"Frames129", 129, {}, {43, 43, 43}, {0, 0, 0}},
        PartitionCase{"Frames65", 65, {}, {32, 33}, {0, 0}},
        PartitionCase{"Frames100", 100, {}, {50, 50}, {0, 0}},
        PartitionCase{"Frames127", 127, {}, {63, 64}, {0, 0}},
        PartitionCase{"Frames1", 1, {}, {1}, {0}},
        PartitionCase{"NoteAt100", 129, {event(9, 100)}, {50, 50, 29}, {0, 0, 1}},
        PartitionCase{"NoteAtZeroOpensNoRange", 64, {event(9, 0)}, {64}, {1}},
        PartitionCase{"TwoNotesSameOffset", 64, {event(9, 10), event(8, 10)}, {10, 54}, {0, 2}},
        PartitionCase{"ControllerOpensNoRange", 129, {event(11, 50)}, {43, 43, 43}, {0, 1, 0}},
        PartitionCase{"UnsortedNotes", 96, {event(9, 80), event(8, 16)}, {16, 64, 16}, {0, 1, 1}},
        PartitionCase{"NoteBeyondBlockClamped", 64, {event(9, 500)}, {63, 1}, {0, 1}},
        PartitionCase{"NegativeOffsetClamped", 64, {event(8, -20), event(9, 32)}, {32, 32}, {1, 1}},
        PartitionCase{"ControllerBeyondBlockDelivered", 64, {event(11, 64)}, {64}, {1}}),
    [](const ::testing::TestParamInfo<PartitionCase>& info) { return info.param.name; });

TEST(ProcessFrontEnd, QueueHolds2048EventsSortedStablyAndDropsThe2049th)
{
    FrontEnd f;
    // Controllers (no ranges) with descending offsets in groups of 8 equal offsets; the
    // value carries the arrival number.
    for (int i = 0; i < 2049; ++i)
        f.handler->addEvent(event(11, (2048 - i) / 8, 1, static_cast<float>(i)));
    // The call with i = 2048 found the queue full and its event was dropped, so the value 2048
    // turns up in no record.
    EXPECT_EQ(f.handler->getEventCount(), 2048);
    // Offsets run from 256 down to 0, so 512 frames hold them all and no clamping disturbs the
    // order.
    f.process(512);

    const auto& sources = f.product.dsp->sources;
    ASSERT_EQ(sources.size(), 2048u);
    for (size_t k = 1; k < sources.size(); ++k) {
        // A float holds whole numbers this small exactly, so the value gives back the arrival
        // number and, from it, the offset. Neighbours must rise in offset or, within a group such
        // as arrivals 1 to 8 at offset 255, in arrival number.
        const int prev = static_cast<int>(sources[k - 1].value);
        const int cur = static_cast<int>(sources[k].value);
        const int prevOffset = (2048 - prev) / 8;
        const int curOffset = (2048 - cur) / 8;
        ASSERT_TRUE(prevOffset < curOffset || (prevOffset == curOffset && prev < cur)) << "at " << k;
    }
    EXPECT_EQ(f.handler->getEventCount(), 0);
}

TEST(ProcessFrontEnd, EventsOfOneBlockDoNotCarryOver)
{
    FrontEnd f;
    f.handler->addEvent(event(9, 3));
    f.process(64);
    f.process(64);
    EXPECT_EQ(f.product.dsp->notes.size(), 1u);
}

struct TempoCase
{
    double host;
    double expected;
};

class TempoTest : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P(TempoTest, FallsBackTo2BeatsPerSecond)
{
    FrontEnd f;
    f.process(64, {0.0, 0.0, GetParam().host});
    ASSERT_EQ(f.product.dsp->runs.size(), 1u);
    EXPECT_EQ(f.product.dsp->runs[0].transport.beatsPerSecond, GetParam().expected);
    EXPECT_EQ(f.handler->getTransport().beatsPerSecond, GetParam().expected);
}

// Zero, a negative tempo and NaN give the fallback of 2. The tiny 1e-9 is kept as it stands, so
// what counts is being above zero, not being a plausible tempo.
INSTANTIATE_TEST_SUITE_P(Tempos, TempoTest,
                         ::testing::Values(TempoCase{0.0, 2.0}, TempoCase{-3.0, 2.0},
                                           TempoCase{std::numeric_limits<double>::quiet_NaN(), 2.0},
                                           TempoCase{3.5, 3.5}, TempoCase{1e-9, 1e-9}));

TEST(ProcessFrontEnd, TakesHostPositionOverThenAdvancesWhileHostRepeatsIt)
{
    FrontEnd f;
    const Transport host{10.0, 20.0, 4.0};
    // 96 frames make two sub-blocks of 48, or 0.001 s each at 48000; at 4 beats a second the
    // quarter notes move on by 0.004.
    f.process(96, host);
    const auto& runs = f.product.dsp->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_DOUBLE_EQ(runs[0].transport.seconds, 10.0);
    EXPECT_DOUBLE_EQ(runs[0].transport.quarterNotes, 20.0);
    EXPECT_DOUBLE_EQ(runs[1].transport.seconds, 10.0 + 48.0 / 48000.0);
    EXPECT_DOUBLE_EQ(runs[1].transport.quarterNotes, 20.0 + 4.0 * 48.0 / 48000.0);

    f.process(96, host); // stopped host: same position again
    ASSERT_EQ(runs.size(), 4u);
    // A repeated position counts as no news, so time runs on from the handler's own: the 96 frames
    // of the first block put it at 10.002 s and 20.008 quarter notes.
    EXPECT_DOUBLE_EQ(runs[2].transport.seconds, 10.0 + 96.0 / 48000.0);
    EXPECT_DOUBLE_EQ(runs[2].transport.quarterNotes, 20.0 + 4.0 * 96.0 / 48000.0);

    f.process(96, {30.0, 20.0, 4.0}); // only the seconds changed
    // Seconds and quarter notes are compared with the host's last values one by one. The new 30 is
    // taken over, while 20 is a repeat and its count goes on to 192 frames, 20.016.
    EXPECT_DOUBLE_EQ(runs[4].transport.seconds, 30.0);
    EXPECT_DOUBLE_EQ(runs[4].transport.quarterNotes, 20.0 + 4.0 * 192.0 / 48000.0);
}

TEST(ProcessFrontEnd, AfterResetMinusOneIsNotTakenOver)
{
    FrontEnd f;
    // A host position of -1 right after a reset counts as a repeat, so the second block has moved
    // on by 48 frames, 0.001 s, instead of returning to -1.
    f.process(48, {-1.0, -1.0, 2.0});
    f.process(48, {-1.0, -1.0, 2.0});
    const auto& runs = f.product.dsp->runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_DOUBLE_EQ(runs[0].transport.seconds, -1.0);
    EXPECT_DOUBLE_EQ(runs[1].transport.seconds, -1.0 + 0.001);

    f.handler->reset();
    f.process(48, {5.0, 6.0, 2.0});
    EXPECT_DOUBLE_EQ(runs[2].transport.seconds, 5.0);
    EXPECT_DOUBLE_EQ(runs[2].transport.quarterNotes, 6.0);
}

TEST(ProcessFrontEnd, ZeroFramesCallsNoProcessorButEmptiesQueue)
{
    FrontEnd f;
    f.handler->addEvent(event(11, 0));
    // Without frames there is nothing to run, yet the block still takes over the host's position
    // and uses up the queued event.
    f.process(0, {7.0, 8.0, 2.0});
    EXPECT_TRUE(f.product.dsp->runs.empty());
    EXPECT_EQ(f.handler->getEventCount(), 0);
    EXPECT_DOUBLE_EQ(f.handler->getTransport().seconds, 7.0);
    EXPECT_DOUBLE_EQ(f.handler->getTransport().quarterNotes, 8.0);
}

TEST(ProcessFrontEnd, RampsReachTheirSubBlockEnds)
{
    FrontEnd f;
    ASSERT_FLOAT_EQ(f.product.dspModel->gainValue(), 1.0f);
    // The change becomes a ramp across the whole host block. A record holds the gain reached at
    // its sub-block's end: going from 1 to 0 over 129 frames, 43 frames leave 2/3, 86 leave 1/3
    // and 129 leave 0.
    ASSERT_TRUE(f.synchronizer.queueDspChange(test::processingGainIndex, toRawData(0.0f)));
    f.process(129);
    const auto& runs = f.product.dsp->runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FLOAT_EQ(runs[0].gain, 1.0f - 43.0f / 129.0f);
    EXPECT_FLOAT_EQ(runs[1].gain, 1.0f - 86.0f / 129.0f);
    EXPECT_FLOAT_EQ(runs[2].gain, 0.0f);
}

// Three host blocks, with a moving host position, run with main channels only, with side-chain
// channels the host leaves out, with a silent key it feeds and with a loud key, which takes the
// driver's general loop:
// every sub-block sees the same frames, events, ramp position, transport and context, and the
// outputs match sample for sample. The cases cover ranges with events and ranges without any.
struct MainOnlyCase
{
    const char* name;
    int frames;
    std::vector<ProcessEvent> events; // given to every block
    bool ramped;                      // every block ramps the gain from the last block's target
    size_t runs;                      // sub-blocks of the three blocks
    // Frames [silentFrom, silentTo) of every block hold silence: zeros and values inside the threshold.
    int silentFrom = 0;
    int silentTo = 0;
    bool inPlace = false; // else the outputs hold garbage before each block
};

class MainOnlyTest : public ::testing::TestWithParam<MainOnlyCase>
{
};

// Agreement between the runs would also hold if they were wrong in the same way, so the number of
// sub-blocks, the ramp and the sleep are checked against fixed expectations as well. A fresh
// fixture for each form of key keeps state from leaking between runs.
TEST_P(MainOnlyTest, RunsLikeBlocksWithSidechainChannels)
{
    const MainOnlyCase& c = GetParam();
    const auto frames = static_cast<size_t>(c.frames);
    struct Result
    {
        std::vector<test::RunRecord> runs;
        std::vector<float> output;
    };
    // The first form leaves the side-chain out of the descriptor, while leftOut declares two
    // channels and passes null for them. silentFed passes zeros and loud a constant 0.25.
    enum class Key { none, leftOut, silentFed, loud };
    const auto run = [&](Key keyForm) {
        FrontEnd f(test::processingTestDescriptor(keyForm == Key::none ? 0 : 2, 0));
        std::vector<float> loudKey(frames, 0.25f), silentKey(frames, 0.0f);
        Result r;
        for (int b = 0; b < 3; ++b) {
            // Targets are 0, 0.3 and 0.6, and the gain starts at 1, so the first block ramps down
            // and the next two ramp up.
            if (c.ramped)
                EXPECT_TRUE(f.synchronizer.queueDspChange(test::processingGainIndex, toRawData(0.3f * static_cast<float>(b))));
            for (const ProcessEvent& e : c.events)
                f.handler->addEvent(e);
            f.fill(c.frames);
            // The largest of these lie just under 2^-20, about 9.54e-7, the bound the key test
            // below uses. The left channel steps through them by the frame and the right every
            // third frame, so the two sides meet in changing combinations.
            const float quiet[] = {0.0f, -0.0f, 9.5e-7f, -9.5e-7f, 1e-40f};
            for (size_t i = 0; i < frames; ++i) {
                const bool silent = static_cast<int>(i) >= c.silentFrom && static_cast<int>(i) < c.silentTo;
                f.inL[i] = silent ? quiet[i % std::size(quiet)] : 0.001f * static_cast<float>(i + 1);
                f.inR[i] = silent ? quiet[(i / 3) % std::size(quiet)] : -0.002f * static_cast<float>(i + 1);
                f.outL[i] = f.outR[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : 7.0f;
            }
            float* key = keyForm == Key::loud        ? loudKey.data()
                         : keyForm == Key::silentFed ? silentKey.data()
                                                     : nullptr;
            float* inputs[] = {f.inL.data(), f.inR.data(), key, key};
            float* outputs[] = {f.outL.data(), f.outR.data(), nullptr, nullptr};
            // The position jumps by 1.5 s a block, far more than a block lasts, so the host's
            // value is news each time and gets taken over.
            f.processWith(c.frames, inputs, c.inPlace ? inputs : outputs, Transport{1.5 * b, 3.0 * b, 2.5});
            const std::vector<float>& left = c.inPlace ? f.inL : f.outL;
            const std::vector<float>& right = c.inPlace ? f.inR : f.outR;
            r.output.insert(r.output.end(), left.begin(), left.end());
            r.output.insert(r.output.end(), right.begin(), right.end());
        }
        r.runs = f.product.dsp->runs;
        return r;
    };
    const Result mainOnly = run(Key::none);
    for (const Key keyForm : {Key::leftOut, Key::silentFed, Key::loud}) {
        SCOPED_TRACE(keyForm == Key::loud ? "loud key" : keyForm == Key::silentFed ? "silent key fed" : "key left out");
        const Result general = run(keyForm);
        ASSERT_EQ(mainOnly.runs.size(), general.runs.size());
        ASSERT_EQ(mainOnly.runs.size(), c.runs);
        for (size_t i = 0; i < mainOnly.runs.size(); ++i) {
            const test::RunRecord& a = mainOnly.runs[i];
            const test::RunRecord& b = general.runs[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(b.sidechainSilent, keyForm != Key::loud);
            EXPECT_FALSE(b.sidechainNonFinite);
            EXPECT_EQ(b.sidechainFirst, keyForm == Key::loud ? 0.25f : 0.0f);
            EXPECT_EQ(a.silenceCall, b.silenceCall);
            EXPECT_EQ(a.frames, b.frames);
            EXPECT_EQ(a.eventCount, b.eventCount);
            EXPECT_EQ(a.firstEventType, b.firstEventType);
            EXPECT_EQ(a.inputSilent, b.inputSilent);
            EXPECT_EQ(a.firstInput, b.firstInput);
            EXPECT_EQ(a.gain, b.gain);
            EXPECT_EQ(a.hostBypass, b.hostBypass);
            EXPECT_EQ(a.transport.seconds, b.transport.seconds);
            EXPECT_EQ(a.transport.quarterNotes, b.transport.quarterNotes);
            EXPECT_EQ(a.transport.beatsPerSecond, b.transport.beatsPerSecond);
        }
        EXPECT_EQ(mainOnly.output.size(), general.output.size());
        // Compared as bits: NaNs of the same pattern then count as equal, and 0 and -0, which ==
        // takes as the same, count as different.
        for (size_t i = 0; i < mainOnly.output.size() && i < general.output.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(mainOnly.output[i]), std::bit_cast<uint32_t>(general.output[i])) << i;
    }
    // The second block's ramp from 0 to 0.3 stands where each of its sub-blocks ends.
    const size_t perBlock = c.runs / 3;
    // Sums the block's frames up to the end of the current sub-block. In CutAtNotesWithAController
    // the third sub-block, the first after the note at 100, ends at frame 150 of 300, so its gain
    // is 0.3 * 150 / 300 = 0.15: the ramp spans the block and doesn't start anew at a note.
    int end = 0;
    for (size_t i = perBlock; i < 2 * perBlock; ++i) {
        end += mainOnly.runs[i].frames;
        EXPECT_FLOAT_EQ(mainOnly.runs[i].gain, c.ramped ? 0.3f * static_cast<float>(end) / static_cast<float>(c.frames)
                                                        : 1.0f);
    }
    EXPECT_EQ(end, c.frames);
    // Long silence puts the processor to sleep: the silent sub-blocks were taken as such.
    if (c.silentTo - c.silentFrom >= 256) {
        // One such record is enough, since the processor may take some silent frames before it
        // sleeps.
        const auto slept = [](const test::RunRecord& r) { return r.silenceCall && r.inputSilent; };
        EXPECT_TRUE(std::any_of(mainOnly.runs.begin(), mainOnly.runs.end(), slept));
    }
}

// The expected number of runs is three times a block's sub-blocks: 512 frames give 8 and so 24,
// 600 give 10 of 60 and so 30, 1000 cut at 512 give 8 + 8 and so 48. Against those edges, a
// silence bound of 200 falls inside the sub-block from 192 to 255 and 300 inside the one from 256
// to 319, while 780 is exactly 13 * 60.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MainOnlyTest,
    ::testing::Values(
        // Ranges of 100, 150 and 50 frames: 2 + 3 + 1 sub-blocks a block.
        MainOnlyCase{"CutAtNotesWithAController", 300, {event(9, 100), event(11, 37), event(8, 250)}, true, 18},
        MainOnlyCase{"NoEvents", 512, {}, true, 24},
        MainOnlyCase{"NoEventsNoRamp", 512, {}, false, 24},
        MainOnlyCase{"NoEventsUnequalSubBlocks", 127, {}, true, 6},
        // Sub-blocks of 60 frames: the second copied stretch starts inside the first.
        MainOnlyCase{"NoEventsCopiedInStretches", 600, {}, true, 30},
        MainOnlyCase{"NoEventsLong", 1280, {}, true, 60},
        MainOnlyCase{"ControllerOnly", 512, {event(11, 200)}, true, 24},
        // A range without events before the note, one with it after.
        MainOnlyCase{"EventsOnlyAfterTheFirstRange", 1000, {event(9, 512)}, true, 48},
        // Silence, checked a copied stretch at a time where no event falls: throughout (the
        // processor sleeps through the later blocks), starting or ending inside a block or a
        // sub-block, in stretches that end inside a sub-block, in place, with a note.
        MainOnlyCase{"Silent", 512, {}, true, 24, 0, 512},
        MainOnlyCase{"SilentInPlace", 512, {}, true, 24, 0, 512, true},
        MainOnlyCase{"SilenceStartingInside", 512, {}, true, 24, 200, 512},
        MainOnlyCase{"SilenceEndingInside", 512, {}, false, 24, 0, 300},
        MainOnlyCase{"SilenceEndingInsideInPlace", 512, {}, false, 24, 0, 300, true},
        MainOnlyCase{"SilenceInStretchesOfSixtyFrameSubBlocks", 900, {}, true, 45, 0, 780},
        MainOnlyCase{"SilenceInLongBlocks", 1280, {}, false, 60, 0, 1280},
        MainOnlyCase{"SilenceCutAtANote", 1000, {event(9, 512)}, true, 48, 100, 1000}),
    [](const ::testing::TestParamInfo<MainOnlyCase>& info) { return info.param.name; });

TEST(ProcessFrontEnd, RampedChangeInZeroFrameBlockIsNotLost)
{
    FrontEnd f;
    ASSERT_TRUE(f.synchronizer.queueDspChange(test::processingGainIndex, toRawData(0.25f)));
    // This block has no frames to ramp over. Whatever it does with the queued change, the two
    // blocks after it must still bring the gain to 0.25.
    f.process(0);
    f.process(64);
    f.process(64);
    EXPECT_FLOAT_EQ(f.product.dspModel->gainValue(), 0.25f);
    EXPECT_FLOAT_EQ(f.product.dsp->runs.back().gain, 0.25f);
}

TEST(ProcessFrontEnd, EnabledHostParameterSwitchesTheInstanceOff)
{
    FrontEnd f;
    const int host = f.product.editorModel->hostIndexOf(L"Enabled");
    ASSERT_GE(host, 0);
    const int index = f.product.editorModel->getHostParameter(host)->index;
    ASSERT_TRUE(f.synchronizer.queueDspChange(index, toRawData(int32_t{0})));
    // With the gain at 0 a processor still in charge would give 0, so the 0.5 checked below has to
    // be the dry input. Twenty blocks, 1280 frames, leave room for the switch-over before the last
    // one is checked.
    f.product.dspModel->setParameterValue(test::processingGainIndex, toRawData(0.0f));
    for (int b = 0; b < 20; ++b)
        f.process(64);
    EXPECT_FLOAT_EQ(f.outL[0], 0.5f); // dry
    EXPECT_FLOAT_EQ(f.outR[63], 0.5f);
}

TEST(ProcessFrontEnd, NullRightInputFeedsBothSidesAndNullRightOutputIsScratch)
{
    FrontEnd f;
    f.fill(64);
    for (size_t i = 0; i < 64; ++i)
        f.inL[i] = 0.01f * static_cast<float>(i);
    // The left input has to feed both sides, and the starting gain of 1 lets the outputs be
    // compared with it sample for sample.
    float* inputs[] = {f.inL.data(), nullptr};
    float* outputs[] = {f.outL.data(), f.outR.data()};
    f.processWith(64, inputs, outputs);
    EXPECT_EQ(f.outR, f.inL);
    EXPECT_EQ(f.outL, f.inL);

    float* leftOnly[] = {f.outL.data(), nullptr};
    f.outL.assign(64, 0.0f);
    f.processWith(64, inputs, leftOnly);
    EXPECT_EQ(f.outL, f.inL);
}

TEST(ProcessFrontEnd, NullLeftInputReadsSilence)
{
    FrontEnd f;
    f.fill(64);
    // The 9s would still stand if the block were skipped, so the zeros show that the output was
    // written.
    f.outL.assign(64, 9.0f);
    float* inputs[] = {nullptr, nullptr};
    float* outputs[] = {f.outL.data(), f.outR.data()};
    f.processWith(64, inputs, outputs);
    EXPECT_EQ(f.outL, std::vector<float>(64, 0.0f));
}

TEST(ProcessFrontEnd, InPlaceBuffersAreProcessedInPlace)
{
    FrontEnd f;
    // Set on the model and not queued, so no ramp is due and the first sample already has the
    // gain: 0.5 * 0.5 = 0.25 throughout.
    f.product.dspModel->setParameterValue(test::processingGainIndex, toRawData(0.5f));
    f.fill(64);
    float* io[] = {f.inL.data(), f.inR.data()};
    f.processWith(64, io, io);
    EXPECT_EQ(f.inL, std::vector<float>(64, 0.25f));
}

TEST(ProcessFrontEnd, EveryFrameOfLongBlocksCutAtNotesIsProcessed)
{
    FrontEnd f;
    f.product.dspModel->setParameterValue(test::processingGainIndex, toRawData(0.5f));
    constexpr int frames = 1500; // more than one copy-ahead stretch, cut at notes into uneven ranges
    f.fill(frames);
    // The samples grow in size, and the sides differ in sign and scale, so a frame lost, repeated
    // or swapped between channels breaks a comparison. The notes at 100 and 700 give ranges of
    // 100, 600 and 800 frames.
    for (size_t i = 0; i < frames; ++i) {
        f.inL[i] = 0.001f * static_cast<float>(i + 1);
        f.inR[i] = -0.002f * static_cast<float>(i + 1);
    }
    f.handler->addEvent(event(9, 100));
    f.handler->addEvent(event(8, 700));
    float* inputs[] = {f.inL.data(), f.inR.data()};
    float* outputs[] = {f.outL.data(), f.outR.data()};
    f.processWith(frames, inputs, outputs);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(f.outL[i], f.inL[i] * 0.5f) << i;
        ASSERT_EQ(f.outR[i], f.inR[i] * 0.5f) << i;
    }
}

// A host buffer that serves as the input and, further on, as the output: each sub-block
// reads its input just before it runs, so it sees what the sub-block before wrote there.
TEST(ProcessFrontEnd, OutputOverlappingTheInputFurtherOnIsFilledSubBlockBySubBlock)
{
    FrontEnd f;
    constexpr int frames = 192;
    f.fill(frames);
    std::vector<float> shared(frames + 64);
    for (size_t i = 0; i < shared.size(); ++i)
        shared[i] = 0.01f * static_cast<float>(i + 1);
    const std::vector<float> original = shared;
    float* inputs[] = {shared.data(), f.inR.data()};
    // The output starts 64 frames into the input. Sub-block 0 copies frames 0 to 63 onto 64 to
    // 127, which are the input of sub-block 1, and so on, so the first 64 values come out three
    // times: output frame 130 holds original[2]. Reading the whole input ahead of the first
    // sub-block would give a plain shifted copy instead.
    float* outputs[] = {shared.data() + 64, f.outR.data()};
    f.processWith(frames, inputs, outputs);
    for (size_t i = 0; i < frames; ++i)
        ASSERT_EQ(shared[64 + i], original[i % 64]) << i;
    EXPECT_EQ(f.outR, f.inR);
}

TEST(ProcessFrontEnd, SuspendedModelLeavesOutputsAndLosesEventsButTimeGoesOn)
{
    FrontEnd f;
    f.product.dspModel->suspended = true;
    f.fill(64);
    f.outL.assign(64, 7.0f);
    f.handler->addEvent(event(9, 10));
    float* inputs[] = {f.inL.data(), f.inR.data()};
    float* outputs[] = {f.outL.data(), f.outR.data()};
    // While suspended, the handler leaves the 7s in place and drops the note, but its clock moves
    // on by 64 frames. The next block repeats the host's position and therefore starts at 1 + 64 /
    // 48000.
    f.processWith(64, inputs, outputs, {1.0, 0.0, 2.0});
    EXPECT_TRUE(f.product.dsp->runs.empty());
    EXPECT_EQ(f.outL, std::vector<float>(64, 7.0f));
    EXPECT_EQ(f.handler->getEventCount(), 0);

    f.product.dspModel->suspended = false;
    f.process(64, {1.0, 0.0, 2.0});
    ASSERT_EQ(f.product.dsp->runs.size(), 1u);
    EXPECT_DOUBLE_EQ(f.product.dsp->runs[0].transport.seconds, 1.0 + 64.0 / 48000.0);
    EXPECT_TRUE(f.product.dsp->notes.empty());
}

TEST(ProcessFrontEnd, NullOutputsSkipTheProcessor)
{
    FrontEnd f;
    f.fill(64);
    float* inputs[] = {f.inL.data(), f.inR.data()};
    // No output array at all, then an array without a left channel: both keep the processor from
    // running.
    f.processWith(64, inputs, nullptr);
    float* noLeft[] = {nullptr, f.outR.data()};
    f.processWith(64, inputs, noLeft);
    EXPECT_TRUE(f.product.dsp->runs.empty());
}

TEST(ProcessFrontEnd, BadSampleRateDoesNotPoisonTheTransport)
{
    FrontEnd f;
    // Dividing 64 frames by a rate of 0 would push the position to infinity, and the repeated host
    // position of the next block would not bring it back. The 1.0 found there shows that this
    // block added no time.
    f.process(64, {1.0, 2.0, 2.0}, 0.0f);
    f.process(64, {1.0, 2.0, 2.0}, 48000.0f);
    EXPECT_DOUBLE_EQ(f.product.dsp->runs.back().transport.seconds, 1.0);
}

TEST(ProcessFrontEnd, SidechainChannelsAndSharedAuxBuffers)
{
    FrontEnd f(test::processingTestDescriptor(2, 2));
    f.fill(64);
    std::vector<float> shared(64, 0.75f);
    std::vector<float> auxR(64, 3.0f);
    // One buffer serves as left key and left auxiliary output, so the order of reading and
    // clearing decides whether the processor sees 0.75 or 0.
    float* inputs[] = {f.inL.data(), f.inR.data(), shared.data(), nullptr};
    float* outputs[] = {f.outL.data(), f.outR.data(), shared.data(), auxR.data()};
    f.processWith(64, inputs, outputs);
    ASSERT_EQ(f.product.dsp->runs.size(), 1u);
    EXPECT_EQ(f.product.dsp->runs[0].sidechainFirst, 0.75f); // a copy taken before the clear
    EXPECT_FALSE(f.product.dsp->runs[0].sidechainSilent);
    EXPECT_EQ(shared, std::vector<float>(64, 0.0f)); // auxiliary outputs start cleared
    EXPECT_EQ(auxR, std::vector<float>(64, 0.0f));

    float* silentSide[] = {f.inL.data(), f.inR.data(), nullptr, nullptr};
    float* noAux[] = {f.outL.data(), f.outR.data(), nullptr, nullptr};
    f.processWith(64, silentSide, noAux);
    EXPECT_TRUE(f.product.dsp->runs[1].sidechainSilent);
}

// The processor is told of the auxiliary pairs up to the last one the host gave buffers for,
// each cleared (scratch for a pair the host left out); the host's buffers are cleared whichever
// pairs it connects.
TEST(ProcessFrontEnd, AuxiliaryPairsUpToTheLastConnectedStartCleared)
{
    struct Case
    {
        const char* name;
        bool connected[3];
        // The number of the last connected pair, counted from 1, so a gap before it is included:
        // "second only" gives 2.
        int told;
    };
    const Case cases[] = {
        {"none", {false, false, false}, 0},
        {"first", {true, false, false}, 1},
        {"second only", {false, true, false}, 2},
        {"third only", {false, false, true}, 3},
        {"all", {true, true, true}, 3},
    };
    for (const Case& c : cases) {
        FrontEnd f(test::processingTestDescriptor(0, 6));
        f.fill(128);
        std::vector<std::vector<float>> aux(6, std::vector<float>(128, 3.0f));
        float* inputs[] = {f.inL.data(), f.inR.data()};
        float* outputs[8] = {f.outL.data(), f.outR.data()};
        for (int j = 0; j < 3; ++j)
            for (int ch = 0; ch < 2; ++ch)
                outputs[2 + 2 * j + ch] = c.connected[j] ? aux[size_t(2 * j + ch)].data() : nullptr;
        // Two blocks, the host's buffers holding old samples before each.
        for (int block = 0; block < 2; ++block) {
            for (std::vector<float>& channel : aux)
                std::fill(channel.begin(), channel.end(), 3.0f);
            f.processWith(128, inputs, outputs);
            for (int j = 0; j < 3; ++j)
                if (c.connected[j])
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ(aux[size_t(2 * j + ch)], std::vector<float>(128, 0.0f)) << c.name << ", pair " << j;
        }
        // 128 frames make two sub-blocks, and two blocks make four records.
        ASSERT_EQ(f.product.dsp->runs.size(), 4u) << c.name;
        for (const test::RunRecord& r : f.product.dsp->runs) {
            EXPECT_EQ(r.auxCount, c.told) << c.name;
            EXPECT_TRUE(r.auxCleared) << c.name;
        }
    }
}

// Writes a loud auxiliary output.
class AuxWritingDsp : public test::RecordingDsp
{
public:
    using RecordingDsp::RecordingDsp;
    // The base class records first, so its record shows the auxiliary outputs as they were handed
    // over, not the ones written after it.
    void process(ProcessContext& ctx) override
    {
        RecordingDsp::process(ctx);
        for (int j = 0; j < ctx.auxOutputCount; ++j)
            for (int i = 0; i < ctx.frames; ++i)
                ctx.auxOutputs[j].left[i] = ctx.auxOutputs[j].right[i] = 1.0f;
    }
};

// The key pair's flags in every sub-block as a scan of that sub-block's own frames gives them,
// and its frames those of the sub-block (zeros for a key the host leaves out): a silent key is
// checked a stretch or a range at a time, so a loud frame anywhere in a stretch, a NaN, a
// stretch cut by a note or by the block's end, and an auxiliary output the processor writes
// over later frames of the key must each show in exactly their sub-blocks.
TEST(ProcessFrontEnd, KeyFlagsMatchEachSubBlocksOwnFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Mark
    {
        int frame;
        bool right;
        float value;
    };
    struct Case
    {
        const char* name;
        int frames;
        std::vector<int> noteOffsets;
        std::vector<Mark> marks; // on a key of quiet values
        bool rightKeyMissing = false;
        int auxOverKey = -1; // the auxiliary output pair this many frames into the key
        // Given by hand where the processor overwrites the key during the block, since a scan of
        // the samples passed in would no longer tell what it read.
        std::vector<bool> silent = {}; // empty: as the key's own frames give it
        bool keyLeftOut = false;
    };
    // Frame 512 opens the ninth sub-block of 64 and 1023 closes the sixteenth; 1e-6 is barely
    // above the bound of 2^-20, about 9.54e-7. With the auxiliary output 32 frames into the key,
    // sub-block 0 writes ones to key frames 32 to 95, sub-block 1 then finds 64 to 95 loud, and so
    // on to the end, hence one true and three false.
    const Case cases[] = {
        {"silent throughout", 4096, {}, {}},
        {"one loud frame inside a stretch", 4096, {}, {{700, false, 0.3f}}},
        {"loud at a stretch's first and last frames", 4096, {}, {{512, true, -0.3f}, {1023, false, 1e-6f}}},
        {"a NaN", 2048, {}, {{1030, true, nan}}},
        {"unequal sub-blocks, loud at the end", 600, {}, {{599, true, 0.5f}}},
        {"cut at a note", 1000, {300}, {{299, false, 0.5f}, {310, true, 0.5f}}},
        {"one frame", 1, {}, {}},
        {"one channel fed", 1000, {}, {{130, false, 0.5f}}, true},
        {"auxiliary output over the key", 256, {}, {}, false, 32, {true, false, false, false}},
        {"key left out", 1000, {}, {}, false, -1, {}, true},
        {"key left out, cut at a note", 1000, {300}, {}, false, -1, {}, true},
    };
    const float quiet[] = {0.0f, -0.0f, 1e-40f, 9e-7f, -9e-7f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool aux = c.auxOverKey >= 0;
        FrontEnd f(test::processingTestDescriptor(2, aux ? 2 : 0));
        if (aux) {
            auto writer = std::make_shared<AuxWritingDsp>(f.product.dspModel.get());
            writer->prepare(48000.0f);
            // The new processor goes in twice: instance.dsps[0] is the one that gets run, and dsp
            // is where the test reads the records. Replacing just one would leave the test looking
            // at a processor that never ran.
            f.product.dsp = writer;
            f.product.instance.dsps[0] = writer;
        }
        f.fill(c.frames);
        // The extra 64 frames make room for the auxiliary output, which starts 32 frames in and
        // ends at 32 + 256 = 288 of 320.
        const size_t room = static_cast<size_t>(c.frames) + 64;
        std::vector<float> keyLeft(room), keyRight(room);
        for (size_t i = 0; i < room; ++i) {
            keyLeft[i] = quiet[i % std::size(quiet)];
            keyRight[i] = quiet[(i / 3) % std::size(quiet)];
        }
        if (aux) {
            std::fill(keyLeft.begin(), keyLeft.end(), 0.0f);
            std::fill(keyRight.begin(), keyRight.end(), 0.0f);
        }
        for (const Mark& m : c.marks)
            (m.right ? keyRight : keyLeft)[static_cast<size_t>(m.frame)] = m.value;
        if (c.keyLeftOut) {
            std::fill(keyLeft.begin(), keyLeft.end(), 0.0f);
            std::fill(keyRight.begin(), keyRight.end(), 0.0f);
        }
        // Copies taken before the run, because an output laid over the key changes it. A missing
        // right channel is expected to follow the left one.
        const std::vector<float> given = c.rightKeyMissing ? keyLeft : keyRight;
        const std::vector<float> givenLeft = keyLeft;
        for (int offset : c.noteOffsets)
            f.handler->addEvent(event(8, offset));
        float* inputs[] = {f.inL.data(), f.inR.data(), c.keyLeftOut ? nullptr : keyLeft.data(),
                           c.rightKeyMissing || c.keyLeftOut ? nullptr : keyRight.data()};
        float* outputs[] = {f.outL.data(), f.outR.data(), aux ? keyLeft.data() + c.auxOverKey : nullptr,
                            aux ? keyRight.data() + c.auxOverKey : nullptr};
        f.processWith(c.frames, inputs, outputs);

        const std::vector<test::RunRecord>& runs = f.product.dsp->runs;
        if (!c.silent.empty()) {
            ASSERT_EQ(runs.size(), c.silent.size());
            for (size_t i = 0; i < runs.size(); ++i)
                EXPECT_EQ(runs[i].sidechainSilent, c.silent[i]) << "sub-block " << i;
            continue;
        }
        // Walks the key alongside the records: this is the first frame of sub-block i, and the
        // final sum must equal the block's length.
        int start = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            bool loud = false, bad = false;
            for (int t = start; t < start + runs[i].frames; ++t)
                for (const float x : {givenLeft[static_cast<size_t>(t)], given[static_cast<size_t>(t)]}) {
                    // The negated comparison makes a NaN loud, since a NaN is never below the
                    // bound.
                    loud = loud || !(std::fabs(x) < 0x1p-20f);
                    bad = bad || !std::isfinite(x);
                }
            EXPECT_EQ(runs[i].sidechainSilent, !loud) << "sub-block " << i << " from frame " << start;
            EXPECT_EQ(runs[i].sidechainNonFinite, bad) << "sub-block " << i << " from frame " << start;
            // Compared as bits because a sub-block can open on -0, as at frame 576 (576 % 5 = 1),
            // where == would accept 0 as well.
            EXPECT_EQ(std::bit_cast<uint32_t>(runs[i].sidechainFirst),
                      std::bit_cast<uint32_t>(givenLeft[static_cast<size_t>(start)]))
                << "sub-block " << i << " from frame " << start;
            start += runs[i].frames;
        }
        EXPECT_EQ(start, c.frames);
    }
}

// Records the flush-to-zero state it runs under and can throw.
class ProbeDsp : public test::RecordingDsp
{
public:
    using RecordingDsp::RecordingDsp;
    // The order counts: the flags are read as the handler set them, then the bit may be cleared,
    // and a throw comes before the base class is reached, so a failed block leaves no record.
    void process(ProcessContext& ctx) override
    {
        sawFlushToZero = flushToZeroOn();
        sawDenormalsAreZero = denormalsAreZeroOn();
        if (clearFlushToZero)
            setFlushToZero(false);
        if (throwNow)
            throw std::runtime_error("processor failure");
        RecordingDsp::process(ctx);
    }
    bool sawFlushToZero = false;
    bool sawDenormalsAreZero = false;
    bool clearFlushToZero = false;
    bool throwNow = false;
};

#if defined(__x86_64__) || defined(__i386__)
TEST(ProcessFrontEnd, FlushToZeroIsSetInsideAndRestoredOnEveryExit)
{
    FrontEnd f;
    auto probe = std::make_shared<ProbeDsp>(f.product.dspModel.get());
    probe->prepare(48000.0f);
    f.product.instance.dsps[0] = probe;

    // The host's control word, whatever it holds, comes back as it was: both bits set inside,
    // and rounding, exception masks and the two bits as the host left them (the sticky
    // exception flags, bits 0 to 5, record the arithmetic and are left out).
    constexpr unsigned control = ~0x3fu;
    const unsigned host = _mm_getcsr();
    const unsigned states[] = {
        host & ~(_MM_FLUSH_ZERO_MASK | _MM_DENORMALS_ZERO_MASK),
        host | _MM_FLUSH_ZERO_ON,
        (host & ~_MM_FLUSH_ZERO_MASK) | _MM_DENORMALS_ZERO_ON,
        host | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON,
        (host & ~(_MM_ROUND_MASK | _MM_DENORMALS_ZERO_MASK)) | _MM_ROUND_DOWN,
        (host & ~(_MM_ROUND_MASK | _MM_FLUSH_ZERO_MASK)) | _MM_ROUND_TOWARD_ZERO | _MM_DENORMALS_ZERO_ON,
        (host & ~_MM_MASK_MASK & ~_MM_FLUSH_ZERO_MASK) | _MM_MASK_INVALID | _MM_MASK_DENORM | _MM_MASK_DIV_ZERO |
            _MM_MASK_OVERFLOW | _MM_MASK_UNDERFLOW | _MM_MASK_INEXACT,
    };
    // Each word twice in a row: the second block finds the word it saw last.
    for (unsigned before : states)
        for (int block = 0; block < 2; ++block) {
            _mm_setcsr(before);
            probe->sawFlushToZero = probe->sawDenormalsAreZero = false;
            f.process(64);
            const unsigned after = _mm_getcsr();
            // The saved word goes back before the checks, so they run under the test's normal
            // float mode.
            _mm_setcsr(host);
            EXPECT_TRUE(probe->sawFlushToZero) << std::hex << before << ", block " << block;
            EXPECT_TRUE(probe->sawDenormalsAreZero) << std::hex << before << ", block " << block;
            EXPECT_EQ(after & control, before & control) << std::hex << before << ", block " << block;
        }

    // A processor that clears the bit itself: the host still gets back what it had.
    probe->clearFlushToZero = true;
    for (bool before : {false, true}) {
        setFlushToZero(before);
        f.process(64);
        EXPECT_EQ(flushToZeroOn(), before);
    }
    probe->clearFlushToZero = false;

    // With the bit off beforehand, finding it off after the throw shows that the restore also
    // happens when an exception leaves the handler.
    setFlushToZero(false);
    probe->throwNow = true;
    f.handler->addEvent(event(11, 0));
    EXPECT_THROW(f.process(64), std::runtime_error);
    EXPECT_FALSE(flushToZeroOn());
    EXPECT_EQ(f.handler->getEventCount(), 0); // a failed block's events do not replay later
}
#endif

// The input scan flags exactly the sub-blocks that hold a NaN or an infinity, on each of the
// front end's paths: equal sub-blocks without events, cuts at note events, side-chain input.
TEST(ProcessFrontEnd, NonFiniteFlagMarksExactlyTheSubBlocksThatHoldOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad
    {
        int frame;
        bool right;
        float value;
    };
    struct Case
    {
        const char* name;
        int sidechainChannels;
        int frames;
        std::vector<int> noteOffsets;
        std::vector<Bad> bad;
        std::vector<int> subBlocks;
        std::vector<bool> flagged;
    };
    // Frame 63 is the last of sub-block 0 and 128 the first of sub-block 2, so an error of one
    // frame at the scan's edges shows. With the note at 100 both ranges give 50 and 50, and frame
    // 99 belongs to the second piece. The largest float, 3e38 and the denormal 1e-40 are finite
    // and must not raise the flag, although squaring the large ones would overflow to infinity.
    const Case cases[] = {
        {"equal sub-blocks",
         0,
         256,
         {},
         {{63, false, nan}, {128, true, inf}, {255, false, -inf}},
         {64, 64, 64, 64},
         {true, false, true, true}},
        {"cut at a note",
         0,
         200,
         {100},
         {{99, true, nan}, {150, false, std::numeric_limits<float>::max()}},
         {50, 50, 50, 50},
         {false, true, false, false}},
        {"with side-chain input", 2, 128, {}, {{64, true, -nan}}, {64, 64}, {false, true}},
        {"a loud block of finite samples", 0, 128, {}, {{5, false, 3.0e38f}, {70, true, 1e-40f}}, {64, 64},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEnd f(test::processingTestDescriptor(c.sidechainChannels, 0));
        f.fill(c.frames);
        for (const Bad& b : c.bad)
            (b.right ? f.inR : f.inL)[static_cast<size_t>(b.frame)] = b.value;
        for (int offset : c.noteOffsets)
            f.handler->addEvent(event(8, offset));
        std::vector<float> side(static_cast<size_t>(c.frames), 0.25f);
        float* inputs[] = {f.inL.data(), f.inR.data(), side.data(), side.data()};
        float* outputs[] = {f.outL.data(), f.outR.data()};
        f.processWith(c.frames, inputs, outputs);
        ASSERT_EQ(f.subBlockFrames(), c.subBlocks);
        for (size_t i = 0; i < c.flagged.size(); ++i)
            EXPECT_EQ(f.product.dsp->runs[i].inputNonFinite, c.flagged[i]) << "sub-block " << i;
    }
}

TEST(ProcessFrontEnd, WholeProcessPathAllocatesNothing)
{
    FrontEnd f(test::processingTestDescriptor(2, 10));
    constexpr int frames = 4096;
    f.fill(frames);
    std::vector<std::vector<float>> extra(12, std::vector<float>(frames, 0.25f));
    float* inputs[] = {f.inL.data(), f.inR.data(), extra[0].data(), extra[1].data()};
    float* outputs[14] = {f.outL.data(), f.outR.data()};
    for (int c = 2; c < 12; ++c)
        outputs[c] = extra[static_cast<size_t>(c)].data();
    // Every third event is a note and the rest controllers, at offsets that arrive unsorted, so
    // sorting and cutting are part of what is counted. max() keeps the modulo from dividing by
    // zero in an empty block.
    auto block = [&](int frameCount, int eventCount) {
        for (int i = 0; i < eventCount; ++i)
            f.handler->addEvent(event(i % 3 == 0 ? 9 : 11, (eventCount - i) * 7 % std::max(frameCount, 1), i % 128, 0.5f));
        f.synchronizer.queueDspChange(test::processingGainIndex, toRawData(0.5f + 0.001f * static_cast<float>(eventCount % 7)));
        f.processWith(frameCount, inputs, outputs, {0.0, 0.0, 2.0});
    };
    // Three blocks at the largest length let first-use allocations happen before the counter
    // exists.
    for (int warm = 0; warm < 3; ++warm)
        block(frames, 600);

    test::AllocationCounter counter;
    // 1500 events stay under the queue's limit of 2048. The lengths take in an empty block, a
    // single frame and 129, which isn't a multiple of 64.
    for (int frameCount : {0, 1, 37, 64, 129, 512, 4096})
        block(frameCount, frameCount == 0 ? 5 : 1500);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deallocations(), 0u);
}

} // namespace
} // namespace corvid
