#include "products/flanger/FlangerDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvid::flanger {

namespace {


// Four lanes: what every build passes in a register.
using FlangerLanes = float __attribute__((vector_size(16)));
using FlangerWholeLanes = int32_t __attribute__((vector_size(16)));
using FlangerWideLanes = double __attribute__((vector_size(16)));
constexpr int kFlangerLanes = 4;

CORVID_KERNEL FlangerLanes flangerSplat(float x) noexcept { return FlangerLanes{x, x, x, x}; }

// sin(2π·x) for |x| < 60 cycles, to about 1e-7, four at a time: the LFO and the turn of the
// pair take one per channel and internal sample, so a short polynomial rather than a library
// call. Written on vector lanes, so both builds run it side by side without branches.
CORVID_KERNEL FlangerLanes flangerSinCycles(FlangerLanes x) noexcept
{
    const FlangerLanes offset = flangerSplat(64.5f);
    const FlangerLanes whole = __builtin_convertvector(__builtin_convertvector(x + offset, FlangerWholeLanes),
                                                       FlangerLanes) - flangerSplat(64.0f);
    const FlangerLanes r = x - whole; // within ±0.5
    // sin(π − a) = sin(a): folded into ±0.25 cycles, where the series converges fast.
    const FlangerLanes quarter = flangerSplat(0.25f), half = flangerSplat(0.5f);
    const FlangerLanes a = r > quarter ? half - r : (r < -quarter ? -half - r : r);
    const FlangerLanes z = flangerSplat(6.2831855f) * a;
    const FlangerLanes z2 = z * z;
    const FlangerLanes q = flangerSplat(-2.5052108e-8f) * z2 + flangerSplat(2.7557319e-6f);
    const FlangerLanes s = q * z2 - flangerSplat(1.9841270e-4f);
    const FlangerLanes t = s * z2 + flangerSplat(8.3333333e-3f);
    const FlangerLanes u = t * z2 - flangerSplat(1.6666667e-1f);
    return (u * z2) * z + z;
}

// Four consecutive values start + (j + 1)·step (j from `first`), in double, as floats.
CORVID_KERNEL FlangerLanes flangerPhases(double start, double step, int first) noexcept
{
    const double f = static_cast<double>(first);
    const FlangerWideLanes s = {step, step};
    const FlangerWideLanes b = {start, start};
    const FlangerWideLanes lo = b + (FlangerWideLanes{f + 1.0, f + 2.0}) * s;
    const FlangerWideLanes hi = b + (FlangerWideLanes{f + 3.0, f + 4.0}) * s;
    return FlangerLanes{static_cast<float>(lo[0]), static_cast<float>(lo[1]), static_cast<float>(hi[0]),
                        static_cast<float>(hi[1])};
}

// A ramp's value at step k, as its at(k) forms it, from copies held in registers.
struct FlangerRampLine
{
    explicit FlangerRampLine(const BlockRamp& ramp) noexcept
        : start(ramp.start), delta(ramp.target - ramp.start), step(ramp.step)
    {
    }
    FlangerRampLine(const LinearRamp<FloatLanes, false>& ramp, int lane) noexcept
        : start(ramp.start[lane]), delta(ramp.target[lane] - ramp.start[lane]), step(ramp.step)
    {
    }

    // Steps k .. k + 3.
    CORVID_KERNEL FlangerLanes at(int k) const noexcept
    {
        const FlangerLanes j = __builtin_convertvector(FlangerWholeLanes{k, k + 1, k + 2, k + 3}, FlangerLanes);
        return (j * flangerSplat(step) + flangerSplat(step)) * flangerSplat(delta) + flangerSplat(start);
    }

    float start;
    float delta;
    float step;
};

} // namespace

// One piece of a call: the upsampler, the all-pass pair, the read times and turns for every
// internal step, then the lines' loop, which feedback keeps one step at a time.
struct FlangerKernel
{
    CORVID_KERNEL static void run(FlangerDsp& dsp, float* l, float* r, int first, int count,
                                  const FlangerDsp::Block& block) noexcept
    {
        body(dsp, dsp.scratch, l, r, first, count, block);
    }

    CORVID_KERNEL static void body(FlangerDsp& dsp, FlangerDsp::Scratch& s, float* l, float* r, int first, int count,
                                   const FlangerDsp::Block& block) noexcept
    {
        const int steps = 2 * count;
        // Two internal samples per input sample: the input 16 samples back, then the value
        // half a sample newer.
        dsp.upsampler.pushBlock(l, r, count, s.delayedLeft, s.halfLeft, s.delayedRight, s.halfRight);
        for (int i = 0; i < count; ++i) {
            s.inLeft[2 * i] = s.delayedLeft[i];
            s.inLeft[2 * i + 1] = s.halfLeft[i];
            s.inRight[2 * i] = s.delayedRight[i];
            s.inRight[2 * i + 1] = s.halfRight[i];
        }
        // With "Scroll" the pair's second part (chain B) takes the place of the signal.
        if (block.scroll)
            dsp.hilbert.processBlock(s.inLeft, s.inRight, s.aLeft, s.aRight, s.inLeft, s.inRight, steps);

        // Each internal step's read times, feedback and, with "Scroll", the turn of the pairs:
        // none depends on the lines, so they are formed for the whole piece first, from local
        // copies of the ramps (their at() to a rounding), four steps at a time.
        const int k0 = 2 * first;
        const double lfoStart = dsp.lfoPhase;
        const double scrollStart = dsp.scrollPhase;
        const double lfoStep = block.lfoStep;
        const float lead = block.lead;
        const float lineRate = block.lineRate;
        const FlangerRampLine delay(dsp.delayRamp), depth(dsp.depthRamp), feedback(dsp.feedbackRamp);
        const FlangerRampLine spreadLeft(dsp.spreadRamp, 0), spreadRight(dsp.spreadRamp, 1);
        // Whole rounds of four steps (2n is even: the last may hold two spare steps, which the
        // scratch has room for).
        for (int j = 0; j < steps; j += kFlangerLanes) {
            const int k = k0 + j;
            const FlangerLanes phase = flangerPhases(lfoStart, lfoStep, j);
            const FlangerLanes half = flangerSplat(0.5f), zero = flangerSplat(0.0f);
            const FlangerLanes lfoLeft = half + half * flangerSinCycles(phase + spreadLeft.at(k));
            const FlangerLanes lfoRight = half + half * flangerSinCycles(phase + spreadRight.at(k));
            const FlangerLanes least = delay.at(k) - flangerSplat(lead);
            const FlangerLanes swing = depth.at(k);
            const FlangerLanes left = lfoLeft * swing + least;
            const FlangerLanes right = lfoRight * swing + least;
            const FlangerLanes tl = (left > zero ? left : zero) * flangerSplat(lineRate);
            const FlangerLanes tr = (right > zero ? right : zero) * flangerSplat(lineRate);
            const FlangerLanes fb = feedback.at(k);
            std::memcpy(s.timeLeft + j, &tl, sizeof tl);
            std::memcpy(s.timeRight + j, &tr, sizeof tr);
            std::memcpy(s.feedback + j, &fb, sizeof fb);
        }
        if (block.scroll) {
            const double scrollStep = block.scrollStep;
            const FlangerRampLine offset(dsp.offsetRamp);
            for (int j = 0; j < steps; j += kFlangerLanes) {
                const int k = k0 + j;
                const FlangerLanes turn = flangerPhases(scrollStart, scrollStep, j);
                const FlangerLanes o = offset.at(k);
                const FlangerLanes half = flangerSplat(0.5f), quarter = flangerSplat(0.25f);
                const FlangerLanes left = turn + half * (o - spreadLeft.at(k));
                const FlangerLanes right = turn + half * (o - spreadRight.at(k));
                const FlangerLanes sl = flangerSinCycles(left), cl = flangerSinCycles(left + quarter);
                const FlangerLanes sr = flangerSinCycles(right), cr = flangerSinCycles(right + quarter);
                std::memcpy(s.sinLeft + j, &sl, sizeof sl);
                std::memcpy(s.cosLeft + j, &cl, sizeof cl);
                std::memcpy(s.sinRight + j, &sr, sizeof sr);
                std::memcpy(s.cosRight + j, &cr, sizeof cr);
            }
        }
        dsp.lfoPhase = lfoStart + static_cast<double>(steps) * block.lfoStep;
        if (block.scroll)
            dsp.scrollPhase = scrollStart + static_cast<double>(steps) * block.scrollStep;
        for (int i = 0; i < count; ++i) {
            s.dry[i] = dsp.dryRamp.at(first + i);
            s.wet[i] = dsp.wetRamp.at(first + i);
        }

        // The feedback loop: with lines, their positions in registers for the piece.
        CatmullRomRing* const lines = dsp.lines;
        if (lines[0].size() > 0 && lines[1].size() > 0 && lines[2].size() > 0 && lines[3].size() > 0) {
            CatmullRomRing::Cursor c[4] = {lines[0].cursor(), lines[1].cursor(), lines[2].cursor(), lines[3].cursor()};
            if (block.scroll)
                turnedLoop(s, l, r, count, c[0], c[1], c[2], c[3]);
            else
                plainLoop(s, l, r, count, c[0], c[1]);
            for (int k = 0; k < 4; ++k)
                lines[k].settle(c[k]);
        } else if (block.scroll) {
            turnedLoop(s, l, r, count, lines[0], lines[1], lines[2], lines[3]);
        } else {
            plainLoop(s, l, r, count, lines[0], lines[1]);
        }
    }

    template <typename Line>
    CORVID_KERNEL static void plainLoop(const FlangerDsp::Scratch& s, float* l, float* r, int count, Line& lineLeft,
                                        Line& lineRight) noexcept
    {
        for (int i = 0; i < count; ++i) {
            for (int half = 0; half < 2; ++half) {
                const int j = 2 * i + half;
                const float uLeft = s.inLeft[j];
                const float uRight = s.inRight[j];
                const float wLeft = lineLeft.read(s.timeLeft[j]);
                const float wRight = lineRight.read(s.timeRight[j]);
                lineLeft.write(s.feedback[j] * wLeft + uLeft);
                lineRight.write(s.feedback[j] * wRight + uRight);
                // Only the first internal sample of each pair is heard.
                if (half == 0) {
                    l[i] = s.wet[i] * wLeft + s.dry[i] * uLeft;
                    r[i] = s.wet[i] * wRight + s.dry[i] * uRight;
                }
            }
        }
    }

    template <typename Line>
    CORVID_KERNEL static void turnedLoop(const FlangerDsp::Scratch& s, float* l, float* r, int count, Line& lineLeft,
                                         Line& lineRight, Line& quadLeft, Line& quadRight) noexcept
    {
        for (int i = 0; i < count; ++i) {
            for (int half = 0; half < 2; ++half) {
                const int j = 2 * i + half;
                const float fb = s.feedback[j];
                // Left: the delayed pair turns by +θ, the dry pair by −θ.
                const float bl = s.inLeft[j], al = s.aLeft[j];
                const float cl = s.cosLeft[j], sl = s.sinLeft[j];
                const float rl = lineLeft.read(s.timeLeft[j]);
                const float ql = quadLeft.read(s.timeLeft[j]);
                const float pl = cl * rl - sl * ql;
                const float tl = cl * ql + sl * rl;
                lineLeft.write(fb * pl + bl);
                quadLeft.write(fb * tl + al);
                const float br = s.inRight[j], ar = s.aRight[j];
                const float cr = s.cosRight[j], sr = s.sinRight[j];
                const float rr = lineRight.read(s.timeRight[j]);
                const float qr = quadRight.read(s.timeRight[j]);
                const float pr = cr * rr - sr * qr;
                const float tr = cr * qr + sr * rr;
                lineRight.write(fb * pr + br);
                quadRight.write(fb * tr + ar);
                if (half == 0) {
                    l[i] = s.wet[i] * pl + s.dry[i] * (cl * bl + sl * al);
                    r[i] = s.wet[i] * pr + s.dry[i] * (cr * br + sr * ar);
                }
            }
        }
    }
};

namespace {

void flangerPieceBaseline(FlangerDsp& dsp, float* l, float* r, int first, int count,
                          const FlangerDsp::Block& block) noexcept
{
    FlangerKernel::run(dsp, l, r, first, count, block);
}

CORVID_TARGET_FMA void flangerPieceFma(FlangerDsp& dsp, float* l, float* r, int first, int count,
                                       const FlangerDsp::Block& block) noexcept
{
    FlangerKernel::run(dsp, l, r, first, count, block);
}

} // namespace

void FlangerDsp::runPiece(float* l, float* r, int first, int count, const Block& block) noexcept
{
    dsp::pick(flangerPieceBaseline, flangerPieceFma)(*this, l, r, first, count, block);
}

} // namespace corvid::flanger
