/*
 * Feeds hand-made events, latencies and a warm-up to a recording DSP and compares what it logged
 * with tables or fixed numbers. A parameterised suite sends one event per case through
 * handleEvents and checks the resulting note calls and source calls; plain tests cover list order,
 * a null list, latency with tail, and warmUp. The recorded lists grow from call to call, so sizes
 * are totals for one test body. The model is declared before the DSP that takes its address, so it
 * is destroyed after it.
 */
#include "ProcessingTestProduct.h"

#include "engine/core/process/Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

using test::NoteRecord;
using test::ProcessingDspModel;
using test::RecordingDsp;
using test::SourceRecord;

ProcessEvent intEvent(int type, int a, float b)
{
    ProcessEvent e;
    e.type = type;
    e.offset = 17; // not used by the dispatch
    e.a.number = a;
    e.b = b;
    return e;
}

// The value goes into both a and b, so the pressure and bend cases pass whichever of the two the
// dispatch reads.
ProcessEvent floatEvent(int type, float a)
{
    ProcessEvent e;
    e.type = type;
    e.a.value = a;
    e.b = a;
    return e;
}

struct DispatchCase
{
    const char* name;
    ProcessEvent event;
    std::vector<NoteRecord> notes;
    std::vector<SourceRecord> sources;
};

class HandleEventsTest : public ::testing::TestWithParam<DispatchCase>
{
};

TEST_P(HandleEventsTest, DispatchesToNoteAndSourceCalls)
{
    const DispatchCase& c = GetParam();
    ProcessingDspModel model;
    RecordingDsp dsp(&model);
    Transport transport;
    dsp.handleEvents(&c.event, 1, &transport);

    // A size mismatch has to end the test here, because the loop indexes both lists with one
    // counter.
    ASSERT_EQ(dsp.notes.size(), c.notes.size());
    for (size_t i = 0; i < c.notes.size(); ++i) {
        EXPECT_EQ(dsp.notes[i].on, c.notes[i].on);
        EXPECT_EQ(dsp.notes[i].note, c.notes[i].note);
        // NaN equals nothing, itself included, so EXPECT_FLOAT_EQ would fail even for the right
        // result.
        if (std::isnan(c.notes[i].velocity))
            EXPECT_TRUE(std::isnan(dsp.notes[i].velocity));
        else
            EXPECT_FLOAT_EQ(dsp.notes[i].velocity, c.notes[i].velocity);
    }
    ASSERT_EQ(dsp.sources.size(), c.sources.size());
    for (size_t i = 0; i < c.sources.size(); ++i) {
        EXPECT_EQ(dsp.sources[i].source, c.sources[i].source);
        EXPECT_EQ(dsp.sources[i].note, c.sources[i].note);
        EXPECT_FLOAT_EQ(dsp.sources[i].value, c.sources[i].value);
        EXPECT_FLOAT_EQ(dsp.sources[i].unipolar, c.sources[i].unipolar);
    }
}

const float nan = std::numeric_limits<float>::quiet_NaN();

// Expected notes come first, expected sources second. A note on with velocity 0 or more also
// yields two sources: 130 carries note * 0.007874016, so 64 gives about 0.504 and 127 about 1, and
// 131 carries the velocity. A negative or NaN velocity gives a note off and no sources. Bend fills
// unipolar with (v + 1) / 2: -1 gives 0 and 0.5 gives 0.75. Sources not tied to a note expect -1
// as their note.
INSTANTIATE_TEST_SUITE_P(
    Events, HandleEventsTest,
    ::testing::Values(
        DispatchCase{"NoteOff", intEvent(8, 60, 0.25f), {{false, 60, 0.25f}}, {}},
        DispatchCase{"NoteOn",
                     intEvent(9, 127, 0.5f),
                     {{true, 127, 0.5f}},
                     {{130, 127, 127 * 0.007874016f, 127 * 0.007874016f}, {131, 127, 0.5f, 0.5f}}},
        DispatchCase{"NoteOnZeroVelocity", intEvent(9, 64, 0.0f), {{true, 64, 0.0f}}, {{130, 64, 64 * 0.007874016f, 64 * 0.007874016f}, {131, 64, 0.0f, 0.0f}}},
        DispatchCase{"NoteOnNegativeIsNoteOff", intEvent(9, 64, -1.0f), {{false, 64, -1.0f}}, {}},
        DispatchCase{"NoteOnNaNIsNoteOff", intEvent(9, 64, nan), {{false, 64, nan}}, {}},
        DispatchCase{"PolyPressure", intEvent(10, 61, 0.75f), {}, {{132, 61, 0.75f, 0.75f}}},
        DispatchCase{"Controller", intEvent(11, 7, 0.3f), {}, {{7, -1, 0.3f, 0.3f}}},
        DispatchCase{"ProgramIgnored", intEvent(12, 3, 0.0f), {}, {}},
        DispatchCase{"ChannelPressure", floatEvent(13, 0.4f), {}, {{129, -1, 0.4f, 0.4f}}},
        DispatchCase{"PitchBendDown", floatEvent(14, -1.0f), {}, {{128, -1, -1.0f, 0.0f}}},
        DispatchCase{"PitchBendUp", floatEvent(14, 0.5f), {}, {{128, -1, 0.5f, 0.75f}}},
        DispatchCase{"UnknownIgnored", intEvent(99, 1, 1.0f), {}, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

TEST(HandleEvents, KeepsListOrderAndIgnoresNullList)
{
    ProcessingDspModel model;
    RecordingDsp dsp(&model);
    Transport transport;
    const ProcessEvent events[] = {intEvent(8, 1, 0.0f), intEvent(9, 2, 0.5f), intEvent(8, 3, 0.0f)};
    dsp.handleEvents(events, 3, &transport);
    ASSERT_EQ(dsp.notes.size(), 3u);
    EXPECT_EQ(dsp.notes[0].note, 1);
    EXPECT_EQ(dsp.notes[1].note, 2);
    EXPECT_EQ(dsp.notes[2].note, 3);

    // The count of 5 must not lead to a read through the null pointer; the three earlier notes
    // stay.
    dsp.handleEvents(nullptr, 5, &transport);
    EXPECT_EQ(dsp.notes.size(), 3u);
}

TEST(ProcessorDefaults, TailFollowsLatencyAndSleepStartsClear)
{
    ProcessingDspModel model;
    RecordingDsp dsp(&model);
    EXPECT_EQ(dsp.getLatency(), 0);
    EXPECT_EQ(dsp.getTailLength(2.0), 64);
    dsp.setLatency(300);
    EXPECT_EQ(dsp.getLatency(), 300);
    // The tail grows by exactly the latency: 64 + 300 = 364.
    EXPECT_EQ(dsp.getTailLength(2.0), 364);
    EXPECT_FALSE(dsp.isSleeping());
}

TEST(ProcessorDefaults, HugeLatencyIsReportedButTheDryPathIsCapped)
{
    ProcessingDspModel model;
    RecordingDsp dsp(&model);
    dsp.setLatency(50000);
    EXPECT_EQ(dsp.getLatency(), 50000);
    // The reported figure stays at 50000 while the dry delay stops at 10112; a negative latency
    // gives a dry delay of 0.
    EXPECT_EQ(dsp.dryDelay[0].delay, 10112);
    dsp.setLatency(-5);
    EXPECT_EQ(dsp.dryDelay[1].delay, 0);
}

TEST(WarmUp, RunsFiveTimesOnSilenceThenResets)
{
    ProcessingDspModel model;
    RecordingDsp dsp(&model);
    dsp.prepare(44100.0f);
    // Calls made up to the end of prepare are left out by counting only the difference across
    // warmUp.
    const int clearsBefore = dsp.clearStateCalls;

    warmUp(dsp);

    ASSERT_EQ(dsp.runs.size(), 5u);
    for (const auto& r : dsp.runs) {
        EXPECT_EQ(r.frames, 64);
        EXPECT_EQ(r.firstInput, 0.0f);
        EXPECT_EQ(r.transport.beatsPerSecond, 2.0);
        EXPECT_EQ(r.eventCount, 0);
    }
    EXPECT_EQ(dsp.clearStateCalls, clearsBefore + 1); // from the closing reset
    EXPECT_TRUE(dsp.firstBlock);
    EXPECT_FALSE(dsp.isSleeping());
    // This is the largest 32-bit int, not a count of the 5 * 64 silent frames just run.
    EXPECT_EQ(dsp.silentSamples, 2147483647);
}

} // namespace
} // namespace corvid
