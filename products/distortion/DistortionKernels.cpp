#include "products/distortion/DistortionKernels.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "products/distortion/DistortionModels.h"

#include <cstring>

// Four-double vectors pass only between always-inlined helpers inside this file, so the
// calling convention the baseline build would give them never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvid::distortion {

namespace {

using IntLanes = int32_t __attribute__((vector_size(16)));
using DoubleLanes = double __attribute__((vector_size(32)));
using DoublePair = double __attribute__((vector_size(16)));
using WideLanes = long long __attribute__((vector_size(32)));
using WidePair = long long __attribute__((vector_size(16)));

constexpr double kRoundingShift = 0x1.8p52; // added and taken away, rounds to an integer
constexpr double kHalfPiHigh = 0x1.921fb54p+0;  // π/2 in three parts; the first two hold
constexpr double kHalfPiMiddle = 0x1.10b46118p-30; // 30 bits, so n × part is exact
constexpr double kHalfPiLow = 0x1.313198a2e037p-61;
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kLn2High = 0x1.62e42feep-1; // ln 2 in two parts, the first of 32 bits
constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kKappa = 1.5707963705062866; // π/2 rounded to single precision
constexpr double kCloseness = 0x1p-20;
constexpr double kHalfCloseness = 0x1p-21;
constexpr double kQuotientLimit = 0x1p24;

template <typename To, typename From> CORVID_KERNEL To bits(From v) noexcept
{
    static_assert(sizeof(To) == sizeof(From));
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

CORVID_KERNEL FloatLanes splat(float v) noexcept { return FloatLanes{v, v, v, v}; }
CORVID_KERNEL DoubleLanes splat4(double v) noexcept { return DoubleLanes{v, v, v, v}; }

CORVID_KERNEL FloatLanes select(IntLanes mask, FloatLanes a, FloatLanes b) noexcept
{
    return bits<FloatLanes>((mask & bits<IntLanes>(a)) | (~mask & bits<IntLanes>(b)));
}
CORVID_KERNEL DoubleLanes select(WideLanes mask, DoubleLanes a, DoubleLanes b) noexcept
{
    return bits<DoubleLanes>((mask & bits<WideLanes>(a)) | (~mask & bits<WideLanes>(b)));
}
CORVID_KERNEL DoublePair select(WidePair mask, DoublePair a, DoublePair b) noexcept
{
    return bits<DoublePair>((mask & bits<WidePair>(a)) | (~mask & bits<WidePair>(b)));
}

CORVID_KERNEL FloatLanes absLanes(FloatLanes v) noexcept
{
    return bits<FloatLanes>(bits<IntLanes>(v) & IntLanes{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}
CORVID_KERNEL DoubleLanes absLanes(DoubleLanes v) noexcept
{
    constexpr long long m = 0x7fffffffffffffffLL;
    return bits<DoubleLanes>(bits<WideLanes>(v) & WideLanes{m, m, m, m});
}
CORVID_KERNEL DoublePair absLanes(DoublePair v) noexcept
{
    constexpr long long m = 0x7fffffffffffffffLL;
    return bits<DoublePair>(bits<WidePair>(v) & WidePair{m, m});
}

// tanh computed in double as E / (E + 2) with E = e^(2|x|) − 1, the sign put back. |x| above
// 10 gives 1 in single precision anyway; the cap keeps E finite.
CORVID_KERNEL FloatLanes tanhBody(FloatLanes x) noexcept
{
    const DoubleLanes xd = __builtin_convertvector(x, DoubleLanes);
    DoubleLanes a = absLanes(xd);
    a = select(a < splat4(10.0), a, splat4(10.0));
    const DoubleLanes y = a + a;
    const DoubleLanes big = y * kInvLn2 + kRoundingShift;
    const DoubleLanes n = big - kRoundingShift;
    const DoubleLanes r = (y - n * kLn2High) - n * kLn2Low;
    // e^r − 1 for |r| ≤ ln2/2: its series to r^11 is exact to well below a double's rounding
    // at single precision's scale.
    DoubleLanes p = splat4(1.0 / 39916800.0);
    for (double c : {1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                     1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0})
        p = p * r + c;
    p = p * r;
    const DoubleLanes scale = bits<DoubleLanes>((bits<WideLanes>(big) << 52) + (1023LL << 52));
    const DoubleLanes e = scale * p + (scale - 1.0);
    DoubleLanes t = e / (e + 2.0);
    constexpr long long sign = static_cast<long long>(0x8000000000000000ULL);
    t = bits<DoubleLanes>(bits<WideLanes>(t) | (bits<WideLanes>(xd) & WideLanes{sign, sign, sign, sign}));
    return __builtin_convertvector(t, FloatLanes);
}

// cos in double: reduced by multiples of π/2, then the series of cos or sin on |r| ≤ π/4.
CORVID_KERNEL DoubleLanes cosBody(DoubleLanes y) noexcept
{
    const DoubleLanes big = y * kTwoOverPi + kRoundingShift;
    const DoubleLanes n = big - kRoundingShift;
    const DoubleLanes r = ((y - n * kHalfPiHigh) - n * kHalfPiMiddle) - n * kHalfPiLow;
    const DoubleLanes r2 = r * r;
    DoubleLanes c = splat4(1.0 / 20922789888000.0);
    DoubleLanes s = splat4(1.0 / 355687428096000.0);
    const double cosTerms[] = {-1.0 / 87178291200.0, 1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0,
                               -1.0 / 720.0,          1.0 / 24.0,        -0.5,               1.0};
    const double sinTerms[] = {-1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                               -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0,        1.0};
    for (int i = 0; i < 8; ++i) {
        c = c * r2 + cosTerms[i];
        s = s * r2 + sinTerms[i];
    }
    s = s * r;
    const WideLanes quadrant = bits<WideLanes>(big) & 3;
    const WideLanes one = WideLanes{1, 1, 1, 1};
    DoubleLanes v = select((quadrant & one) != 0, s, c);
    const WideLanes flip = ((quadrant + one) & 2) << 62; // quadrants 1 and 2 are negative
    return bits<DoubleLanes>(bits<WideLanes>(v) ^ flip);
}

// The antiderivative of each type's shaping function, at four points at once.
template <int Type> CORVID_KERNEL DoubleLanes antiderivative(DoubleLanes u) noexcept
{
    if constexpr (Type == DistortionConstants::Sine) {
        return cosBody(u * kKappa) * (-1.0 / kKappa);
    } else if constexpr (Type == DistortionConstants::HardClip) {
        const DoubleLanes a = absLanes(u);
        return select(a < 1.0, u * u * 0.5, a - 0.5);
    } else {
        DoubleLanes a;
        for (int i = 0; i < 4; ++i)
            a[i] = __builtin_floor(u[i]);
        return ((a + a + 1.0) * (u - a) + a * a) * 0.5;
    }
}

// (F(p) − F(q)) / (p − q) for left and right, in double from the single-precision inputs.
template <int Type> CORVID_KERNEL FloatLanes quotientBody(FloatLanes p4, FloatLanes q4) noexcept
{
    // Beyond 2^24 the spread around the midpoint would no longer tell p from q in double.
    const DoublePair limit{kQuotientLimit, kQuotientLimit};
    DoublePair p{p4[0], p4[1]};
    DoublePair q{q4[0], q4[1]};
    p = select(p > limit, limit, select(p < -limit, -limit, p));
    q = select(q > limit, limit, select(q < -limit, -limit, q));
    const WidePair close = absLanes(p - q) < kCloseness;
    const DoublePair mid = (p + q) * 0.5;
    p = select(close, mid - kHalfCloseness, p);
    q = select(close, mid + kHalfCloseness, q);
    const DoubleLanes f = antiderivative<Type>(DoubleLanes{p[0], p[1], q[0], q[1]});
    const DoublePair a = (DoublePair{f[0], f[1]} - DoublePair{f[2], f[3]}) / (p - q);
    return FloatLanes{static_cast<float>(a[0]), static_cast<float>(a[1]), 0.0f, 0.0f};
}

// 2 s(h) − 1 with h = (clamp(u, −1, 1) + 1) / 2 and s(h) = h³ (10 − 15 h + 6 h²).
CORVID_KERNEL FloatLanes saturateBody(FloatLanes u) noexcept
{
    const FloatLanes one = splat(1.0f);
    FloatLanes c = select(u < -one, -one, u);
    c = select(c > one, one, c);
    const FloatLanes h = (c + 1.0f) / 2.0f;
    const FloatLanes s = h * h * h * (10.0f - 15.0f * h + 6.0f * (h * h));
    return 2.0f * s - 1.0f;
}

CORVID_KERNEL FloatLanes foldbackBody(FloatLanes u) noexcept { return 2.0f * u / (1.0f + u * u); }

// Lanes 0 and 1 of a, then lanes 0 and 1 of b.
CORVID_KERNEL FloatLanes lowHalves(FloatLanes a, FloatLanes b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 1, 4, 5);
}
CORVID_KERNEL FloatLanes pairOf(float a, float b) noexcept { return FloatLanes{a, a, b, b}; }

// The quotient for two frames at once: left and right of the first in lanes 0 and 1, of the
// second in lanes 2 and 3; per lane the operations of quotientBody.
template <int Type> CORVID_KERNEL FloatLanes quotientTwoBody(FloatLanes p4, FloatLanes q4) noexcept
{
    const DoubleLanes limit = splat4(kQuotientLimit);
    DoubleLanes p = __builtin_convertvector(p4, DoubleLanes);
    DoubleLanes q = __builtin_convertvector(q4, DoubleLanes);
    p = select(p > limit, limit, select(p < -limit, -limit, p));
    q = select(q > limit, limit, select(q < -limit, -limit, q));
    const WideLanes close = absLanes(p - q) < kCloseness;
    const DoubleLanes mid = (p + q) * 0.5;
    p = select(close, mid - kHalfCloseness, p);
    q = select(close, mid + kHalfCloseness, q);
    const DoubleLanes a = (antiderivative<Type>(p) - antiderivative<Type>(q)) / (p - q);
    return __builtin_convertvector(a, FloatLanes);
}

// The envelope follower's step for one frame; lanes 2 and 3 follow silence.
CORVID_KERNEL FloatLanes followEnvelope(FloatLanes e, FloatLanes x, FloatLanes attack, FloatLanes release) noexcept
{
    const FloatLanes floor = splat(0.0001f);
    FloatLanes r = absLanes(x);
    r = select(r > floor, r, floor);
    return e + select(r > e, attack, release) * (r - e);
}

// Two frames on their way through Overdrive's passes: the first's left and right in lanes 0
// and 1, the second's in lanes 2 and 3.
struct ShaperPair
{
    FloatLanes x, z, o, m;
    FloatLanes u; // tanh's input, then its value
};

// Frames are shaped two at a time, the first's left and right in lanes 0 and 1 and the
// second's in lanes 2 and 3, so the shaping function's vectors are full; an odd last frame
// goes alone. Overdrive runs in three passes over runs of up to 64 frames (envelope and
// drive; tanh; offset, level and mix), so tanh's long chain of dependent steps overlaps from
// pair to pair (the other types' shaping is too short to gain). Every lane sees the
// operations it would frame by frame. With Held every ramp holds (step 0), so each gives its
// first frame's value throughout, read once.
template <int Type, bool Held>
CORVID_KERNEL void shapeBody(StereoFrame* frames, int32_t count, ShaperState& state, const ShaperRamps& ramps) noexcept
{
    const float heldDrive = ramps.drive.at(0);
    const FloatLanes heldBias = ramps.bias.at(0);
    const FloatLanes heldOffset = ramps.offset.at(0);
    const float heldDynamics = ramps.dynamics.at(0);
    const float heldMix = ramps.mix.at(0);
    const FloatLanes attack = splat(state.attack);
    const FloatLanes release = splat(state.release);
    FloatLanes e = state.envelope;
    FloatLanes previous = state.previous;
    int32_t k = 0;
    if constexpr (Type == DistortionConstants::Overdrive) {
        constexpr int32_t runPairs = 32;
        ShaperPair run[runPairs];
        while (k + 1 < count) {
            const int32_t pairs = (count - k) / 2 < runPairs ? (count - k) / 2 : runPairs;
            for (int32_t j = 0; j < pairs; ++j) {
                const int32_t i = k + 2 * j;
                ShaperPair& f = run[j];
                const FloatLanes g = Held ? splat(heldDrive) : pairOf(ramps.drive.at(i), ramps.drive.at(i + 1));
                const FloatLanes c =
                    lowHalves(Held ? heldBias : ramps.bias.at(i), Held ? heldBias : ramps.bias.at(i + 1));
                f.o = lowHalves(Held ? heldOffset : ramps.offset.at(i), Held ? heldOffset : ramps.offset.at(i + 1));
                const FloatLanes y =
                    Held ? splat(heldDynamics) : pairOf(ramps.dynamics.at(i), ramps.dynamics.at(i + 1));
                f.m = Held ? splat(heldMix) : pairOf(ramps.mix.at(i), ramps.mix.at(i + 1));
                const FloatLanes x0{frames[i].left, frames[i].right, 0.0f, 0.0f};
                const FloatLanes x1{frames[i + 1].left, frames[i + 1].right, 0.0f, 0.0f};
                const FloatLanes e0 = followEnvelope(e, x0, attack, release);
                e = followEnvelope(e0, x1, attack, release);
                f.x = lowHalves(x0, x1);
                f.z = 1.0f + y * (lowHalves(e0, e) - 1.0f);
                const FloatLanes d = f.x * g / f.z;
                f.u = d + c;
                previous = __builtin_shufflevector(d, FloatLanes{}, 2, 3, 4, 5);
            }
            for (int32_t j = 0; j < pairs; ++j)
                run[j].u = tanhBody(run[j].u);
            for (int32_t j = 0; j < pairs; ++j) {
                const ShaperPair& f = run[j];
                const FloatLanes w = (f.u + f.o) * f.z;
                const FloatLanes out = f.x + (w - f.x) * f.m;
                frames[k + 2 * j] = StereoFrame{out[0], out[1]};
                frames[k + 2 * j + 1] = StereoFrame{out[2], out[3]};
            }
            k += 2 * pairs;
        }
    }
    for (; k + 1 < count; k += 2) {
        const FloatLanes g = Held ? splat(heldDrive) : pairOf(ramps.drive.at(k), ramps.drive.at(k + 1));
        const FloatLanes c = lowHalves(Held ? heldBias : ramps.bias.at(k), Held ? heldBias : ramps.bias.at(k + 1));
        const FloatLanes o =
            lowHalves(Held ? heldOffset : ramps.offset.at(k), Held ? heldOffset : ramps.offset.at(k + 1));
        const FloatLanes y = Held ? splat(heldDynamics) : pairOf(ramps.dynamics.at(k), ramps.dynamics.at(k + 1));
        const FloatLanes m = Held ? splat(heldMix) : pairOf(ramps.mix.at(k), ramps.mix.at(k + 1));
        const FloatLanes x0{frames[k].left, frames[k].right, 0.0f, 0.0f};
        const FloatLanes x1{frames[k + 1].left, frames[k + 1].right, 0.0f, 0.0f};
        const FloatLanes e0 = followEnvelope(e, x0, attack, release);
        e = followEnvelope(e0, x1, attack, release);
        const FloatLanes x = lowHalves(x0, x1);
        const FloatLanes z = 1.0f + y * (lowHalves(e0, e) - 1.0f);
        const FloatLanes d = x * g / z;
        const FloatLanes u1 = d + c;
        FloatLanes w;
        if constexpr (Type == DistortionConstants::Overdrive) {
            w = (tanhBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Saturate) {
            w = (saturateBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Foldback) {
            w = (foldbackBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Quantize) {
            w = (quotientTwoBody<Type>(lowHalves(previous, d) + c, u1) + o) * z / g;
        } else {
            w = (quotientTwoBody<Type>(lowHalves(previous, d) + c, u1) + o) * z;
        }
        const FloatLanes out = x + (w - x) * m;
        previous = __builtin_shufflevector(d, FloatLanes{}, 2, 3, 4, 5);
        frames[k] = StereoFrame{out[0], out[1]};
        frames[k + 1] = StereoFrame{out[2], out[3]};
    }
    for (; k < count; ++k) {
        const float g = Held ? heldDrive : ramps.drive.at(k);
        const FloatLanes c = Held ? heldBias : ramps.bias.at(k);
        const FloatLanes o = Held ? heldOffset : ramps.offset.at(k);
        const float y = Held ? heldDynamics : ramps.dynamics.at(k);
        const float m = Held ? heldMix : ramps.mix.at(k);
        const FloatLanes x{frames[k].left, frames[k].right, 0.0f, 0.0f};
        e = followEnvelope(e, x, attack, release);
        const FloatLanes z = 1.0f + y * (e - 1.0f);
        const FloatLanes d = x * g / z;
        const FloatLanes u1 = d + c;
        FloatLanes w;
        if constexpr (Type == DistortionConstants::Overdrive) {
            w = (tanhBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Saturate) {
            w = (saturateBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Foldback) {
            w = (foldbackBody(u1) + o) * z;
        } else if constexpr (Type == DistortionConstants::Quantize) {
            w = (quotientBody<Type>(previous + c, u1) + o) * z / g;
        } else {
            w = (quotientBody<Type>(previous + c, u1) + o) * z;
        }
        const FloatLanes out = x + (w - x) * m;
        previous = d;
        frames[k] = StereoFrame{out[0], out[1]};
    }
    state.envelope = e;
    state.previous = previous;
}

// A ramp with step 0 gives at(k) == at(0) for every k, to the bit.
inline bool rampsHold(const ShaperRamps& r) noexcept
{
    return r.drive.step == 0.0f && r.bias.step == 0.0f && r.offset.step == 0.0f && r.dynamics.step == 0.0f
        && r.mix.step == 0.0f;
}

using ShapeKernel = void (*)(StereoFrame*, int32_t, ShaperState&, const ShaperRamps&) noexcept;

template <int Type> void shapeBaseline(StereoFrame* f, int32_t n, ShaperState& s, const ShaperRamps& r) noexcept
{
    if (rampsHold(r))
        shapeBody<Type, true>(f, n, s, r);
    else
        shapeBody<Type, false>(f, n, s, r);
}
template <int Type>
CORVID_TARGET_FMA void shapeFma(StereoFrame* f, int32_t n, ShaperState& s, const ShaperRamps& r) noexcept
{
    if (rampsHold(r))
        shapeBody<Type, true>(f, n, s, r);
    else
        shapeBody<Type, false>(f, n, s, r);
}

template <int Type> ShapeKernel shapeKernel() noexcept { return dsp::pick(&shapeBaseline<Type>, &shapeFma<Type>); }

} // namespace

void shapeFrames(int32_t type, StereoFrame* frames, int32_t count, ShaperState& state, const ShaperRamps& ramps) noexcept
{
    using C = DistortionConstants;
    switch (type) {
    case C::Saturate: shapeKernel<C::Saturate>()(frames, count, state, ramps); break;
    case C::Foldback: shapeKernel<C::Foldback>()(frames, count, state, ramps); break;
    case C::Sine: shapeKernel<C::Sine>()(frames, count, state, ramps); break;
    case C::HardClip: shapeKernel<C::HardClip>()(frames, count, state, ramps); break;
    case C::Quantize: shapeKernel<C::Quantize>()(frames, count, state, ramps); break;
    default: shapeKernel<C::Overdrive>()(frames, count, state, ramps); break;
    }
}

FloatLanes shaperAtRest(int32_t type, FloatLanes bias) noexcept
{
    using C = DistortionConstants;
    switch (type) {
    case C::Saturate: return saturateBody(bias);
    case C::Foldback: return foldbackBody(bias);
    case C::Sine: return quotientBody<C::Sine>(bias, bias);
    case C::HardClip: return quotientBody<C::HardClip>(bias, bias);
    case C::Quantize: return bias;
    default: return tanhBody(bias);
    }
}

float antiderivativeQuotient(int32_t type, float p, float q) noexcept
{
    using C = DistortionConstants;
    const FloatLanes a{p, p, 0.0f, 0.0f};
    const FloatLanes b{q, q, 0.0f, 0.0f};
    switch (type) {
    case C::Sine: return quotientBody<C::Sine>(a, b)[0];
    case C::HardClip: return quotientBody<C::HardClip>(a, b)[0];
    default: return quotientBody<C::Quantize>(a, b)[0];
    }
}

FloatLanes tanhLanes(FloatLanes x) noexcept { return tanhBody(x); }

} // namespace corvid::distortion

#pragma GCC diagnostic pop
