#include "products/equalizer/EqualizerKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__)
#define CORVID_EQ_WIDE 1
// A third build of the stage loop, for CPUs with AVX-512: four stages to a vector where the
// fused build has two (lane by lane the same operations, so the same bits as the other two).
#define CORVID_TARGET_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma")))
#endif

namespace corvid::equalizer {

namespace {

bool cpuHasWide() noexcept
{
#ifdef CORVID_EQ_WIDE
    __builtin_cpu_init(); // may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

// Chosen while the engine loads (no guarded static on the audio thread); tests turn it off.
std::atomic<bool> widePath{cpuHasWide()};

bool wideInUse() noexcept
{
    return widePath.load(std::memory_order_relaxed) && dsp::fmaInUse();
}

// Taps 0..15 of the even phase; tap m weighs the input m frames back and equals tap 31 − m.
constexpr float evenTaps[16] = {-2.47217595e-05f, 0.000236315798f, -0.000696030154f, 0.00144506025f,
                                -0.00252991798f,  0.00400618184f,  -0.00594498403f,  0.00844441354f,
                                -0.0116503229f,   0.0157965515f,   -0.0212890953f,   0.0289024189f,
                                -0.0403119102f,   0.0599034131f,   -0.103818908f,    0.317543507f};

using FloatPair = float __attribute__((vector_size(8)));

CORVID_KERNEL float finite(float x) noexcept { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// G stages in one pass: stage g of frame i needs stage g − 1 of the same frame only, so the
// next frame's first stage runs beside this frame's later ones.
template <int G>
CORVID_KERNEL void runGroup(const StageCoefficients* const* stages, StageState* const* s, StereoFrame* frames,
                            int n) noexcept
{
    LanePair x1[G], x2[G], y1[G], y2[G];
    StageCoefficients c[G];
    for (int g = 0; g < G; ++g) {
        c[g] = *stages[g];
        x1[g] = s[g]->x1;
        x2[g] = s[g]->x2;
        y1[g] = s[g]->y1;
        y2[g] = s[g]->y2;
    }
    for (int i = 0; i < n; ++i) {
        LanePair x = {frames[i].left, frames[i].right};
        for (int g = 0; g < G; ++g) {
            const StageCoefficients& k = c[g];
            // What the history gives is summed before the input arrives, so the input waits on
            // one multiply and one addition, and the recursion on one multiply and one subtraction.
            const LanePair history = (k.b1 * x1[g] + k.b2 * x2[g]) - k.a2 * y2[g];
            const LanePair y = (k.b0 * x + history) - k.a1 * y1[g];
            x2[g] = x1[g];
            x1[g] = x;
            y2[g] = y1[g];
            y1[g] = y;
            // Between stages the signal is a float pair. Converted as a vector: GCC folds a pair
            // built from two casts to float back into y, dropping the rounding.
            x = __builtin_convertvector(__builtin_convertvector(y, FloatPair), LanePair);
        }
        frames[i] = {static_cast<float>(x[0]), static_cast<float>(x[1])};
    }
    for (int g = 0; g < G; ++g) {
        s[g]->x1 = x1[g];
        s[g]->x2 = x2[g];
        s[g]->y1 = y1[g];
        s[g]->y2 = y2[g];
    }
}

// Two stages' lanes side by side: {first left, first right, second left, second right}.
using LaneQuad = double __attribute__((vector_size(32)));
using FloatQuad = float __attribute__((vector_size(16)));

// Vectors of four go by reference: by value they would take a different calling convention
// in the build without AVX.
CORVID_KERNEL void quadOf(LaneQuad& out, const LanePair& low, const LanePair& high) noexcept
{
    out = __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

// Two frames as one vector, each read and written on its own: an access that spanned two
// frames would wait for the separate stores that wrote them.
CORVID_KERNEL void loadFrames(LaneQuad& out, const StereoFrame& low, const StereoFrame& high) noexcept
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&low));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&high));
    const FloatQuad f = std::bit_cast<FloatQuad>(_mm_unpacklo_epi64(a, b));
    // Element by element: GCC makes one widening of it, and two halves of a vector conversion.
    out = LaneQuad{f[0], f[1], f[2], f[3]};
}

CORVID_KERNEL void storeFrames(const LaneQuad& y, StereoFrame& low, StereoFrame& high) noexcept
{
    const __m128 r = std::bit_cast<__m128>(__builtin_convertvector(y, FloatQuad));
    _mm_storel_pi(reinterpret_cast<__m64*>(&low), r);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&high), r);
}

CORVID_KERNEL void loadFrame(LaneQuad& out, const StereoFrame& f) noexcept
{
    const FloatQuad v = std::bit_cast<FloatQuad>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&f)));
    out = LaneQuad{v[0], v[1], v[2], v[3]};
}

CORVID_KERNEL void roundToFloat(LaneQuad& out, const LaneQuad& y) noexcept
{
    const FloatQuad f = __builtin_convertvector(y, FloatQuad);
    out = LaneQuad{f[0], f[1], f[2], f[3]};
}

// One half (already float values) into a frame.
CORVID_KERNEL void storeLow(const LaneQuad& y, StereoFrame& f) noexcept
{
    const __m128 r = std::bit_cast<__m128>(__builtin_convertvector(y, FloatQuad));
    _mm_storel_pi(reinterpret_cast<__m64*>(&f), r);
}

CORVID_KERNEL void storeHigh(const LaneQuad& y, StereoFrame& f) noexcept
{
    const __m128 r = std::bit_cast<__m128>(__builtin_convertvector(y, FloatQuad));
    _mm_storeh_pi(reinterpret_cast<__m64*>(&f), r);
}

// One stage alone on frames [from, to).
CORVID_KERNEL void runOne(const StageCoefficients& k, StageState& s, StereoFrame* frames, int from, int to) noexcept
{
    LanePair x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    for (int i = from; i < to; ++i) {
        const LanePair x = {frames[i].left, frames[i].right};
        const LanePair history = (k.b1 * x1 + k.b2 * x2) - k.a2 * y2;
        const LanePair y = (k.b0 * x + history) - k.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        frames[i] = {static_cast<float>(y[0]), static_cast<float>(y[1])};
    }
    s = {x1, x2, y1, y2};
}

// Four stages, two to a vector, so each operation serves two stages. Stage k runs `lag`
// frames behind stage k − 1 and takes what that stage gave `lag` steps before: no stage
// waits on the one before it within a step, so the steps overlap (with a shorter lag the
// hand-over, rounding included, would chain the steps). Every stage does exactly what it
// would alone, in the same order, so the bits are the same.
constexpr int lag = 4;

CORVID_KERNEL void runFour(const StageCoefficients* const* c, StageState* const* s, StereoFrame* frames, int n) noexcept
{
    // The stages ahead start alone, until each one behind has its first frame.
    for (int k = 0; k < 3; ++k)
        runOne(*c[k], *s[k], frames, 0, (3 - k) * lag);

    LaneQuad b0[2], b1[2], b2[2], a1[2], a2[2], x1[2], x2[2], y1[2], y2[2];
    for (int p = 0; p < 2; ++p) {
        const StageCoefficients& l = *c[2 * p];
        const StageCoefficients& h = *c[2 * p + 1];
        quadOf(b0[p], l.b0, h.b0);
        quadOf(b1[p], l.b1, h.b1);
        quadOf(b2[p], l.b2, h.b2);
        quadOf(a1[p], l.a1, h.a1);
        quadOf(a2[p], l.a2, h.a2);
        quadOf(x1[p], s[2 * p]->x1, s[2 * p + 1]->x1);
        quadOf(x2[p], s[2 * p]->x2, s[2 * p + 1]->x2);
        quadOf(y1[p], s[2 * p]->y1, s[2 * p + 1]->y1);
        quadOf(y2[p], s[2 * p]->y2, s[2 * p + 1]->y2);
    }
    // Step i: stage k on frame i − k·lag. A stage takes what the one before it gave `lag`
    // steps ago straight from the registers (out[j] holds step i − lag + j's outputs, rounded),
    // so only the first stage reads the buffer and only the last writes it. Until then the
    // three stages ahead have left their outputs in the buffer.
    constexpr int ahead = 3 * lag;
    const int end = n - (n - ahead) % lag; // whole rounds of lag steps
    LaneQuad out[2][lag];
    for (int j = 0; j < lag; ++j) {
        loadFrames(out[0][j], frames[2 * lag + j], frames[lag + j]);
        loadFrames(out[1][j], frames[j], frames[j]);
    }
    for (int i = ahead; i < end; i += lag) {
        for (int j = 0; j < lag; ++j) {
            LaneQuad first;
            loadFrame(first, frames[i + j]);
            const LaneQuad x[2] = {__builtin_shufflevector(first, out[0][j], 0, 1, 4, 5),
                                   __builtin_shufflevector(out[0][j], out[1][j], 2, 3, 4, 5)};
            for (int p = 0; p < 2; ++p) {
                const LaneQuad history = (b1[p] * x1[p] + b2[p] * x2[p]) - a2[p] * y2[p];
                const LaneQuad y = (b0[p] * x[p] + history) - a1[p] * y1[p];
                x2[p] = x1[p];
                x1[p] = x[p];
                y2[p] = y1[p];
                y1[p] = y;
                // Between stages the signal is a float pair.
                roundToFloat(out[p][j], y);
            }
            storeHigh(out[1][j], frames[i + j - ahead]);
        }
    }
    // What the stages ahead gave in the last round, for the ones behind to finish.
    for (int j = 0; j < lag; ++j) {
        storeLow(out[1][j], frames[end - ahead + j]);
        storeFrames(out[0][j], frames[end - lag + j], frames[end - 2 * lag + j]);
    }
    for (int p = 0; p < 2; ++p)
        for (int h = 0; h < 2; ++h)
            *s[2 * p + h] = {LanePair{x1[p][2 * h], x1[p][2 * h + 1]}, LanePair{x2[p][2 * h], x2[p][2 * h + 1]},
                             LanePair{y1[p][2 * h], y1[p][2 * h + 1]}, LanePair{y2[p][2 * h], y2[p][2 * h + 1]}};

    // Each stage finishes alone from where the rounds left it, after the one before it.
    for (int k = 0; k < 4; ++k)
        runOne(*c[k], *s[k], frames, end - k * lag, n);
}

CORVID_KERNEL void runStagesBody(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames,
                                 int n) noexcept
{
    int done = 0;
    if (n >= 3 * lag)
        for (; stages - done >= 4; done += 4)
            runFour(c + done, s + done, frames, n);
    for (; stages - done >= 4; done += 4)
        runGroup<4>(c + done, s + done, frames, n);
    switch (stages - done) {
    case 3:
        runGroup<3>(c + done, s + done, frames, n);
        break;
    case 2:
        runGroup<2>(c + done, s + done, frames, n);
        break;
    case 1:
        runGroup<1>(c + done, s + done, frames, n);
        break;
    default:
        break;
    }
}

#ifdef CORVID_EQ_WIDE
// Four stages to a vector ("part"), P parts in one pass: stages 0..3 in part 0 ({0 left,
// 0 right, 1 left, ...}), 4..7 in part 1, and so on. At step t stage k works on frame t − k·wideLag
// and takes what stage k − 1 gave wideLag steps before, so no stage waits on another within a
// step. Steps run from the first stage's first frame to the last stage's last; a stage outside
// its frames at a step keeps its state, so the ramps in and out need no stage run alone, and a
// part whose four stages all lie outside skips the step (what it would give feeds only stages
// that lie outside too). Every stage does exactly what it would alone, in the same order, so
// the bits are the same.
using LaneOct = double __attribute__((vector_size(64)));
// Measured: a lag of 3 beats 1, 2 and 4 with two parts (shorter ramps against a looser
// hand-over), and 2 with three.
constexpr int wideLag = 3;

template <int P>
struct WideStages
{
    static constexpr int ahead = (4 * P - 1) * wideLag;
    LaneOct b0[P], b1[P], b2[P], a1[P], a2[P], x1[P], x2[P], y1[P], y2[P];
    // out[p][j]: part p's outputs, rounded to float, of the step t with t mod wideLag = j.
    LaneOct out[P][wideLag];
};

CORVID_KERNEL CORVID_TARGET_WIDE LaneOct octOf(const LanePair& a, const LanePair& b, const LanePair& c,
                                               const LanePair& d) noexcept
{
    return LaneOct{a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]};
}

// One step; `Masked`: some stage lies outside the block's frames (then `t` decides which).
template <bool Masked, int P>
CORVID_KERNEL CORVID_TARGET_WIDE void wideStep(WideStages<P>& e, StereoFrame* frames, int n, int t, int j) noexcept
{
    // The first stage's frame in every pair of lanes (the shift below takes lanes 6 and 7).
    // The intrinsics are the zero-masked forms with every lane kept, the same instructions:
    // GCC 12 warns of the undefined source the plain forms pass.
    constexpr __mmask8 all = 0xff;
    __m512d first = _mm512_setzero_pd();
    if (!Masked || t < n)
        first = _mm512_maskz_broadcast_f64x2(
            all, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frames + t)))));
    // Two bits a stage (its lanes), stage k at bits 2k and 2k + 1: those at a frame of the block.
    uint64_t mask = 0;
    if constexpr (Masked)
        for (int k = 0; k < 4 * P; ++k)
            if (t - k * wideLag >= 0 && t - k * wideLag < n)
                mask |= uint64_t{3} << (2 * k);
    // Each stage's input: the output of the stage before it, wideLag steps ago.
    LaneOct x[P];
    x[0] = LaneOct(_mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(all, _mm512_castpd_si512(e.out[0][j]), _mm512_castpd_si512(first), 6)));
    for (int p = 1; p < P; ++p)
        x[p] = LaneOct(_mm512_castsi512_pd(_mm512_maskz_alignr_epi64(all, _mm512_castpd_si512(e.out[p][j]),
                                                                     _mm512_castpd_si512(e.out[p - 1][j]), 6)));
    __m256 rounded = _mm256_setzero_ps();
    for (int p = 0; p < P; ++p) {
        const auto valid = static_cast<__mmask8>(mask >> (8 * p));
        if (Masked && valid == 0)
            continue;
        const LaneOct history = (e.b1[p] * e.x1[p] + e.b2[p] * e.x2[p]) - e.a2[p] * e.y2[p];
        const LaneOct y = (e.b0[p] * x[p] + history) - e.a1[p] * e.y1[p];
        if constexpr (Masked) {
            e.x2[p] = _mm512_mask_blend_pd(valid, e.x2[p], e.x1[p]);
            e.x1[p] = _mm512_mask_blend_pd(valid, e.x1[p], x[p]);
            e.y2[p] = _mm512_mask_blend_pd(valid, e.y2[p], e.y1[p]);
            e.y1[p] = _mm512_mask_blend_pd(valid, e.y1[p], y);
        } else {
            e.x2[p] = e.x1[p];
            e.x1[p] = x[p];
            e.y2[p] = e.y1[p];
            e.y1[p] = y;
        }
        // Between stages the signal is a float pair. Intrinsics: GCC splits the vector
        // conversions into halves, which lengthens the hand-over.
        rounded = _mm512_maskz_cvtpd_ps(all, y);
        e.out[p][j] = _mm512_maskz_cvtps_pd(all, rounded);
    }
    // A frame done is the last stage's, so the last part ran and left `rounded`.
    const int done = t - WideStages<P>::ahead;
    if (!Masked || (done >= 0 && done < n))
        _mm_storeh_pi(reinterpret_cast<__m64*>(frames + done), _mm256_extractf128_ps(rounded, 1));
}

template <int P>
CORVID_KERNEL CORVID_TARGET_WIDE void runWide(const StageCoefficients* const* c, StageState* const* s,
                                              StereoFrame* frames, int n) noexcept
{
    using Stages = WideStages<P>;
    Stages e;
    for (int p = 0; p < P; ++p) {
        const StageCoefficients* const* k = c + 4 * p;
        StageState* const* h = s + 4 * p;
        e.b0[p] = octOf(k[0]->b0, k[1]->b0, k[2]->b0, k[3]->b0);
        e.b1[p] = octOf(k[0]->b1, k[1]->b1, k[2]->b1, k[3]->b1);
        e.b2[p] = octOf(k[0]->b2, k[1]->b2, k[2]->b2, k[3]->b2);
        e.a1[p] = octOf(k[0]->a1, k[1]->a1, k[2]->a1, k[3]->a1);
        e.a2[p] = octOf(k[0]->a2, k[1]->a2, k[2]->a2, k[3]->a2);
        e.x1[p] = octOf(h[0]->x1, h[1]->x1, h[2]->x1, h[3]->x1);
        e.x2[p] = octOf(h[0]->x2, h[1]->x2, h[2]->x2, h[3]->x2);
        e.y1[p] = octOf(h[0]->y1, h[1]->y1, h[2]->y1, h[3]->y1);
        e.y2[p] = octOf(h[0]->y2, h[1]->y2, h[2]->y2, h[3]->y2);
        for (int j = 0; j < wideLag; ++j)
            e.out[p][j] = LaneOct{};
    }
    const int steps = n + Stages::ahead;
    int t = 0;
    for (; t < std::min(Stages::ahead, n); ++t)
        wideStep<true>(e, frames, n, t, t % wideLag);
    // Whole rounds of wideLag steps, each stage inside the block throughout.
    for (; t + wideLag <= n; t += wideLag)
        for (int j = 0; j < wideLag; ++j)
            wideStep<false>(e, frames, n, t + j, j);
    for (; t < n; ++t)
        wideStep<false>(e, frames, n, t, t % wideLag);
    for (; t < steps; ++t)
        wideStep<true>(e, frames, n, t, t % wideLag);
    for (int p = 0; p < P; ++p)
        for (int q = 0; q < 4; ++q) {
            StageState& h = *s[4 * p + q];
            h.x1 = LanePair{e.x1[p][2 * q], e.x1[p][2 * q + 1]};
            h.x2 = LanePair{e.x2[p][2 * q], e.x2[p][2 * q + 1]};
            h.y1 = LanePair{e.y1[p][2 * q], e.y1[p][2 * q + 1]};
            h.y2 = LanePair{e.y2[p][2 * q], e.y2[p][2 * q + 1]};
        }
}

// Twelve stages to a pass where there are, then eight; the rest, and blocks shorter than a
// pass's ramps, take the other loops.
CORVID_TARGET_WIDE void runStagesWide(const StageCoefficients* const* c, StageState* const* s, int stages,
                                      StereoFrame* frames, int n) noexcept
{
    int done = 0;
    if (n >= WideStages<3>::ahead)
        for (; stages - done >= 12; done += 12)
            runWide<3>(c + done, s + done, frames, n);
    if (n >= WideStages<2>::ahead)
        for (; stages - done >= 8; done += 8)
            runWide<2>(c + done, s + done, frames, n);
    runStagesBody(c + done, s + done, stages - done, frames, n);
}
#endif

using FloatEight = float __attribute__((vector_size(32)));

// Up to 64 frames at a time: the 31 frames before them, then their own, oldest first.
constexpr int upsampleChunk = 64;

CORVID_KERNEL void upsampleChunkBody(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out,
                                     int n) noexcept
{
    constexpr int T = HalfBandUpsampler::taps;
    constexpr int D = HalfBandUpsampler::delay;
    StereoFrame line[T - 1 + upsampleChunk];
    int32_t w = up.index & (T - 1);
    // The ring holds frame m back at w + T − m.
    for (int m = 0; m < T - 1; ++m)
        line[T - 2 - m] = up.history[w + T - m];
    StereoFrame* fresh = line + T - 1;
    for (int i = 0; i < n; ++i)
        fresh[i] = {2.0f * finite(left[i]), 2.0f * finite(right[i])};
    // Output i: the even phase pairs frame m back (line[T − 1 + i − m]) with frame T − 1 − m back
    // (line[i + m]), summed in the order of m; four frames side by side, each lane alone.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        FloatEight even = {};
        for (int m = 0; m < 16; ++m) {
            FloatEight newer, older;
            std::memcpy(&newer, line + T - 1 + i - m, sizeof(newer));
            std::memcpy(&older, line + i + m, sizeof(older));
            even += evenTaps[m] * (newer + older);
        }
        FloatEight odd;
        std::memcpy(&odd, line + T - 1 + i - D, sizeof(odd));
        odd *= 0.5f;
        const FloatEight low = __builtin_shufflevector(even, odd, 0, 1, 8, 9, 2, 3, 10, 11);
        const FloatEight high = __builtin_shufflevector(even, odd, 4, 5, 12, 13, 6, 7, 14, 15);
        std::memcpy(out + 2 * i, &low, sizeof(low));
        std::memcpy(out + 2 * i + 4, &high, sizeof(high));
    }
    for (; i < n; ++i) {
        float evenLeft = 0.0f, evenRight = 0.0f;
        for (int m = 0; m < 16; ++m) {
            evenLeft += evenTaps[m] * (line[T - 1 + i - m].left + line[i + m].left);
            evenRight += evenTaps[m] * (line[T - 1 + i - m].right + line[i + m].right);
        }
        out[2 * i] = {evenLeft, evenRight};
        out[2 * i + 1] = {0.5f * line[T - 1 + i - D].left, 0.5f * line[T - 1 + i - D].right};
    }
    // The ring as frame-by-frame writes would leave it: the newest at the new index + T.
    w = (w + n) & (T - 1);
    for (int m = 0; m < T; ++m) {
        const int at = (w - m) & (T - 1);
        up.history[at] = up.history[at + T] = line[T - 2 + n - m];
    }
    up.index = w;
}

CORVID_KERNEL void upsampleBody(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out,
                                int n) noexcept
{
    for (int done = 0; done < n; done += upsampleChunk) {
        const int count = std::min(upsampleChunk, n - done);
        upsampleChunkBody(up, left + done, right + done, out + 2 * done, count);
    }
}

CORVID_KERNEL void packFiniteBody(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = {finite(left[i]), finite(right[i])};
}

void runStagesBaseline(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames, int n) noexcept
{
    runStagesBody(c, s, stages, frames, n);
}
CORVID_TARGET_FMA void runStagesFma(const StageCoefficients* const* c, StageState* const* s, int stages, StereoFrame* frames,
                                    int n) noexcept
{
    runStagesBody(c, s, stages, frames, n);
}

void upsampleBaseline(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out, int n) noexcept
{
    upsampleBody(up, left, right, out, n);
}
CORVID_TARGET_FMA void upsampleFma(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out,
                                   int n) noexcept
{
    upsampleBody(up, left, right, out, n);
}

// As packFiniteBody, then toMidSide, in one pass.
CORVID_KERNEL void packMidSideBody(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        const float l = finite(left[i]), r = finite(right[i]);
        out[i] = {(l + r) * 0.5f, (l - r) * 0.5f};
    }
}

void packMidSideBaseline(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packMidSideBody(out, left, right, n);
}
CORVID_TARGET_FMA void packMidSideFma(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packMidSideBody(out, left, right, n);
}

void packFiniteBaseline(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packFiniteBody(out, left, right, n);
}
CORVID_TARGET_FMA void packFiniteFma(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    packFiniteBody(out, left, right, n);
}

// The matrix as StereoKernels' held matrix applies it: the same expression, so the same
// operations (and fused multiply-adds) in each build.
CORVID_KERNEL StereoFrame throughMatrix(const float* matrix, float l, float r) noexcept
{
    const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2], m3 = matrix[3];
    return {m0 * l + m1 * r, m2 * l + m3 * r};
}

CORVID_KERNEL void packFiniteMatrixBody(StereoFrame* out, const float* left, const float* right, int n,
                                        const float* matrix) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = throughMatrix(matrix, finite(left[i]), finite(right[i]));
}

void packFiniteMatrixBaseline(StereoFrame* out, const float* left, const float* right, int n,
                              const float* matrix) noexcept
{
    packFiniteMatrixBody(out, left, right, n, matrix);
}
CORVID_TARGET_FMA void packFiniteMatrixFma(StereoFrame* out, const float* left, const float* right, int n,
                                           const float* matrix) noexcept
{
    packFiniteMatrixBody(out, left, right, n, matrix);
}

CORVID_KERNEL void unpackMatrixBody(float* left, float* right, const StereoFrame* in, int n,
                                    const float* matrix) noexcept
{
    for (int i = 0; i < n; ++i) {
        const StereoFrame f = throughMatrix(matrix, in[i].left, in[i].right);
        left[i] = f.left;
        right[i] = f.right;
    }
}

void unpackMatrixBaseline(float* left, float* right, const StereoFrame* in, int n, const float* matrix) noexcept
{
    unpackMatrixBody(left, right, in, n, matrix);
}
CORVID_TARGET_FMA void unpackMatrixFma(float* left, float* right, const StereoFrame* in, int n,
                                       const float* matrix) noexcept
{
    unpackMatrixBody(left, right, in, n, matrix);
}

} // namespace

bool useWideStages(bool on) noexcept
{
    widePath.store(on && cpuHasWide(), std::memory_order_relaxed);
    return widePath.load(std::memory_order_relaxed);
}

void runStages(const StageCoefficients* const* coefficients, StageState* const* states, int stages, StereoFrame* frames,
               int n) noexcept
{
#ifdef CORVID_EQ_WIDE
    if (wideInUse()) {
        runStagesWide(coefficients, states, stages, frames, n);
        return;
    }
#endif
    dsp::pick(runStagesBaseline, runStagesFma)(coefficients, states, stages, frames, n);
}

void upsample(HalfBandUpsampler& up, const float* left, const float* right, StereoFrame* out, int n) noexcept
{
    dsp::pick(upsampleBaseline, upsampleFma)(up, left, right, out, n);
}

void packFinite(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    dsp::pick(packFiniteBaseline, packFiniteFma)(out, left, right, n);
}

void packMidSide(StereoFrame* out, const float* left, const float* right, int n) noexcept
{
    dsp::pick(packMidSideBaseline, packMidSideFma)(out, left, right, n);
}

void packFiniteMatrix(StereoFrame* out, const float* left, const float* right, int n, const float* matrix) noexcept
{
    dsp::pick(packFiniteMatrixBaseline, packFiniteMatrixFma)(out, left, right, n, matrix);
}

void unpackMatrix(float* left, float* right, const StereoFrame* in, int n, const float* matrix) noexcept
{
    dsp::pick(unpackMatrixBaseline, unpackMatrixFma)(left, right, in, n, matrix);
}

bool runningSum(float start, float step, int n, float& beforeLast, float& last) noexcept
{
    const auto bits = std::bit_cast<uint32_t>(start);
    const uint32_t exponent = bits >> 23; // no sign bit set: positive
    if (n < 1 || !(step >= 0.0f) || exponent == 0 || exponent >= 255)
        return false;
    // start lies in [2^(exponent − 127), 2^(exponent − 126)), spaced 2^(exponent − 150).
    const auto power = [](int p) { return std::bit_cast<double>(static_cast<uint64_t>(p + 1023) << 52); };
    const int e = static_cast<int>(exponent);
    const double spacing = power(e - 150);
    const double units = static_cast<double>(step) * power(150 - e); // exact
    // A step as wide as the binade (2^23 spacings) leaves it at once.
    if (!(units < 0x1p23))
        return false;
    const auto whole = static_cast<double>(static_cast<int32_t>(units));
    const double fraction = units - whole;
    if (fraction == 0.5)
        return false;
    const double added = (fraction > 0.5 ? whole + 1.0 : whole) * spacing;
    // Whole spacings below the binade's top: every sum is exact in a float.
    const double end = static_cast<double>(start) + static_cast<double>(n) * added;
    if (!(end < power(e - 126)))
        return false;
    last = static_cast<float>(end);
    beforeLast = static_cast<float>(end - added);
    return true;
}

} // namespace corvid::equalizer
