#include "products/equalizer/EqualizerKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace corvid::equalizer {

namespace {

// Taps 0..15 of the even phase; tap m weighs the input m frames back and equals tap 31 − m.
constexpr float evenTaps[16] = {-2.47217595e-05f, 0.000236315798f, -0.000696030154f, 0.00144506025f,
                                -0.00252991798f,  0.00400618184f,  -0.00594498403f,  0.00844441354f,
                                -0.0116503229f,   0.0157965515f,   -0.0212890953f,   0.0289024189f,
                                -0.0403119102f,   0.0599034131f,   -0.103818908f,    0.317543507f};

CORVID_KERNEL float finite(float x) noexcept { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// G stages in one pass: stage g of frame i needs stage g − 1 of the same frame only, so the
// next frame's first stage runs beside this frame's later ones.
template <int G>
CORVID_KERNEL void runGroup(const StageCoefficients* const* stages, StageState* const* s, StereoFrame* frames,
                            int n) noexcept
{
    LanePair x1[G], x2[G], y1[G], y2[G];
    StageCoefficients c[G];
    for (int g = 0; g < G; ++g) {
        c[g] = *stages[g];
        x1[g] = s[g]->x1;
        x2[g] = s[g]->x2;
        y1[g] = s[g]->y1;
        y2[g] = s[g]->y2;
    }
    for (int i = 0; i < n; ++i) {
        LanePair x = {frames[i].left, frames[i].right};
        for (int g = 0; g < G; ++g) {
            const StageCoefficients& k = c[g];
            // What the history gives is summed before the input arrives, so the input waits on
            // one multiply and one addition, and the recursion on one multiply and one subtraction.
            const LanePair history = (k.b1 * x1[g] + k.b2 * x2[g]) - k.a2 * y2[g];
            const LanePair y = (k.b0 * x + history) - k.a1 * y1[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            // Between stages the signal is a float pair.
            x = LanePair{static_cast<float>(y[0]), static_cast<float>(y[1])};
        }
        frames[i] = {static_cast<float>(x[0]), static_cast<float>(x[1])};
    }
    for (int g = 0; g < G; ++g) {
        s[g]->x1 = x1[g];
        s[g]->x2 = x2[g];
        s[g]->y1 = y1[g];
        s[g]->y2 = y2[g];
    }
}

CORVID_KERNEL void runStagesBody(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames,
                                 int n) noexcept
{
    int done = 0;
    for (; stages - done >= 4; done += 4)
        runGroup<4>(c + done, s + done, frames, n);
    switch (stages - done) {
    case 3:
        runGroup<3>(c + done, s + done, frames, n);
        break;
    case 2:
        runGroup<2>(c + done, s + done, frames, n);
        break;
    case 1:
        runGroup<1>(c + done, s + done, frames, n);
        break;
    default:
        break;
    }
}

CORVID_KERNEL void upsampleBody(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out,
                                int n) noexcept
{
    constexpr int T = HalfBandUpsampler::taps;
    int32_t w = up.index & (T - 1);
    for (int i = 0; i < n; ++i) {
        w = (w + 1) & (T - 1);
        const StereoFrame in{2.0f * finite(left[i]), 2.0f * finite(right[i])};
        up.history[w] = up.history[w + T] = in;
        // h[m] is the frame m back: the newest at w + T, the oldest at w + 1.
        const StereoFrame* h = up.history + w + T;
        float evenLeft = 0.0f, evenRight = 0.0f;
        for (int m = 0; m < 16; ++m) {
            evenLeft += evenTaps[m] * (h[-m].left + h[m - (T - 1)].left);
            evenRight += evenTaps[m] * (h[-m].right + h[m - (T - 1)].right);
        }
        out[2 * i] = {evenLeft, evenRight};
        out[2 * i + 1] = {0.5f * h[-HalfBandUpsampler::delay].left, 0.5f * h[-HalfBandUpsampler::delay].right};
    }
    up.index = w;
}

CORVID_KERNEL void packFiniteBody(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = {finite(left[i]), finite(right[i])};
}

void runStagesBaseline(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames, int n) noexcept
{
    runStagesBody(c, s, stages, frames, n);
}
CORVID_TARGET_FMA void runStagesFma(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames,
                                    int n) noexcept
{
    runStagesBody(c, s, stages, frames, n);
}

void upsampleBaseline(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out, int n) noexcept
{
    upsampleBody(up, left, right, out, n);
}
CORVID_TARGET_FMA void upsampleFma(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out,
                                   int n) noexcept
{
    upsampleBody(up, left, right, out, n);
}

void packFiniteBaseline(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packFiniteBody(out, left, right, n);
}
CORVID_TARGET_FMA void packFiniteFma(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packFiniteBody(out, left, right, n);
}

} // namespace

void runStages(const StageCoefficients* const* coefficients, StageState* const* states, int stages, StereoFrame* frames,
               int n) noexcept
{
    dsp::pick(runStagesBaseline, runStagesFma)(coefficients, states, stages, frames, n);
}

void upsample(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out, int n) noexcept
{
    dsp::pick(upsampleBaseline, upsampleFma)(up, left, right, out, n);
}

void packFinite(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    dsp::pick(packFiniteBaseline, packFiniteFma)(out, left, right, n);
}

} // namespace corvid::equalizer
