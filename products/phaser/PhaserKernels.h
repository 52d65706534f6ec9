#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"

namespace corvid::phaser {

// A frame of both channels as the signal passes between sections, left in lane 0.
using FloatPair = float __attribute__((vector_size(8)));

// One second-order all-pass section of the cascade on both channels: its states (left in
// lane 0), and whether it is fresh (it takes the next block's coefficients at once, without
// a glide).
struct AllpassStage
{
    SvfStatePair state;
    bool fresh = true;

    bool isFresh() const noexcept { return fresh; }
    // Zero states and fresh.
    void clear() noexcept
    {
        state = {};
        fresh = true;
    }
};

// The coefficients of frame i of a block: one set for the whole block (stride 0) or one per
// frame.
struct PhaserCoefficients
{
    const SvfCoefficientPair* at = nullptr;
    int stride = 0;
    CORVID_KERNEL const SvfCoefficientPair& operator[](int i) const noexcept { return at[i * stride]; }
};

// Runs n frames in place through the first `order` sections, section k with coefficients[k].
// Between sections the signal is held as a float.
void runPhaserSections(AllpassStage* stages, int order, const PhaserCoefficients* coefficients, FloatPair* frames,
                       int n) noexcept;

// dry + (wet − dry) × the mix ramp's value, one fused multiply-add a sample, in place.
void mixPhaserOutput(float* left, float* right, const FloatPair* wet, BlockRamp& mix, int n) noexcept;

} // namespace corvid::phaser
