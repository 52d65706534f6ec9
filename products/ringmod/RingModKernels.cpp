/*
 * Runs the vector passes over one piece: sines from phases, gains from a modulator, the step up to
 * twice the rate, and a combined pass from gains to the high-passed output. Each pass is a
 * template on the vector type, built with four and with eight lanes, and the entry points at the
 * end pick one build for the CPU. The passes work in whole vectors and so run into the spare slots
 * past a piece, except for the recursive high-pass, which stops at the exact frame count. Nothing
 * is kept here between calls: ramps, histories and filter state come in through the arguments.
 */
#include "products/ringmod/RingModKernels.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/HalfBandResampler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Eight-float vectors pass only between always-inlined helpers inside this file, so the
// calling convention the baseline build would give them never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvid::ringmod::kernels {

namespace {

// Across frames of one channel: four lanes in the baseline build, eight where AVX2 runs. Each
// lane does what the frame-at-a-time forms do to that frame, operation for operation.
using Lanes4 = float __attribute__((vector_size(16)));
using Whole4 = int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Whole8 = int32_t __attribute__((vector_size(32)));

// Declared without a body, so a vector type with no specialisation fails to compile. In the
// specialisations, index holds each lane's distance from the first one.
template <typename V> struct LaneTraits;
template <> struct LaneTraits<Lanes4>
{
    using Whole = Whole4;
    static constexpr int width = 4;
    static constexpr Lanes4 index = {0.0f, 1.0f, 2.0f, 3.0f};
};
template <> struct LaneTraits<Lanes8>
{
    using Whole = Whole8;
    static constexpr int width = 8;
    static constexpr Lanes8 index = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
};

template <typename V> CORVID_KERNEL V splat(float x) noexcept
{
    V v;
    for (int k = 0; k < LaneTraits<V>::width; ++k)
        v[k] = x;
    return v;
}

// The copy asks for no alignment, which the passes rely on: they read at offsets such as x + i +
// 3. A full vector must be readable at p, even when fewer frames are wanted.
template <typename V> CORVID_KERNEL V load(const float* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes a full vector, so the target needs room up to the next whole vector past the piece.
template <typename V> CORVID_KERNEL void store(float* p, V v) noexcept { std::memcpy(p, &v, sizeof v); }

// start + (j + 1)·step·delta for the lanes' j + 1 in `next`.
template <typename V> CORVID_KERNEL V rampAt(const RampValues& r, V next) noexcept
{
    // Multiplies in the same order as the generator's RampLine, the frame number by the step and
    // then by delta. Another order could round differently and part the planar form from the frame
    // form.
    return splat<V>(r.start) + (next * splat<V>(r.step)) * splat<V>(r.delta);
}

// sin(2π·x), as the generator's four-lane series.
template <typename V> CORVID_KERNEL V sinCycles(V x) noexcept
{
    using W = typename LaneTraits<V>::Whole;
    // The conversion to int32_t needs phases well inside its range, which holds because the
    // generator wraps the phase after each piece.
    const V whole = __builtin_convertvector(__builtin_convertvector(x, W), V);
    V r = x - whole;
    r = r > splat<V>(0.5f) ? r - splat<V>(1.0f) : r;
    r = r < splat<V>(-0.5f) ? r + splat<V>(1.0f) : r;
    // Folds into the quarter cycle around 0: r = 0.4 gives a = 0.1 and r = -0.4 gives -0.1, each
    // with the same sine. The selection is made per lane, without branches.
    const V a = r > splat<V>(0.25f) ? splat<V>(0.5f) - r : (r < splat<V>(-0.25f) ? splat<V>(-0.5f) - r : r);
    const V z = splat<V>(6.2831855f) * a;
    const V z2 = z * z;
    // Keep these steps in line with the generator's series, as the two forms are meant to give the
    // same bits.
    V s = splat<V>(-2.5052108e-8f) * z2 + splat<V>(2.7557319e-6f);
    s = s * z2 - splat<V>(1.9841270e-4f);
    s = s * z2 + splat<V>(8.3333333e-3f);
    s = s * z2 - splat<V>(1.6666667e-1f);
    return (s * z2) * z + z;
}

template <typename V>
CORVID_KERNEL void sineBody(RingModPlanes& out, const float* phaseEven, const float* phaseOdd, int pairs,
                            const RampValues& spread, bool mono) noexcept
{
    // Without spread both channels have the same phases, so channel 1's planes are left unwritten;
    // readers must go through evenOf and oddOf, which follow the mono flag.
    if (mono) {
        for (int i = 0; i < pairs; i += LaneTraits<V>::width) {
            store(out.even[0] + i, sinCycles(load<V>(phaseEven + i)));
            store(out.odd[0] + i, sinCycles(load<V>(phaseOdd + i)));
        }
        return;
    }
    constexpr int w = LaneTraits<V>::width;
    // Neighbouring lanes are one pair, so two frames, apart: with four lanes and i = 4, first
    // holds 9, 11, 13 and 15.
    const V twice = splat<V>(2.0f) * LaneTraits<V>::index;
    for (int i = 0; i < pairs; i += w) {
        // Frame j = 2i takes the spread's value j + 1, the odd one j + 2.
        const V first = splat<V>(static_cast<float>(2 * i + 1)) + twice;
        const V a0 = rampAt(spread, first);
        const V a1 = rampAt(spread, first + splat<V>(1.0f));
        const V p = load<V>(phaseEven + i);
        const V q = load<V>(phaseOdd + i);
        store(out.even[0] + i, sinCycles(p + a0));
        store(out.even[1] + i, sinCycles(p - a0));
        store(out.odd[0] + i, sinCycles(q + a1));
        store(out.odd[1] + i, sinCycles(q - a1));
    }
}

// The generator's gain for modulator m after p, lane by lane.
template <typename V> CORVID_KERNEL V shapeLanes(V m, V p, V k, V mix, V bias) noexcept
{
    const V zero = splat<V>(0.0f);
    const V one = splat<V>(1.0f);
    const V below = one - k, above = one + k;
    // The slopes for negative and positive values, neither above 1: k = 0.5 gives 0.5 and 1, k =
    // -1 gives 1 and 0.
    const V kneg = below < one ? below : one;
    const V kpos = above < one ? above : one;
    const V d = m - p;
    const V magnitude = d < zero ? -d : d;
    // Equal frames, such as silence or a held input, come through here; without it their quotient
    // would be 0/0 and put NaN into the gain.
    const auto close = magnitude < splat<V>(5e-6f);
    const V mid = splat<V>(0.5f) * (p + m);
    const V atMid = mid < zero ? kneg * mid : kpos * mid;
    const V mn = m < zero ? m : zero;
    const V pn = p < zero ? p : zero;
    const V mx = m > zero ? m : zero;
    const V px = p > zero ? p : zero;
    // Both results are worked out in every lane and one is then chosen, so a close lane divides by
    // 1 and its quotient is dropped.
    const V divisor = close ? one : d;
    // The rectifier's antiderivative is half the slope times the square, taken on each side of
    // zero. For p = -0.5, m = 0.5 and k = 1 this gives 0.5·0.25/1 = 0.125, the mean of the
    // half-wave line between them.
    const V averaged = splat<V>(0.5f) * (kneg * (mn * mn - pn * pn) + kpos * (mx * mx - px * px)) / divisor;
    const V v = close ? atMid : averaged;
    // With v = 0.125, bias 0.5 and mix 0.5 the gain is 1 + 0.5·(0.625 - 1) = 0.8125.
    return one + mix * (v + bias - one);
}

template <typename V>
CORVID_KERNEL void shapeBody(const RingModPlanes& modulator, const float* const lagged[2], RingModPlanes& gain,
                             int pairs, int channels, const RampValues& bias, const RampValues& rectify,
                             const RampValues& mix) noexcept
{
    constexpr int w = LaneTraits<V>::width;
    const V twice = splat<V>(2.0f) * LaneTraits<V>::index;
    for (int i = 0; i < pairs; i += w) {
        const V first = splat<V>(static_cast<float>(2 * i + 1)) + twice;
        const V second = first + splat<V>(1.0f);
        // The ramps are the same for both channels, so they are worked out once per vector,
        // outside the channel loop.
        const V k0 = rampAt(rectify, first), k1 = rampAt(rectify, second);
        const V mix0 = rampAt(mix, first), mix1 = rampAt(mix, second);
        const V bias0 = rampAt(bias, first), bias1 = rampAt(bias, second);
        for (int c = 0; c < channels; ++c) {
            const V even = load<V>(modulator.evenOf(c) + i);
            const V odd = load<V>(modulator.oddOf(c) + i);
            // An even frame's predecessor is the odd frame of the pair before, which the lagged
            // row lines up lane for lane; an odd frame's is the even one of its own pair. No lane
            // therefore waits for another's result.
            store(gain.even[c] + i, shapeLanes(even, load<V>(lagged[c] + i), k0, mix0, bias0));
            store(gain.odd[c] + i, shapeLanes(odd, even, k1, mix1, bias1));
        }
    }
}

// Each row must hold the seven frames before the piece in front of it, and be readable to the end
// of the last whole vector. Both channels are written in every case, and out.mono is left alone.
template <typename V>
CORVID_KERNEL void upBody(const float* const rows[2], int frames, RingModPlanes& out) noexcept
{
    constexpr int w = LaneTraits<V>::width;
    constexpr const float* t = HalfBandResampler::kTaps;
    for (int c = 0; c < 2; ++c) {
        const float* x = rows[c];
        for (int i = 0; i < frames; i += w) {
            // x[i + 7] is frame i, x[i] the one seven before it.
            const V h4 = load<V>(x + i + 3);
            // The odd frame lies halfway between x[i + 3] and x[i + 4], and the symmetric taps let
            // the eight inputs share four multiplications.
            const V sum = splat<V>(t[0]) * (load<V>(x + i + 4) + h4) +
                          splat<V>(t[1]) * (load<V>(x + i + 5) + load<V>(x + i + 2)) +
                          splat<V>(t[2]) * (load<V>(x + i + 6) + load<V>(x + i + 1)) +
                          splat<V>(t[3]) * (load<V>(x + i + 7) + load<V>(x + i));
            // In a half-band filter this phase has a single tap, so even frames are the input
            // itself, four frames late.
            store(out.even[c] + i, h4);
            store(out.odd[c] + i, splat<V>(HalfBandResampler::kUpGain) * sum);
        }
    }
}

// Multiplies the raised input by its gain, steps down and high-passes in one sweep. The product
// rows must arrive with their histories in front, three even and seven odd frames; the high-pass
// state is updated here, but moving the rows' last products to the front for the next piece is not
// done here.
template <typename V>
CORVID_KERNEL void finishBody(const RingModPlanes& modulator, const RingModShape& shape, const RingModPlanes& input,
                              float* const evenRows[2], float* const oddRows[2], float* const downRows[2],
                              const BiquadCoefficients& hp, double state[2][2], float* left, float* right,
                              int frames) noexcept
{
    constexpr int w = LaneTraits<V>::width;
    constexpr const float* t = HalfBandResampler::kTaps;
    const V twice = splat<V>(2.0f) * LaneTraits<V>::index;
    // A ramp that holds gives start + 0 in every lane.
    const bool held = shape.twiceRectify.delta == 0.0f && shape.mix.delta == 0.0f && shape.bias.delta == 0.0f;
    // Adding 0 matches what rampAt does to a start of -0, which becomes +0, so the shortcut gives
    // the same bits as the ramp.
    const V heldK = splat<V>(shape.twiceRectify.start + 0.0f);
    const V heldMix = splat<V>(shape.mix.start + 0.0f);
    const V heldBias = splat<V>(shape.bias.start + 0.0f);
    // Gains and products of the vector at i.
    const auto multiply = [&](int i) {
        const V first = splat<V>(static_cast<float>(2 * i + 1)) + twice;
        const V second = first + splat<V>(1.0f);
        const V k0 = held ? heldK : rampAt(shape.twiceRectify, first);
        const V k1 = held ? heldK : rampAt(shape.twiceRectify, second);
        const V mix0 = held ? heldMix : rampAt(shape.mix, first);
        const V mix1 = held ? heldMix : rampAt(shape.mix, second);
        const V bias0 = held ? heldBias : rampAt(shape.bias, first);
        const V bias1 = held ? heldBias : rampAt(shape.bias, second);
        // Declared outside the channel loop so that, with one channel worked out, channel 1 reuses
        // channel 0's gains. This needs shape.channels to be at least 1.
        V gainEven = {}, gainOdd = {};
        for (int c = 0; c < 2; ++c) {
            if (c < shape.channels) {
                const V even = load<V>(modulator.evenOf(c) + i);
                const V odd = load<V>(modulator.oddOf(c) + i);
                gainEven = shapeLanes(even, load<V>(shape.lagged[c] + i), k0, mix0, bias0);
                gainOdd = shapeLanes(odd, even, k1, mix1, bias1);
            }
            // The products land behind the histories. The input is read by channel without regard
            // to its mono flag, so both its channels must be filled.
            store(evenRows[c] + 3 + i, load<V>(input.even[c] + i) * gainEven);
            store(oddRows[c] + 7 + i, load<V>(input.odd[c] + i) * gainOdd);
        }
    };
    // The down step of the vector at i: e[i + 3] and o[i + 7] are frame i's products.
    const auto down = [&](int i) {
        for (int c = 0; c < 2; ++c) {
            const float* e = evenRows[c];
            const float* o = oddRows[c];
            // e[i] is the even product three frames back, the filter's centre; with the four
            // frames of the up step that makes the latency of 7. The odd products lie evenly
            // around it, from the newest, o[i + 7], to the oldest, o[i].
            const V sum = load<V>(e + i) + splat<V>(t[0]) * (load<V>(o + i + 4) + load<V>(o + i + 3)) +
                          splat<V>(t[1]) * (load<V>(o + i + 5) + load<V>(o + i + 2)) +
                          splat<V>(t[2]) * (load<V>(o + i + 6) + load<V>(o + i + 1)) +
                          splat<V>(t[3]) * (load<V>(o + i + 7) + load<V>(o + i));
            store(downRows[c] + i, splat<V>(HalfBandResampler::kDownGain) * sum);
        }
    };
    // The high-pass, left and right side by side in double, each lane as the scalar recursion.
    using Pair = double __attribute__((vector_size(16)));
    // A recursion cannot run across frames, so the two lanes are the channels instead. Double
    // matters here because the poles of a high-pass at so low a cutoff lie very close to 1, where
    // float rounding would be heard or drift.
    const Pair b0 = {hp.b0, hp.b0}, b1 = {hp.b1, hp.b1}, b2 = {hp.b2, hp.b2}, a1 = {hp.a1, hp.a1},
               a2 = {hp.a2, hp.a2};
    Pair w1 = {state[0][0], state[1][0]}, w2 = {state[0][1], state[1][1]};
    const float* yl = downRows[0];
    const float* yr = downRows[1];
    // Takes an exact range, because a spare frame past the piece would enter the state and carry
    // into the next one, and because left and right get just the piece's frames.
    const auto highPass = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const Pair y = {static_cast<double>(yl[i]), static_cast<double>(yr[i])};
            // Direct form II: w1 and w2 are the last two inner values, shared by the recursive and
            // the forward half, so w2 must take w1 before w1 is replaced.
            const Pair wn = y - a1 * w1 - a2 * w2;
            const Pair out = b0 * wn + b1 * w1 + b2 * w2;
            left[i] = static_cast<float>(out[0]);
            right[i] = static_cast<float>(out[1]);
            w2 = w1;
            w1 = wn;
        }
    };
    // A vector's products are read by the down step one round later, and its down step's
    // output by the high-pass one round after that: no stage waits on a store just made.
    const int vectors = (frames + w - 1) / w;
    // With 20 frames and eight lanes there are 3 vectors. Round -2 multiplies vector 0; round 0
    // multiplies vector 2, steps down vector 1 and filters frames 0 to 7; round 2 filters frames
    // 16 to 19. The down step needs its own vector's products and older ones, which are complete
    // by then. With no frames, no stage runs.
    for (int k = -2; k < vectors; ++k) {
        if (k + 2 < vectors)
            multiply((k + 2) * w);
        if (k + 1 >= 0 && k + 1 < vectors)
            down((k + 1) * w);
        if (k >= 0)
            highPass(k * w, std::min(frames, (k + 1) * w));
    }
    // The pairs group the channels while state groups w1 and w2 by channel, so the values are
    // transposed back as they were on loading.
    state[0][0] = w1[0];
    state[1][0] = w1[1];
    state[0][1] = w2[0];
    state[1][1] = w2[1];
}

// The body is inlined into each wrapper and compiled for that wrapper's instruction set. Wrappers
// pass pointers, references and plain values, never vectors, so both builds share one signature
// and can be picked between.
void sineBaseline(RingModPlanes& out, const float* pe, const float* po, int pairs, const RampValues& spread,
                  bool mono) noexcept
{
    sineBody<Lanes4>(out, pe, po, pairs, spread, mono);
}
// May hold instructions the baseline CPU lacks, so it must be reached through dsp::pick alone; the
// same goes for the other Fma wrappers.
CORVID_TARGET_FMA void sineFma(RingModPlanes& out, const float* pe, const float* po, int pairs,
                               const RampValues& spread, bool mono) noexcept
{
    sineBody<Lanes8>(out, pe, po, pairs, spread, mono);
}

void shapeBaseline(const RingModPlanes& m, const float* const lagged[2], RingModPlanes& g, int pairs, int channels,
                   const RampValues& bias, const RampValues& rectify, const RampValues& mix) noexcept
{
    shapeBody<Lanes4>(m, lagged, g, pairs, channels, bias, rectify, mix);
}
CORVID_TARGET_FMA void shapeFma(const RingModPlanes& m, const float* const lagged[2], RingModPlanes& g, int pairs,
                                int channels, const RampValues& bias, const RampValues& rectify,
                                const RampValues& mix) noexcept
{
    shapeBody<Lanes8>(m, lagged, g, pairs, channels, bias, rectify, mix);
}

void upBaseline(const float* const rows[2], int frames, RingModPlanes& out) noexcept
{
    upBody<Lanes4>(rows, frames, out);
}
CORVID_TARGET_FMA void upFma(const float* const rows[2], int frames, RingModPlanes& out) noexcept
{
    upBody<Lanes8>(rows, frames, out);
}

void finishBaseline(const RingModPlanes& modulator, const RingModShape& shape, const RingModPlanes& input,
                    float* const evenRows[2], float* const oddRows[2], float* const downRows[2],
                    const BiquadCoefficients& hp, double state[2][2], float* left, float* right, int frames) noexcept
{
    finishBody<Lanes4>(modulator, shape, input, evenRows, oddRows, downRows, hp, state, left, right, frames);
}
CORVID_TARGET_FMA void finishFma(const RingModPlanes& modulator, const RingModShape& shape, const RingModPlanes& input,
                                 float* const evenRows[2], float* const oddRows[2], float* const downRows[2],
                                 const BiquadCoefficients& hp, double state[2][2], float* left, float* right,
                                 int frames) noexcept
{
    finishBody<Lanes8>(modulator, shape, input, evenRows, oddRows, downRows, hp, state, left, right, frames);
}

} // namespace

// The phase rows must be readable up to a multiple of eight pairs, and out must have room for as
// much, as either width may be picked.
void sinePlanes(RingModPlanes& out, const float* phaseEven, const float* phaseOdd, int pairs, RampValues spread,
                bool mono) noexcept
{
    dsp::pick(sineBaseline, sineFma)(out, phaseEven, phaseOdd, pairs, spread, mono);
}

// Writes channel 0 alone when channels is 1 and does not set gain.mono; the caller must do so to
// match.
void shapePlanes(const RingModPlanes& modulator, const float* const lagged[2], RingModPlanes& gain, int pairs,
                 int channels, RampValues bias, RampValues twiceRectify, RampValues mix) noexcept
{
    dsp::pick(shapeBaseline, shapeFma)(modulator, lagged, gain, pairs, channels, bias, twiceRectify, mix);
}

void upPlanes(const float* const rows[2], int frames, RingModPlanes& out) noexcept
{
    dsp::pick(upBaseline, upFma)(rows, frames, out);
}

// The rows are working memory as well as input: products and down-stepped frames are written up to
// whole vectors, while left and right receive exactly the given number of frames.
void finishPiece(const RingModPlanes& modulator, const RingModShape& shape, const RingModPlanes& input,
                 float* const evenRows[2], float* const oddRows[2], float* const downRows[2],
                 const BiquadCoefficients& highPass, double state[2][2], float* left, float* right,
                 int frames) noexcept
{
    dsp::pick(finishBaseline, finishFma)(modulator, shape, input, evenRows, oddRows, downRows, highPass, state, left,
                                         right, frames);
}

} // namespace corvid::ringmod::kernels

#pragma GCC diagnostic pop
