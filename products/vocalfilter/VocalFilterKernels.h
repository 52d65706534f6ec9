#pragma once

#include "engine/core/dsp/FilterDesign.h"

namespace corvid::vocalfilter {

// Left and right side by side: one 16-byte vector of two doubles.
using SamplePair = double __attribute__((vector_size(16)));

// One direct-form-I section's history for both channels: the last two inputs and outputs.
struct SectionHistory
{
    SamplePair x1 = {};
    SamplePair x2 = {};
    SamplePair y1 = {};
    SamplePair y2 = {};
};

// Filters n frames of the pair in place through `low`, then `high`, in double with fused
// multiply-adds; the first section's output is rounded to float before the second takes it,
// the second's is the result. A NaN or infinite input sample enters as 0. Built for baseline
// and fused multiply-add CPUs alike, with the same results.
void runFormantSections(float* left, float* right, int n, const BiquadCoefficients& low,
                        const BiquadCoefficients& high, SectionHistory& lowHistory,
                        SectionHistory& highHistory) noexcept;

} // namespace corvid::vocalfilter
