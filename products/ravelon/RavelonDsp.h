#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/process/TipletDsp.h"
#include "products/ravelon/RavelonModels.h"

#include <cstdint>
#include <memory>

namespace corvid::ravelon {

// Left and right of one frame, or of one section state, side by side.
using SamplePair = double __attribute__((vector_size(16)));

// One all-pass section's last two inputs and outputs, both channels.
struct SectionState
{
    SamplePair x1 = {};
    SamplePair x2 = {};
    SamplePair y1 = {};
    SamplePair y2 = {};
};

// A chain of up to 32 identical second-order all-pass sections around "Frequency", a
// crossfade when "Amount" changes, and the taps of its input and output into the two
// analysis blocks. Audio thread; allocates and locks nothing.
class alignas(16) RavelonDsp : public TipletDsp<RavelonDspModel>
{
public:
    static constexpr int maxFrames = 64;
    static constexpr int maxSections = RavelonConstants::maxSections;
    static constexpr int32_t unsetCount = -1;

    RavelonDsp(RavelonDspModel* model, HostContext context, int index);
    ~RavelonDsp() override;

    void prepare(float sampleRate) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // The coefficients every section uses at this rate; frequencies above 0.49 fs are
    // designed at 0.49 fs.
    static BiquadCoefficients design(float sampleRate, float frequency, float q) noexcept;
    // Runs sections [first, last) over n frames of `frames` in place; the first section of
    // the chain reads NaN and infinities as 0, so one bad sample cannot spoil the states.
    void runSections(int first, int last, float (*frames)[2], int n, const BiquadCoefficients& c) noexcept;

    SectionState sections[maxSections];
    int32_t sectionCount = unsetCount;
    float sampleRate = 0.0f;
    int32_t inputPosition = 0;
    int32_t outputPosition = 0;
    std::shared_ptr<AnalysisBlock> inputBlock;
    std::shared_ptr<AnalysisBlock> outputBlock;

private:
    void tap(AnalysisBlock* block, int32_t& position, const ProcessContext& ctx) noexcept;
};

} // namespace corvid::ravelon
