#pragma once

#include <cmath>
#include <numbers>

namespace corvid::dsp {

// The analysis window of the 2^N-point spectra: the inner points of a Hann window,
// w_k = 0.5 − 0.5 cos((k + 1) · 2π/(2^N + 1)), angle and cosine in single precision, scaled
// so the values sum to 2. A sine of amplitude A centred on a bin then reads a power of about
// A² there, so live displays, recordings and computed references share one scale.
// One immutable table per size, made on first use and shared by every reader.
template <int N>
const float* analysisWindow()
{
    static constexpr int kSize = 1 << N;
    struct Table
    {
        float values[kSize];
        Table()
        {
            const float step = 2.0f * std::numbers::pi_v<float> / float(kSize + 1);
            double sum = 0.0;
            for (int k = 0; k < kSize; ++k) {
                values[k] = 0.5f - 0.5f * std::cos(step * float(k + 1));
                sum += values[k];
            }
            const double scale = 2.0 / sum;
            for (int k = 0; k < kSize; ++k)
                values[k] = float(double(values[k]) * scale);
        }
    };
    static const Table table;
    return table.values;
}

} // namespace corvid::dsp
