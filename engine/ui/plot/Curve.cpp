#include "engine/ui/plot/Curve.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvid {

namespace {

// A double index as an int32, saturating (NaN gives 0), so odd x maps cannot overflow.
int32_t curveIndexFrom(double index)
{
    if (!(index > std::numeric_limits<int32_t>::min()))
        return index != index ? 0 : std::numeric_limits<int32_t>::min();
    if (!(index < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(index);
}

// Min and max of d[0 .. n - 1] folded into mn and mx; NaN samples leave both as they are.
void scanMinMax(const float* d, int64_t n, float& mn, float& mx)
{
    int64_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        // Four independent pairs of accumulators keep the min/max units busy. minps/maxps
        // return their second operand when either is NaN, so NaN samples drop out.
        __m128 lo0 = _mm_set1_ps(mn), lo1 = lo0, lo2 = lo0, lo3 = lo0;
        __m128 hi0 = _mm_set1_ps(mx), hi1 = hi0, hi2 = hi0, hi3 = hi0;
        for (; i + 16 <= n; i += 16) {
            const __m128 a = _mm_loadu_ps(d + i);
            const __m128 b = _mm_loadu_ps(d + i + 4);
            const __m128 c = _mm_loadu_ps(d + i + 8);
            const __m128 e = _mm_loadu_ps(d + i + 12);
            lo0 = _mm_min_ps(a, lo0);
            hi0 = _mm_max_ps(a, hi0);
            lo1 = _mm_min_ps(b, lo1);
            hi1 = _mm_max_ps(b, hi1);
            lo2 = _mm_min_ps(c, lo2);
            hi2 = _mm_max_ps(c, hi2);
            lo3 = _mm_min_ps(e, lo3);
            hi3 = _mm_max_ps(e, hi3);
        }
        for (; i + 4 <= n; i += 4) {
            const __m128 a = _mm_loadu_ps(d + i);
            lo0 = _mm_min_ps(a, lo0);
            hi0 = _mm_max_ps(a, hi0);
        }
        const __m128 lo = _mm_min_ps(_mm_min_ps(lo0, lo1), _mm_min_ps(lo2, lo3));
        const __m128 hi = _mm_max_ps(_mm_max_ps(hi0, hi1), _mm_max_ps(hi2, hi3));
        alignas(16) float los[4];
        alignas(16) float his[4];
        _mm_store_ps(los, lo);
        _mm_store_ps(his, hi);
        for (int j = 0; j < 4; ++j) {
            mn = std::min(mn, los[j]);
            mx = std::max(mx, his[j]);
        }
    }
#endif
    for (; i < n; ++i) {
        const float v = d[i];
        if (v < mn)
            mn = v;
        if (v > mx)
            mx = v;
    }
}

} // namespace

bool Curve::showsPoint(int32_t) const
{
    return true;
}

void Curve::getMinMax(float& min, float& max, int32_t first, int32_t last) const
{
    min = std::numeric_limits<float>::max();
    max = -std::numeric_limits<float>::max();
    const int32_t end = std::min(getCount(), last);
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        const float v = getValue(i);
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
}

int32_t Curve::getSegmentCount() const
{
    return 1;
}

IndexRange Curve::getSegment(int32_t) const
{
    const int32_t k = std::max(getCount() - 1, 0);
    return IndexRange::make(curveIndexFrom(std::floor(xToIndex(getX(0)))),
                            curveIndexFrom(std::ceil(xToIndex(getX(k)))));
}

float RawDataCurve::getValue(int32_t index) const
{
    const int32_t n = getCount();
    if (n <= 0)
        return 0.0f;
    return data()[std::clamp(index, 0, n - 1)];
}

void RawDataCurve::getMinMax(float& min, float& max, int32_t first, int32_t last) const
{
    const int32_t n = getCount();
    if (n <= 0)
        return;
    const float* d = data();
    const int32_t a = std::min(n - 1, std::max(first, 0));
    const int32_t b = std::min(n, std::max(last, 0));
    min = std::numeric_limits<float>::max();
    max = -std::numeric_limits<float>::max();
    if (b <= a) {
        // The sample at the clamped start (past the end: the last one), unless it is NaN.
        scanMinMax(d + a, 1, min, max);
        return;
    }
    scanMinMax(d + a, b - a, min, max);
}

} // namespace corvid
