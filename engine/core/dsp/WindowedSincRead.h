#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvid {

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
// `weights` is the fast form: one sine/cosine pair per read; sin(π(f + k)) = (−1)^k sin(πf)
// and the window cosines follow by rotation in steps of π/7, all in double. It stays within
// 1e-6 of `literalWeights`, the kernel as written, which the tests keep as their reference.
template <int FirstTap, int LastTap, SincWindow Window, typename Real> struct WindowedSincRead
{
    static_assert(FirstTap <= 0 && LastTap >= 0, "the tap range holds the integer position");
    static constexpr int taps = LastTap - FirstTap + 1;
    static constexpr double pi = 3.1415927410125732; // π rounded to float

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
        if (f == 0.0) {
            // The true sinc's zeros: a whole delay returns the stored sample exactly.
            for (int i = 0; i < taps; ++i)
                w[i] = i == -FirstTap ? Real(1) : Real(0);
            return;
        }
        const double theta = f * (pi / 7.0);
        const double c = std::cos(theta), s = std::sin(theta);
        // πf = 7θ: its sine and cosine from (c + is)^7.
        const double c2 = c * c - s * s, s2 = 2.0 * c * s;
        const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
        const double c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
        const double sinPiF = s4 * c3 + c4 * s3;
        const double cosPiF = c4 * c3 - s4 * s3;
        // π here is the float value, a little above the true one: sin(π(f + k)) is
        // (−1)^k sin(πf + kε). Near a zero of the sinc that small shift matters.
        static constexpr double excess = 8.742278012618954e-08;
        static constexpr double stepCos = 0.9009688624836587; // cos(π/7)
        static constexpr double stepSin = 0.43388375036973;   // sin(π/7)

        double numerator[taps];
        double windowCos[taps];
        // Outward from tap 0, whose window is exact (1 at fraction 0).
        double wc = c, ws = s;
        for (int k = 0; k <= LastTap; ++k) {
            const double shifted = sinPiF + cosPiF * (excess * k);
            numerator[k - FirstTap] = (k & 1) != 0 ? -shifted : shifted;
            windowCos[k - FirstTap] = wc;
            const double nc = wc * stepCos - ws * stepSin;
            ws = ws * stepCos + wc * stepSin;
            wc = nc;
        }
        wc = c, ws = s;
        for (int k = -1; k >= FirstTap; --k) {
            const double nc = wc * stepCos + ws * stepSin;
            ws = ws * stepCos - wc * stepSin;
            wc = nc;
            const double shifted = sinPiF + cosPiF * (excess * k);
            numerator[k - FirstTap] = (k & 1) != 0 ? -shifted : shifted;
            windowCos[k - FirstTap] = wc;
        }
        for (int i = 0; i < taps; ++i) {
            const double x = f + static_cast<double>(i + FirstTap);
            const double a = x * pi;
            const double sinc = a == 0.0 ? 1.0 : numerator[i] / a;
            double window = 0.5 + 0.5 * windowCos[i];
            if constexpr (Window == SincWindow::clamped)
                window = x >= 7.0 || x <= -7.0 ? 0.0 : window;
            w[i] = static_cast<Real>(sinc * window);
        }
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
