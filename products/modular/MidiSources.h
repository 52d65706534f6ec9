#pragma once

#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/HeldNotes.h"

#include <cstdint>

namespace corvid::modular {

// The Note source: (note − 69) / 120, one unit per ten octaves.
inline float midiNoteValue(float note) noexcept
{
    return note * 0.008333334f - 0.57500005f;
}

// The values of the MIDI sources that come from the host's notes and channel pressure.
struct MidiSourceValues
{
    // True when this is the first note down.
    bool noteOn(int32_t note, float velocity) noexcept
    {
        latestNote = note;
        latestVelocity = finiteOrZero(velocity);
        return held.press(note);
    }
    // True when the last held note was released: the envelopes release then.
    bool noteOff(int32_t note) noexcept { return held.release(note); }
    void setPressure(float value) noexcept { pressure = finiteOrZero(value); }
    void clear() noexcept
    {
        held.clear();
        latestNote = -1;
        latestVelocity = 0.0f;
        pressure = 0.0f;
    }

    // Note, velocity and pressure: outputs 1 to 3. `contextNote` is the processing
    // context's note, used when it is a note number (0 or more).
    float note(float contextNote) const noexcept
    {
        if (contextNote >= 0.0f && contextNote <= 127.0f)
            return midiNoteValue(contextNote);
        return latestNote >= 0 ? midiNoteValue(static_cast<float>(latestNote)) : 0.0f;
    }
    // What output 1 publishes for a Note value.
    static float noteOutput(float value) noexcept { return value * 0.5f + 0.5f; }
    float velocity() const noexcept { return latestVelocity; }
    float channelPressure() const noexcept { return pressure; }

    HeldNotes held;
    int32_t latestNote = -1;
    float latestVelocity = 0.0f;
    float pressure = 0.0f;
};

} // namespace corvid::modular
