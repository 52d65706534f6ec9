#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/platform/Random.h"

namespace corvid::ringmod {

// One frame of the modulator or of its gain: lane 0 left, lane 1 right; lanes 2 and 3 carry
// nothing that reaches the output.
using RingModFrame = FloatLanes;

// A piece at twice the rate in planes, as the processor's vector passes read it: frame 2i of
// channel c in even[c][i], frame 2i + 1 in odd[c][i]. The spare slots past a piece let a pass
// run whole vectors; what lands there reaches no output.
struct RingModPlanes
{
    static constexpr int capacity = 64;
    static constexpr int spare = 8;
    alignas(32) float even[2][capacity + spare] = {};
    alignas(32) float odd[2][capacity + spare] = {};
    // Both channels are the same (the sine without spread, its gain): only channel 0 is written.
    bool mono = false;

    const float* evenOf(int c) const noexcept { return even[mono ? 0 : c]; }
    const float* oddOf(int c) const noexcept { return odd[mono ? 0 : c]; }
};

// A float ramp's value for frame j of its block: start + (j + 1)·step·delta, unfused.
struct RingModRamp
{
    float start;
    float delta;
    float step;
};

// What the planar shaper needs for one piece, from RingModGenerator::prepareShape.
struct RingModShape
{
    RingModRamp bias;
    RingModRamp twiceRectify;
    RingModRamp mix;
    // Per channel, for each pair the odd frame before its even one.
    const float* lagged[2];
    // 1 where both channels' gains are the same (worked out for channel 0 alone), else 2.
    int channels;
};

// Makes the ring modulator's modulator (a sine with a stereo phase spread, or uniform noise
// with a stereo blend through a low-pass or band-pass state-variable filter) and turns any
// modulator into the gain that multiplies the input, by "Bias", "Rectify" and "Mix", with a
// first-order anti-aliased rectifier. The processor runs one at twice the host rate, the
// panel another at 44100 for its picture. One thread per generator; allocates nothing.
class RingModGenerator
{
public:
    // Frames of sine: left and right at the common phase plus and minus a quarter cycle times
    // `spread`. Writes two frames per step, so an odd count writes one frame more.
    void renderSine(RingModFrame* frames, int count, float frequency, float spread) noexcept;
    // Uniform noise of ±150/√frequency, the two channels blended by `spread` (0 the same
    // noise on both, 1 two independent ones).
    void renderNoise(RingModFrame* frames, int count, float spread, float frequency) noexcept;
    // The noise filter, in place; the two share states and coefficients.
    void lowPass(RingModFrame* frames, int count, float frequency) noexcept;
    void bandPass(RingModFrame* frames, int count, float frequency) noexcept;
    // Replaces modulator frames by gains 1 + mix·(rect(m) + bias − 1), rect averaged between
    // successive frames (its antiderivative's divided difference), so rectifying adds no
    // aliases of its own.
    void shapeGain(RingModFrame* frames, int count, float bias, float rectify, float mix) noexcept;

    // The same two steps over `pairs` pairs of frames (at most RingModPlanes::capacity) in
    // planes, with the same bits as the frame forms above, on the widest vectors the CPU has.
    void renderSine(RingModPlanes& out, int pairs, float frequency, float spread) noexcept;
    void shapeGain(const RingModPlanes& modulator, RingModPlanes& gain, int pairs, float bias, float rectify,
                   float mix) noexcept;
    // renderSine in two steps, so other work can run beside the phase's serial sums: the
    // phases, then the sines of the same piece.
    void beginSine(int pairs, float frequency, float spread) noexcept;
    void finishSine(RingModPlanes& out, int pairs) noexcept;
    // shapeGain's bookkeeping (the ramps, the previous frame): the shaper's passes then run on
    // what it returns, which stays valid until the next call.
    RingModShape prepareShape(const RingModPlanes& modulator, int pairs, float bias, float rectify,
                              float mix) noexcept;

    // Back to the start: ramps and the filter jump to their next values, states and the
    // previous frame zero, noise from seed 1, phase 0. The rate and the filter's stored
    // coefficients stay.
    void clear() noexcept;

    float oversampledRate = 1.0f;

    double phase() const noexcept { return phase_; }
    // The panel starts its picture half its cycles before phase 0.
    void setPhase(double cycles) noexcept { phase_ = cycles; }
    const SvfCoefficients& filterCoefficients() const noexcept { return filter_.current; }

private:
    void filter(RingModFrame* frames, int count, const BiquadCoefficients& design) noexcept;

    LinearRamp<float> bias_;
    LinearRamp<float> rectify_; // 2·Rectify
    LinearRamp<float> mix_;
    LinearRamp<double> increment_; // cycles per frame
    LinearRamp<float> spread_;     // ¼·Spread for the sine, ½ + ½·Spread for noise
    Random noise_{1};
    double phase_ = 0.0;
    SvfStatePair filterState_;
    CoefficientRamp filter_;
    RingModFrame previous_{};
    // The sine's phases, even and odd frames, for the planar form.
    RingModRamp sineSpread_{};
    alignas(32) float phases_[2][RingModPlanes::capacity + RingModPlanes::spare] = {};
    // The odd frame before each even one, for the planar shaper.
    alignas(32) float lagged_[2][RingModPlanes::capacity + RingModPlanes::spare] = {};
};

} // namespace corvid::ringmod
