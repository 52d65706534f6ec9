#include "products/modular/SourceRings.h"

#include <algorithm>

namespace corvid::modular {

SourceRings::SourceRings(int processors, int sources)
    : sources(std::max(1, sources)), rates(static_cast<size_t>(std::max(1, processors)), 1.0f),
      rings(rates.size() * static_cast<size_t>(this->sources))
{
    for (ModulationHistory& ring : rings)
        ring.reset();
}

void SourceRings::setSampleRate(float rate) noexcept
{
    std::fill(rates.begin(), rates.end(), rate);
    for (ModulationHistory& ring : rings)
        ring.reset();
}

void SourceRings::reset(int processor) noexcept
{
    if (ModulationHistory* first = histories(processor))
        for (int s = 0; s < sources; ++s)
            first[s].reset();
}

const ModulationHistory* SourceRings::histories(int processor) const noexcept
{
    if (processor < 0 || processor >= processorCount())
        return nullptr;
    return rings.data() + static_cast<size_t>(processor) * static_cast<size_t>(sources);
}

ModulationHistory* SourceRings::histories(int processor) noexcept
{
    return const_cast<ModulationHistory*>(static_cast<const SourceRings*>(this)->histories(processor));
}

float SourceRings::sampleRate(int processor) const noexcept
{
    return processor >= 0 && processor < processorCount() ? rates[static_cast<size_t>(processor)] : 0.0f;
}

} // namespace corvid::modular
