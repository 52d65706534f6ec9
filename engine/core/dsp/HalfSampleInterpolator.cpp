#include "engine/core/dsp/HalfSampleInterpolator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace corvid {

HalfSampleInterpolator::HalfSampleInterpolator() noexcept
{
    // A Hann-windowed sinc sampled at the half-sample positions i − 15.5.
    for (int i = 0; i < kTapCount; ++i) {
        const double x = (i - 16) * std::numbers::pi + std::numbers::pi / 2;
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        const double window = 0.5 - 0.5 * std::cos(double(float(i + 1) * kWindowStep));
        taps[i] = float(sinc * window);
    }
}

void HalfSampleInterpolator::reset() noexcept
{
    position = 0;
    std::fill(std::begin(history), std::end(history), 0.f);
    delayedFrame = halfFrame = {0.f, 0.f};
}

} // namespace corvid
