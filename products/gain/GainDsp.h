#pragma once

#include "engine/core/process/TipletDsp.h"
#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/StereoKernels.h"
#include "products/gain/GainModels.h"

namespace corvid::gain {

// Follows the mean square of a signal; halves in `halfLife` seconds of silence.
struct MeanSquareFollower
{
    float halfLife = 0.1f;
    float coefficient = 0.0f; // still until prepared
    float meanSquare = 0.0f;
    // What n silent frames multiply the mean square by, worked out for the last n asked.
    int decayFrames = -1;
    float decayCoefficient = 0.0f;
    float decay = 1.0f;

    // The factor for n silent frames; a power only when n or the coefficient changed.
    float decayOver(int n) noexcept;
    // The closed form's weights for the coefficient, worked out again only when it changed.
    const MeanSquareWeights& currentWeights() noexcept
    {
        if (weights.coefficient != coefficient)
            weights = meanSquareWeights(coefficient);
        return weights;
    }

private:
    MeanSquareWeights weights;
};

// Multiplies both channels by the gain the Gain and mode select, ramping across a sub-block
// when it moved, and meters the output. Audio thread; allocates and locks nothing.
class GainDsp : public TipletDsp<GainDspModel>
{
public:
    GainDsp(GainDspModel* model, HostContext context, int index);
    ~GainDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    BlockRamp gainRamp;
    MeanSquareFollower leftFollower;
    MeanSquareFollower rightFollower;

private:
    // The gain the parameters ask for this sub-block.
    float targetGain() const noexcept;
    void publishMeters() noexcept;
};

} // namespace corvid::gain
