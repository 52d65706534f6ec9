#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvid {

namespace sinc_detail {
// cos(kπ/7) and sin(kπ/7) for k = −7..8, π the float value; the float value's excess over π.
inline constexpr double stepCos[16] = {
        -0.9999999999999962, -0.9009689004149789, -0.6234898506800765, -0.2225209826596903,
        0.22252089742878206, 0.6234897823301957, 0.9009688624836587, 1.0,
        0.9009688624836587, 0.6234897823301957, 0.22252089742878206, -0.2225209826596903,
        -0.6234898506800765, -0.9009689004149789, -0.9999999999999962, -0.9009688245523316};
inline constexpr double stepSin[16] = {
        8.742278000372475e-08, -0.43388367160452557, -0.7818314435343054, -0.9749279010655946,
        -0.9749279205189938, -0.7818314980415186, -0.43388375036973, 0.0,
        0.43388375036973, 0.7818314980415186, 0.9749279205189938, 0.9749279010655946,
        0.7818314435343054, 0.43388367160452557, -8.742278000372475e-08, -0.4338838291349309};
inline constexpr double excess = 8.742278012618954e-08;
inline constexpr double tap[16] = {-7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr double sign[16] = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
} // namespace sinc_detail

// How the Hann window of a windowed-sinc read treats its argument x·π/7.
enum class SincWindow
{
    open,    // cos(x·π/7) as it is: for tap ranges that never reach |x| > 7
    clamped, // the argument clamped to ±π, so every tap at |x| ≥ 7 weighs exactly 0
};

// A windowed-sinc fractional read from a power-of-two ring: taps FirstTap..LastTap around
// the sample `delay` samples behind the newest one, weighted by sinc(x) × (0.5 + 0.5 cos(xπ/7))
// with x = fraction + tap, and summed in Real. π is the single-precision value throughout, as
// the processors built on this read were tuned with it.
//
// `weights` is the fast form: one sine/cosine pair per read (of πf/7, by short series), from
// which sin(π(f + k)) = (−1)^k sin(πf) and the window cosines follow by rotation in steps of
// π/7, all in double and tap by tap without a chain. It stays within 1e-6 of
// `literalWeights`, the kernel as written, which the tests keep as their reference.
template <int FirstTap, int LastTap, SincWindow Window, typename Real> struct WindowedSincRead
{
    static_assert(FirstTap <= 0 && LastTap >= 0, "the tap range holds the integer position");
    static constexpr int taps = LastTap - FirstTap + 1;
    static constexpr double pi = 3.1415927410125732; // π rounded to float
    static_assert(FirstTap >= -7 && LastTap <= 8, "the rotation tables span taps -7 to 8");

    struct Position
    {
        uint32_t whole = 0;   // samples behind the newest, within the ring
        Real fraction = Real(0); // 0 ≤ fraction < 1
    };

    // Any delay reads inside a ring of mask + 1 samples: negative and NaN read as 0, and the
    // whole part is held to the ring, so no caller can reach outside it whatever it asks.
    static Position split(Real delay, uint32_t mask) noexcept
    {
        Real d = delay >= Real(0) ? delay : Real(0);
        if (d >= static_cast<Real>(mask))
            return {mask, Real(0)};
        const auto whole = static_cast<uint32_t>(d);
        return {whole, d - static_cast<Real>(whole)};
    }

    static void literalWeights(Real fraction, Real (&w)[taps]) noexcept
    {
        const Real p = static_cast<Real>(pi);
        for (int k = FirstTap; k <= LastTap; ++k) {
            const Real x = fraction + static_cast<Real>(k);
            const Real a = x * p;
            const Real sinc = a == Real(0) ? Real(1) : std::sin(a) / a;
            Real angle = x * p / Real(7);
            if constexpr (Window == SincWindow::clamped)
                angle = std::clamp(angle, -p, p);
            w[k - FirstTap] = sinc * (Real(0.5) + Real(0.5) * std::cos(angle));
        }
    }

    static void weights(Real fraction, Real (&w)[taps]) noexcept
    {
        const double f = static_cast<double>(fraction);
        if (!(f > 0.0)) {
            // The true sinc's zeros: a whole delay returns the stored sample exactly.
            for (int i = 0; i < taps; ++i)
                w[i] = i == -FirstTap ? Real(1) : Real(0);
            return;
        }
        // θ = πf/7 lies in [0, π/7): short series give its sine and cosine to 1e-14.
        const double t = f * (pi / 7.0), t2 = t * t;
        const double s =
            t * (1.0 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880 - t2 / 39916800)))));
        const double c = 1.0 + t2 * (-0.5 + t2 * (1.0 / 24 + t2 * (-1.0 / 720 + t2 * (1.0 / 40320 +
                                                                                   t2 * (-1.0 / 3628800 + t2 / 479001600)))));
        // πf = 7θ: its sine and cosine from (c + is)^7.
        const double c2 = c * c - s * s, s2 = 2.0 * c * s;
        const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
        const double c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
        const double sinPiF = s4 * c3 + c4 * s3;
        const double cosPiF = c4 * c3 - s4 * s3;

        // Every tap on its own (no chain from tap to tap): the window angle is θ + kπ/7, and
        // sin(π(f + k)) is (−1)^k sin(πf + kε), π here being the float value, ε above the true
        // one; near a zero of the sinc that shift matters.
        constexpr int usedLast = Window == SincWindow::clamped ? std::min(LastTap, 6) : LastTap;
        constexpr int used = usedLast - FirstTap + 1;
        const double* const tapOf = sinc_detail::tap + (FirstTap + 7);
        const double* const cosOf = sinc_detail::stepCos + (FirstTap + 7);
        const double* const sinOf = sinc_detail::stepSin + (FirstTap + 7);
        const double* const signOf = sinc_detail::sign + (FirstTap + 7);
        for (int i = 0; i < used; ++i) {
            const double x = f + tapOf[i];
            const double window = 0.5 + 0.5 * (c * cosOf[i] - s * sinOf[i]);
            const double numerator = signOf[i] * (sinPiF + cosPiF * (sinc_detail::excess * tapOf[i]));
            w[i] = static_cast<Real>(numerator / (x * pi) * window);
        }
        // Taps at x ≥ 7 lie where the clamped window is 0.
        for (int k = usedLast + 1; k <= LastTap; ++k)
            w[k - FirstTap] = Real(0);
    }

    // The weighted sum of the taps around `whole` samples behind `newest` (tap k reads the
    // sample k places newer), rounded to float.
    static float apply(const float* ring, uint32_t mask, uint32_t newest, uint32_t whole, const Real (&w)[taps]) noexcept
    {
        const uint32_t base = newest - whole;
        Real sum = Real(0);
        for (int k = FirstTap; k <= LastTap; ++k)
            sum += static_cast<Real>(ring[(base + static_cast<uint32_t>(k)) & mask]) * w[k - FirstTap];
        return static_cast<float>(sum);
    }

    static float read(const float* ring, uint32_t mask, uint32_t newest, Real delay) noexcept
    {
        const Position at = split(delay, mask);
        Real w[taps];
        weights(at.fraction, w);
        return apply(ring, mask, newest, at.whole, w);
    }

    // Both channels of a stereo pair of rings at one delay: the weights are formed once.
    static void read(const float* left, const float* right, uint32_t mask, uint32_t newest, Real delay, float& outLeft,
                     float& outRight) noexcept
    {
        const Position at = split(delay, mask);
        Real w[taps];
        weights(at.fraction, w);
        outLeft = apply(left, mask, newest, at.whole, w);
        outRight = apply(right, mask, newest, at.whole, w);
    }
};


// The echo line's read: 14 taps in double.
using EchoSincRead = WindowedSincRead<-7, 6, SincWindow::open, double>;
// The tape head's and the comb's read: 16 taps in float; taps 7 and 8 always weigh 0.
using HeadSincRead = WindowedSincRead<-7, 8, SincWindow::clamped, float>;

} // namespace corvid
