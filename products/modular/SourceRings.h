#pragma once

#include "engine/core/model/DspModel.h"

#include <cstdint>
#include <vector>

namespace corvid::modular {

// The history of every modulation source of a modular host, one block of histories per
// processor the instance was built with (at least one). Made at construction; the audio
// thread appends and reads without allocating. A processor number outside the blocks is
// given no histories and changes nothing.
class SourceRings
{
public:
    SourceRings(int processors, int sources);

    int processorCount() const noexcept { return static_cast<int>(rates.size()); }
    int sourceCount() const noexcept { return sources; }

    // Every history reset, at this rate.
    void setSampleRate(float rate) noexcept;
    // The processor's histories reset; their rate is kept.
    void reset(int processor) noexcept;
    // The processor's histories indexed by source number, null outside.
    const ModulationHistory* histories(int processor) const noexcept;
    ModulationHistory* histories(int processor) noexcept;
    float sampleRate(int processor) const noexcept;
    void append(int processor, int source, float value, int frames) noexcept
    {
        // Every source of every sub-block comes through here: kept inline.
        if (processor >= 0 && processor < processorCount() && source >= 0 && source < sources)
            rings[static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source)].append(
                value, frames);
    }

private:
    int sources;
    std::vector<float> rates;
    std::vector<ModulationHistory> rings;
};

} // namespace corvid::modular
