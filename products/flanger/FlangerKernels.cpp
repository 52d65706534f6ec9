#include "products/flanger/FlangerDsp.h"

#include <algorithm>

namespace corvid::flanger {

namespace {

constexpr float flangerTwoPi = 6.2831855f;

// sin(2π·x) for |x| < 60 cycles, to about 1e-7: the LFO and the turn of the pair take one
// per channel and internal sample, so a short polynomial the compiler can run four
// lanes at a time rather than a library call.
CORVID_KERNEL float flangerSinCycles(float x) noexcept
{
    const float whole = static_cast<float>(static_cast<int32_t>(x + 64.5f)) - 64.0f;
    const float r = x - whole; // within ±0.5
    // sin(π − a) = sin(a): folded into ±0.25 cycles, where the series converges fast.
    const float a = r > 0.25f ? 0.5f - r : (r < -0.25f ? -0.5f - r : r);
    const float z = flangerTwoPi * a;
    const float z2 = z * z;
    const float q = -2.5052108e-8f * z2 + 2.7557319e-6f;
    const float s = q * z2 - 1.9841270e-4f;
    const float t = s * z2 + 8.3333333e-3f;
    const float u = t * z2 - 1.6666667e-1f;
    return (u * z2) * z + z;
}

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
        for (int i = 0; i < count; ++i) {
            dsp.upsampler.push(l[i], r[i]);
            const StereoFrame d = dsp.upsampler.delayed();
            const StereoFrame h = dsp.upsampler.interpolated();
            s.inLeft[2 * i] = d.left;
            s.inLeft[2 * i + 1] = h.left;
            s.inRight[2 * i] = d.right;
            s.inRight[2 * i + 1] = h.right;
        }
        // With "Scroll" the pair's second part (chain B) takes the place of the signal.
        if (block.scroll)
            dsp.hilbert.processBlock(s.inLeft, s.inRight, s.aLeft, s.aRight, s.inLeft, s.inRight, steps);

        // Each internal step's read times, feedback and, with "Scroll", the turn of the pairs:
        // none depends on the lines, so they are formed for the whole piece first.
        const int k0 = 2 * first;
        const double lfoStart = dsp.lfoPhase;
        const double scrollStart = dsp.scrollPhase;
        for (int j = 0; j < steps; ++j) {
            const int k = k0 + j;
            const double step = static_cast<double>(j + 1);
            const float phase = static_cast<float>(lfoStart + step * block.lfoStep);
            const FloatLanes spread = dsp.spreadRamp.at(k);
            const float delay = dsp.delayRamp.at(k) - block.lead;
            const float depth = dsp.depthRamp.at(k);
            const float lfoLeft = 0.5f + 0.5f * flangerSinCycles(phase + spread[0]);
            const float lfoRight = 0.5f + 0.5f * flangerSinCycles(phase + spread[1]);
            s.timeLeft[j] = std::max(lfoLeft * depth + delay, 0.0f) * block.lineRate;
            s.timeRight[j] = std::max(lfoRight * depth + delay, 0.0f) * block.lineRate;
            s.feedback[j] = dsp.feedbackRamp.at(k);
            if (block.scroll) {
                const float turn = static_cast<float>(scrollStart + step * block.scrollStep);
                const float o = dsp.offsetRamp.at(k);
                const float left = turn + 0.5f * (o - spread[0]);
                const float right = turn + 0.5f * (o - spread[1]);
                s.sinLeft[j] = flangerSinCycles(left);
                s.cosLeft[j] = flangerSinCycles(left + 0.25f);
                s.sinRight[j] = flangerSinCycles(right);
                s.cosRight[j] = flangerSinCycles(right + 0.25f);
            }
        }
        dsp.lfoPhase = lfoStart + static_cast<double>(steps) * block.lfoStep;
        if (block.scroll)
            dsp.scrollPhase = scrollStart + static_cast<double>(steps) * block.scrollStep;
        for (int i = 0; i < count; ++i) {
            s.dry[i] = dsp.dryRamp.at(first + i);
            s.wet[i] = dsp.wetRamp.at(first + i);
        }

        CatmullRomRing& lineLeft = dsp.lines[0];
        CatmullRomRing& lineRight = dsp.lines[1];
        if (!block.scroll) {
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
            return;
        }
        CatmullRomRing& quadLeft = dsp.lines[2];
        CatmullRomRing& quadRight = dsp.lines[3];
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
