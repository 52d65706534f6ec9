/*
 * Filters a stereo pair through two biquad sections in series, with left and right as the two
 * lanes of one vector, so one pass of arithmetic serves both channels. `runFormantSections` picks
 * between two wrappers that share one body and differ only in the CPU features they are built for.
 * The histories are loaded before the loop and stored after it, which carries the filters' state
 * from block to block.
 */
#include "products/vocalfilter/VocalFilterKernels.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"

#include <cmath>

namespace corvid::vocalfilter {

namespace {

// An explicit `std::fma` rounds once on either build; a plain a * b + c could round differently
// depending on whether it gets fused.
CORVID_KERNEL SamplePair fmaPair(SamplePair a, SamplePair b, SamplePair c) noexcept
{
    return SamplePair{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])};
}

CORVID_KERNEL SamplePair splat(double v) noexcept { return SamplePair{v, v}; }

struct PairSection
{
    SamplePair b0, b1, b2, a1, a2;

    explicit PairSection(const BiquadCoefficients& c)
        : b0(splat(c.b0)), b1(splat(c.b1)), b2(splat(c.b2)), a1(splat(c.a1)), a2(splat(c.a2))
    {
    }

    // y = b0·x + b1·x1 + b2·x2 − (a1·y1 + a2·y2).
    CORVID_KERNEL SamplePair step(SamplePair x, SamplePair& x1, SamplePair& x2, SamplePair& y1,
                                  SamplePair& y2) const noexcept
    {
        // From empty histories, an input of 1 gives b0, and a following 0 gives b1 − a1·b0. The
        // nesting fixes the order of roundings, so regrouping the terms can change the last bits.
        const SamplePair forward = fmaPair(b2, x2, fmaPair(b1, x1, b0 * x));
        const SamplePair feedback = fmaPair(a2, y2, a1 * y1);
        const SamplePair y = forward - feedback;
        // The older values move first; setting x1 before x2 would put the new input in both
        // places.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

CORVID_KERNEL void formantSectionsBody(float* left, float* right, int n, const BiquadCoefficients& lowCoefficients,
                                       const BiquadCoefficients& highCoefficients, SectionHistory& lowHistory,
                                       SectionHistory& highHistory) noexcept
{
    const PairSection low(lowCoefficients);
    const PairSection high(highCoefficients);
    // Histories live in registers across the loop.
    SamplePair lx1 = lowHistory.x1, lx2 = lowHistory.x2, ly1 = lowHistory.y1, ly2 = lowHistory.y2;
    SamplePair hx1 = highHistory.x1, hx2 = highHistory.x2, hy1 = highHistory.y1, hy2 = highHistory.y2;
    for (int i = 0; i < n; ++i) {
        // The feedback would keep a NaN in the histories for every later sample, so it is stopped
        // here. Both channels are read before either is overwritten.
        const SamplePair x = {static_cast<double>(finiteOrZero(left[i])), static_cast<double>(finiteOrZero(right[i]))};
        const SamplePair y = low.step(x, lx1, lx2, ly1, ly2);
        // The section in between hands on single precision, as the output does.
        const SamplePair mid = {static_cast<double>(static_cast<float>(y[0])), static_cast<double>(static_cast<float>(y[1]))};
        const SamplePair out = high.step(mid, hx1, hx2, hy1, hy2);
        left[i] = static_cast<float>(out[0]);
        right[i] = static_cast<float>(out[1]);
    }
    // The order follows the fields of `SectionHistory`: x1, x2, y1, y2.
    lowHistory = {lx1, lx2, ly1, ly2};
    highHistory = {hx1, hx2, hy1, hy2};
}

void formantSectionsBaseline(float* left, float* right, int n, const BiquadCoefficients& low,
                             const BiquadCoefficients& high, SectionHistory& lowHistory,
                             SectionHistory& highHistory) noexcept
{
    formantSectionsBody(left, right, n, low, high, lowHistory, highHistory);
}

CORVID_TARGET_FMA void formantSectionsFma(float* left, float* right, int n, const BiquadCoefficients& low,
                                          const BiquadCoefficients& high, SectionHistory& lowHistory,
                                          SectionHistory& highHistory) noexcept
{
    formantSectionsBody(left, right, n, low, high, lowHistory, highHistory);
}

} // namespace

void runFormantSections(float* left, float* right, int n, const BiquadCoefficients& low,
                        const BiquadCoefficients& high, SectionHistory& lowHistory,
                        SectionHistory& highHistory) noexcept
{
    if (n > 0)
        dsp::pick(formantSectionsBaseline, formantSectionsFma)(left, right, n, low, high, lowHistory, highHistory);
}

} // namespace corvid::vocalfilter
