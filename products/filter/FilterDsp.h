#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterSectionBank.h"
#include "engine/core/process/TipletDsp.h"
#include "products/filter/FilterModels.h"

#include <array>

namespace corvid::filter {

// A stereo filter of 2 × "Slope" poles. "Cutoff", "Q" and "Gain" glide within the active
// bank; a change of "Type" or "Slope" designs a fresh bank and crossfades to it over 0.1 s
// (a further change waits for the running crossfade). Processor 0 writes the output's mono
// mix to the analysis stream while a panel listens. Audio thread; allocates and locks nothing.
class FilterDsp : public TipletDsp<FilterDspModel>
{
public:
    static constexpr int blockFrames = 64;
    static constexpr float crossfadeSeconds = 0.1f;

    FilterDsp(FilterDspModel* model, HostContext context, int index);
    ~FilterDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    const FilterSectionBank& activeBank() const noexcept { return banks[active]; }
    bool isCrossfading() const noexcept { return crossfading; }

private:
    void publish(const FloatLanes* frames, int n) noexcept;
    bool publishing(const ProcessContext& ctx) const noexcept;
    void redesign(const std::array<ParameterRawData, 5>& raw) noexcept;

    float sampleRate = 1.0f;
    alignas(16) FloatLanes work[blockFrames];
    alignas(16) FloatLanes copy[blockFrames];
    FilterSectionBank banks[2];
    int active = 0;
    bool crossfading = false;
    float elapsed = 0.0f;
    LinearRamp<float, true, RampTiming::startOfFrame> mix;
    // The raw inputs of the last design into the active bank, which it left with sections:
    // while they hold the same bits, that bank needs no crossfade and a design keeps it.
    std::array<ParameterRawData, 5> designedRaw{};
    bool designHolds = false;
};

} // namespace corvid::filter
