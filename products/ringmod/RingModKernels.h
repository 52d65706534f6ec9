#pragma once

#include "products/ringmod/RingModGenerator.h"

namespace corvid::ringmod::kernels {

// A float ramp's value for frame j of its block: start + (j + 1)·step·delta, unfused.
struct RampValues
{
    float start;
    float delta;
    float step;
};

// The ring modulator's vector passes over planes of up to RingModPlanes::capacity pairs,
// built for baseline and fused CPUs with the same bits; each may fill whole vectors past
// `pairs` in the planes' spare slots.

// The sine, sin(2π·(phase ± spread)) for the even and the odd frames: both channels, or with
// `mono` (no spread) channel 0 alone.
void sinePlanes(RingModPlanes& out, const float* phaseEven, const float* phaseOdd, int pairs, RampValues spread,
                bool mono) noexcept;

// The gain from the modulator, for `channels` channels (1 writes channel 0 alone); `lagged[c]`
// holds, for each pair, the odd frame before its even one (the previous piece's last at 0).
void shapePlanes(const RingModPlanes& modulator, const float* const lagged[2], RingModPlanes& gain, int pairs,
                 int channels, RampValues bias, RampValues twiceRectify, RampValues mix) noexcept;

// The half-band up step of both channels: rows[c] holds the up step's seven frames of history,
// then the piece's `frames` frames.
void upPlanes(const float* const rows[2], int frames, RingModPlanes& out) noexcept;

// The input at twice the rate times the gain, into the down step's rows (behind its history:
// three even and seven odd products), then the down step into `out`.
void multiplyAndDown(const RingModPlanes& input, const RingModPlanes& gain, float* const evenRows[2],
                     float* const oddRows[2], float* const out[2], int frames) noexcept;

// The 15 Hz high-pass of both channels, in double, from the down step's rows into the output;
// `state[c]` holds w1, w2.
void highPass(const BiquadCoefficients& c, double state[2][2], const float* const in[2], float* left, float* right,
              int frames) noexcept;

} // namespace corvid::ringmod::kernels
