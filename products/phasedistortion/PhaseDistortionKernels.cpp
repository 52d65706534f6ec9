// The phase distortion's per-frame loop, built for baseline x86-64 and for AVX2 with fused
// multiply-add (the same bits: nothing here is fused but the ramps' std::fma).
#include "products/phasedistortion/PhaseDistortionDsp.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <cstdint>
#include <xmmintrin.h>

namespace corvid::phasedistortion {

namespace {

using PhaseIntLanes = int32_t __attribute__((vector_size(16)));
using ChannelPair = double __attribute__((vector_size(16)));

// sin on four lanes: the angle less its nearest multiple of π/2 (in three parts, exact for
// the multiples up to maxAngle), a short odd or even series on [−π/4, π/4] by quadrant.
CORVID_KERNEL FloatLanes phaseSinesBody(FloatLanes x) noexcept
{
    constexpr float limit = PhaseDistortionDsp::maxAngle;
    constexpr float round = 12582912.0f; // 1.5 · 2^23: adding and taking it away rounds to an integer
    x = _mm_min_ps(_mm_max_ps(x, FloatLanes{-limit, -limit, -limit, -limit}), FloatLanes{limit, limit, limit, limit});
    const FloatLanes k = (x * 0.63661977f + round) - round;
    const FloatLanes r = ((x - k * 1.5703125f) - k * 4.837512969970703125e-4f) - k * 7.54978995489188216e-8f;
    const FloatLanes z = r * r;
    const FloatLanes s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const FloatLanes c = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z
        - 0.5f * z + 1.0f;
    const PhaseIntLanes quadrant = __builtin_convertvector(k, PhaseIntLanes);
    const PhaseIntLanes useCosine = -(quadrant & 1);
    const PhaseIntLanes sign = (quadrant & 2) << 30;
    const PhaseIntLanes pick = (reinterpret_cast<PhaseIntLanes>(c) & useCosine)
        | (reinterpret_cast<PhaseIntLanes>(s) & ~useCosine);
    return reinterpret_cast<FloatLanes>(pick ^ sign);
}

CORVID_KERNEL FloatLanes phaseReciprocalRootsBody(FloatLanes x) noexcept
{
    return FloatLanes{1.0f, 1.0f, 1.0f, 1.0f} / reinterpret_cast<FloatLanes>(_mm_sqrt_ps(x));
}

// The loop runs in three passes over runs of up to kRun frames: the splitters, then the gain
// and the tone's recursion, then the angles and the rotation. Each frame's long chain of work
// is cut into short ones, so many frames are in flight at once; every frame sees the
// operations it would in one pass, and each ramp still steps once a frame in order.
constexpr int32_t kRun = 64;

template <bool keyed>
CORVID_KERNEL void phaseWetBody(PhaseDistortionDsp& d, StereoFrame* frames, const StereoFrame* control,
                                int32_t count) noexcept
{
    const BiquadCoefficients& t = d.tone;
    ChannelPair x1 = {d.toneX1[0], d.toneX1[1]};
    ChannelPair x2 = {d.toneX2[0], d.toneX2[1]};
    ChannelPair y1 = {d.toneY1[0], d.toneY1[1]};
    ChannelPair y2 = {d.toneY2[0], d.toneY2[1]};
    const FloatLanes quarterTurn = {0.0f, 0.0f, 1.5707964f, 1.5707964f};
    // Per frame: the real and imaginary parts of the signal and of the control (left, right),
    // and the low-passed control.
    StereoFrame re[kRun], im[kRun], cre[kRun], cim[kRun], toned[kRun];
    for (int32_t from = 0; from < count; from += kRun) {
        const int32_t n = count - from < kRun ? count - from : kRun;
        StereoFrame* const f = frames + from;
        for (int32_t i = 0; i < n; ++i) {
            double aLeft, aRight, bLeft, bRight;
            d.mainSplitter.process(f[i].left, f[i].right, aLeft, aRight, bLeft, bRight);
            // Real part: chain B now; imaginary part: chain A one frame late.
            re[i] = StereoFrame{static_cast<float>(bLeft), static_cast<float>(bRight)};
            im[i] = StereoFrame{static_cast<float>(aLeft), static_cast<float>(aRight)};
            if constexpr (keyed) {
                d.controlSplitter.process(control[from + i].left, control[from + i].right, aLeft, aRight, bLeft,
                                          bRight);
                cre[i] = StereoFrame{static_cast<float>(bLeft), static_cast<float>(bRight)};
                cim[i] = StereoFrame{static_cast<float>(aLeft), static_cast<float>(aRight)};
            }
        }
        const StereoFrame* const cr = keyed ? cre : re;
        const StereoFrame* const ci = keyed ? cim : im;
        for (int32_t i = 0; i < n; ++i) {
            const float k = d.normalize.next();
            const FloatLanes power = {cr[i].left * cr[i].left + ci[i].left * ci[i].left + 1e-6f,
                                      cr[i].right * cr[i].right + ci[i].right * ci[i].right + 1e-6f, 1.0f, 1.0f};
            // Normalize 0: a fixed gain of 3; 1: a unit envelope.
            const FloatLanes gain = 3.0f + k * (phaseReciprocalRootsBody(power) - 3.0f);
            const ChannelPair m = {static_cast<double>(gain[0] * cr[i].left),
                                   static_cast<double>(gain[1] * cr[i].right)};
            const ChannelPair y = t.b0 * m + t.b1 * x1 + t.b2 * x2 - t.a1 * y1 - t.a2 * y2;
            x2 = x1;
            x1 = m;
            y2 = y1;
            y1 = y;
            toned[i] = StereoFrame{static_cast<float>(y[0]), static_cast<float>(y[1])};
        }
        for (int32_t i = 0; i < n; ++i) {
            const FloatLanes offset = d.offset.next();
            const float drive = d.drive.next();
            const FloatLanes angle =
                offset + drive * FloatLanes{toned[i].left, toned[i].right, toned[i].left, toned[i].right} + quarterTurn;
            const FloatLanes sines = phaseSinesBody(angle);
            f[i] = StereoFrame{re[i].left * sines[2] - im[i].left * sines[0],
                               re[i].right * sines[3] - im[i].right * sines[1]};
        }
    }
    d.toneX1[0] = x1[0], d.toneX1[1] = x1[1];
    d.toneX2[0] = x2[0], d.toneX2[1] = x2[1];
    d.toneY1[0] = y1[0], d.toneY1[1] = y1[1];
    d.toneY2[0] = y2[0], d.toneY2[1] = y2[1];
}

void phaseWetBaseline(PhaseDistortionDsp& d, StereoFrame* frames, const StereoFrame* control, int32_t count) noexcept
{
    if (control)
        phaseWetBody<true>(d, frames, control, count);
    else
        phaseWetBody<false>(d, frames, control, count);
}

CORVID_TARGET_FMA void phaseWetFma(PhaseDistortionDsp& d, StereoFrame* frames, const StereoFrame* control,
                                   int32_t count) noexcept
{
    if (control)
        phaseWetBody<true>(d, frames, control, count);
    else
        phaseWetBody<false>(d, frames, control, count);
}

} // namespace

void PhaseDistortionDsp::wetFrames(StereoFrame* frames, const StereoFrame* control, int32_t count) noexcept
{
    dsp::pick(phaseWetBaseline, phaseWetFma)(*this, frames, control, count);
}

FloatLanes phaseSines(FloatLanes x) noexcept { return phaseSinesBody(x); }

FloatLanes phaseReciprocalRoots(FloatLanes x) noexcept { return phaseReciprocalRootsBody(x); }

} // namespace corvid::phasedistortion
