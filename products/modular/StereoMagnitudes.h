#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::modular {

// out[i] = max(|left[i]|, |right[i]|), NaN and ±Inf read as 0 (as finiteOrZero does), for
// the detectors that look at the louder channel of each frame.
inline void stereoMagnitudes(const float* left, const float* right, int n, float* out) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_and_ps(_mm_loadu_ps(left + i), magnitude);
        const __m128 r = _mm_and_ps(_mm_loadu_ps(right + i), magnitude);
        // A NaN fails the compare, so it is masked to 0 like an infinity.
        _mm_storeu_ps(out + i, _mm_max_ps(_mm_and_ps(l, _mm_cmple_ps(l, largest)), _mm_and_ps(r, _mm_cmple_ps(r, largest))));
    }
#endif
    for (; i < n; ++i) {
        const float l = std::fabs(left[i]), r = std::fabs(right[i]);
        out[i] = std::max(l <= FLT_MAX ? l : 0.0f, r <= FLT_MAX ? r : 0.0f);
    }
}

// The largest of stereoMagnitudes' values over n frames (0 for none), in one pass: a maximum
// is exact, so the order the frames are taken in changes nothing.
inline float stereoPeak(const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    const auto frames = [&](int at) {
        const __m128 l = _mm_and_ps(_mm_loadu_ps(left + at), magnitude);
        const __m128 r = _mm_and_ps(_mm_loadu_ps(right + at), magnitude);
        // A NaN fails the compare, so it is masked to 0 like an infinity.
        return _mm_max_ps(_mm_and_ps(l, _mm_cmple_ps(l, largest)), _mm_and_ps(r, _mm_cmple_ps(r, largest)));
    };
    __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        low = _mm_max_ps(frames(i), low);
        high = _mm_max_ps(frames(i + 4), high);
    }
    float lanes[8];
    _mm_storeu_ps(lanes, low);
    _mm_storeu_ps(lanes + 4, high);
    for (float lane : lanes)
        peak = std::max(peak, lane);
#endif
    for (; i < n; ++i) {
        const float l = std::fabs(left[i]), r = std::fabs(right[i]);
        peak = std::max(peak, std::max(l <= FLT_MAX ? l : 0.0f, r <= FLT_MAX ? r : 0.0f));
    }
    return peak;
}

} // namespace corvid::modular
