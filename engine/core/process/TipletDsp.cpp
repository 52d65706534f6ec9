/*
 * Crossfades a sub-block between the processed signal and the dry one, keeping the last target so
 * that a changed amount ramps on from it. Each sub-block uses either apply or, when copiesDry
 * allows it, hold.
 */
#include "engine/core/process/TipletDsp.h"

#include "engine/core/dsp/StereoKernels.h"

#include <algorithm>

namespace corvid {


bool DryWetMix::copiesDry(float amount) const noexcept
{
    const double d = static_cast<double>(amount) - static_cast<double>(target);
    return (first || (d > -1e-15 && d < 1e-15)) && amount > detail::fadeTop;
}

void DryWetMix::hold(float amount) noexcept
{
    start = target = current = amount;
    counter = step = 0.0f;
    first = false;
}

void DryWetMix::apply(StereoBuffer& main, const float* dryLeft, const float* dryRight, int n, float amount) noexcept
{
    bool ramp = false;
    if (first) {
        start = target = current = amount;
        counter = step = 0.0f;
        first = false;
    } else {
        counter = 0.0f;
        const double d = static_cast<double>(amount) - static_cast<double>(target);
        if (d > -1e-15 && d < 1e-15) {
            start = target = current = amount;
            step = 0.0f;
        } else {
            // The ramp sets out from the previous target, so consecutive sub-blocks join without a
            // jump; with n = 64 each step is 1/64 of the way.
            start = current = target;
            target = amount;
            step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
            ramp = true;
        }
    }
    if (!ramp && amount > detail::fadeTop) {
        std::copy(dryLeft, dryLeft + n, main.left);
        std::copy(dryRight, dryRight + n, main.right);
        return;
    }
    if (!ramp && !(amount > detail::fadeEpsilon))
        return;
    if (n <= 0)
        return;
    mixTowardsDry(main.left, main.right, dryLeft, dryRight, n, current, start, step, target - start);
    counter = static_cast<float>(n);
    // After a ramp counter * step is about 1, so current lands on target; a steady amount has step
    // 0 and stays at start.
    current = start + counter * step * (target - start);
}


} // namespace corvid
