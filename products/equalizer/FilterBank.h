#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "products/equalizer/EqualizerKernels.h"

#include <cstdint>

namespace corvid::equalizer {

struct FilterSectionDspModel;

// What a section's cascade was designed from. Equal only when every field has the same bits.
struct SectionDesignKey
{
    int32_t kind = 0;
    float sampleRate = 0.0f;
    float frequency = 0.0f;
    float q = 0.0f;
    float gain = 0.0f;
    int32_t order = 0;
    int32_t stereo = 0;

    bool sameAs(const SectionDesignKey& other) const noexcept;
};

// The cascades of all 32 sections with their states. Continuous changes (cutoff, Q, gain,
// mix, offset, rate) are redesigned in place under the running states; a structural change
// (a section on or off, its type, roll-off or stereo mode) is the processor's cue to switch
// to a fresh bank. Audio thread: allocates, locks and throws nothing.
class FilterBank
{
public:
    static constexpr int sectionCount = 32;
    static constexpr int maxStages = 20;

    // Pass-through coefficients, zero states; dirty, like a cleared bank.
    FilterBank() noexcept;

    // Zero states, keys and counts, no active section; coefficients stay. Dirty until redesigned.
    void clear() noexcept;
    // Whether a section's structure differs from the bank's; never for a dirty bank.
    bool needsSwitch(const FilterSectionDspModel* sections) const noexcept;
    // Designs every section that is on and whose key moved. `mix` scales the section gains,
    // `rate` is the processing rate, `factor` shifts every cutoff.
    void redesign(const FilterSectionDspModel* sections, float mix, float rate, float factor) noexcept;
    // Whether redesign would leave the bank as it is: not dirty, the same sections on, and
    // each one's values, mix, rate and factor those it was built from. Then no section's
    // structure differs either, so there is nothing to switch.
    bool designedFrom(const FilterSectionDspModel* sections, float mix, float rate, float factor) const noexcept;
    // Filters count frames (count ≤ 128) in place through the active sections.
    void process(StereoFrame* frames, int count) noexcept;

    int32_t stageCount[sectionCount] = {};
    alignas(16) StageState states[sectionCount][maxStages];
    BiquadCoefficients coefficients[sectionCount][maxStages];
    SectionDesignKey key[sectionCount];
    int32_t designedCount[sectionCount] = {};
    int32_t activeCount = 0;
    int32_t activeList[sectionCount] = {};
    bool dirty = true;

private:
    void designIfMoved(int i, const FilterSectionDspModel& s, float mix, float rate, float factor) noexcept;

    // The coefficients per lane: a lane a section leaves alone runs the identity.
    alignas(16) StageCoefficients lanes[sectionCount][maxStages];
    // The raw values each key was last built from (type, roll-off, cutoff, Q, gain, stereo,
    // then mix, rate and factor): the same values build the same key, which spares the
    // logarithms of the Q on every block.
    uint32_t builtFrom[sectionCount][9] = {};
    bool built[sectionCount] = {};
    // Which sections the last redesign found on.
    bool wasOn[sectionCount] = {};
    // Every active stage in filtering order, so stages of neighbouring sections share a pass.
    const StageCoefficients* chainCoefficients[sectionCount * maxStages] = {};
    StageState* chainStates[sectionCount * maxStages] = {};
    int32_t chainLength = 0;
};

} // namespace corvid::equalizer
