#include "products/gain/GainDsp.h"

#include "engine/core/dsp/StereoKernels.h"

#include <cmath>

namespace corvid::gain {

float MeanSquareFollower::decayOver(int n) noexcept
{
    if (n != decayFrames || coefficient != decayCoefficient) {
        decay = static_cast<float>(std::pow(static_cast<double>(1.0f - coefficient), n));
        decayFrames = n;
        decayCoefficient = coefficient;
    }
    return decay;
}

GainDsp::GainDsp(GainDspModel* model, HostContext, int index) : TipletDsp<GainDspModel>(model, index)
{
    gainRamp.first = true;
}

GainDsp::~GainDsp() = default;

void GainDsp::prepare(float sampleRate)
{
    for (MeanSquareFollower* f : {&leftFollower, &rightFollower})
        f->coefficient = 1.0f - std::exp2(-1.0f / (f->halfLife * sampleRate));
    TipletDsp::reset(); // ends with clearState
}

void GainDsp::clearState()
{
    gainRamp.first = true;
    leftFollower.meanSquare = 0.0f;
    rightFollower.meanSquare = 0.0f;
    publishMeters();
}

void GainDsp::onWake()
{
    leftFollower.meanSquare = 0.0f;
    rightFollower.meanSquare = 0.0f;
}

float GainDsp::targetGain() const noexcept
{
    const GainDspModel& m = *productModel;
    // Percent mode reads the position as 0..2 linear amplitude.
    if (fromRawData<int32_t>(m.mode.raw) == GainConstants::percent)
        return 2.0f * m.gain.normalised;
    return fromRawData<float>(m.gain.raw);
}

void GainDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n <= 0)
        return;
    gainRamp.begin(targetGain(), n);

    float* left = ctx.main.left;
    float* right = ctx.main.right;
    // The meters are only read through what is published: hosted where nothing is (a host
    // whose panel is never shown), they stay where they were.
    const bool metered = ctx.publishOutputs;
    if (left + n <= right || right + n <= left) {
        // The gain over the block first (the bits of frame by frame, in an order that
        // vectorises), then the meters over its output in closed form.
        applyBlockRamp(gainRamp, left, right, n);
        if (metered)
            followMeanSquares(left, right, n, leftFollower.meanSquare, leftFollower.currentWeights(),
                              rightFollower.meanSquare, rightFollower.currentWeights());
    } else {
        // One buffer for both sides (or overlapping ones): frame by frame, left before right.
        const float cl = leftFollower.coefficient;
        const float cr = rightFollower.coefficient;
        float ml = leftFollower.meanSquare;
        float mr = rightFollower.meanSquare;
        for (int i = 0; i < n; ++i) {
            const float g = gainRamp.next();
            left[i] *= g;
            ml = std::fma(std::fma(left[i], left[i], -ml), cl, ml);
            right[i] *= gainRamp.current;
            mr = std::fma(std::fma(right[i], right[i], -mr), cr, mr);
        }
        if (metered) {
            leftFollower.meanSquare = ml;
            rightFollower.meanSquare = mr;
        }
    }
    if (metered)
        publishMeters();
}

void GainDsp::processSilence(ProcessContext& ctx)
{
    // Sub-blocks are almost always of one length: the powers are worked out once.
    if (!ctx.publishOutputs)
        return;
    const int n = ctx.frames;
    leftFollower.meanSquare *= leftFollower.decayOver(n);
    rightFollower.meanSquare *= rightFollower.decayOver(n);
    publishMeters();
}

void GainDsp::publishMeters() noexcept
{
    productModel->publishOutput(productModel->vuLeft, leftFollower.meanSquare);
    productModel->publishOutput(productModel->vuRight, rightFollower.meanSquare);
}

} // namespace corvid::gain
