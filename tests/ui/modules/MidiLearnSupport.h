#pragma once

// An instance for the MIDI learn tests: the synchroniser test product with one bindings
// table in a scratch folder, shared by both models, and blocks run on an audio thread.

#include "core/SyncTestProduct.h"
#include "platform/ScratchFolder.h"

#include "engine/core/ProcessContext.h"
#include "engine/platform/MidiBindings.h"

#include <memory>
#include <thread>
#include <vector>

namespace corvid::test {

inline ProcessEvent midiEvent(int32_t type, int32_t number, float b)
{
    ProcessEvent e;
    e.type = type;
    e.a.number = number;
    e.b = b;
    return e;
}

struct MidiLearnInstance : SyncInstance
{
    MidiLearnInstance()
    {
        bindings = std::make_shared<MidiBindings>(L"LearnMidi", scratch.path);
        dsp->midiBindings = bindings;
        editor->midiBindings = bindings;
        // A product's parameters know their model, as the controls expect.
        for (ParameterBase* p : editor->all)
            if (p)
                p->owner = editor;
    }

    // One host block on the audio side.
    void block(const std::vector<ProcessEvent>& events)
    {
        sync->applyMidiBindings(events.data(), static_cast<int>(events.size()));
        sync->applyPendingChanges(64);
        sync->advanceRamps(1.0f);
        sync->publishDspOutputs();
    }
    // One block on a thread of its own, as a host's audio thread runs it.
    void process(const std::vector<ProcessEvent>& events)
    {
        std::thread audio([&] { block(events); });
        audio.join();
    }

    ScratchFolder scratch;
    std::shared_ptr<MidiBindings> bindings;
};

} // namespace corvid::test
