#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"

#include <cstdint>

namespace corvid {

// Up to six second-order sections in series, each run as a state-variable section whose
// coefficients glide across a block to the last design, on a stereo pair. A design changes
// only the targets; the next process moves to them. After a reset the bank is fresh: zero
// states, and its first block takes the coefficients at once. Audio thread safe: no
// allocation, no lock, no throw.
class FilterSectionBank
{
public:
    static constexpr int maxSections = 6;

    FilterSectionBank() noexcept;

    void reset() noexcept;
    // Whether (type, order) asks for another structure than the bank holds.
    bool needsCrossfade(int32_t type, int32_t order) const noexcept;
    // order is twice the number of sections wanted (2 to 12); a type outside 1..6 is a low pass.
    void design(int32_t type, int32_t order, float cutoff, float q, float gainDb, float sampleRate) noexcept;
    // Filters count frames in place: each frame is {left, right, unused, unused}.
    void process(FloatLanes* frames, int count) noexcept;
    // The same on the two channels in place, each sample read as finiteOrZero reads it, with
    // the bits process gives on frames made from them; without frames in between. Only a
    // bank of one section that holds its coefficients: otherwise false, and nothing is done.
    bool processChannels(float* left, float* right, int count) noexcept;

    const BiquadCoefficients* sections() const noexcept { return targets; }
    int32_t sectionCount() const noexcept { return count; }
    // The coefficients the next frame of section i runs with.
    const SvfCoefficients& currentCoefficients(int i) const noexcept { return ramps[i].current; }
    bool isFresh() const noexcept { return fresh; }

private:
    struct Design
    {
        int32_t type = 0;
        float sampleRate = 0.0f;
        float cutoff = 0.0f;
        float q = 0.0f;
        float gainDb = 0.0f;
        int32_t order = 0;
    };

    int32_t count = 0;
    SvfStatePair states[maxSections]; // left in lane 0
    CoefficientRamp ramps[maxSections];
    BiquadCoefficients targets[maxSections];
    // The sections as they hold at the targets; recomputed only when the targets move.
    SvfHeldCoefficients held[maxSections];
    Design designed;
    bool fresh = true;
    bool retarget = true; // the targets moved since the last block (or the bank was reset)
};

} // namespace corvid
