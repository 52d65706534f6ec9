#include "products/frequencyshifter/FrequencyShifterKernels.h"

#include "engine/core/dsp/CpuDispatch.h"


namespace corvid::frequencyshifter {

namespace {

CORVID_KERNEL void shifterCosSinBody(const double* phase, double* cosine, double* sine, int n) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    for (int i = 0; i < n; ++i) {
        // The nearest quarter cycle q and the rest, within ±1/8 cycle (exact: q/4 is near phase).
        // Adding and taking away 1.5·2^52 rounds to the nearest whole number, in every build.
        constexpr double round = 6755399441055744.0;
        const double q = (4.0 * phase[i] + round) - round;
        const double t = twoPi * (phase[i] - 0.25 * q);
        const double t2 = t * t;
        // Taylor series to t^15 and t^16: the first term left out is below 2e-17 at π/4.
        double s = 1.0 / 1307674368000.0;
        s = s * -t2 + 1.0 / 6227020800.0;
        s = s * -t2 + 1.0 / 39916800.0;
        s = s * -t2 + 1.0 / 362880.0;
        s = s * -t2 + 1.0 / 5040.0;
        s = s * -t2 + 1.0 / 120.0;
        s = s * -t2 + 1.0 / 6.0;
        s = t - t * t2 * s;
        double c = 1.0 / 20922789888000.0;
        c = c * -t2 + 1.0 / 87178291200.0;
        c = c * -t2 + 1.0 / 479001600.0;
        c = c * -t2 + 1.0 / 3628800.0;
        c = c * -t2 + 1.0 / 40320.0;
        c = c * -t2 + 1.0 / 720.0;
        c = c * -t2 + 1.0 / 24.0;
        c = c * t2 - 0.5;
        c = 1.0 + t2 * c;
        // Turn by q quarters: 0 (c, s), 1 (−s, c), 2 (−c, −s), 3 (s, −c), without branches.
        const long k = static_cast<long>(q) & 3;
        const double swap = static_cast<double>(k & 1);
        const double keep = 1.0 - swap;
        const double signCos = (k == 1 || k == 2) ? -1.0 : 1.0;
        const double signSin = (k >= 2) ? -1.0 : 1.0;
        cosine[i] = signCos * (keep * c + swap * s);
        sine[i] = signSin * (keep * s + swap * c);
    }
}

void shifterCosSinBaseline(const double* phase, double* cosine, double* sine, int n) noexcept
{
    shifterCosSinBody(phase, cosine, sine, n);
}

CORVID_TARGET_FMA void shifterCosSinFma(const double* phase, double* cosine, double* sine, int n) noexcept
{
    shifterCosSinBody(phase, cosine, sine, n);
}

} // namespace

void cosSinOfCycles(const double* phase, double* cosine, double* sine, int n) noexcept
{
    dsp::pick(shifterCosSinBaseline, shifterCosSinFma)(phase, cosine, sine, n);
}

} // namespace corvid::frequencyshifter
