#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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
        : work(std::make_unique<float[]>(2 * (kSize + kPad))),
          reversed(std::make_unique<uint32_t[]>(kSize / 4)),
          cosines(std::make_unique<float[]>(kTablePoints / 4)),
          rotations(std::make_unique<float[]>(kSize + kPad))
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
        // Each pass's rotations laid out in order, so its butterflies read them four at a
        // time: read from the cosine table, or for a pass larger than the table, made by
        // stepping a rotation (kept in double so thousands of steps do not drift).
        float* c = rotations.get();
        for (int length = 16; length <= kSize; length *= 2) {
            const int q4 = length / 4;
            float* z = c + q4;
            if (length <= kTablePoints) {
                const int stride = kTablePoints / length;
                for (int j = 1; j < q4; ++j) {
                    c[j] = cosines[j * stride];
                    z[j] = cosines[(q4 - j) * stride];
                }
            } else {
                const double angle = 2.0 * std::numbers::pi / static_cast<double>(length);
                const double stepC = std::cos(angle), stepS = std::sin(angle);
                double rc = stepC, rz = stepS;
                for (int j = 1; j < q4; ++j) {
                    c[j] = static_cast<float>(rc);
                    z[j] = static_cast<float>(rz);
                    const double next = rc * stepC - rz * stepS;
                    rz = rz * stepC + rc * stepS;
                    rc = next;
                }
            }
            c = z + q4;
        }
    }

    // x (kSize values, natural order) to out (kSize values, layout above). x may be out.
    void forward(const float* x, float* out) noexcept
    {
        float* t = work.get();
        float* u = work.get() + kSize + kPad;
        const int done = firstPasses(x, u);
        // The further passes alternate between the two work buffers; the last one writes `out`.
        const float* from = u;
        float* to = t;
        const float* rotation = rotations.get();
        for (int length = 16; length <= done; length *= 2)
            rotation += length / 2;
        for (int length = done * 2; length <= kSize; length *= 2) {
            float* target = length == kSize ? out : to;
            combine(from, target, length, rotation, rotation + length / 4);
            rotation += length / 2;
            to = const_cast<float*>(from);
            from = target;
        }
    }

private:
    // The cosine table covers 4096 points at most; a larger last pass steps its rotation.
    static constexpr int kTablePoints = kSize < 4096 ? kSize : 4096;
    // Room after each work buffer and the rotations for the last, partly unused group of
    // four butterflies of a block.
    static constexpr int kPad = 4;
    static constexpr float kHalfRoot = 0.70710677f;

    // Two radix-4 passes over the bit-reversed input, then the pass over blocks of 8 values;
    // returns the block length done. Block b of the third pass takes the radix-4 outputs of
    // i = 2b and 2b + 1, whose reversed indices are r and r + M/8: walking r in order reads
    // the input four at a time. With SSE the pass of L = 16 follows in registers: its block
    // takes the 8-blocks of r and r + M/16.
    int firstPasses(const float* x, float* out) const noexcept
    {
        constexpr int q = kSize / 4, e = kSize / 8;
        int r0 = 0;
#if defined(__SSE2__)
        const __m128 half = _mm_set1_ps(kHalfRoot);
        // The 8-block of the four reversed indices from r: t[0..7], one index a lane.
        auto eightBlock = [&](int r, __m128* t) {
            __m128 s[8];
            for (int odd = 0; odd < 2; ++odd) {
                const float* p = x + r + odd * e;
                const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + q);
                const __m128 c = _mm_loadu_ps(p + 2 * q), d = _mm_loadu_ps(p + 3 * q);
                const __m128 ac = _mm_add_ps(a, c), bd = _mm_add_ps(b, d);
                s[4 * odd] = _mm_add_ps(ac, bd);
                s[4 * odd + 1] = _mm_sub_ps(a, c);
                s[4 * odd + 2] = _mm_sub_ps(ac, bd);
                s[4 * odd + 3] = _mm_sub_ps(b, d);
            }
            const __m128 v = _mm_mul_ps(_mm_sub_ps(s[5], s[7]), half);
            const __m128 w = _mm_mul_ps(_mm_add_ps(s[5], s[7]), half);
            t[0] = _mm_add_ps(s[0], s[4]);
            t[1] = _mm_add_ps(s[1], v);
            t[2] = s[2];
            t[3] = _mm_sub_ps(s[1], v);
            t[4] = _mm_sub_ps(s[0], s[4]);
            t[5] = _mm_add_ps(w, s[3]);
            t[6] = s[6];
            t[7] = _mm_sub_ps(w, s[3]);
        };
        const float* c = rotations.get(); // the pass of L = 16: cosines at 1..3, sines at 5..7
        constexpr int sixteenth = kSize / 16;
        for (; r0 < sixteenth; r0 += 4) {
            __m128 s[16];
            eightBlock(r0, s);
            eightBlock(r0 + sixteenth, s + 8);
            __m128 t[16];
            t[0] = _mm_add_ps(s[0], s[8]);
            t[8] = _mm_sub_ps(s[0], s[8]);
            t[4] = s[4];
            t[12] = s[12];
            for (int j = 1; j < 4; ++j) {
                const __m128 vc = _mm_set1_ps(c[j]), vz = _mm_set1_ps(c[4 + j]);
                const __m128 re = _mm_sub_ps(_mm_mul_ps(s[8 + j], vc), _mm_mul_ps(s[12 + j], vz));
                const __m128 im = _mm_add_ps(_mm_mul_ps(s[12 + j], vc), _mm_mul_ps(s[8 + j], vz));
                t[j] = _mm_add_ps(s[j], re);
                t[8 - j] = _mm_sub_ps(s[j], re);
                t[8 + j] = _mm_add_ps(im, s[4 + j]);
                t[16 - j] = _mm_sub_ps(im, s[4 + j]);
            }
            for (int g = 0; g < 16; g += 4)
                _MM_TRANSPOSE4_PS(t[g], t[g + 1], t[g + 2], t[g + 3]);
            for (int k = 0; k < 4; ++k) {
                float* o = out + 4 * reversed[r0 + k]; // 16 × (i / 4): i is a multiple of 4 here
                for (int g = 0; g < 4; ++g)
                    _mm_storeu_ps(o + 4 * g, t[4 * g + k]);
            }
        }
        return 16;
#endif
        for (; r0 < e; ++r0) {
            float s[8];
            for (int odd = 0; odd < 2; ++odd) {
                const int r = r0 + odd * e;
                const float a = x[r], b = x[r + q], c = x[r + 2 * q], d = x[r + 3 * q];
                s[4 * odd] = (a + c) + (b + d);
                s[4 * odd + 1] = a - c;
                s[4 * odd + 2] = (a + c) - (b + d);
                s[4 * odd + 3] = b - d;
            }
            float* o = out + 4 * reversed[r0];
            const float v = (s[5] - s[7]) * kHalfRoot;
            const float w = (s[5] + s[7]) * kHalfRoot;
            o[0] = s[0] + s[4];
            o[4] = s[0] - s[4];
            o[2] = s[2];
            o[6] = s[6];
            o[1] = s[1] + v;
            o[3] = s[1] - v;
            o[5] = w + s[3];
            o[7] = w - s[3];
        }
        return 8;
    }

    // One pass: every block of `length` values combines its two half-size transforms.
    static void combine(const float* from, float* to, int length, const float* c, const float* z) noexcept
    {
        const int h = length / 2, q4 = length / 4;
        for (int block = 0; block < kSize; block += length) {
            const float* s = from + block;
            float* o = to + block;
            int j = 1;
#if defined(__SSE2__)
            // Four butterflies at a time, the same arithmetic as one at a time.
            for (; j + 3 < q4; j += 4) {
                const __m128 a = _mm_loadu_ps(s + h + j), b = _mm_loadu_ps(s + h + q4 + j);
                const __m128 vc = _mm_loadu_ps(c + j), vz = _mm_loadu_ps(z + j);
                const __m128 re = _mm_sub_ps(_mm_mul_ps(a, vc), _mm_mul_ps(b, vz));
                const __m128 im = _mm_add_ps(_mm_mul_ps(b, vc), _mm_mul_ps(a, vz));
                const __m128 s0 = _mm_loadu_ps(s + j), s1 = _mm_loadu_ps(s + q4 + j);
                _mm_storeu_ps(o + j, _mm_add_ps(s0, re));
                _mm_storeu_ps(o + h - j - 3, reversed4(_mm_sub_ps(s0, re)));
                _mm_storeu_ps(o + h + j, _mm_add_ps(im, s1));
                _mm_storeu_ps(o + length - j - 3, reversed4(_mm_sub_ps(im, s1)));
            }
            // The rest (always three) as one more group whose fourth lane, j = L/4, reads
            // past the block into padding and writes what combineEnds then overwrites.
            if (j < q4) {
                j = q4 - 3;
                const __m128 a = _mm_loadu_ps(s + h + j), b = _mm_loadu_ps(s + h + q4 + j);
                const __m128 vc = _mm_loadu_ps(c + j), vz = _mm_loadu_ps(z + j);
                const __m128 re = _mm_sub_ps(_mm_mul_ps(a, vc), _mm_mul_ps(b, vz));
                const __m128 im = _mm_add_ps(_mm_mul_ps(b, vc), _mm_mul_ps(a, vz));
                const __m128 s0 = _mm_loadu_ps(s + j), s1 = _mm_loadu_ps(s + q4 + j);
                _mm_storeu_ps(o + j, _mm_add_ps(s0, re));
                _mm_storeu_ps(o + h - j - 3, reversed4(_mm_sub_ps(s0, re)));
                _mm_storeu_ps(o + h + j, _mm_add_ps(im, s1));
                _mm_storeu_ps(o + length - j - 3, reversed4(_mm_sub_ps(im, s1)));
                combineEnds(s, o, h, q4);
            }
#else
            combineEnds(s, o, h, q4);
            for (; j < q4; ++j)
                butterfly(s, o, j, h, q4, length, c[j], z[j]);
#endif
        }
    }

#if defined(__SSE2__)
    static __m128 reversed4(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
#endif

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
    // Per pass of L = 16 .. kSize: L/4 cosines, then L/4 sines (index 0 unused).
    std::unique_ptr<float[]> rotations;
};

using RealFft2048 = RealFft<11>;
using RealFft8192 = RealFft<13>;

// The 2048-point transform by its own name.
inline void realFft2048(RealFft2048& fft, const float* x, float* out) noexcept
{
    fft.forward(x, out);
}

} // namespace corvid::dsp
