#include "engine/core/dsp/CatmullRomRing.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace corvid {

namespace {

// Keeps the size arithmetic within 32 bits (2^24 samples is about 87 s at 192 kHz).
constexpr float kMaxRingSamples = float(1 << 24);

} // namespace

CatmullRomRing::CatmullRomRing(float capacitySeconds, Allocate allocate) noexcept
    : allocate(allocate ? allocate : allocateZeroedSamples), capacity(capacitySeconds)
{
}

bool CatmullRomRing::prepare(float rate) noexcept
{
    if (!std::isfinite(rate) || rate <= 0.f || !(capacity >= 0.f))
        return false;
    const uint32_t needed = uint32_t(std::min(std::trunc(capacity * rate + 5.f), kMaxRingSamples));
    const int32_t newSize = int32_t(std::bit_ceil(needed));
    if (newSize != length) {
        // The new buffer first: a failure leaves the line as it was, never half sized.
        std::unique_ptr<float[]> fresh(allocate(std::size_t(newSize) + kSpare));
        if (!fresh)
            return false;
        buffer = std::move(fresh);
        length = newSize;
        mask = newSize - 1;
        longest = float(newSize - 4);
    }
    newest = length - 1;
    clear();
    return true;
}

void CatmullRomRing::clear() noexcept
{
    if (length > 0)
        std::fill(buffer.get(), buffer.get() + length + kSpare, 0.f);
}

} // namespace corvid
