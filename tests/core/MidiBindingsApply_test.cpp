/*
 * Feeds hand-built events through a bindings table into a ModelSynchronizer and checks what
 * reaches the processing side and, after applyDspOutputs, the editor side. MidiInstance shares the
 * table with the processing model and runs one block per process call; Hooks can claim a change
 * before it reaches its parameter. In the cases, slots 1 and 7 are fed by the controller of the
 * same number, and 128 to 132 by bend, channel pressure, note number, velocity and poly pressure.
 */
#include "tests/core/SyncTestProduct.h"
#include "tests/platform/ScratchFolder.h"

#include "engine/core/ProcessContext.h"
#include "engine/platform/MidiBindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace corvid;
using namespace corvid::test;

namespace {

ProcessEvent event(int32_t type, int32_t number, float b)
{
    ProcessEvent e;
    e.type = type;
    e.a.number = number;
    e.b = b;
    return e;
}

// For types 13 and 14, which carry a float in a.value where the types built by event() carry a
// number.
ProcessEvent valueEvent(int32_t type, float a)
{
    ProcessEvent e;
    e.type = type;
    e.a.value = a;
    return e;
}

class Hooks : public ModelSynchronizerHooks
{
public:
    bool onMidiParameterChange(int parameterIndex, float normalisedValue) override
    {
        seen.push_back({parameterIndex, normalisedValue});
        // True claims the change, so the parameter stays as it was; false lets it go on. The call
        // is recorded either way.
        return takeOver;
    }
    bool takeOver = true;
    std::vector<std::pair<int, float>> seen;
};

// An instance whose processing model carries a bindings table; the block runs on a thread
// of its own, as a host's audio thread would.
struct MidiInstance : SyncInstance
{
    MidiInstance()
    {
        bindings = std::make_shared<MidiBindings>(L"SyncMidi", scratch.path);
        // Shared, not copied: a slot bound later through bindings is seen by the synchroniser too.
        dsp->midiBindings = bindings;
    }

    void process(std::vector<ProcessEvent> events)
    {
        std::thread audio([&] {
            // Bindings go first so that their change lands in this same block. The closing
            // advanceRamps(1.0f) takes a ramped target such as level to its end; without it level
            // would still read its start value.
            sync->applyMidiBindings(events.data(), static_cast<int>(events.size()));
            sync->applyPendingChanges(64);
            sync->advanceRamps(1.0f);
        });
        // After the join the test thread can read the models and the hooks' record without a lock.
        audio.join();
    }

    ScratchFolder scratch;
    std::shared_ptr<MidiBindings> bindings;
};

} // namespace

TEST(MidiBindingsApply, SourceValuesReachTheBoundParameter)
{
    struct Case
    {
        const char* name;
        int slot;
        ProcessEvent e;
        float level; // Level (0..1) after the block
    };
    // Bend maps from -1..1 as (v + 1) / 2, so 0.0 gives 0.5. A note number maps as n / 127, so 64
    // gives 0.50393701, whatever its velocity.
    const Case cases[] = {
        {"bend down", 128, valueEvent(14, -1.0f), 0.0f},
        {"bend centre", 128, valueEvent(14, 0.0f), 0.5f},
        {"bend up", 128, valueEvent(14, 1.0f), 1.0f},
        {"note 0", 130, event(9, 0, 0.5f), 0.0f},
        {"note 64", 130, event(9, 64, 0.5f), 0.50393701f},
        {"note 127", 130, event(9, 127, 0.5f), 1.0f},
        {"velocity", 131, event(9, 60, 0.25f), 0.25f},
        {"poly pressure", 132, event(10, 60, 0.75f), 0.75f},
        {"controller", 7, event(11, 7, 0.3f), 0.3f},
        {"channel pressure", 129, valueEvent(13, 0.6f), 0.6f},
        {"value beyond range is clamped by the mapper", 7, event(11, 7, 1.5f), 1.0f},
    };
    for (const Case& c : cases) {
        MidiInstance t;
        t.bindings->setBinding(c.slot, levelIndex);
        t.process({c.e});
        EXPECT_NEAR(t.levelValue(), c.level, 1e-6f) << c.name;
        EXPECT_EQ(t.rawData[levelIndex], 0u) << c.name; // no raw array given
        // The editor side sees it after the pull.
        t.sync->applyDspOutputs();
        EXPECT_EQ(t.editor->level.getRaw(), t.dsp->states[levelIndex].raw) << c.name;
    }
}

TEST(MidiBindingsApply, EventsThatProduceNoSource)
{
    struct Case
    {
        const char* name;
        ProcessEvent e;
        int lastSource;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A lastSource of -1 means that no source was recorded. Negative velocity matters because
    // decodeMidiMessage returns -1.0 for a note-on with velocity 0.
    const Case cases[] = {
        {"note on, negative velocity", event(9, 60, -0.1f), -1},
        {"note on, NaN velocity", event(9, 60, nan), -1},
        {"note off", event(8, 60, 0.5f), -1},
        {"program change", event(12, 3, 0.0f), -1},
        {"controller 133", event(11, 133, 0.5f), 133},
        {"controller 7, unbound", event(11, 7, 0.5f), 7},
    };
    for (const Case& c : cases) {
        MidiInstance t;
        // With slot 130 bound, a note 60 that got through would show as 60 / 127, about 0.472, in
        // level. Slots 7 and 133 are not set here, so those controllers are recorded but move
        // nothing.
        for (int slot : {128, 129, 130, 131, 132})
            t.bindings->setBinding(slot, levelIndex);
        t.process({c.e});
        EXPECT_EQ(t.bindings->getLastSource(), c.lastSource) << c.name;
        EXPECT_EQ(t.levelValue(), 0.0f) << c.name;
    }
}

TEST(MidiBindingsApply, TargetsThatNameNoParameterChangeNothing)
{
    // syncParameterCount is the first index past the end, and 100000 lies far beyond it.
    for (const int target : {int{missingIndex}, int{syncParameterCount}, 100000}) {
        MidiInstance t;
        t.bindings->setBinding(7, target);
        t.process({event(11, 7, 1.0f)});
        t.sync->applyDspOutputs();
        // The enabled parameter is left out because it starts at 1, not 0.
        for (const int i : {int{gainIndex}, int{levelIndex}, int{modeIndex}, int{meterIndex}})
            EXPECT_EQ(t.dsp->states[static_cast<size_t>(i)].raw, 0u) << target << " " << i;
        EXPECT_EQ(t.sync->getFailedMessageCount(), 0);
    }
}

TEST(MidiBindingsApply, HooksThatTakeTheChangeOverStopIt)
{
    for (bool takeOver : {true, false}) {
        MidiInstance t;
        Hooks hooks;
        hooks.takeOver = takeOver;
        t.sync->setHooks(&hooks);
        t.bindings->setBinding(7, modeIndex);
        t.process({event(11, 7, 0.5f)});
        ASSERT_EQ(hooks.seen.size(), 1u);
        EXPECT_EQ(hooks.seen[0].first, modeIndex);
        EXPECT_FLOAT_EQ(hooks.seen[0].second, 0.5f);
        t.sync->applyDspOutputs();
        // Claimed, mode keeps its initial 0; passed on, the normalised 0.5 becomes the integer 5.
        const int32_t expected = takeOver ? 0 : 5;
        EXPECT_EQ(t.modeValue(), expected) << takeOver;
        EXPECT_EQ(t.editor->mode.getRaw(), toRawData(expected)) << takeOver;
        // hooks is declared after t and so destroyed before it; the pointer is cleared while both
        // are alive.
        t.sync->setHooks(nullptr);
    }
}

TEST(MidiBindingsApply, RampedTargetRampsAcrossTheSameBlock)
{
    MidiInstance t;
    t.bindings->setBinding(1, gainIndex);
    const std::vector<ProcessEvent> events{event(11, 1, 1.0f)};
    // process() would finish the ramp, so this block is written out to stop halfway: normalised
    // 1.0 is a gain of 10, and half the way from 0 is 5.
    std::thread audio([&] {
        t.sync->applyMidiBindings(events.data(), 1);
        t.sync->applyPendingChanges(64);
        t.sync->advanceRamps(0.5f);
    });
    audio.join();
    EXPECT_FLOAT_EQ(t.gainValue(), 5.0f);
}

TEST(MidiBindingsApply, WithoutATableNothingHappens)
{
    SyncInstance t;
    const ProcessEvent e = event(11, 7, 0.5f);
    t.sync->applyMidiBindings(&e, 1);
    // Without a table the events must not be read, so a null pointer with a count of 3 has to be
    // harmless.
    t.sync->applyMidiBindings(nullptr, 3);
    t.sync->applyPendingChanges(64);
    EXPECT_EQ(t.levelValue(), 0.0f);
}
