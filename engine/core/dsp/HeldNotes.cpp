/*
 * The flags guard the counter: a repeated press, stray release or out-of-range note changes
 * nothing, so count stays the number of set flags.
 */
#include "engine/core/dsp/HeldNotes.h"

#include <algorithm>
#include <iterator>

namespace corvid {

void HeldNotes::clear() noexcept
{
    std::fill(std::begin(held), std::end(held), false);
    count = 0;
}

bool HeldNotes::press(int note) noexcept
{
    if (note < 0 || note > 127 || held[note])
        return false;
    held[note] = true;
    return count++ == 0;
}

bool HeldNotes::release(int note) noexcept
{
    if (note < 0 || note > 127 || !held[note])
        return false;
    held[note] = false;
    // Compares the count before the decrement: 1 becomes 0 and gives true.
    return count-- == 1;
}

} // namespace corvid
