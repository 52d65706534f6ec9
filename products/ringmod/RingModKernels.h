#pragma once

#include "products/ringmod/RingModGenerator.h"

namespace corvid::ringmod::kernels {

using RampValues = RingModRamp;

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

// The rest of a piece in one pass, a vector of frames at a time: the gain from the modulator
// (`shape` from RingModGenerator::prepareShape), the input at twice the rate times it, into
// the down step's rows (behind its history: three even and seven odd products), the down step,
// and the 15 Hz high-pass of both channels in double (`state[c]` holds w1, w2) into the output.
// Each stage runs a vector behind the one before, so the high-pass's serial sums run beside
// the next frames' vector work.
void finishPiece(const RingModPlanes& modulator, const RingModShape& shape, const RingModPlanes& input,
                 float* const evenRows[2], float* const oddRows[2], float* const downRows[2],
                 const BiquadCoefficients& highPass, double state[2][2], float* left, float* right,
                 int frames) noexcept;

} // namespace corvid::ringmod::kernels
