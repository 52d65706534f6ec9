/*
 * Runs the look-ahead limiter sample by sample, with a plain and a wide version of its costliest
 * step. prepare fixes the window and clears the state; process then reads the parameters, starts
 * the ramps and picks a kernel for the processor. The kernel stores each scaled input sample and
 * its excess over the threshold in rings, raises or releases one envelope shared by both channels,
 * and applies the resulting gain to the sample W − 1 frames older. Once input is silent and the
 * envelope has nearly fallen to zero, processSilence only lets the meters decay.
 */
#include "products/limiter/LimiterDsp.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace corvid::limiter {

namespace {

// The largest of F and F + a_k (P_k − F) over a window; W a multiple of 4. Four running
// maxima, not one, so that the scan is not one long chain of dependent maxima; the maximum
// of these values does not depend on the order they are taken in (none is NaN or −0).
float scanLimiterWindow(const float* excess, const float* shares, int32_t w, float f) noexcept
{
#if defined(__SSE__)
    const __m128 fv = _mm_set1_ps(f);
    // The shares are read with an aligned load, which holds because attackTable is 16-byte aligned
    // and k moves in fours. The excess window can begin at any ring position and needs the
    // unaligned load.
    const auto candidates = [&](int32_t k) {
        return _mm_add_ps(fv, _mm_mul_ps(_mm_load_ps(shares + k), _mm_sub_ps(_mm_loadu_ps(excess + k), fv)));
    };
    // Starting every maximum at F makes F the least possible result, so the scan itself never
    // lowers the envelope.
    __m128 q0 = fv, q1 = fv, q2 = fv, q3 = fv;
    int32_t k = 0;
    for (; k + 16 <= w; k += 16) {
        q0 = _mm_max_ps(q0, candidates(k));
        q1 = _mm_max_ps(q1, candidates(k + 4));
        q2 = _mm_max_ps(q2, candidates(k + 8));
        q3 = _mm_max_ps(q3, candidates(k + 12));
    }
    for (; k < w; k += 4)
        q0 = _mm_max_ps(q0, candidates(k));
    __m128 q = _mm_max_ps(_mm_max_ps(q0, q1), _mm_max_ps(q2, q3));
    // Folds four lanes into two and then two into one, leaving the largest in the lowest lane.
    q = _mm_max_ps(q, _mm_movehl_ps(q, q));
    q = _mm_max_ss(q, _mm_shuffle_ps(q, q, 1));
    return _mm_cvtss_f32(q);
#else
    float q = f;
    for (int32_t k = 0; k < w; ++k)
        q = std::max(q, f + shares[k] * (excess[k] - f));
    return q;
#endif
}

#if defined(__x86_64__)
// Both loads are unaligned: attackTable is promised only 16-byte alignment, not the 32 an aligned
// load of this width needs.
CORVID_TARGET_FMA inline __attribute__((always_inline)) __m256 limiterCandidates(const float* excess, const float* shares,
                                                                                __m256 fv) noexcept
{
    return _mm256_add_ps(fv, _mm256_mul_ps(_mm256_loadu_ps(shares), _mm256_sub_ps(_mm256_loadu_ps(excess), fv)));
}

// The same scan eight lanes wide.
CORVID_TARGET_FMA float scanLimiterWindowWide(const float* excess, const float* shares, int32_t w, float f) noexcept
{
    const __m256 fv = _mm256_set1_ps(f);
    __m256 q0 = fv, q1 = fv, q2 = fv, q3 = fv;
    int32_t k = 0;
    for (; k + 32 <= w; k += 32) {
        q0 = _mm256_max_ps(q0, limiterCandidates(excess + k, shares + k, fv));
        q1 = _mm256_max_ps(q1, limiterCandidates(excess + k + 8, shares + k + 8, fv));
        q2 = _mm256_max_ps(q2, limiterCandidates(excess + k + 16, shares + k + 16, fv));
        q3 = _mm256_max_ps(q3, limiterCandidates(excess + k + 24, shares + k + 24, fv));
    }
    for (; k + 8 <= w; k += 8)
        q0 = _mm256_max_ps(q0, limiterCandidates(excess + k, shares + k, fv));
    const __m256 q8 = _mm256_max_ps(_mm256_max_ps(q0, q1), _mm256_max_ps(q2, q3));
    __m128 q = _mm_max_ps(_mm256_castps256_ps128(q8), _mm256_extractf128_ps(q8, 1));
    // W is a multiple of 4, so after the steps of eight either nothing or exactly four entries
    // remain. A window of 100 takes three rounds of 32 and then this one step of 4.
    if (k < w) {
        const __m128 f4 = _mm256_castps256_ps128(fv);
        q = _mm_max_ps(q, _mm_add_ps(f4, _mm_mul_ps(_mm_loadu_ps(shares + k), _mm_sub_ps(_mm_loadu_ps(excess + k), f4))));
    }
    q = _mm_max_ps(q, _mm_movehl_ps(q, q));
    q = _mm_max_ss(q, _mm_shuffle_ps(q, q, 1));
    return _mm_cvtss_f32(q);
}
#endif

float smoothstepAt(float t) noexcept
{
    const double x = t;
    return static_cast<float>(x * x * (3.0 - 2.0 * x));
}

} // namespace

LimiterDsp::LimiterDsp(LimiterDspModel* model, HostContext, int index) : TipletDsp<LimiterDspModel>(model, index)
{
}

LimiterDsp::~LimiterDsp() = default;

// Rounds the look-ahead to whole samples, then up to a multiple of 4 for the vector scans. At
// 11025 Hz the product is 22.05, so w is 22, and (22 | 3) + 1 gives 24. The upper clamp, 1024, is
// already a multiple of 4, so rounding up cannot outgrow the rings.
int32_t LimiterDsp::windowFor(float rate) noexcept
{
    auto w = static_cast<int32_t>(rate * lookAheadSeconds + 0.5f);
    w = std::clamp(w, 1, ringSize);
    if (w % 4 != 0)
        w = (w | 3) + 1;
    return w;
}

// Divides the curve's next step by the distance still to go, because the envelope moves from where
// it already is. For W = 4 the curve reads 0, 0.15625, 0.5, 0.84375, 1, so the shares by age are
// 0.15625, about 0.407, 0.6875 and 1. Applied in turn to one peak from an envelope of 0, they
// retrace the curve.
float LimiterDsp::attackShare(int32_t age, int32_t w) noexcept
{
    if (age >= w - 1)
        return 1.0f; // the sample leaving the delay: the envelope reaches its excess exactly
    const float step = 1.0f / static_cast<float>(w);
    const double before = smoothstepAt(static_cast<float>(age) * step);
    const double after = smoothstepAt(static_cast<float>(age + 1) * step);
    return static_cast<float>((after - before) / (1.0 - before));
}

// The window must be set before the reset, since clearState sizes the attack table, the tail
// maxima and the latency by it.
void LimiterDsp::prepare(float rate)
{
    sampleRate = rate;
    window = windowFor(rate);
    levelFollower.prepare(rate);
    peakMeter.prepare(rate);
    TipletDsp::reset(); // ends with clearState
}

// Covers the W − 1 delayed samples with 65 frames to spare; the tempo plays no part.
int LimiterDsp::getTailLength(double) { return window + 64; }

void LimiterDsp::clearState()
{
    std::memset(leftRing, 0, sizeof leftRing);
    std::memset(rightRing, 0, sizeof rightRing);
    std::memset(excessRing, 0, sizeof excessRing);
    // Entry 0 belongs to the oldest sample, age W − 1, whose share is 1. The reversed order lets
    // the scan walk the table and the excess window forward together.
    for (int32_t k = 0; k < window; ++k)
        attackTable[k] = attackShare(window - 1 - k, window);
    envelope = 0.0f;
    writePosition = 0;
    inputGainRamp.first = inverseThresholdRamp.first = outputGainRamp.first = true;
    // The emptied window: excess 0 everywhere, the previous segment's tails included.
    segmentPosition = 0;
    segmentPeak = belowAnyExcess;
    std::fill(tailPeaks, tailPeaks + window, 0.0f);
    // This entry is read when the current segment fills the whole window and the previous one has
    // nothing left in it, so it must lose every comparison.
    tailPeaks[window] = belowAnyExcess;

    LimiterDspModel& m = *productModel;
    m.publishOutput(m.currentGain, 0.0f);
    m.publishOutput(m.currentPeak, 0.0f);
    m.publishOutput(m.currentAttenuation, 1.0f);
    levelFollower.clear();
    peakMeter.clear();
    // Before prepare the window is 0, and a latency of −1 would be reported without this test.
    if (window > 0)
        setLatency(window - 1);
}

// Marks the ramps as clearState does, but leaves the delay, envelope and window maxima as they
// were.
void LimiterDsp::onWake() { inputGainRamp.first = inverseThresholdRamp.first = outputGainRamp.first = true; }

// Silent input alone is not enough: while the envelope is above quietEnvelope, process has to keep
// running so that the release can finish.
bool LimiterDsp::isInputSilent(ProcessContext& ctx) { return ctx.main.silent && envelope <= quietEnvelope; }

using WindowScan = float (*)(const float*, const float*, int32_t, float) noexcept;

// One block, one sample after another. The state lives in locals for the block (the
// compiler cannot tell the buffers apart from the processor's members); returns the last
// sample's gain.
struct LimiterBlock
{
    // The scan and the ramping choice are template arguments, so neither is decided anew for each
    // sample.
    template <WindowScan scan, bool ramping>
    CORVID_KERNEL static float run(LimiterDsp& d, float* left, float* right, int n, float releaseStep)
    {
        const BlockRamp inputGainRamp = d.inputGainRamp, inverseThresholdRamp = d.inverseThresholdRamp,
                        outputGainRamp = d.outputGainRamp;
        // A held ramp gives its first value at every frame.
        const float heldIn = inputGainRamp.at(0), heldInverseThreshold = inverseThresholdRamp.at(0),
                    heldOut = outputGainRamp.at(0);
        const int32_t w = d.window;
        float* const leftRing = d.leftRing;
        float* const rightRing = d.rightRing;
        float* const excessRing = d.excessRing;
        const float* const attackTable = d.attackTable;
        float* const tailPeaks = d.tailPeaks;
        HalfLifeFollower levelFollower = d.levelFollower;
        PeakHoldMeter peakMeter = d.peakMeter;
        float envelope = d.envelope;
        int32_t writePosition = d.writePosition;
        int32_t segmentPosition = d.segmentPosition;
        float segmentPeak = d.segmentPeak;
        float g = 1.0f;
        for (int i = 0; i < n; ++i) {
            const float in = ramping ? inputGainRamp.at(i) : heldIn;
            const float inverseThreshold = ramping ? inverseThresholdRamp.at(i) : heldInverseThreshold;
            const float out = ramping ? outputGainRamp.at(i) : heldOut;

            // A NaN or infinite sample enters as silence.
            const float xl = finiteOrZero(left[i] * in);
            const float xr = finiteOrZero(right[i] * in);
            const float peak = std::max(std::fabs(xl), std::fabs(xr));
            // Excess is −1 for silence and 0 at the threshold. With a threshold of 0.5, a peak of
            // 2 gives 2 · 2 − 1 = 3. The cap stops an overflow from putting infinity into the
            // envelope, where a later P − F could become infinity minus infinity, a NaN.
            const float excess = std::min(peak * inverseThreshold - 1.0f, FLT_MAX);
            const int32_t p = writePosition;
            leftRing[p] = xl;
            rightRing[p] = xr;
            excessRing[p] = excess;
            excessRing[p + LimiterDsp::ringSize] = excess;
            writePosition = (p + 1) & LimiterDsp::ringMask;

            segmentPeak = std::max(segmentPeak, excess);
            // The window is the current segment so far plus the tail of the previous one. With W =
            // 96 and segmentPosition 10, the current segment supplies 11 samples and the tail from
            // entry 11 supplies the other 85.
            const float windowMax = std::max(tailPeaks[segmentPosition + 1], segmentPeak);
            if (++segmentPosition == w) {
                // The segment is complete: the next W windows start in it.
                const float* segment = excessRing + ((writePosition - w) & LimiterDsp::ringMask);
                float tail = LimiterDsp::belowAnyExcess;
                // Running backwards, each entry becomes the maximum from k to the segment's end.
                // This pass happens once in W samples, so its cost averages out to about one step
                // per sample.
                for (int32_t k = w - 1; k >= 0; --k)
                    tailPeaks[k] = tail = std::max(tail, segment[k]);
                segmentPosition = 0;
                segmentPeak = LimiterDsp::belowAnyExcess;
            }

            // The meters are fed the peak after Input gain but before any limiting.
            peakMeter.step(levelFollower.step(peak));

            // While no excess in the window rises above the envelope, the scan would give the
            // envelope itself: each F + a (P − F) then rounds to at most F.
            const float f = envelope;
            // The write position has already advanced, so this is the sample W − 1 behind the
            // newest. The mask also wraps negative results: position 10 with W = 96 gives −86,
            // which becomes 938. The scan then reads 938 to 1033, running on into the second copy
            // of the excess.
            const int32_t oldest = (writePosition - w) & LimiterDsp::ringMask;
            const float q = windowMax <= f ? f : scan(excessRing + oldest, attackTable, w, f);
            // At or below the window's maximum the envelope stays at q (q − 0 · step).
            const float floor = std::max(0.0f, windowMax);
            envelope = floor >= q ? q : q - (q - floor) * releaseStep;
            // The gain uses q, before this sample's release. The leaving sample has share 1, so q
            // is at least its excess: for a peak of 2 over a threshold of 0.5, q is 3 or more, the
            // gain at most 1/4 and the result at most 0.5 before Output gain.
            g = 1.0f / (q + 1.0f);
            left[i] = g * (leftRing[oldest] * out);
            right[i] = g * (rightRing[oldest] * out);
        }
        // The loop worked on local copies, so whatever it changed must be stored back or the next
        // block would resume from old state. The ramps were only read by index, so the members are
        // advanced by n here.
        d.envelope = envelope;
        d.writePosition = writePosition;
        d.segmentPosition = segmentPosition;
        d.segmentPeak = segmentPeak;
        d.levelFollower = levelFollower;
        d.peakMeter = peakMeter;
        d.inputGainRamp.skip(n);
        d.inverseThresholdRamp.skip(n);
        d.outputGainRamp.skip(n);
        return g;
    }

    template <WindowScan scan>
    CORVID_KERNEL static float runBlock(LimiterDsp& d, float* left, float* right, int n, float releaseStep)
    {
        // One moving ramp is enough to need the per-frame version; with all three steps at zero
        // the held values serve the whole block.
        const bool ramping =
            d.inputGainRamp.step != 0.0f || d.inverseThresholdRamp.step != 0.0f || d.outputGainRamp.step != 0.0f;
        return ramping ? run<scan, true>(d, left, right, n, releaseStep) : run<scan, false>(d, left, right, n, releaseStep);
    }

    static float baseline(LimiterDsp& d, float* left, float* right, int n, float releaseStep) noexcept
    {
        return runBlock<scanLimiterWindow>(d, left, right, n, releaseStep);
    }

    // Runs the same kernel as baseline. On x86-64 it takes the eight-lane scan, elsewhere the
    // ordinary one.
    CORVID_TARGET_FMA static float fused(LimiterDsp& d, float* left, float* right, int n, float releaseStep) noexcept
    {
#if defined(__x86_64__)
        return runBlock<scanLimiterWindowWide>(d, left, right, n, releaseStep);
#else
        return runBlock<scanLimiterWindow>(d, left, right, n, releaseStep);
#endif
    }
};

void LimiterDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    // windowFor gives at least 4, so a smaller window means prepare has not run yet; the block is
    // then left untouched.
    if (n < 1 || window < 4)
        return;
    LimiterDspModel& m = *productModel;
    const float inputGain = fromRawData<float>(m.inputGain.raw);
    const float outputGain = fromRawData<float>(m.outputGain.raw);
    const float threshold = fromRawData<float>(m.threshold.raw);
    const float release = fromRawData<float>(m.release.raw);
    // The share of the remaining distance the envelope falls in one sample, chosen so that it
    // halves every sampleRate · release samples. At 48000 Hz and a release of 0.1 s that is 4800
    // samples.
    const float releaseStep = 1.0f - std::exp2(-1.0f / (sampleRate * release));
    inputGainRamp.begin(inputGain, n);
    // The reciprocal is what gets ramped, so the loop multiplies by it and needs no division to
    // find the excess.
    inverseThresholdRamp.begin(1.0f / threshold, n);
    outputGainRamp.begin(outputGain, n);

    const float g =
        dsp::pick(&LimiterBlock::baseline, &LimiterBlock::fused)(*this, ctx.main.left, ctx.main.right, n, releaseStep);
    m.publishOutput(m.currentGain, levelFollower.value);
    m.publishOutput(m.currentPeak, peakMeter.shown);
    // The published attenuation is the gain of the block's last sample, not its lowest.
    m.publishOutput(m.currentAttenuation, g);
}

// Touches neither the audio buffers nor the rings and envelope. The peak is published only when
// the meter's silence step returns true, the level every time, and an attenuation of 1 means no
// reduction.
void LimiterDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    LimiterDspModel& m = *productModel;
    if (peakMeter.silence(n, sampleRate))
        m.publishOutput(m.currentPeak, peakMeter.shown);
    levelFollower.decay(n);
    m.publishOutput(m.currentGain, levelFollower.value);
    m.publishOutput(m.currentAttenuation, 1.0f);
}

} // namespace corvid::limiter
