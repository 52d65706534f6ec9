#include "engine/gfx/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvid {

namespace {

// zlib's own, for short runs and processors without carry-less multiplies.
uint32_t crc32Bytes(uint32_t crc, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const uInt n = uInt(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
        crc = uint32_t(crc32(uLong(crc), data, n));
        data += n;
        size -= n;
    }
    return crc;
}

#if defined(__x86_64__)

// Four 16-byte lanes folded forward by 64 bytes at a time, then into one lane, then 16 bytes at
// a time; the constants are x^k mod P for the reflected polynomial 0xEDB88320 at those
// distances. The lane left is congruent to everything folded into it, so the CRC of its 16 bytes
// followed by the tail is the CRC of the whole (no reduction of our own).
__attribute__((target("pclmul,sse2"))) __m128i foldLane(__m128i lane, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t crc32Folded(uint32_t crc, const uint8_t* data, size_t size)
{
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i by64 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by16 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    // The register's starting value goes into the first four bytes: the rest then starts at 0.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int32_t(~crc)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x0 = foldLane(x0, by64, load(data));
        x1 = foldLane(x1, by64, load(data + 16));
        x2 = foldLane(x2, by64, load(data + 32));
        x3 = foldLane(x3, by64, load(data + 48));
    }
    __m128i x = foldLane(x0, by16, x1);
    x = foldLane(x, by16, x2);
    x = foldLane(x, by16, x3);
    for (; size >= 16; data += 16, size -= 16)
        x = foldLane(x, by16, load(data));
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
    // ~0 in: zlib's register starts at 0, as the folded one does.
    return crc32Bytes(crc32Bytes(0xFFFFFFFFu, lane, 16), data, size);
}

bool hasCarrylessMultiply()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

} // namespace

uint32_t crc32Of(uint32_t crc, const uint8_t* data, size_t size)
{
#if defined(__x86_64__)
    if (size >= 64 && hasCarrylessMultiply())
        return crc32Folded(crc, data, size);
#endif
    return crc32Bytes(crc, data, size);
}

} // namespace corvid
