#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HilbertPair.h"

namespace corvid::frequencyshifter {

// The high-pass has six sections; each runs on both channels with one set of coefficients,
// which glide across a block from the last design to the next.
constexpr int kHighPassSections = 6;
// The most frames one call of the kernels below takes.
constexpr int kMaxKernelFrames = 64;

struct HighPassSection
{
    SvfStatePair state;
    CoefficientRamp ramp;
};

// cos(2π·phase[i]) and sin(2π·phase[i]) for n phases in cycles (|phase| below 2^20), in double
// precision to within a few units in the last place: the phase is reduced to the nearest
// quarter cycle and the rest, an angle of at most π/4, goes through short series. No branch,
// four phases side by side.
void cosSinOfCycles(const double* phase, double* cosine, double* sine, int n) noexcept;

// n frames (1 to kMaxKernelFrames) of a stereo pair through the six sections, in place. Each
// frame runs with each section's ramp.current and then advances it (ramp.end() is left to the
// caller); between sections the signal is held as a float. The sections run staggered, section
// k on frame i − k, so that the six recursions overlap; each frame still takes exactly the
// operations of a frame-by-frame cascade, in every build.
void highPassCascade(HighPassSection* sections, float* left, float* right, int n) noexcept;

// The oscillator and the mix, n frames (1 to kMaxKernelFrames) of the high-passed pair in
// place: the phase advances by the increment ramp's next value each frame, and the Hilbert
// pair's outputs a (late) and b give b·cos − a·sin per channel.
void mixWithOscillator(HilbertPair& hilbert, LinearRamp<double>& increment, double& phase, float* left,
                       float* right, int n) noexcept;

} // namespace corvid::frequencyshifter
