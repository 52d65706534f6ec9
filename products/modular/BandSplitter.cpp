#include "products/modular/BandSplitter.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <utility>

namespace corvid::modular {

// Where a pass leaves its bands: the work pairs, or with `Last` (the last crossover) the
// outputs.
struct SplitEnds
{
    const float* left;
    const float* right;
    float* const* outLeft;
    float* const* outRight;
};

namespace {

constexpr double kButterworthQ = static_cast<double>(0.70710677f);

// Two stages side by side in one vector of four doubles (left and right of stage a, then of
// stage b), so the wide build runs both in one operation. A missing stage b is the
// pass-through design fed zeros. The divisor 1 + 2Rg + g² is taken as a reciprocal: once per
// block while settled, once per frame while gliding. Plain multiplies and adds, so both
// builds give the same bits.
using Quad = double __attribute__((vector_size(32)));
#define CORVID_KERNEL_LAMBDA __attribute__((always_inline))

// Quads pass only between always-inlined helpers, so the calling convention the baseline
// build would give them never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

CORVID_KERNEL Quad join(DoublePair a, DoublePair b) noexcept
{
    return Quad{a[0], a[1], b[0], b[1]};
}
CORVID_KERNEL DoublePair lowHalf(Quad q) noexcept
{
    return DoublePair{q[0], q[1]};
}
CORVID_KERNEL DoublePair highHalf(Quad q) noexcept
{
    return DoublePair{q[2], q[3]};
}
CORVID_KERNEL Quad widen(FloatPair a, FloatPair b) noexcept
{
    return Quad{a[0], a[1], b[0], b[1]};
}
CORVID_KERNEL FloatPair narrow(DoublePair v) noexcept
{
    return __builtin_convertvector(v, FloatPair);
}
// Each stage stores its result as a float pair, so the next one reads it rounded. `Wide`
// widens element by element: there GCC turns the converting builtin into two half conversions
// joined through the stack, a store-to-load wait on every frame's critical path; the baseline
// build does better with the builtin.
template <bool Wide> CORVID_KERNEL Quad roundQuad(Quad v) noexcept
{
    using FloatQuad = float __attribute__((vector_size(16)));
    const FloatQuad f = __builtin_convertvector(v, FloatQuad);
    if constexpr (Wide)
        return Quad{f[0], f[1], f[2], f[3]};
    else
        return __builtin_convertvector(f, Quad);
}

const SvfStage kIdleStage{};

struct StagePair
{
    SvfStage* a;
    SvfStage* b;
    Quad s1, s2;
    Quad g, R, cHP, cBP, cLP;
    Quad dg, dR, dHP, dBP, dLP;
    Quad damping, scale;

    CORVID_KERNEL StagePair(SvfStage& first, SvfStage* second) noexcept : a(&first), b(second)
    {
        const SvfStage& other = second ? *second : kIdleStage;
        const SvfCoefficients& ca = first.coefficients.current;
        const SvfCoefficients& cb = other.coefficients.current;
        const SvfCoefficients& ia = first.coefficients.increment;
        const SvfCoefficients ib = second ? other.coefficients.increment : SvfCoefficients{0, 0, 0, 0, 0};
        s1 = join(first.s1, other.s1);
        s2 = join(first.s2, other.s2);
        g = Quad{ca.g, ca.g, cb.g, cb.g};
        R = Quad{ca.R, ca.R, cb.R, cb.R};
        cHP = Quad{ca.cHP, ca.cHP, cb.cHP, cb.cHP};
        cBP = Quad{ca.cBP, ca.cBP, cb.cBP, cb.cBP};
        cLP = Quad{ca.cLP, ca.cLP, cb.cLP, cb.cLP};
        dg = Quad{ia.g, ia.g, ib.g, ib.g};
        dR = Quad{ia.R, ia.R, ib.R, ib.R};
        dHP = Quad{ia.cHP, ia.cHP, ib.cHP, ib.cHP};
        dBP = Quad{ia.cBP, ia.cBP, ib.cBP, ib.cBP};
        dLP = Quad{ia.cLP, ia.cLP, ib.cLP, ib.cLP};
        frame();
    }

    // The divisor of the current coefficients.
    CORVID_KERNEL void frame() noexcept
    {
        damping = 2.0 * R + g;
        scale = 1.0 / (1.0 + g * damping);
    }

    // `Pair`: stage a is a low-pass and stage b a high-pass whose other weights are exactly
    // 0, so the output is the low weight times lp and the high weight times hp; adding the
    // zero products changes no value.
    template <bool Glide, bool Pair = false> CORVID_KERNEL Quad step(Quad x) noexcept
    {
        if constexpr (Glide)
            frame();
        const Quad hp = (x - damping * s1 - s2) * scale;
        const Quad bp = s1 + g * hp;
        const Quad lp = s2 + g * bp;
        s1 = s1 + (2.0 * g) * hp;
        s2 = s2 + (2.0 * g) * bp;
        Quad y;
        if constexpr (Pair)
            y = __builtin_shufflevector(cLP, cHP, 0, 1, 6, 7) * __builtin_shufflevector(lp, hp, 0, 1, 6, 7);
        else
            y = cHP * hp + cBP * bp + cLP * lp;
        if constexpr (Glide) {
            g += dg;
            R += dR;
            cHP += dHP;
            cBP += dBP;
            cLP += dLP;
        }
        return y;
    }

    // Stores the states; a state left non-finite by a bad sample starts over from 0.
    CORVID_KERNEL void finish() noexcept
    {
        store(*a, lowHalf(s1), lowHalf(s2));
        if (b)
            store(*b, highHalf(s1), highHalf(s2));
    }

    CORVID_KERNEL static void store(SvfStage& stage, DoublePair s1, DoublePair s2) noexcept
    {
        const bool finite = std::isfinite(s1[0]) && std::isfinite(s1[1]) && std::isfinite(s2[0]) &&
                            std::isfinite(s2[1]);
        stage.s1 = finite ? s1 : DoublePair{};
        stage.s2 = finite ? s2 : DoublePair{};
        stage.coefficients.end();
    }
};

using Work = FloatPair (*)[BandSplitter::maxBlock];

template <bool Last> CORVID_KERNEL void putBand(Work work, const SplitEnds& ends, int band, int i, FloatPair v) noexcept
{
    if constexpr (Last) {
        ends.outLeft[band][i] = v[0];
        ends.outRight[band][i] = v[1];
    } else {
        work[band][i] = v;
    }
}

// The all-passes of crossover J on the bands below it, at frame i. `Shared`: band 0's at the
// second crossover and band 2's at the fourth run elsewhere, side by side (allCrossoversBody).
template <int J, bool Glide, bool Last, bool Shared = false>
CORVID_KERNEL void lowerBands(StagePair& lowerAll, StagePair& upperAll, Work work, const SplitEnds& ends, int i) noexcept
{
    if constexpr (Shared && J == 1)
        return;
    if constexpr (J > 0) {
        const Quad y = lowerAll.step<Glide>(widen(work[0][i], J > 1 ? work[1][i] : FloatPair{}));
        putBand<Last>(work, ends, 0, i, narrow(lowHalf(y)));
        if constexpr (J > 1)
            putBand<Last>(work, ends, 1, i, narrow(highHalf(y)));
    }
    if constexpr (J > 2 && !Shared) {
        const Quad y = upperAll.step<Glide>(widen(work[2][i], FloatPair{}));
        putBand<Last>(work, ends, 2, i, narrow(lowHalf(y)));
    }
}

// Crossover J's stages, a frame at a time: band J holds what the crossovers below passed
// upwards; its low part stays in band J, its high part goes to band J + 1, and bands 0 .. J − 1
// pass through all-pass stages 1 .. J. The low and high stages run side by side, the
// all-passes two bands at a time. `head` runs the first stage and the all-passes on frame i;
// `tail` the second stage on the frame before, so a frame's work is short chains and the
// recursions of neighbouring frames overlap.
template <int J, bool Glide, bool Pair, bool Last, bool Wide, bool Shared = false>
struct CrossoverRun
{
    StagePair first, second, lowerAll, upperAll;
    Quad pending{};

    CORVID_KERNEL explicit CrossoverRun(SplitSection& section) noexcept
        : first(section.stages[SplitSection::lowPass1], &section.stages[SplitSection::highPass1]),
          second(section.stages[SplitSection::lowPass2], &section.stages[SplitSection::highPass2]),
          lowerAll(section.stages[SplitSection::allPass1], J > 1 ? &section.stages[SplitSection::allPass2] : nullptr),
          upperAll(section.stages[SplitSection::allPass3], nullptr)
    {
    }

    CORVID_KERNEL void head(Work work, const SplitEnds& ends, int i) noexcept
    {
        // The first crossover reads the input as it is.
        headOn(J == 0 ? FloatPair{ends.left[i], ends.right[i]} : work[J][i], work, ends, i);
    }

    // The head on band J's frame i handed over directly.
    CORVID_KERNEL void headOn(FloatPair x, Work work, const SplitEnds& ends, int i) noexcept
    {
        pending = roundQuad<Wide>(first.step<Glide, Pair>(widen(x, x)));
        lowerBands<J, Glide, Last, Shared>(lowerAll, upperAll, work, ends, i);
    }

    // Returns what goes up to band J + 1; `Kept`: also left there for a later pass.
    template <bool Kept = true> CORVID_KERNEL FloatPair tail(Work work, const SplitEnds& ends, int i) noexcept
    {
        const Quad out = second.step<Glide, Pair>(pending);
        const FloatPair up = narrow(highHalf(out));
        putBand<Last>(work, ends, J, i, narrow(lowHalf(out)));
        if constexpr (Kept || Last)
            putBand<Last>(work, ends, J + 1, i, up);
        return up;
    }

    CORVID_KERNEL void finish() noexcept
    {
        first.finish();
        second.finish();
        if constexpr (J > 0 && !(Shared && J == 1))
            lowerAll.finish();
        if constexpr (J > 2 && !Shared)
            upperAll.finish();
    }
};

// With four crossovers, band 0's all-pass at the second and band 2's at the fourth each fill
// half a vector: they run as one pair, at the end of step t on frames t − 1 and t − 3 (both
// read what this step's earlier crossovers finished, and no one reads their results before
// the next step). Near the block's ends only one of them may have a frame: the other half's
// states are kept as they were.
template <bool Checked>
CORVID_KERNEL void sharedAllPasses(StagePair& shared, Work work, const SplitEnds& ends, int t, int frames) noexcept
{
    const int i = t - 1, k = t - 3;
    const bool low = !Checked || (i >= 0 && i < frames);
    const bool high = !Checked || (k >= 0 && k < frames);
    if (low && high) {
        const Quad y = shared.step<false>(widen(work[0][i], work[2][k]));
        putBand<false>(work, ends, 0, i, narrow(lowHalf(y)));
        putBand<true>(work, ends, 2, k, narrow(highHalf(y)));
    } else if (low || high) {
        const Quad s1 = shared.s1, s2 = shared.s2;
        const Quad y = shared.step<false>(low ? widen(work[0][i], FloatPair{}) : widen(FloatPair{}, work[2][k]));
        if (low) {
            shared.s1 = __builtin_shufflevector(shared.s1, s1, 0, 1, 6, 7);
            shared.s2 = __builtin_shufflevector(shared.s2, s2, 0, 1, 6, 7);
            putBand<false>(work, ends, 0, i, narrow(lowHalf(y)));
        } else {
            shared.s1 = __builtin_shufflevector(s1, shared.s1, 0, 1, 6, 7);
            shared.s2 = __builtin_shufflevector(s2, shared.s2, 0, 1, 6, 7);
            putBand<true>(work, ends, 2, k, narrow(highHalf(y)));
        }
    }
}

// One step of a run whose head is on frame i: the tail on frame i − 1, then the head; `Checked`
// leaves out what falls outside the block.
template <bool Checked, typename Run>
CORVID_KERNEL void advance(Run& run, Work work, const SplitEnds& ends, int i, int frames) noexcept
{
    if (!Checked || (i >= 1 && i <= frames))
        run.tail(work, ends, i - 1);
    if (!Checked || (i >= 0 && i < frames))
        run.head(work, ends, i);
}

// Step t of the fused pass for crossovers J and up: each tail hands what it passes upwards
// straight to the next crossover's head, which takes the same frame in the same step.
template <bool Checked, int J, int N, typename Runs>
CORVID_KERNEL void stepFrom(Runs& runs, FloatPair carried, Work work, const SplitEnds& ends, int t, int frames) noexcept
{
    if constexpr (J < N) {
        auto& run = std::get<J>(runs);
        const int i = t - J;
        FloatPair up{};
        if (!Checked || (i >= 1 && i <= frames))
            up = run.template tail<false>(work, ends, i - 1);
        if (!Checked || (i >= 0 && i < frames)) {
            if constexpr (J == 0)
                run.head(work, ends, i);
            else
                run.headOn(carried, work, ends, i);
        }
        stepFrom<Checked, J + 1, N>(runs, up, work, ends, t, frames);
    }
}

// One step of the fused pass. The wide build hands each band up in registers; the baseline
// build, with half the registers, does better through the work pairs.
template <bool Checked, bool Wide, typename Runs, int... I>
CORVID_KERNEL void step(Runs& runs, Work work, const SplitEnds& ends, int t, int frames,
                        std::integer_sequence<int, I...>) noexcept
{
    if constexpr (Wide)
        stepFrom<Checked, 0, sizeof...(I)>(runs, FloatPair{}, work, ends, t, frames);
    else
        (advance<Checked>(std::get<I>(runs), work, ends, t - I, frames), ...);
}

// One crossover over the block.
template <int J, bool Glide, bool Pair, bool Last, bool Wide>
CORVID_KERNEL void crossoverBody(SplitSection& section, Work work, const SplitEnds& ends, int frames) noexcept
{
    CrossoverRun<J, Glide, Pair, Last, Wide> run(section);
    if (frames > 0) {
        run.head(work, ends, 0);
        for (int i = 1; i < frames; ++i)
            advance<false>(run, work, ends, i, frames);
        run.tail(work, ends, frames - 1);
    }
    run.finish();
}

// Every crossover of a settled, paired split in one pass, each a frame behind the one below:
// in step t crossover j's head is on frame t − j, so the band it splits was finished earlier
// in the same step, and the recursions of all the stages overlap instead of a pass per
// crossover each waiting on its own. Each stage still sees its frames in order: the same
// values as a pass each.
template <bool Wide, int... I>
CORVID_KERNEL void allCrossoversBody(std::integer_sequence<int, I...>, SplitSection* sections, Work work,
                                     const SplitEnds& ends, int frames) noexcept
{
    constexpr int n = sizeof...(I);
    constexpr bool shared = n == 4;
    std::tuple<CrossoverRun<I, false, true, I == n - 1, Wide, shared>...> runs{
        CrossoverRun<I, false, true, I == n - 1, Wide, shared>(sections[I])...};
    StagePair sharedPair(sections[1].stages[SplitSection::allPass1],
                         shared ? &sections[n - 1].stages[SplitSection::allPass3] : nullptr);
    int t = 0;
    for (; t < std::min(n, frames); ++t) {
        step<true, Wide>(runs, work, ends, t, frames, std::integer_sequence<int, I...>{});
        if constexpr (shared)
            sharedAllPasses<true>(sharedPair, work, ends, t, frames);
    }
    for (; t < frames; ++t) {
        step<false, Wide>(runs, work, ends, t, frames, std::integer_sequence<int, I...>{});
        if constexpr (shared)
            sharedAllPasses<false>(sharedPair, work, ends, t, frames);
    }
    for (; t < frames + n; ++t) {
        step<true, Wide>(runs, work, ends, t, frames, std::integer_sequence<int, I...>{});
        if constexpr (shared)
            sharedAllPasses<true>(sharedPair, work, ends, t, frames);
    }
    (std::get<I>(runs).finish(), ...);
    if constexpr (shared)
        sharedPair.finish();
}

// Two stage pairs side by side in one vector of eight doubles, for CPUs with 512-bit vectors:
// the same operations on the same values as each pair by itself, in half the instructions.
using Oct = double __attribute__((vector_size(64)));
using FloatOct = float __attribute__((vector_size(32)));

CORVID_KERNEL Oct roundOct(Oct v) noexcept
{
    return __builtin_convertvector(__builtin_convertvector(v, FloatOct), Oct);
}
CORVID_KERNEL Oct join(Quad a, Quad b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}
CORVID_KERNEL Quad lowHalf(Oct v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
CORVID_KERNEL Quad highHalf(Oct v) noexcept
{
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// Settled stages only (the fused pass never glides).
struct StageOct
{
    StagePair& a;
    StagePair& b;
    Oct s1, s2, g, damping, scale, cHP, cBP, cLP;

    CORVID_KERNEL StageOct(StagePair& first, StagePair& second) noexcept
        : a(first), b(second), s1(join(first.s1, second.s1)), s2(join(first.s2, second.s2)),
          g(join(first.g, second.g)), damping(join(first.damping, second.damping)),
          scale(join(first.scale, second.scale)), cHP(join(first.cHP, second.cHP)),
          cBP(join(first.cBP, second.cBP)), cLP(join(first.cLP, second.cLP))
    {
    }

    // As StagePair::step, on both pairs.
    template <bool Pair> CORVID_KERNEL Oct step(Oct x) noexcept
    {
        const Oct hp = (x - damping * s1 - s2) * scale;
        const Oct bp = s1 + g * hp;
        const Oct lp = s2 + g * bp;
        s1 = s1 + (2.0 * g) * hp;
        s2 = s2 + (2.0 * g) * bp;
        if constexpr (Pair)
            return __builtin_shufflevector(cLP, cHP, 0, 1, 10, 11, 4, 5, 14, 15) *
                   __builtin_shufflevector(lp, hp, 0, 1, 10, 11, 4, 5, 14, 15);
        else
            return cHP * hp + cBP * bp + cLP * lp;
    }

    // Hands the states back to the pairs.
    CORVID_KERNEL void release() noexcept
    {
        a.s1 = lowHalf(s1);
        a.s2 = lowHalf(s2);
        b.s1 = highHalf(s1);
        b.s2 = highHalf(s2);
    }
};

// The fused pass over four crossovers with the steps away from the block's ends on eight
// doubles at a time: the second stages of crossovers 0 and 1 side by side, of 2 and 3, then
// the first stages likewise, then the all-passes of crossovers 2 and 3. Every stage still
// sees its frames in order, after the same stages as in allCrossoversBody.
CORVID_KERNEL void fourCrossoversOctBody(SplitSection* sections, Work work, const SplitEnds& ends, int frames) noexcept
{
    constexpr int n = 4;
    std::tuple<CrossoverRun<0, false, true, false, true, true>, CrossoverRun<1, false, true, false, true, true>,
               CrossoverRun<2, false, true, false, true, true>, CrossoverRun<3, false, true, true, true, true>>
        runs{sections[0], sections[1], sections[2], sections[3]};
    auto& [run0, run1, run2, run3] = runs;
    StagePair sharedPair(sections[1].stages[SplitSection::allPass1], &sections[3].stages[SplitSection::allPass3]);
    const auto sequence = std::make_integer_sequence<int, n>{};
    int t = 0;
    for (; t < std::min(n, frames); ++t) {
        step<true, true>(runs, work, ends, t, frames, sequence);
        sharedAllPasses<true>(sharedPair, work, ends, t, frames);
    }
    if (t < frames) {
        StageOct firstLow(run0.first, run1.first), firstHigh(run2.first, run3.first);
        StageOct secondLow(run0.second, run1.second), secondHigh(run2.second, run3.second);
        StageOct lowerAll(run2.lowerAll, run3.lowerAll);
        Oct pendingLow = join(run0.pending, run1.pending), pendingHigh = join(run2.pending, run3.pending);
        float* const* outL = ends.outLeft;
        float* const* outR = ends.outRight;
        for (; t < frames; ++t) {
            // Second stages: crossover j on frame t − j − 1.
            const FloatOct low = __builtin_convertvector(secondLow.step<true>(pendingLow), FloatOct);
            const FloatOct high = __builtin_convertvector(secondHigh.step<true>(pendingHigh), FloatOct);
            work[0][t - 1] = FloatPair{low[0], low[1]};
            work[2][t - 3] = FloatPair{high[0], high[1]};
            outL[3][t - 4] = high[4];
            outR[3][t - 4] = high[5];
            outL[4][t - 4] = high[6];
            outR[4][t - 4] = high[7];
            // First stages: crossover j on frame t − j, reading what crossover j − 1 passed up.
            const float inL = ends.left[t], inR = ends.right[t];
            const FloatOct headsLow{inL, inR, inL, inR, low[2], low[3], low[2], low[3]};
            const FloatOct headsHigh{low[6], low[7], low[6], low[7], high[2], high[3], high[2], high[3]};
            pendingLow = roundOct(firstLow.step<true>(__builtin_convertvector(headsLow, Oct)));
            pendingHigh = roundOct(firstHigh.step<true>(__builtin_convertvector(headsHigh, Oct)));
            // All-passes of crossover 2 on frame t − 2 and of crossover 3 on frame t − 3, bands 0 and 1.
            const FloatPair b0 = work[0][t - 2], c0 = work[0][t - 3], c1 = work[1][t - 3];
            const FloatOct below{b0[0], b0[1], low[4], low[5], c0[0], c0[1], c1[0], c1[1]};
            const FloatOct passed = __builtin_convertvector(lowerAll.step<false>(__builtin_convertvector(below, Oct)),
                                                            FloatOct);
            work[0][t - 2] = FloatPair{passed[0], passed[1]};
            work[1][t - 2] = FloatPair{passed[2], passed[3]};
            outL[0][t - 3] = passed[4];
            outR[0][t - 3] = passed[5];
            outL[1][t - 3] = passed[6];
            outR[1][t - 3] = passed[7];
            sharedAllPasses<false>(sharedPair, work, ends, t, frames);
        }
        firstLow.release();
        firstHigh.release();
        secondLow.release();
        secondHigh.release();
        lowerAll.release();
        run0.pending = lowHalf(pendingLow);
        run1.pending = highHalf(pendingLow);
        run2.pending = lowHalf(pendingHigh);
        run3.pending = highHalf(pendingHigh);
    }
    for (; t < frames + n; ++t) {
        step<true, true>(runs, work, ends, t, frames, sequence);
        sharedAllPasses<true>(sharedPair, work, ends, t, frames);
    }
    run0.finish();
    run1.finish();
    run2.finish();
    run3.finish();
    sharedPair.finish();
}

template <int J, bool Glide, bool Pair, bool Last>
void crossoverBaseline(SplitSection& section, Work work, const SplitEnds& ends, int frames) noexcept
{
    crossoverBody<J, Glide, Pair, Last, false>(section, work, ends, frames);
}
template <int J, bool Glide, bool Pair, bool Last>
CORVID_TARGET_FMA void crossoverWide(SplitSection& section, Work work, const SplitEnds& ends, int frames) noexcept
{
    crossoverBody<J, Glide, Pair, Last, true>(section, work, ends, frames);
}

template <int J, bool Pair, bool Last>
void runKernel(bool glide, SplitSection& section, Work work, const SplitEnds& ends, int frames) noexcept
{
    if (glide)
        dsp::pick(crossoverBaseline<J, true, Pair, Last>, crossoverWide<J, true, Pair, Last>)(section, work, ends, frames);
    else
        dsp::pick(crossoverBaseline<J, false, Pair, Last>, crossoverWide<J, false, Pair, Last>)(section, work, ends,
                                                                                                 frames);
}

template <int J>
void runKernel(bool glide, bool pair, bool last, SplitSection& section, Work work, const SplitEnds& ends, int frames) noexcept
{
    if constexpr (J == 3) {
        if (pair)
            runKernel<J, true, true>(glide, section, work, ends, frames);
        else
            runKernel<J, false, true>(glide, section, work, ends, frames);
    } else if (pair) {
        if (last)
            runKernel<J, true, true>(glide, section, work, ends, frames);
        else
            runKernel<J, true, false>(glide, section, work, ends, frames);
    } else {
        if (last)
            runKernel<J, false, true>(glide, section, work, ends, frames);
        else
            runKernel<J, false, false>(glide, section, work, ends, frames);
    }
}

template <int N>
void allCrossoversBaseline(SplitSection* sections, Work work, const SplitEnds& ends, int frames) noexcept
{
    allCrossoversBody<false>(std::make_integer_sequence<int, N>{}, sections, work, ends, frames);
}
template <int N>
CORVID_TARGET_FMA void allCrossoversWide(SplitSection* sections, Work work, const SplitEnds& ends, int frames) noexcept
{
    allCrossoversBody<true>(std::make_integer_sequence<int, N>{}, sections, work, ends, frames);
}

#if defined(__x86_64__) && defined(__clang__)
#define CORVID_TARGET_512 __attribute__((target("avx512f,avx2,fma")))
#elif defined(__x86_64__)
#define CORVID_TARGET_512 __attribute__((target("avx512f,avx2,fma,prefer-vector-width=512")))
#endif

#if defined(CORVID_TARGET_512)
CORVID_TARGET_512 void fourCrossoversOct(SplitSection* sections, Work work, const SplitEnds& ends, int frames) noexcept
{
    fourCrossoversOctBody(sections, work, ends, frames);
}

// Only CPUs that also have VBMI (Ice Lake and later, Zen 4): the first AVX-512 parts lower
// their clock for 512-bit arithmetic, which would slow everything else the host runs.
bool cpuHasOct() noexcept
{
    __builtin_cpu_init(); // may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vbmi") && dsp::cpuHasFma();
}
#else
bool cpuHasOct() noexcept
{
    return false;
}
#endif

// Chosen while the engine loads, before any instance exists; only with the wide build.
std::atomic<bool> octPath{cpuHasOct()};

template <int N>
void runAllCrossovers(SplitSection* sections, Work work, const SplitEnds& ends, int frames) noexcept
{
#if defined(CORVID_TARGET_512)
    if constexpr (N == 4) {
        if (dsp::fmaInUse() && octPath.load(std::memory_order_relaxed)) {
            fourCrossoversOct(sections, work, ends, frames);
            return;
        }
    }
#endif
    dsp::pick(allCrossoversBaseline<N>, allCrossoversWide<N>)(sections, work, ends, frames);
}

// Whether a weight is exactly 0 all through the block's glide.
bool zeroThroughout(const CoefficientRamp& ramp, double SvfCoefficients::*weight) noexcept
{
    return ramp.current.*weight == 0.0 && ramp.target.*weight == 0.0;
}

bool moves(const SvfCoefficients& increment) noexcept
{
    return increment.g != 0.0 || increment.R != 0.0 || increment.cHP != 0.0 || increment.cBP != 0.0 ||
           increment.cLP != 0.0;
}

} // namespace

bool BandSplitter::useEightWide(bool on) noexcept
{
    octPath.store(on && cpuHasOct(), std::memory_order_relaxed);
    return octPath.load(std::memory_order_relaxed);
}

void BandSplitter::setSampleRate(float rate) noexcept
{
    for (SplitSection& section : sections)
        section.sampleRate = rate;
}

void BandSplitter::reset() noexcept
{
    for (SplitSection& section : sections) {
        for (SvfStage& stage : section.stages)
            stage.clear();
        section.steady = false;
    }
}

void BandSplitter::process(const float* left, const float* right, float* const* outLeft, float* const* outRight,
                           int frames) noexcept
{
    const int n = std::clamp<int32_t>(bandCount, 0, kBandLanes);
    if (n == 0 || frames <= 0)
        return;
    if (n == 1) {
        if (outLeft[0] != left)
            std::copy(left, left + frames, outLeft[0]);
        if (outRight[0] != right)
            std::copy(right, right + frames, outRight[0]);
        return;
    }
    // Longer blocks than the processor's sub-blocks are split; the first piece glides.
    for (int offset = 0; offset < frames; offset += maxBlock)
        processChunk(left, right, outLeft, outRight, offset, std::min(maxBlock, frames - offset));
}

void BandSplitter::processChunk(const float* left, const float* right, float* const* outLeft,
                                float* const* outRight, int offset, int frames) noexcept
{
    const int n = std::clamp<int32_t>(bandCount, 0, kBandLanes);
    float* l[kBandLanes];
    float* r[kBandLanes];
    for (int k = 0; k < n; ++k) {
        l[k] = outLeft[k] + offset;
        r[k] = outRight[k] + offset;
    }
    const SplitEnds ends{left + offset, right + offset, l, r};
    bool settled = true;
    for (int j = 0; j < n - 1; ++j) {
        prepareSection(j, frames);
        settled = settled && !sections[j].gliding && sections[j].paired;
    }
    if (settled) {
        switch (n - 1) {
        case 1: runAllCrossovers<1>(sections, work, ends, frames); break;
        case 2: runAllCrossovers<2>(sections, work, ends, frames); break;
        case 3: runAllCrossovers<3>(sections, work, ends, frames); break;
        default: runAllCrossovers<4>(sections, work, ends, frames); break;
        }
        return;
    }
    for (int j = 0; j < n - 1; ++j) {
        SplitSection& section = sections[j];
        const bool last = j == n - 2;
        switch (j) {
        case 0: runKernel<0>(section.gliding, section.paired, last, section, work, ends, frames); break;
        case 1: runKernel<1>(section.gliding, section.paired, last, section, work, ends, frames); break;
        case 2: runKernel<2>(section.gliding, section.paired, last, section, work, ends, frames); break;
        default: runKernel<3>(section.gliding, section.paired, last, section, work, ends, frames); break;
        }
    }
}

void BandSplitter::prepareSection(int j, int frames) noexcept
{
    SplitSection& section = sections[j];
    const float frequency = crossoverFrequencies[j];
    SvfStage* stages = section.stages;
    if (frequency != section.designedFrequency || section.sampleRate != section.designedRate) {
        const double rate = section.sampleRate;
        section.lowPass = svfFromBiquad(designBiquad(kLowPass, rate, frequency, kButterworthQ, 0.0));
        section.highPass = svfFromBiquad(designBiquad(kHighPass, rate, frequency, kButterworthQ, 0.0));
        section.allPass = svfFromBiquad(designBiquad(kAllPass, rate, frequency, kButterworthQ, 0.0));
        section.designedFrequency = frequency;
        section.designedRate = section.sampleRate;
        section.steady = false;
    }
    // A section that ended its last block on its design, which has not changed since, would
    // begin every ramp with nothing to move: that work is skipped.
    if (!section.steady) {
        stages[SplitSection::lowPass1].coefficients.begin(section.lowPass, frames);
        stages[SplitSection::lowPass2].coefficients.begin(section.lowPass, frames);
        stages[SplitSection::highPass1].coefficients.begin(section.highPass, frames);
        stages[SplitSection::highPass2].coefficients.begin(section.highPass, frames);
        for (int k = 0; k < j; ++k)
            stages[SplitSection::allPass1 + k].coefficients.begin(section.allPass, frames);
        bool glide = false;
        for (int s = 0; s < SplitSection::allPass1 + j; ++s)
            glide = glide || moves(stages[s].coefficients.increment);
        // The designs give a low-pass exactly zero high and band weights and a high-pass
        // exactly zero band and low weights; anything else takes the full sum.
        bool pair = true;
        for (int s : {SplitSection::lowPass1, SplitSection::lowPass2})
            pair = pair && zeroThroughout(stages[s].coefficients, &SvfCoefficients::cHP) &&
                   zeroThroughout(stages[s].coefficients, &SvfCoefficients::cBP);
        for (int s : {SplitSection::highPass1, SplitSection::highPass2})
            pair = pair && zeroThroughout(stages[s].coefficients, &SvfCoefficients::cBP) &&
                   zeroThroughout(stages[s].coefficients, &SvfCoefficients::cLP);
        section.gliding = glide;
        section.paired = pair;
        section.steady = !glide;
    }
}

} // namespace corvid::modular

#pragma GCC diagnostic pop

#undef CORVID_KERNEL_LAMBDA
#undef CORVID_TARGET_512
