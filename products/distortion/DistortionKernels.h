#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>

namespace corvid::distortion {

// Per-channel state the shaper carries from one oversampled frame to the next: lanes 0 and 1
// are left and right, lanes 2 and 3 ride along.
struct ShaperState
{
    FloatLanes envelope;
    FloatLanes previous; // the last driven sample, which the antiderivative types difference against
    float attack;
    float release;
};

using ScalarRamp = LinearRamp<float>;
using PairRamp = LinearRamp<FloatLanes, false>;

// The ramps of one sub-block, begun for its count × factor oversampled frames.
struct ShaperRamps
{
    const ScalarRamp& drive;
    const PairRamp& bias;
    const PairRamp& offset;
    const ScalarRamp& dynamics;
    const ScalarRamp& mix;
};

// Shapes `count` oversampled frames in place with `type` (0 to 5; others as 0): envelope,
// drive normalised by it, the shaper around the bias, the offset taken off, and the mix.
// Audio thread; allocates nothing.
void shapeFrames(int32_t type, StereoFrame* frames, int32_t count, ShaperState& state, const ShaperRamps& ramps) noexcept;

// The offset a still input leaves at `bias`, which the processor takes back out: the shaper's
// value there (for the antiderivative types, its quotient around the bias), and for Quantize
// the bias itself.
FloatLanes shaperAtRest(int32_t type, FloatLanes bias) noexcept;

// The antiderivative quotient (F(p) − F(q)) / (p − q) of the Sine (3), Hard Clip (4) and
// Quantize (5) types, in double, with p and q spread to the midpoint ± 2^−21 when closer
// than 2^−20; inputs beyond ±2^24 are held there. Exposed for the tests.
float antiderivativeQuotient(int32_t type, float p, float q) noexcept;

// tanh of each lane, within two ulps of the single-precision result. Exposed for the tests.
FloatLanes tanhLanes(FloatLanes x) noexcept;

} // namespace corvid::distortion
