#include "products/limiter/LimiterDsp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace corvid::limiter {

namespace {

// The largest of F and F + a_k (P_k − F) over a window; W a multiple of 4.
float scanLimiterWindow(const float* excess, const float* shares, int32_t w, float f) noexcept
{
#if defined(__SSE__)
    const __m128 fv = _mm_set1_ps(f);
    __m128 q = fv;
    for (int32_t k = 0; k < w; k += 4) {
        const __m128 p = _mm_loadu_ps(excess + k);
        const __m128 a = _mm_load_ps(shares + k);
        q = _mm_max_ps(q, _mm_add_ps(fv, _mm_mul_ps(a, _mm_sub_ps(p, fv))));
    }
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

int32_t LimiterDsp::windowFor(float rate) noexcept
{
    auto w = static_cast<int32_t>(rate * lookAheadSeconds + 0.5f);
    w = std::clamp(w, 1, ringSize);
    if (w % 4 != 0)
        w = (w | 3) + 1;
    return w;
}

float LimiterDsp::attackShare(int32_t age, int32_t w) noexcept
{
    if (age >= w - 1)
        return 1.0f; // the sample leaving the delay: the envelope reaches its excess exactly
    const float step = 1.0f / static_cast<float>(w);
    const double before = smoothstepAt(static_cast<float>(age) * step);
    const double after = smoothstepAt(static_cast<float>(age + 1) * step);
    return static_cast<float>((after - before) / (1.0 - before));
}

void LimiterDsp::prepare(float rate)
{
    sampleRate = rate;
    window = windowFor(rate);
    levelFollower.prepare(rate);
    peakMeter.prepare(rate);
    TipletDsp::reset(); // ends with clearState
}

int LimiterDsp::getTailLength(double) { return window + 64; }

void LimiterDsp::clearState()
{
    std::memset(leftRing, 0, sizeof leftRing);
    std::memset(rightRing, 0, sizeof rightRing);
    std::memset(excessRing, 0, sizeof excessRing);
    for (int32_t k = 0; k < window; ++k)
        attackTable[k] = attackShare(window - 1 - k, window);
    envelope = 0.0f;
    writePosition = 0;
    inputGainRamp.first = inverseThresholdRamp.first = outputGainRamp.first = true;
    // The emptied window: excess 0 everywhere, its newest entry standing for all of it.
    sequence = 0;
    dequeHead = 0;
    dequeTail = 1;
    dequeSequence[0] = sequence - 1;
    dequeExcess[0] = 0.0f;

    LimiterDspModel& m = *productModel;
    m.publishOutput(m.currentGain, 0.0f);
    m.publishOutput(m.currentPeak, 0.0f);
    m.publishOutput(m.currentAttenuation, 1.0f);
    levelFollower.clear();
    peakMeter.clear();
    if (window > 0)
        setLatency(window - 1);
}

void LimiterDsp::onWake() { inputGainRamp.first = inverseThresholdRamp.first = outputGainRamp.first = true; }

bool LimiterDsp::isInputSilent(ProcessContext& ctx) { return ctx.main.silent && envelope <= quietEnvelope; }

void LimiterDsp::pushExcess(float excess) noexcept
{
    // At most W entries: the one leaving the window goes before the new one comes.
    const auto w = static_cast<uint32_t>(window);
    if (dequeHead != dequeTail && sequence - dequeSequence[dequeHead & ringMask] >= w)
        ++dequeHead;
    while (dequeHead != dequeTail && dequeExcess[(dequeTail - 1) & ringMask] <= excess)
        --dequeTail;
    dequeSequence[dequeTail & ringMask] = sequence;
    dequeExcess[dequeTail & ringMask] = excess;
    ++dequeTail;
    ++sequence;
}

void LimiterDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || window < 4)
        return;
    LimiterDspModel& m = *productModel;
    const float inputGain = fromRawData<float>(m.inputGain.raw);
    const float outputGain = fromRawData<float>(m.outputGain.raw);
    const float threshold = fromRawData<float>(m.threshold.raw);
    const float release = fromRawData<float>(m.release.raw);
    const float releaseStep = 1.0f - std::exp2(-1.0f / (sampleRate * release));
    inputGainRamp.begin(inputGain, n);
    inverseThresholdRamp.begin(1.0f / threshold, n);
    outputGainRamp.begin(outputGain, n);

    const int32_t w = window;
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    float g = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float in = inputGainRamp.next();
        const float inverseThreshold = inverseThresholdRamp.next();
        const float out = outputGainRamp.next();

        // A NaN or infinite sample enters as silence.
        const float xl = finiteOrZero(left[i] * in);
        const float xr = finiteOrZero(right[i] * in);
        const float peak = std::max(std::fabs(xl), std::fabs(xr));
        const float excess = std::min(peak * inverseThreshold - 1.0f, FLT_MAX);
        const int32_t p = writePosition;
        leftRing[p] = xl;
        rightRing[p] = xr;
        excessRing[p] = excess;
        excessRing[p + ringSize] = excess;
        writePosition = (p + 1) & ringMask;
        pushExcess(excess);

        peakMeter.step(levelFollower.step(peak));

        // While no excess in the window rises above the envelope, the scan would give the
        // envelope itself: each F + a (P − F) then rounds to at most F.
        const float f = envelope;
        const float windowMax = dequeExcess[dequeHead & ringMask];
        const int32_t oldest = (writePosition - w) & ringMask;
        const float q = windowMax <= f ? f : scanLimiterWindow(excessRing + oldest, attackTable, w, f);
        const float floor = std::max(0.0f, windowMax);
        envelope = q - (q - std::min(floor, q)) * releaseStep;
        g = 1.0f / (q + 1.0f);
        left[i] = g * (leftRing[oldest] * out);
        right[i] = g * (rightRing[oldest] * out);
    }
    m.publishOutput(m.currentGain, levelFollower.value);
    m.publishOutput(m.currentPeak, peakMeter.shown);
    m.publishOutput(m.currentAttenuation, g);
}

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
