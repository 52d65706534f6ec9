#pragma once

#include <cstdint>

namespace corvid {

// Counts the MIDI notes that are down, so that a processor can start its
// envelopes on the first note of a phrase and release them on the last.
// Used on the audio thread: no allocation, no locks.
struct HeldNotes
{
    bool held[128] = {};
    int32_t count = 0;

    void clear() noexcept;
    // True when this note is the first one down.
    bool press(int note) noexcept;
    // True when this note was the last one down.
    bool release(int note) noexcept;
};

} // namespace corvid
