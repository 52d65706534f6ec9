#pragma once

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <cstdint>

namespace corvid::delay {

// The echo's read while its time moves: 14 taps (−7..6) around the sample `whole` behind the
// newest, weighted sinc(x)·(0.5 + 0.5·cos(xπ/7)) with x = fraction + tap and π the float
// value, summed in double from the oldest tap to the newest.
constexpr int echoTaps = 14;

// The weights of reads at fractions 0 < f < 1, for one read (double) or several side by side
// (a vector of doubles: every lane takes the very operations the single form does, so both
// give the same bits). sin(π(f + k)) and the window's cosines come from one sine/cosine pair
// of πf/7, as the shared read forms them; the fourteen 1/x come from one division through a
// tree of products, which keeps a read from waiting on fourteen divisions.
template <typename T> CORVID_KERNEL void echoSincWeights(const T& f, T (&w)[echoTaps]) noexcept
{
    constexpr double pi = EchoSincRead::pi;
    // θ = πf/7 lies in [0, π/7): short series (to 1e-14; no division, the constants are
    // reciprocals) give its sine and cosine, then πf = 7θ from (c + is)^7.
    const T t = f * (pi / 7.0), t2 = t * t;
    const T s = t * (1.0 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880 - t2 * (1.0 / 39916800))))));
    const T c = 1.0 + t2 * (-0.5 + t2 * (1.0 / 24 + t2 * (-1.0 / 720 + t2 * (1.0 / 40320 +
                                                                          t2 * (-1.0 / 3628800 + t2 * (1.0 / 479001600))))));
    const T c2 = c * c - s * s, s2 = 2.0 * c * s;
    const T c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    const T c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
    // sin(π(f + k))/π = (−1)^k (sin πf + k·ε·cos πf)/π, ε the float π's excess.
    const T a = (s4 * c3 + c4 * s3) * (1.0 / pi);
    const T b = (c4 * c3 - s4 * s3) * (sinc_detail::excess / pi);
    const T halfC = 0.5 * c, halfS = 0.5 * s;

    // x for every tap, then their reciprocals: products of pairs, of pairs of pairs and so on
    // up to one product, its reciprocal, and back down (each 1/(uv) times v gives 1/u).
    T x[echoTaps];
    for (int k = 0; k < echoTaps; ++k)
        x[k] = f + sinc_detail::tap[k];
    T p[7];
    for (int j = 0; j < 7; ++j)
        p[j] = x[j] * x[13 - j];
    const T q0 = p[0] * p[1], q1 = p[2] * p[3], q2 = p[4] * p[5];
    const T u0 = q0 * q1, u1 = q2 * p[6];
    const T all = 1.0 / (u0 * u1);
    const T invU0 = all * u1, invU1 = all * u0;
    const T invQ0 = invU0 * q1, invQ1 = invU0 * q0, invQ2 = invU1 * p[6];
    T invP[7];
    invP[0] = invQ0 * p[1];
    invP[1] = invQ0 * p[0];
    invP[2] = invQ1 * p[3];
    invP[3] = invQ1 * p[2];
    invP[4] = invQ2 * p[5];
    invP[5] = invQ2 * p[4];
    invP[6] = invU1 * q2;

    for (int k = 0; k < echoTaps; ++k) {
        const double tap = sinc_detail::tap[k];
        const T reciprocal = k < 7 ? invP[k] * x[13 - k] : invP[13 - k] * x[13 - k];
        const T window = 0.5 + (halfC * sinc_detail::stepCos[k] - halfS * sinc_detail::stepSin[k]);
        const T sine = (a + b * tap) * sinc_detail::sign[k];
        w[k] = sine * reciprocal * window;
    }
}

// One read of both lines at `delay` samples behind the newest: what the block kernels give for
// every read while the time moves. A whole delay returns the stored sample exactly.
inline void echoSincRead(const float* lineL, const float* lineR, uint32_t mask, uint32_t newest, double delay,
                         float& outL, float& outR) noexcept
{
    const EchoSincRead::Position at = EchoSincRead::split(delay, mask);
    double w[echoTaps];
    if (at.fraction > 0.0) {
        echoSincWeights(at.fraction, w);
    } else {
        for (int k = 0; k < echoTaps; ++k)
            w[k] = k == 7 ? 1.0 : 0.0;
    }
    const uint32_t first = newest - at.whole - 7u;
    double sumL = 0.0, sumR = 0.0;
    for (int k = 0; k < echoTaps; ++k) {
        const uint32_t i = (first + static_cast<uint32_t>(k)) & mask;
        sumL += static_cast<double>(lineL[i]) * w[k];
        sumR += static_cast<double>(lineR[i]) * w[k];
    }
    outL = static_cast<float>(sumL);
    outR = static_cast<float>(sumR);
}

} // namespace corvid::delay
