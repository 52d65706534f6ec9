#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace corvid::dsp {

// Real FFT of 2^N points (N = 11 and 13 are the sizes in use). Output layout, with M = 2^N and
// K = M / 2: out[k] = Σ x[n] cos(2πkn/M) for k = 0..K, out[K + k] = +Σ x[n] sin(2πkn/M) for
// k = 1..K − 1. Spectrum displays, analysis tasks and the equalisers read that layout, so every
// caller shares this one transform.
//
// Radix-4 first passes over a bit-reversed input, then radix-2 passes that combine the real
// halves in place of complex ones. The tables and the work buffer are made at construction;
// `forward` allocates nothing. Not thread-safe: one object per thread.
template <int N>
class RealFft
{
    static_assert(N >= 4 && N <= 16, "the passes assume at least 16 points");

public:
    static constexpr int kSize = 1 << N;
    static constexpr int kHalf = kSize / 2;

    RealFft()
        : work(std::make_unique<float[]>(kSize)),
          reversed(std::make_unique<uint32_t[]>(kSize / 4)),
          cosines(std::make_unique<float[]>(kTablePoints / 4))
    {
        for (int i = 0; i < kSize / 4; ++i) {
            uint32_t r = 0;
            for (int bit = 0; bit < N - 2; ++bit)
                r |= ((static_cast<uint32_t>(i) >> bit) & 1u) << (N - 3 - bit);
            reversed[i] = r;
        }
        const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(kTablePoints);
        for (int k = 0; k < kTablePoints / 4; ++k)
            cosines[k] = std::cos(step * static_cast<float>(k));
    }

    // x (kSize values, natural order) to out (kSize values, layout above). x may be out.
    void forward(const float* x, float* out) noexcept
    {
        float* t = work.get();
        constexpr int q = kSize / 4;
        for (int i = 0; i < q; ++i) {
            const uint32_t r = reversed[i];
            const float a = x[r], b = x[r + q], c = x[r + 2 * q], d = x[r + 3 * q];
            t[4 * i] = (a + c) + (b + d);
            t[4 * i + 1] = a - c;
            t[4 * i + 2] = (a + c) - (b + d);
            t[4 * i + 3] = b - d;
        }
        constexpr float half = 0.70710677f;
        for (int i = 0; i < kSize; i += 8) {
            const float* s = t + i;
            float* o = out + i;
            const float v = (s[5] - s[7]) * half;
            const float u = (s[5] + s[7]) * half;
            o[0] = s[0] + s[4];
            o[4] = s[0] - s[4];
            o[2] = s[2];
            o[6] = s[6];
            o[1] = s[1] + v;
            o[3] = s[1] - v;
            o[5] = u + s[3];
            o[7] = u - s[3];
        }
        // Passes of L = 16 .. kSize alternate between the buffers; their count is even for
        // odd N, so the last one lands in `out`.
        const float* from = out;
        float* to = t;
        for (int length = 16; length <= kSize; length *= 2) {
            combine(from, to, length);
            const float* next = to;
            to = const_cast<float*>(from);
            from = next;
        }
        if (from != out) // even N: one copy back
            for (int i = 0; i < kSize; ++i)
                out[i] = from[i];
    }

private:
    // The cosine table covers 4096 points at most; a larger last pass steps its rotation.
    static constexpr int kTablePoints = kSize < 4096 ? kSize : 4096;

    void combine(const float* from, float* to, int length) const noexcept
    {
        const int h = length / 2, q4 = length / 4;
        if (length <= kTablePoints) {
            const int stride = kTablePoints / length;
            for (int block = 0; block < kSize; block += length) {
                const float* s = from + block;
                float* o = to + block;
                combineEnds(s, o, h, q4);
                for (int j = 1; j < q4; ++j)
                    butterfly(s, o, j, h, q4, length, cosines[j * stride], cosines[(q4 - j) * stride]);
            }
            return;
        }
        // Stepped rotation, kept in double so thousands of steps do not drift.
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(length);
        const double stepC = std::cos(angle), stepS = std::sin(angle);
        for (int block = 0; block < kSize; block += length) {
            const float* s = from + block;
            float* o = to + block;
            combineEnds(s, o, h, q4);
            double c = stepC, z = stepS;
            for (int j = 1; j < q4; ++j) {
                butterfly(s, o, j, h, q4, length, static_cast<float>(c), static_cast<float>(z));
                const double nc = c * stepC - z * stepS;
                z = z * stepC + c * stepS;
                c = nc;
            }
        }
    }

    static void combineEnds(const float* s, float* o, int h, int q4) noexcept
    {
        o[0] = s[0] + s[h];
        o[h] = s[0] - s[h];
        o[q4] = s[q4];
        o[h + q4] = s[h + q4];
    }

    static void butterfly(const float* s, float* o, int j, int h, int q4, int length, float c, float z) noexcept
    {
        const float re = s[h + j] * c - s[h + q4 + j] * z;
        const float im = s[h + q4 + j] * c + s[h + j] * z;
        o[j] = s[j] + re;
        o[h - j] = s[j] - re;
        o[h + j] = im + s[q4 + j];
        o[length - j] = im - s[q4 + j];
    }

    std::unique_ptr<float[]> work;
    std::unique_ptr<uint32_t[]> reversed;
    std::unique_ptr<float[]> cosines;
};

using RealFft2048 = RealFft<11>;
using RealFft8192 = RealFft<13>;

// The 2048-point transform by its own name.
inline void realFft2048(RealFft2048& fft, const float* x, float* out) noexcept
{
    fft.forward(x, out);
}

} // namespace corvid::dsp
