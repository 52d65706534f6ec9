/*
 * Produces modulator frames, sine or filtered noise, and turns modulator frames into gains, either
 * frame by frame or in even and odd planes whose vector arithmetic goes to the kernels. Each
 * render or shape call begins its ramps towards the call's targets, reads them by a closed formula
 * and then skips them by the same count. Phase, noise, filter state, ramps and the last modulator
 * frame carry over from call to call, so pieces must come in time order. The planar sine needs
 * beginSine before finishSine for the same piece, and sine and noise share one spread ramp.
 */
#include "products/ringmod/RingModGenerator.h"

#include "products/ringmod/RingModKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace corvid::ringmod {

namespace {

using WholeLanes = int32_t __attribute__((vector_size(16)));

inline RingModFrame splat(float x) noexcept { return RingModFrame{x, x, x, x}; }

// A ramp's value for frame j of the call begin() started: start + (j + 1)·step·(target −
// start), without the fused form (a library call where the CPU has no fused multiply-add).
template <typename Ramp>
struct RampLine
{
    // Copies the ramp's values, so the line must be built after begin() and is not disturbed by a
    // later skip().
    explicit RampLine(const Ramp& r) noexcept : start(r.start), delta(r.target - r.start), step(r.step) {}
    // The first frame is already one step along: with start 0, delta 1 and step 0.25, j = 0 gives
    // 0.25 and j = 3 reaches the target 1. The cast keeps the whole product in the step's own
    // type, double for the phase increment.
    auto at(int j) const noexcept { return start + static_cast<decltype(step)>(j + 1) * step * delta; }

    decltype(Ramp::start) start;
    decltype(Ramp::start) delta;
    decltype(Ramp::step) step;
};

// sin(2π·x), four lanes at once, to about 1e-7: the oscillator takes four sines per pair of
// frames, so a short series on vector lanes rather than four library calls.
inline RingModFrame sinCycles(RingModFrame x) noexcept
{
    // x minus its nearest whole number, exactly: the truncated part is exact in float.
    const RingModFrame whole = __builtin_convertvector(__builtin_convertvector(x, WholeLanes), RingModFrame);
    // Truncation goes towards zero, so r keeps x's sign and lies between -1 and 1; the two folds
    // bring it within half a cycle. For x = 1.7, r = 0.7 becomes -0.3 and then a = -0.2, which has
    // the same sine.
    RingModFrame r = x - whole;
    r = r > splat(0.5f) ? r - splat(1.0f) : r;
    r = r < splat(-0.5f) ? r + splat(1.0f) : r;
    // sin(π − a) = sin(a): within a quarter cycle the series converges fast.
    const RingModFrame a = r > splat(0.25f) ? splat(0.5f) - r : (r < splat(-0.25f) ? splat(-0.5f) - r : r);
    const RingModFrame z = splat(6.2831855f) * a;
    const RingModFrame z2 = z * z;
    // The Taylor series of the sine up to z^11, in Horner form; z is at most π/2 in size here.
    // Adding z last keeps small angles accurate.
    RingModFrame s = splat(-2.5052108e-8f) * z2 + splat(2.7557319e-6f);
    s = s * z2 - splat(1.9841270e-4f);
    s = s * z2 + splat(8.3333333e-3f);
    s = s * z2 - splat(1.6666667e-1f);
    return (s * z2) * z + z;
}

// A copy for the kernels, to be taken after begin() and before skip() moves the ramp on.
RingModRamp values(const LinearRamp<float>& r) noexcept { return {r.start, r.target - r.start, r.step}; }

} // namespace

void RingModGenerator::renderSine(RingModFrame* frames, int count, float frequency, float spread) noexcept
{
    if (count <= 0)
        return;
    increment_.begin(static_cast<double>(frequency) / static_cast<double>(oversampledRate), count);
    // The spread is an offset in cycles to either side: at 1, left leads by a quarter cycle and
    // right lags by one, half a cycle apart.
    spread_.begin(0.25f * spread, count);
    const RampLine<LinearRamp<double>> increment(increment_);
    const RampLine<LinearRamp<float>> spread_line(spread_);
    double phase = phase_;
    for (int j = 0; j < count; j += 2) {
        const double r0 = increment.at(j);
        const double r1 = increment.at(j + 1);
        const float a0 = spread_line.at(j);
        const float a1 = spread_line.at(j + 1);
        // Frame j takes the phase before its own increment is added. The sums stay in double and
        // are narrowed here alone, so rounding does not build up in the pitch.
        const float p = static_cast<float>(phase);
        const float q = static_cast<float>(phase + r0);
        const RingModFrame s = sinCycles(RingModFrame{p + a0, p - a0, q + a1, q - a1});
        frames[j] = s;
        // Frame j + 1 was worked out in lanes 2 and 3 and moves down to the left and right lanes.
        frames[j + 1] = __builtin_shufflevector(s, s, 2, 3, 2, 3);
        phase += r0 + r1;
    }
    increment_.skip(count);
    spread_.skip(count);
    // Keeps the fraction, from 0 up to 1, so the float phases stay precise however long the sine
    // runs. A negative start from setPhase wraps too: -3.25 becomes 0.75.
    phase_ = phase - std::floor(phase);
}

void RingModGenerator::renderNoise(RingModFrame* frames, int count, float spread, float frequency) noexcept
{
    if (count <= 0)
        return;
    // The target is the weight w of a channel's own noise: spread 0 gives 0.5, the mean of x and y
    // on both sides, and spread 1 gives 1, x left and y right.
    spread_.begin(0.5f * spread + 0.5f, count);
    // The frequency must be above 0. Noise power through a filter grows with its bandwidth, so the
    // amplitude falls with the square root: 15 at 100 Hz, 1.5 at 10000 Hz.
    const float amplitude = 150.0f / std::sqrt(frequency);
    const RampLine<LinearRamp<float>> blend(spread_);
    for (int j = 0; j < count; ++j) {
        const float w = blend.at(j);
        // Two numbers are drawn per frame whatever the spread, x first, so the noise sequence does
        // not depend on it.
        const float x = noise_.nextFloatInRange(-amplitude, amplitude);
        const float y = noise_.nextFloatInRange(-amplitude, amplitude);
        frames[j] = RingModFrame{y + (x - y) * w, x + (y - x) * w, 0.0f, 0.0f};
    }
    spread_.skip(count);
}

void RingModGenerator::lowPass(RingModFrame* frames, int count, float frequency) noexcept
{
    // The quality is 1/√2 as a float, the Butterworth value, which gives no peak at the cutoff.
    filter(frames, count,
           designBiquad(kLowPass, static_cast<double>(oversampledRate), static_cast<double>(frequency),
                        0.7071067690849304, 0.0));
}

void RingModGenerator::bandPass(RingModFrame* frames, int count, float frequency) noexcept
{
    filter(frames, count,
           designBiquad(kBandPass, static_cast<double>(oversampledRate), static_cast<double>(frequency), 1.0, 0.0));
}

void RingModGenerator::filter(RingModFrame* frames, int count, const BiquadCoefficients& design) noexcept
{
    if (count <= 0)
        return;
    // The coefficients move frame by frame in state-variable form while filterState_ carries on,
    // so a new frequency glides in over the call.
    filter_.begin(svfFromBiquad(design), count);
    for (int j = 0; j < count; ++j) {
        const SvfCoefficients& c = filter_.current;
        const SvfCoefficientPair pair{{c.g, c.g}, {c.R, c.R}, {c.cHP, c.cHP}, {c.cBP, c.cBP}, {c.cLP, c.cLP}};
        const SvfPair x{static_cast<double>(frames[j][0]), static_cast<double>(frames[j][1])};
        const SvfPair y = svfStep(pair, filterState_, x);
        frames[j] = RingModFrame{static_cast<float>(y[0]), static_cast<float>(y[1]), 0.0f, 0.0f};
        filter_.advance();
    }
    filter_.end();
}

void RingModGenerator::shapeGain(RingModFrame* frames, int count, float bias, float rectify, float mix) noexcept
{
    if (count <= 0)
        return;
    bias_.begin(bias, count);
    rectify_.begin(2.0f * rectify, count);
    mix_.begin(mix, count);
    const RingModFrame zero = splat(0.0f);
    const RingModFrame one = splat(1.0f);
    const RampLine<LinearRamp<float>> biasLine(bias_), rectifyLine(rectify_), mixLine(mix_);
    RingModFrame p = previous_;
    for (int j = 0; j < count; ++j) {
        // k is twice Rectify and sets the slopes below and above zero. At 0 both are 1 and the
        // modulator passes unchanged; at 1 the negative slope is 0, a half-wave rectifier; at 2 it
        // is -1, a full-wave one. Negative k bends the positive side instead.
        const float k = rectifyLine.at(j);
        const float below = 1.0f - k, above = 1.0f + k;
        const RingModFrame kneg = splat(below < 1.0f ? below : 1.0f);
        const RingModFrame kpos = splat(above < 1.0f ? above : 1.0f);
        const RingModFrame m = frames[j];
        const RingModFrame d = m - p;
        const RingModFrame magnitude = d < zero ? -d : d;
        // For nearly equal frames the quotient would be rounding noise, or 0/0, so the rectifier's
        // value at their midpoint, which the quotient tends to, takes its place.
        const auto close = magnitude < splat(5e-6f);
        const RingModFrame mid = splat(0.5f) * (p + m);
        const RingModFrame atMid = mid < zero ? kneg * mid : kpos * mid;
        const RingModFrame mn = m < zero ? m : zero;
        const RingModFrame pn = p < zero ? p : zero;
        const RingModFrame mx = m > zero ? m : zero;
        const RingModFrame px = p > zero ? p : zero;
        // The divisor is never 0 where its quotient is taken.
        const RingModFrame divisor = close ? one : d;
        // From p = -1 to m = 1 with k = 2, this is 0.5·(1 + 1)/2 = 0.5, the mean of the rectified
        // line between them.
        const RingModFrame averaged = splat(0.5f) * (kneg * (mn * mn - pn * pn) + kpos * (mx * mx - px * px)) / divisor;
        const RingModFrame v = close ? atMid : averaged;
        // Mix 0 gives gain 1, the dry input; mix 1 gives v + bias.
        frames[j] = one + splat(mixLine.at(j)) * (v + splat(biasLine.at(j)) - one);
        p = m;
    }
    previous_ = p;
    bias_.skip(count);
    rectify_.skip(count);
    mix_.skip(count);
}

void RingModGenerator::renderSine(RingModPlanes& out, int pairs, float frequency, float spread) noexcept
{
    beginSine(pairs, frequency, spread);
    finishSine(out, pairs);
}

void RingModGenerator::beginSine(int pairs, float frequency, float spread) noexcept
{
    if (pairs <= 0)
        return;
    const int count = 2 * pairs;
    increment_.begin(static_cast<double>(frequency) / static_cast<double>(oversampledRate), count);
    spread_.begin(0.25f * spread, count);
    const RampLine<LinearRamp<double>> increment(increment_);
    // The phase runs on in double, one pair at a time; the sines then take whole vectors.
    double phase = phase_;
    // With delta 0 the line gives one value for each j, so this path yields the same phases as the
    // general one below.
    if (increment.delta == 0.0) {
        // A held frequency: every frame's increment is the same value.
        // The sums stay one after another; the odd phases and the conversions go two at a time.
        using Pair = double __attribute__((vector_size(16)));
        const double r = increment.at(0);
        const double both = r + r;
        const Pair step = {r, r};
        for (int i = 0; i < pairs; i += 2) {
            const double next = phase + both;
            const Pair even = {phase, next};
            const Pair odd = even + step;
            phases_[0][i] = static_cast<float>(even[0]);
            phases_[0][i + 1] = static_cast<float>(even[1]);
            phases_[1][i] = static_cast<float>(odd[0]);
            phases_[1][i + 1] = static_cast<float>(odd[1]);
            // An odd count fills one slot past the piece, which must not move the phase: with 3
            // pairs, the second round adds one pair's increment, not two.
            phase = i + 1 < pairs ? next + both : next;
        }
    } else {
        for (int i = 0; i < pairs; ++i) {
            const double r0 = increment.at(2 * i);
            const double r1 = increment.at(2 * i + 1);
            phases_[0][i] = static_cast<float>(phase);
            phases_[1][i] = static_cast<float>(phase + r0);
            phase += r0 + r1;
        }
    }
    // Kept before skip(), since finishSine needs this piece's ramp and may run later.
    sineSpread_ = values(spread_);
    increment_.skip(count);
    spread_.skip(count);
    phase_ = phase - std::floor(phase);
}

void RingModGenerator::finishSine(RingModPlanes& out, int pairs) noexcept
{
    if (pairs <= 0)
        return;
    // Without spread (held at 0) the channels take the same phases: one is worked out.
    out.mono = sineSpread_.start == 0.0f && sineSpread_.delta == 0.0f;
    // The flag is set anew for each piece, so planes reused after a mono piece do not stay mono.
    kernels::sinePlanes(out, phases_[0], phases_[1], pairs, sineSpread_, out.mono);
}

void RingModGenerator::shapeGain(const RingModPlanes& modulator, RingModPlanes& gain, int pairs, float bias,
                                 float rectify, float mix) noexcept
{
    if (pairs <= 0)
        return;
    const RingModShape shape = prepareShape(modulator, pairs, bias, rectify, mix);
    // This follows the channels worked out, not modulator.mono: a mono piece after a stereo one
    // can have unequal pasts and then needs both gains.
    gain.mono = shape.channels == 1;
    kernels::shapePlanes(modulator, shape.lagged, gain, pairs, shape.channels, shape.bias, shape.twiceRectify,
                         shape.mix);
}

// Needs at least one pair, since it reads the odd frame at pairs - 1; the check for an empty piece
// is left to the caller.
RingModShape RingModGenerator::prepareShape(const RingModPlanes& modulator, int pairs, float bias, float rectify,
                                            float mix) noexcept
{
    const int count = 2 * pairs;
    bias_.begin(bias, count);
    rectify_.begin(2.0f * rectify, count);
    mix_.begin(mix, count);
    RingModShape shape{values(bias_), values(rectify_), values(mix_), {lagged_[0], lagged_[1]}, 2};
    // Equal channels with equal pasts give equal gains: one is worked out.
    if (modulator.mono && std::bit_cast<uint32_t>(previous_[0]) == std::bit_cast<uint32_t>(previous_[1]))
        shape.channels = 1;
    // Each even frame follows the odd one before it: the previous piece's last, then the
    // piece's own.
    for (int c = 0; c < shape.channels; ++c) {
        // With 3 pairs, the lagged row becomes the previous frame, odd 0 and odd 1, and odd 2 is
        // kept for the next piece.
        lagged_[c][0] = previous_[c];
        std::copy(modulator.oddOf(c), modulator.oddOf(c) + pairs - 1, lagged_[c] + 1);
    }
    // Both lanes are stored even for a mono modulator, where oddOf reads channel 0 twice. The
    // pasts are then equal, and the next mono piece can take the one-channel path.
    previous_[0] = modulator.oddOf(0)[pairs - 1];
    previous_[1] = modulator.oddOf(1)[pairs - 1];
    bias_.skip(count);
    rectify_.skip(count);
    mix_.skip(count);
    return shape;
}

void RingModGenerator::clear() noexcept
{
    // The phase and lagged planes need no reset, as beginSine and prepareShape refill them for
    // each piece.
    bias_.first = true;
    rectify_.first = true;
    mix_.first = true;
    increment_.first = true;
    spread_.first = true;
    filter_.first = true;
    filterState_ = {};
    previous_ = RingModFrame{};
    noise_.setSeed(1);
    phase_ = 0.0;
}

} // namespace corvid::ringmod
