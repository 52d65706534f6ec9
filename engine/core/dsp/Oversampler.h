#pragma once

#include "engine/core/dsp/CpuDispatch.h"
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

    // out holds count × getFactor() frames; out may be the same array as in.
    void upsample(StereoFrame* out, const StereoFrame* in, int count) noexcept;
    // Filters the count × getFactor() frames of work in place and writes count
    // frames to out (which may be work).
    void downsample(StereoFrame* out, StereoFrame* work, int count) noexcept;

    // One raised-rate frame at a time, for a caller that interleaves the filters with work of
    // its own: `imageFrame` filters a frame of the held input (each input frame getFactor()
    // times), `aliasFrame` a raised-rate frame, of which every getFactor()-th from the first is
    // kept. Over the same frames they give exactly what upsample and downsample give.
    CORVID_KERNEL StereoFrame imageFrame(StereoFrame frame) noexcept { return step(upSections, upState, frame); }
    CORVID_KERNEL StereoFrame aliasFrame(StereoFrame frame) noexcept { return step(downSections, downState, frame); }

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

    // One frame through every section, both channels at once; the signal is rounded to float
    // between sections. Each section's recursion waits only on its own last output, so over a
    // run of frames the sections' work overlaps.
    CORVID_KERNEL static StereoFrame step(const BiquadCoefficients* sections, SectionState* state,
                                          StereoFrame frame) noexcept
    {
        Pair x{frame.left, frame.right};
        FloatPair rounded{frame.left, frame.right};
        for (int s = 0; s < kSectionCount; ++s) {
            const BiquadCoefficients& c = sections[s];
            SectionState& h = state[s];
            const Pair y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
            h.x2 = h.x1, h.x1 = x, h.y2 = h.y1, h.y1 = y;
            rounded = __builtin_convertvector(y, FloatPair);
            x = __builtin_convertvector(rounded, Pair);
        }
        return StereoFrame{rounded[0], rounded[1]};
    }

    void design() noexcept;
    void designSide(BiquadCoefficients* sections, double cutoff) noexcept;
    static void filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept;

    bool dirty = true;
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
