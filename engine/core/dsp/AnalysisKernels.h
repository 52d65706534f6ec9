#pragma once

#include <cstdint>

namespace corvid::dsp {

// The loops around a spectrum analysis, each built for baseline and AVX2 CPUs (CpuDispatch.h)
// with the same bits.

// to[i] = from[i·step] · window[i] for i < count, a non-finite sample read as 0. step ≥ 0.
void readWindowed(const float* from, int64_t step, const float* window, float* to, int count) noexcept;

// Peak hold of the powers of a real transform of 2·half points (RealFft.h's layout: cosines
// in spectrum[0..half], sines in spectrum[half + k]): held[k] = max(decay · h, p) for
// k = 0..half, where p is the bin's power and h the held value, each taken as `floor` when
// not finite or below it. A NaN decay leaves the new powers.
void holdPeakPowers(const float* spectrum, int half, float decay, float floor, float* held) noexcept;

} // namespace corvid::dsp
