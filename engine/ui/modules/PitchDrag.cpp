/*
 * Turns pointer travel into semitones: fine moves scale directly, coarse ones round and carry the
 * rest.
 */
#include "engine/ui/modules/PitchDrag.h"

#include <cmath>

namespace corvid {

float PitchDrag::change(float pixels, bool fine, bool modifier, bool low) noexcept
{
    if (!std::isfinite(pixels))
        return 0.0f;
    if (fine) {
        const float perSemitone = low ? lowPixelsPerSemitone : 100.0f * pixelsPerCent;
        return pixels / (modifier ? perSemitone * modifierFactor : perSemitone);
    }
    const float w = pixels * (1.0f / pixelsPerSemitone) + remainder;
    // From a remainder of 0, 15 px give w = 0.6: one step, -0.4 carried. The next 10 px then give
    // 0 steps.
    const float steps = std::floor(w + 0.5f);
    remainder = w - steps;
    return steps;
}

} // namespace corvid
