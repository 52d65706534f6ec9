#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/StereoMatrix.h"

#include <cstdint>

namespace corvid {

// Raises a stereo signal by an integer factor (1 to 16) chosen so that the raised
// rate reaches a target rate, and brings it back, with a 10th-order inverse
// Chebyshev low-pass on each side. Owned by one processor; upsample, downsample,
// setCutoffs and glideCutoffs run on its audio thread and allocate nothing.
class Oversampler
{
public:
    static constexpr int kSectionCount = 5;
    static constexpr int kMaxFactor = 16;

    Oversampler(float targetRate, double upCutoff, double downCutoff, float attenuation);

    void setSampleRate(float rate) noexcept;
    void setCutoffs(double up, double down) noexcept;
    // Moves each cutoff towards its target by at most a factor e^0.00025 per
    // raised-rate sample of an n-sample block.
    void glideCutoffs(int32_t n, double up, double down) noexcept;
    void reset() noexcept;

    int32_t getFactor() const noexcept { return factor; }
    float getOversampledRate() const noexcept { return sampleRate * float(factor); }
    // The stopband edges the filters are designed for, in Hz.
    double getUpCutoff() const noexcept { return upCutoff; }
    double getDownCutoff() const noexcept { return downCutoff; }
    // How many times both filters have been designed: a design is not cheap, so tests and
    // benchmarks count them.
    uint32_t getDesignCount() const noexcept { return designCount; }

    // out holds count × getFactor() frames; out may be the same array as in.
    void upsample(StereoFrame* out, const StereoFrame* in, int count) noexcept;
    // Filters the count × getFactor() frames of work in place and writes count
    // frames to out (which may be work).
    void downsample(StereoFrame* out, StereoFrame* work, int count) noexcept;

private:
    using Pair = double __attribute__((vector_size(16)));
    using FloatPair = float __attribute__((vector_size(8)));

    // Direct-form I history of one section, left and right side by side.
    struct SectionState
    {
        Pair x1;
        Pair x2;
        Pair y1;
        Pair y2;
    };

    void design() noexcept;
    void designSide(BiquadCoefficients* sections, double cutoff) noexcept;
    static void filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept;
    static void filterBaseline(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames,
                               int n) noexcept;
    static void filterFma(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames,
                          int n) noexcept;

    bool upDirty = true;
    bool downDirty = true;
    uint32_t designCount = 0;
    int32_t factor = 1;
    float sampleRate = 1.f;
    float targetRate;
    double upCutoff;
    double downCutoff;
    float attenuation;
    BiquadCoefficients upSections[kSectionCount];
    SectionState upState[kSectionCount] = {};
    BiquadCoefficients downSections[kSectionCount];
    SectionState downState[kSectionCount] = {};
};

} // namespace corvid
