#pragma once

namespace corvid {

// How a pointer drag moves a pitch in semitones. Coarse drags step whole semitones, 25 px
// each, and carry what is left to the next move (and the next drag: a slow hand still gets
// there). Fine drags move a cent per pixel, five times finer with the fine-tune modifier;
// low pitches shown as a frequency move 10 px per semitone (50 with the modifier).
// Pixels: right and up count positive.
struct PitchDrag
{
    static constexpr float pixelsPerSemitone = 25.0f;
    static constexpr float pixelsPerCent = 1.0f;
    static constexpr float lowPixelsPerSemitone = 10.0f;
    static constexpr float modifierFactor = 5.0f;

    // The fraction of a semitone coarse moves have not applied yet.
    float remainder = 0.0f;

    // The pitch change for a move of `pixels` (Δx − Δy).
    float change(float pixels, bool fine, bool modifier, bool low) noexcept;
};

} // namespace corvid
