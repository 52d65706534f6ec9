#include "products/phaser/PhaserKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>

namespace corvid::phaser {

namespace {

// The sections run as a wavefront: at step t section k takes frame t − k, the frame the
// section before it finished at step t − 1, so the sections' recursions overlap instead of
// each waiting for the whole block of the one before. Same bits as a section-by-section pass.
CORVID_KERNEL void phaserSectionsBody(AllpassStage* stages, int order, const PhaserCoefficients* coefficients,
                                      FloatPair* frames, int n) noexcept
{
    for (int t = 0; t < n + order - 1; ++t) {
        const int first = std::max(0, t - (n - 1));
        const int last = std::min(order - 1, t);
        for (int k = first; k <= last; ++k) {
            const int i = t - k;
            const SvfPair x = __builtin_convertvector(frames[i], SvfPair);
            frames[i] = __builtin_convertvector(svfStep(coefficients[k][i], stages[k].state, x), FloatPair);
        }
    }
}

void phaserSectionsBaseline(AllpassStage* stages, int order, const PhaserCoefficients* coefficients,
                            FloatPair* frames, int n) noexcept
{
    phaserSectionsBody(stages, order, coefficients, frames, n);
}

CORVID_TARGET_FMA void phaserSectionsFma(AllpassStage* stages, int order, const PhaserCoefficients* coefficients,
                                         FloatPair* frames, int n) noexcept
{
    phaserSectionsBody(stages, order, coefficients, frames, n);
}

CORVID_KERNEL void phaserMixBody(float* left, float* right, const FloatPair* wet, BlockRamp& mix, int n) noexcept
{
    if (mix.step == 0.0f) {
        // Holding, the usual block: one amount for every frame.
        const float m = mix.target;
        for (int i = 0; i < n; ++i) {
            left[i] = std::fma(wet[i][0] - left[i], m, left[i]);
            right[i] = std::fma(wet[i][1] - right[i], m, right[i]);
        }
        mix.skip(n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float m = mix.next();
        left[i] = std::fma(wet[i][0] - left[i], m, left[i]);
        right[i] = std::fma(wet[i][1] - right[i], m, right[i]);
    }
}

void phaserMixBaseline(float* left, float* right, const FloatPair* wet, BlockRamp& mix, int n) noexcept
{
    phaserMixBody(left, right, wet, mix, n);
}

CORVID_TARGET_FMA void phaserMixFma(float* left, float* right, const FloatPair* wet, BlockRamp& mix, int n) noexcept
{
    phaserMixBody(left, right, wet, mix, n);
}

} // namespace

void runPhaserSections(AllpassStage* stages, int order, const PhaserCoefficients* coefficients, FloatPair* frames,
                       int n) noexcept
{
    dsp::pick(phaserSectionsBaseline, phaserSectionsFma)(stages, order, coefficients, frames, n);
}

void mixPhaserOutput(float* left, float* right, const FloatPair* wet, BlockRamp& mix, int n) noexcept
{
    dsp::pick(phaserMixBaseline, phaserMixFma)(left, right, wet, mix, n);
}

} // namespace corvid::phaser
