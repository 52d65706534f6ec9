#pragma once

#include "engine/core/dsp/FilterDesign.h"

namespace corvid::quickeq {

// The equaliser's per-frame loops, each built for baseline x86-64 and for AVX2 and picked by
// the CPU; both builds give the same bits (no fused operations).
//
// The two shelves run in one vector of four doubles, {low left, high left, low right, high
// right}, the high shelf two frames behind the low one: it takes what the low shelf gave two
// steps before (rounded to float, as between sections one after the other), so neither
// recursion waits for the other. Each section runs in its held form (svfHeld's rows), whose
// recursion is two multiplies and adds deep instead of the plain step's division.

// n frames (1..64) in place; non-finite input must already be zero. Coefficients hold still.
void quickEqHeldFrames(const SvfHeldCoefficients& low, const SvfHeldCoefficients& high, SvfStatePair& lowState,
                       SvfStatePair& highState, float* left, float* right, int n) noexcept;

// As above while the coefficients glide: frame k of a section runs with from + k·step.
void quickEqGlidingFrames(const SvfCoefficients& lowFrom, const SvfCoefficients& lowStep,
                          const SvfCoefficients& highFrom, const SvfCoefficients& highStep, SvfStatePair& lowState,
                          SvfStatePair& highState, float* left, float* right, int n) noexcept;

// NaN and ±Inf become 0, in place.
void quickEqZeroNonFinite(float* left, float* right, int n) noexcept;

// mono[k] = (left[k] + right[k]) · 0.5.
void quickEqMonoMix(const float* left, const float* right, float* mono, int n) noexcept;

} // namespace corvid::quickeq
