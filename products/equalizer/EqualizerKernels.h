#pragma once

#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>

namespace corvid::equalizer {

// Two channel lanes side by side, the first lane in element 0.
using LanePair = double __attribute__((vector_size(16)));

// One direct-form stage's history per lane.
struct StageState
{
    LanePair x1 = {};
    LanePair x2 = {};
    LanePair y1 = {};
    LanePair y2 = {};
};

// One stage's coefficients per lane: y = b0 x + b1 x1 + b2 x2 − a1 y1 − a2 y2.
struct StageCoefficients
{
    LanePair b0 = {1.0, 1.0};
    LanePair b1 = {};
    LanePair b2 = {};
    LanePair a1 = {};
    LanePair a2 = {};
};

// The equaliser's per-frame loops, each built for baseline x86-64 and for AVX2 and picked by
// the CPU; both builds give the same bits (no fused operations).

// `stages` stages in order over n frames in place (coefficients[k] with states[k]). Each stage
// computes in double precision and hands the next one its output rounded to float, as if each
// ran over the whole block in turn; several run in one pass, so their recursions overlap.
void runStages(const StageCoefficients* const* coefficients, StageState* const* states, int stages,
               StereoFrame* frames, int n) noexcept;

// Tests and benchmarks: false keeps the stage loop off its AVX-512 build (which runs with the
// fused build, where the CPU has it). Returns the setting in force afterwards. Not while
// processing runs.
bool useWideStages(bool on) noexcept;

// Up-sampling by two from the last 32 input frames (each held twice over, so the 32 newest
// always lie side by side; the newest at `index` + 32 after each write).
struct HalfBandUpsampler
{
    static constexpr int taps = 32;
    // The odd phase is the input this many frames back, exactly.
    static constexpr int delay = 15;

    StereoFrame history[2 * taps] = {};
    int32_t index = 0;

    void clear() noexcept
    {
        for (StereoFrame& f : history)
            f = {0.0f, 0.0f};
        index = 0;
    }
};

// A running float sum of `start` and n ≥ 1 additions of `step` ≥ 0 in one go, where each
// addition lands in start's binade: there it adds the step rounded to the binade's spacing,
// exactly, so the sums are the additions' own bits (rounding to nearest). Gives the sums after
// n − 1 and n additions; false, and nothing written, for a start that is not a positive
// normal float, a step halfway between two spacings (rounded by the sum's parity) or sums
// that would leave the binade.
bool runningSum(float start, float step, int n, float& beforeLast, float& last) noexcept;

// n host frames (non-finite samples read as 0) become 2n frames at twice the rate.
void upsample(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out, int n) noexcept;

// n host frames into frames, non-finite samples as 0.
void packFinite(StereoFrame* out, const float* left, const float* right, int n) noexcept;

// The same frames as packFinite, then toMidSide.
void packMidSide(StereoFrame* out, const float* left, const float* right, int n) noexcept;

// The same frames as packFinite, then through `matrix` ({m00, m01, m10, m11}) by the same
// operations as applyMatrix (StereoKernels.h), in one pass.
void packFiniteMatrix(StereoFrame* out, const float* left, const float* right, int n, const float* matrix) noexcept;

// The frames through `matrix` as applyMatrix would, then split into the channels, in one pass.
void unpackMatrix(float* left, float* right, const StereoFrame* in, int n, const float* matrix) noexcept;

} // namespace corvid::equalizer
