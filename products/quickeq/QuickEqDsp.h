#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/process/TipletDsp.h"
#include "products/quickeq/QuickEqModels.h"

#include <array>
#include <cstdint>

namespace corvid::quickeq {

// One second-order shelf in state-variable form, both channels in lockstep. Its coefficients
// glide frame by frame across each sub-block to the newly designed ones; the first sub-block
// after a clear takes them at once.
struct ShelfSection
{
    SvfStatePair state;
    CoefficientRamp ramp;
};

// A shelving equaliser, not a crossover: a low shelf at "Low Split" and a high shelf at
// "High Split" in series, with "Mid" spread over both, so the gain is "Low" at 0 Hz, "Mid"
// between the splits and "High" at fs/2. Processor 0 feeds the output's mono mix to the
// instance's spectrum stream when the caller asks for analysis. Audio thread; allocates and
// locks nothing.
class QuickEqDsp : public TipletDsp<QuickEqDspModel>
{
public:
    static constexpr int maxFrames = 64;

    QuickEqDsp(QuickEqDspModel* model, HostContext context, int index);
    ~QuickEqDsp() override;

    void prepare(float sampleRate) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    const ShelfSection& lowShelf() const noexcept { return low; }
    const ShelfSection& highShelf() const noexcept { return high; }
    float sampleRate() const noexcept { return rate; }

private:
    void designIfMoved() noexcept;
    void processPiece(float* left, float* right, int n) noexcept;
    void pushSpectrum(const float* left, const float* right, int n) noexcept;
    bool pushing(const ProcessContext& ctx) const noexcept;

    ShelfSection low;
    ShelfSection high;
    float rate = 1.0f;

    // The last design and what it was made from (the five raw values and the rate's bits): the
    // trigonometry runs again only when one of them moves.
    std::array<uint32_t, 6> designedFrom{};
    bool designed = false;
    SvfCoefficients lowTarget, highTarget;
    SvfHeldCoefficients lowHeld{}, highHeld{};
};

} // namespace corvid::quickeq
