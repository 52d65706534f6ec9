/*
 * Runs a low and a high shelf in series over a stereo block, in place, with both sections of both
 * channels in one vector of four doubles. That works because the high shelf runs two steps behind
 * and takes the low shelf's output from then. The held path uses one set of rows for the whole
 * block, the gliding path a table worked out per step beforehand; both feed runSteps, which drives
 * EqRun. States are loaded at the start and stored after the last delayed frame, so the lag never
 * reaches the output or the next block.
 */
#include "products/quickeq/QuickEqKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace corvid::quickeq {

namespace {

// {low left, high left, low right, high right}: each channel's two sections share a half, so
// the low shelf's output reaches the high shelf's input without crossing halves.
using EqQuad = double __attribute__((vector_size(32)));
using EqFloats = float __attribute__((vector_size(16)));

// The last frame the high shelf takes trails the low shelf's by this many steps.
constexpr int lag = 2;
// Bounds the gliding path's table, so that path takes at most 64 frames. The count must stay even,
// because the table is filled two steps at a time: 63 frames need 65 steps but write 66.
constexpr int maxSteps = 64 + lag;

struct EqRows
{
    // The name gives the result, then the factor: s1s2 is the weight of the old s2 in the next s1,
    // yx that of the input in the output.
    EqQuad s1s1, s1s2, s1x, s2s1, s2s2, s2x, ys1, ys2, yx;
};

// Leaves a lane's states as they are and gives 0: a section with no frame at this step.
constexpr SvfHeldCoefficients idle = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};

// Vectors of four doubles travel by reference only: as values they would pass in AVX
// registers in one build and in memory in the other.
CORVID_KERNEL void rowsOf(EqRows& r, const SvfHeldCoefficients& lo, const SvfHeldCoefficients& hi) noexcept
{
    r.s1s1 = EqQuad{lo.s1s1, hi.s1s1, lo.s1s1, hi.s1s1};
    r.s1s2 = EqQuad{lo.s1s2, hi.s1s2, lo.s1s2, hi.s1s2};
    r.s1x = EqQuad{lo.s1x, hi.s1x, lo.s1x, hi.s1x};
    r.s2s1 = EqQuad{lo.s2s1, hi.s2s1, lo.s2s1, hi.s2s1};
    r.s2s2 = EqQuad{lo.s2s2, hi.s2s2, lo.s2s2, hi.s2s2};
    r.s2x = EqQuad{lo.s2x, hi.s2x, lo.s2x, hi.s2x};
    r.ys1 = EqQuad{lo.ys1, hi.ys1, lo.ys1, hi.ys1};
    r.ys2 = EqQuad{lo.ys2, hi.ys2, lo.ys2, hi.ys2};
    r.yx = EqQuad{lo.yx, hi.yx, lo.yx, hi.yx};
}

// The state and the two steps of low-shelf output the high shelf has yet to take.
struct EqRun
{
    EqQuad s1, s2;
    // Start empty in every block, as the previous run went on until the high shelf had taken
    // everything.
    EqFloats last = {}, earlier = {};

    EqRun(const SvfStatePair& lo, const SvfStatePair& hi) noexcept
        : s1{lo.s1[0], hi.s1[0], lo.s1[1], hi.s1[1]}, s2{lo.s2[0], hi.s2[0], lo.s2[1], hi.s2[1]}
    {
    }

    void store(SvfStatePair& lo, SvfStatePair& hi) const noexcept
    {
        lo = {SvfPair{s1[0], s1[2]}, SvfPair{s2[0], s2[2]}};
        hi = {SvfPair{s1[1], s1[3]}, SvfPair{s2[1], s2[3]}};
    }

    // Step t: the low shelf takes frame t (when t < n), the high shelf frame t − lag (when
    // there is one), each as svfHeldStep does.
    CORVID_KERNEL void step(const EqRows& r, float* left, float* right, int t, int n, bool edge) noexcept
    {
        // Past the last frame the low shelf gets zeros, since left[t] would lie beyond the block.
        // Steps that are not at an edge skip the test.
        const EqFloats fresh = !edge || t < n ? EqFloats{left[t], 0.0f, right[t], 0.0f} : EqFloats{};
        // Indices from 4 up pick from earlier, so x is {left input, low shelf's left output, right
        // input, low shelf's right output}. That output was made at step t - 2: it sat in last for
        // one step and in earlier for the next.
        const EqQuad x = __builtin_convertvector(__builtin_shufflevector(fresh, earlier, 0, 4, 2, 6), EqQuad);
        const EqQuad y = (r.ys1 * s1 + r.ys2 * s2) + r.yx * x;
        // Both new states and y need the old s1 and s2, so neither is overwritten until all three
        // are done.
        const EqQuad next1 = (r.s1s1 * s1 + r.s1s2 * s2) + r.s1x * x;
        const EqQuad next2 = (r.s2s1 * s1 + r.s2s2 * s2) + r.s2x * x;
        s1 = next1;
        s2 = next2;
        const EqFloats out = __builtin_convertvector(y, EqFloats);
        // Writing trails reading by two frames, which makes working in place possible: step 2
        // reads left[2] and writes left[0]. Steps 0 and 1 have no finished frame and would write
        // before the block.
        if (!edge || t >= lag) {
            left[t - lag] = out[1];
            right[t - lag] = out[3];
        }
        earlier = last;
        last = out;
    }
};

// Steps 0 … n + lag − 1; rowsAt(t, edge) gives (a reference to) step t's rows.
template <typename RowsAt>
CORVID_KERNEL void runSteps(EqRun& run, RowsAt&& rowsAt, float* left, float* right, int n) noexcept
{
    // For 64 frames, steps 0 and 1 are edges, 2 to 63 run both shelves, and 64 and 65 let the high
    // shelf finish. With a single frame the middle loop is empty and step 1 has no frame for
    // either shelf.
    int t = 0;
    for (; t < std::min(lag, n); ++t)
        run.step(rowsAt(t, true), left, right, t, n, true);
    for (; t < n; ++t)
        run.step(rowsAt(t, false), left, right, t, n, false);
    for (; t < n + lag; ++t)
        run.step(rowsAt(t, true), left, right, t, n, true);
}

CORVID_KERNEL void heldBody(const SvfHeldCoefficients& lo, const SvfHeldCoefficients& hi, SvfStatePair& loState,
                            SvfStatePair& hiState, float* left, float* right, int n) noexcept
{
    EqRun run(loState, hiState);
    EqRows both{}, edgeRows{};
    rowsOf(both, lo, hi);
    runSteps(
        run,
        [&](int t, bool edge) -> const EqRows& {
            if (!edge)
                return both;
            // A shelf without a frame must get idle rows, as a zero input alone would still let
            // its states decay. The returned reference holds only until the next edge step
            // rewrites edgeRows.
            rowsOf(edgeRows, t < n ? lo : idle, t >= lag ? hi : idle);
            return edgeRows;
        },
        left, right, n);
    run.store(loState, hiState);
}

// svfHeld's rows, operation for operation, on any lanes.
template <typename T>
CORVID_KERNEL void heldRowsOn(const T& g, const T& R, const T& cHP, const T& cBP, const T& cLP, T (&rows)[9]) noexcept
{
    // With g = 1 and R = 0.5, damping is 2 and d, gd and ggd are all 1/3, so rows[0] is -1/3 and
    // rows[4] is 1/3. The rows follow the order of EqRows' members, which idleRows and
    // glidingBody's pointers rely on.
    const T damping = 2.0 * R + g;
    const T d = 1.0 / (1.0 + g * damping);
    const T gd = g * d;
    const T ggd = g * gd;
    rows[0] = 2.0 * d - 1.0;
    rows[1] = -2.0 * gd;
    rows[2] = 2.0 * gd;
    rows[3] = 2.0 * gd;
    rows[4] = 1.0 - 2.0 * ggd;
    rows[5] = 2.0 * ggd;
    rows[6] = cLP * gd + cBP * d - cHP * damping * d;
    rows[7] = cLP * (1.0 - ggd) - cBP * gd - cHP * d;
    rows[8] = cLP * ggd + cBP * gd + cHP * d;
}

// Every step's rows, one array per row of {low, high} pairs, two steps to a vector: the
// divisions and the ramp leave the recursion's path.
struct GlideRows
{
    // Here a pair's index is the section, 0 low and 1 high, whereas in SvfStatePair it is the
    // channel.
    alignas(32) SvfPair row[9][maxSteps];
};

CORVID_KERNEL void glideRowsBody(const SvfCoefficients& loFrom, const SvfCoefficients& loStep,
                                 const SvfCoefficients& hiFrom, const SvfCoefficients& hiStep, int n,
                                 GlideRows& out) noexcept
{
    // A lane with no frame borrows the nearest real one, so the ramp is never extrapolated; its
    // rows are replaced by idle ones below.
    const auto frame = [n](int k) { return static_cast<double>(std::clamp(k, 0, n - 1)); };
    for (int t = 0; t < n + lag; t += 2) {
        // {low on frame t, high on t − lag, low on t + 1, high on t + 1 − lag}
        const EqQuad at{frame(t), frame(t - lag), frame(t + 1), frame(t + 1 - lag)};
        // Each frame is start plus index times step, not a running sum, so rounding does not build
        // up. At t = 2 the indices are {2, 0, 3, 1}.
        const auto ramp = [&at](EqQuad& out, double loFrom, double hiFrom, double loStep, double hiStep) {
            out = EqQuad{loFrom, hiFrom, loFrom, hiFrom} + at * EqQuad{loStep, hiStep, loStep, hiStep};
        };
        EqQuad g, R, cHP, cBP, cLP;
        ramp(g, loFrom.g, hiFrom.g, loStep.g, hiStep.g);
        ramp(R, loFrom.R, hiFrom.R, loStep.R, hiStep.R);
        ramp(cHP, loFrom.cHP, hiFrom.cHP, loStep.cHP, hiStep.cHP);
        ramp(cBP, loFrom.cBP, hiFrom.cBP, loStep.cBP, hiStep.cBP);
        ramp(cLP, loFrom.cLP, hiFrom.cLP, loStep.cLP, hiStep.cLP);
        EqQuad rows[9];
        heldRowsOn(g, R, cHP, cBP, cLP, rows);
        for (int r = 0; r < 9; ++r) {
            out.row[r][t] = SvfPair{rows[r][0], rows[r][1]};
            out.row[r][t + 1] = SvfPair{rows[r][2], rows[r][3]};
        }
    }
    const double idleRows[9] = {idle.s1s1, idle.s1s2, idle.s1x, idle.s2s1, idle.s2s2,
                                idle.s2x,  idle.ys1,  idle.ys2, idle.yx};
    for (int r = 0; r < 9; ++r) {
        for (int t = 0; t < lag; ++t) {
            // The high shelf has no frame in the first two steps, the low shelf none in the last
            // two: with 64 frames, steps 0 and 1 and steps 64 and 65.
            out.row[r][t][1] = idleRows[r];
            out.row[r][n + t][0] = idleRows[r];
        }
    }
}

CORVID_KERNEL void glidingBody(const SvfCoefficients& loFrom, const SvfCoefficients& loStep,
                               const SvfCoefficients& hiFrom, const SvfCoefficients& hiStep, SvfStatePair& loState,
                               SvfStatePair& hiState, float* left, float* right, int n) noexcept
{
    GlideRows rows;
    glideRowsBody(loFrom, loStep, hiFrom, hiStep, n, rows);
    EqRun run(loState, hiState);
    EqRows step{};
    EqQuad* const to[9] = {&step.s1s1, &step.s1s2, &step.s1x, &step.s2s1, &step.s2s2,
                           &step.s2x,  &step.ys1,  &step.ys2, &step.yx};
    runSteps(
        run,
        [&](int t, bool) -> const EqRows& {
            // Doubles the {low, high} pair to serve both channels. The edge flag is not needed, as
            // the table already holds the idle rows.
            for (int r = 0; r < 9; ++r)
                *to[r] = __builtin_shufflevector(rows.row[r][t], rows.row[r][t], 0, 1, 0, 1);
            return step;
        },
        left, right, n);
    run.store(loState, hiState);
}

CORVID_KERNEL void zeroNonFiniteBody(float* left, float* right, int n) noexcept
{
    for (int k = 0; k < n; ++k) {
        // A NaN fails every comparison and an infinity exceeds FLT_MAX, so both become 0. The
        // other channel's sample is kept.
        left[k] = std::fabs(left[k]) <= FLT_MAX ? left[k] : 0.0f;
        right[k] = std::fabs(right[k]) <= FLT_MAX ? right[k] : 0.0f;
    }
}

CORVID_KERNEL void monoMixBody(const float* left, const float* right, float* mono, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        mono[k] = (left[k] + right[k]) * 0.5f;
}

void heldBaseline(const SvfHeldCoefficients& lo, const SvfHeldCoefficients& hi, SvfStatePair& loState,
                  SvfStatePair& hiState, float* left, float* right, int n) noexcept
{
    heldBody(lo, hi, loState, hiState, left, right, n);
}

// Same body as heldBaseline under another target; the two signatures must match, since dsp::pick
// chooses between them.
CORVID_TARGET_FMA void heldFma(const SvfHeldCoefficients& lo, const SvfHeldCoefficients& hi, SvfStatePair& loState,
                               SvfStatePair& hiState, float* left, float* right, int n) noexcept
{
    heldBody(lo, hi, loState, hiState, left, right, n);
}

void glidingBaseline(const SvfCoefficients& loFrom, const SvfCoefficients& loStep, const SvfCoefficients& hiFrom,
                     const SvfCoefficients& hiStep, SvfStatePair& loState, SvfStatePair& hiState, float* left,
                     float* right, int n) noexcept
{
    glidingBody(loFrom, loStep, hiFrom, hiStep, loState, hiState, left, right, n);
}

CORVID_TARGET_FMA void glidingFma(const SvfCoefficients& loFrom, const SvfCoefficients& loStep,
                                  const SvfCoefficients& hiFrom, const SvfCoefficients& hiStep, SvfStatePair& loState,
                                  SvfStatePair& hiState, float* left, float* right, int n) noexcept
{
    glidingBody(loFrom, loStep, hiFrom, hiStep, loState, hiState, left, right, n);
}

void zeroNonFiniteBaseline(float* left, float* right, int n) noexcept
{
    zeroNonFiniteBody(left, right, n);
}

CORVID_TARGET_FMA void zeroNonFiniteFma(float* left, float* right, int n) noexcept
{
    zeroNonFiniteBody(left, right, n);
}

void monoMixBaseline(const float* left, const float* right, float* mono, int n) noexcept
{
    monoMixBody(left, right, mono, n);
}

CORVID_TARGET_FMA void monoMixFma(const float* left, const float* right, float* mono, int n) noexcept
{
    monoMixBody(left, right, mono, n);
}

} // namespace

void quickEqHeldFrames(const SvfHeldCoefficients& low, const SvfHeldCoefficients& high, SvfStatePair& lowState,
                       SvfStatePair& highState, float* left, float* right, int n) noexcept
{
    if (n > 0)
        dsp::pick(heldBaseline, heldFma)(low, high, lowState, highState, left, right, n);
}

void quickEqGlidingFrames(const SvfCoefficients& lowFrom, const SvfCoefficients& lowStep,
                          const SvfCoefficients& highFrom, const SvfCoefficients& highStep, SvfStatePair& lowState,
                          SvfStatePair& highState, float* left, float* right, int n) noexcept
{
    // The guard matters: with n = 0 the clamp to n - 1 in glideRowsBody would have its bounds
    // reversed, which is undefined.
    if (n > 0)
        dsp::pick(glidingBaseline, glidingFma)(lowFrom, lowStep, highFrom, highStep, lowState, highState, left,
                                               right, n);
}

void quickEqZeroNonFinite(float* left, float* right, int n) noexcept
{
    // Needs no guard, as the loop does nothing when n is 0.
    dsp::pick(zeroNonFiniteBaseline, zeroNonFiniteFma)(left, right, n);
}

void quickEqMonoMix(const float* left, const float* right, float* mono, int n) noexcept
{
    dsp::pick(monoMixBaseline, monoMixFma)(left, right, mono, n);
}

} // namespace corvid::quickeq
