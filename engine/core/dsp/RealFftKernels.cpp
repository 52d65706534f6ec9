#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/RealFft.h"

#include <cmath>
#include <cstring>
#include <numbers>

// The real transform of 2M points as a complex one of M = 4^P points: z[n] = x[2n] + i·x[2n+1].
// The complex transform runs P radix-4 passes in the self-sorting (Stockham) order: pass i
// reads sub-transforms of length n = M/4^i interleaved with stride s = 4^i and writes them
// as 4 interleaved transforms of length n/4, so the result comes out in natural order with
// no bit reversal. Values are split into real and imaginary arrays and the passes work on
// eight values at a time (four in the baseline build): along q (within a stride) once s ≥ 16;
// the first two passes (s = 1 and 4) work along p and transpose their outputs in registers. The last pass separates the
// two real transforms: X_k = E_k + W^k·O_k and X_{M−k} = conj(E_k − W^k·O_k).
//
// Plain multiplies and adds only, in one order, so the baseline and AVX2 builds give the
// same bits.

// The eight-lane helpers are always inlined, so no call ever passes a vector by the ABI the
// warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvid::dsp::realfft {

namespace {

using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));

// The passes for lanes of W floats: 8 for the AVX2 build, 4 for the baseline (whose 128-bit
// registers would otherwise take the eight-lane shuffles apart value by value).
template <typename V>
struct Passes
{
    static constexpr int W = int(sizeof(V) / sizeof(float));

    struct Complex
    {
        V re, im;
    };

    CORVID_KERNEL static V load(const float* p) noexcept
    {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    CORVID_KERNEL static void store(float* p, V v) noexcept { std::memcpy(p, &v, sizeof v); }

    CORVID_KERNEL static V splat(float f) noexcept { return V{} + f; }

    CORVID_KERNEL static V reverse(V v) noexcept
    {
        if constexpr (W == 8)
            return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
        else
            return __builtin_shufflevector(v, v, 3, 2, 1, 0);
    }

    // z[p .. p + W − 1] from the interleaved pairs at x[2p ..].
    CORVID_KERNEL static Complex loadPairs(const float* x) noexcept
    {
        const V lo = load(x), hi = load(x + W);
        if constexpr (W == 8)
            return {__builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14),
                    __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15)};
        else
            return {__builtin_shufflevector(lo, hi, 0, 2, 4, 6), __builtin_shufflevector(lo, hi, 1, 3, 5, 7)};
    }

    CORVID_KERNEL static Complex rotate(Complex a, V c, V s) noexcept
    {
        return {a.re * c - a.im * s, a.re * s + a.im * c};
    }

    // y_k = Σ_j in_j · (−i)^{jk}; the rotations by the pass's twiddles follow separately.
    CORVID_KERNEL static void radix4(const Complex (&in)[4], Complex (&y)[4]) noexcept
    {
        const V apcR = in[0].re + in[2].re, apcI = in[0].im + in[2].im;
        const V amcR = in[0].re - in[2].re, amcI = in[0].im - in[2].im;
        const V bpdR = in[1].re + in[3].re, bpdI = in[1].im + in[3].im;
        const V bmdR = in[1].re - in[3].re, bmdI = in[1].im - in[3].im;
        y[0] = {apcR + bpdR, apcI + bpdI};
        y[1] = {amcR + bmdI, amcI - bmdR};
        y[2] = {apcR - bpdR, apcI - bpdI};
        y[3] = {amcR - bmdI, amcI + bmdR};
    }

    // The three rotations of a butterfly: six rows of `count` values from `w`, read at `at`.
    CORVID_KERNEL static void rotateOutputs(Complex (&y)[4], const float* w, int count, int at) noexcept
    {
        for (int k = 1; k < 4; ++k) {
            const float* t = w + 2 * (k - 1) * count + at;
            y[k] = rotate(y[k], load(t), load(t + count));
        }
    }

    // Rows v0..v3, lane l holding p + l, to memory as p's four values, then p + 1's, ...
    CORVID_KERNEL static void storeTransposed(float* d, const V (&v)[4]) noexcept
    {
        if constexpr (W == 8) {
            const V a = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const V b = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const V c = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const V e = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
            const V p04 = __builtin_shufflevector(a, c, 0, 1, 8, 9, 4, 5, 12, 13);
            const V p15 = __builtin_shufflevector(a, c, 2, 3, 10, 11, 6, 7, 14, 15);
            const V p26 = __builtin_shufflevector(b, e, 0, 1, 8, 9, 4, 5, 12, 13);
            const V p37 = __builtin_shufflevector(b, e, 2, 3, 10, 11, 6, 7, 14, 15);
            store(d, __builtin_shufflevector(p04, p15, 0, 1, 2, 3, 8, 9, 10, 11));
            store(d + 8, __builtin_shufflevector(p26, p37, 0, 1, 2, 3, 8, 9, 10, 11));
            store(d + 16, __builtin_shufflevector(p04, p15, 4, 5, 6, 7, 12, 13, 14, 15));
            store(d + 24, __builtin_shufflevector(p26, p37, 4, 5, 6, 7, 12, 13, 14, 15));
        } else {
            const V a = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
            const V b = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
            const V c = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
            const V e = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
            store(d, __builtin_shufflevector(a, c, 0, 1, 4, 5));
            store(d + 4, __builtin_shufflevector(a, c, 2, 3, 6, 7));
            store(d + 8, __builtin_shufflevector(b, e, 0, 1, 4, 5));
            store(d + 12, __builtin_shufflevector(b, e, 2, 3, 6, 7));
        }
    }

    // Rows v0..v3 whose lanes are q = 0..3 of p (and of p + 1 in the upper half) to memory
    // as p's four rows, then p + 1's.
    CORVID_KERNEL static void storeRowsOfFour(float* d, const V (&v)[4]) noexcept
    {
        if constexpr (W == 8) {
            store(d, __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3, 8, 9, 10, 11));
            store(d + 8, __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3, 8, 9, 10, 11));
            store(d + 16, __builtin_shufflevector(v[0], v[1], 4, 5, 6, 7, 12, 13, 14, 15));
            store(d + 24, __builtin_shufflevector(v[2], v[3], 4, 5, 6, 7, 12, 13, 14, 15));
        } else {
            for (int k = 0; k < 4; ++k)
                store(d + 4 * k, v[k]);
        }
    }

    CORVID_KERNEL static void run(const Tables& t, const float* x, float* out) noexcept
    {
        const int m = t.half;
        float* const bufA = t.work;
        float* const bufB = t.work + 2 * m;
        const float* w = t.passRotations;
        const int quarter = m / 4;

        // s = 1: the butterflies of p .. p + W − 1 read z[p + j·M/4], deinterleaved from x.
        for (int p = 0; p < quarter; p += W) {
            Complex in[4];
            for (int j = 0; j < 4; ++j)
                in[j] = loadPairs(x + 2 * (p + j * quarter));
            Complex y[4];
            radix4(in, y);
            rotateOutputs(y, w, quarter, p);
            storeTransposed(bufB + 4 * p, {y[0].re, y[1].re, y[2].re, y[3].re});
            storeTransposed(bufB + m + 4 * p, {y[0].im, y[1].im, y[2].im, y[3].im});
        }
        w += 6 * quarter;
        // s = 4: lanes hold (p, q), q = 0..3; the rotations are laid out four to a p.
        for (int at = 0; at < quarter; at += W) {
            Complex in[4];
            for (int j = 0; j < 4; ++j)
                in[j] = {load(bufB + at + j * quarter), load(bufB + m + at + j * quarter)};
            Complex y[4];
            radix4(in, y);
            rotateOutputs(y, w, quarter, at);
            storeRowsOfFour(bufA + 4 * at, {y[0].re, y[1].re, y[2].re, y[3].re});
            storeRowsOfFour(bufA + m + 4 * at, {y[0].im, y[1].im, y[2].im, y[3].im});
        }
        w += 6 * quarter;
        // s ≥ 16: W values of q at a time under one rotation per p. The last pass (n = 4)
        // has none.
        float* from = bufA;
        float* to = bufB;
        for (int s = 16; s < m; s *= 4) {
            const int n1 = m / (4 * s);
            for (int p = 0; p < n1; ++p) {
                V rot[6];
                for (int r = 0; r < 6; ++r)
                    rot[r] = splat(n1 > 1 ? w[r * n1 + p] : (r % 2 == 0 ? 1.0f : 0.0f));
                for (int q = 0; q < s; q += W) {
                    Complex in[4];
                    for (int j = 0; j < 4; ++j) {
                        const int at = q + s * p + j * quarter;
                        in[j] = {load(from + at), load(from + m + at)};
                    }
                    Complex y[4];
                    radix4(in, y);
                    if (n1 > 1)
                        for (int k = 1; k < 4; ++k)
                            y[k] = rotate(y[k], rot[2 * (k - 1)], rot[2 * k - 1]);
                    for (int k = 0; k < 4; ++k) {
                        const int at = q + s * (4 * p + k);
                        store(to + at, y[k].re);
                        store(to + m + at, y[k].im);
                    }
                }
            }
            if (n1 > 1)
                w += 6 * n1;
            float* swap = from;
            from = to;
            to = swap;
        }

        // Z is in `from`, natural order. Separate the two real transforms: for k and M − k,
        // E = (Z_k + conj Z_{M−k}) / 2, O = −i (Z_k − conj Z_{M−k}) / 2, T = W^k·O.
        const float* zr = from;
        const float* zi = from + m;
        const float* cosines = t.postRotations;
        const float* sines = t.postRotations + (m / 2 + 1);
        const V half = splat(0.5f);
        for (int k = 1; k <= m / 2; k += W) {
            const int mirror = m - k - (W - 1);
            const V ar = load(zr + k), ai = load(zi + k);
            const V cr = reverse(load(zr + mirror)), ci = reverse(load(zi + mirror));
            const V er = half * (ar + cr), ei = half * (ai - ci);
            const V orr = half * (ai + ci), oi = half * (cr - ar);
            const V wc = load(cosines + k), ws = load(sines + k);
            const V tr = wc * orr - ws * oi, ti = wc * oi + ws * orr;
            store(out + k, er + tr);
            store(out + m + k, -(ei + ti));
            store(out + mirror, reverse(er - tr));
            store(out + m + mirror, reverse(ei - ti));
        }
        const float z0r = zr[0], z0i = zi[0];
        out[0] = z0r + z0i;
        out[m] = z0r - z0i;
    }
};

void forwardBaseline(const Tables& t, const float* x, float* out) noexcept
{
    Passes<Lanes4>::run(t, x, out);
}

CORVID_TARGET_FMA void forwardAvx2(const Tables& t, const float* x, float* out) noexcept
{
    Passes<Lanes8>::run(t, x, out);
}

// cos and −sin of 2πk/n, exact on the axes.
void forwardRotation(int64_t k, int64_t n, float& c, float& s)
{
    k %= n;
    if ((4 * k) % n == 0) {
        const int quadrant = int(4 * k / n);
        constexpr float cosines[] = {1.0f, 0.0f, -1.0f, 0.0f};
        c = cosines[quadrant];
        s = -cosines[(quadrant + 3) % 4];
        return;
    }
    const double angle = 2.0 * std::numbers::pi * double(k) / double(n);
    c = float(std::cos(angle));
    s = float(-std::sin(angle));
}

} // namespace

size_t passRotationCount(int half) noexcept
{
    // s = 1 and s = 4 take M/4 entries each; s ≥ 16 one per p, for the passes with n ≥ 16.
    size_t count = 2 * size_t(half / 4);
    for (int s = 16; 4 * s < half; s *= 4)
        count += size_t(half / (4 * s));
    return 6 * count;
}

void makeTables(int half, float* passRotations, float* postRotations)
{
    const int m = half;
    float* w = passRotations;
    // Rows: cos w1, −sin w1, cos w2, −sin w2, cos w3, −sin w3, each `count` long.
    auto fill = [&](int count, int n, auto pOf) {
        for (int at = 0; at < count; ++at)
            for (int k = 1; k < 4; ++k)
                forwardRotation(int64_t(k) * pOf(at), n, w[2 * (k - 1) * count + at], w[(2 * k - 1) * count + at]);
        w += 6 * count;
    };
    fill(m / 4, m, [](int at) { return at; });
    fill(m / 4, m / 4, [](int at) { return at / 4; });
    for (int s = 16; 4 * s < m; s *= 4)
        fill(m / (4 * s), m / s, [](int at) { return at; });

    float* cosines = postRotations;
    float* sines = postRotations + (m / 2 + 1);
    for (int k = 0; k <= m / 2; ++k)
        forwardRotation(k, 2 * int64_t(m), cosines[k], sines[k]);
}

void forward(const Tables& tables, const float* x, float* out) noexcept
{
    dsp::pick(forwardBaseline, forwardAvx2)(tables, x, out);
}

} // namespace corvid::dsp::realfft

#pragma GCC diagnostic pop
