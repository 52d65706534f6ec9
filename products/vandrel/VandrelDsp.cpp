#include "products/vandrel/VandrelDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/LatencyDelay.h"
#include "engine/core/model/TipletInstance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::vandrel {

namespace {

// A NaN or infinite sample would hold the followers at NaN for good.
inline float finiteOrZero(float v) noexcept
{
    return std::isfinite(v) ? v : 0.0f;
}

inline float followerCoefficient(float time, float sampleRate) noexcept
{
    return time > 0.0f ? 1.0f - std::exp2(-1.0f / (time * sampleRate)) : 1.0f;
}

// Path to the module behind the inner instance's host proxy.
constexpr uint32_t kBehindProxy[] = {1};

#if defined(__SSE2__)
// Lane k takes lane k − lanes of x; the bottom lanes take 0.
template <int lanes>
inline __m128 fromEarlier(__m128 x) noexcept
{
    return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(x), 4 * lanes));
}

inline float largestLane(__m128 x) noexcept
{
    x = _mm_max_ps(x, _mm_movehl_ps(x, x));
    return _mm_cvtss_f32(_mm_max_ss(x, _mm_shuffle_ps(x, x, 1)));
}

inline float laneSum(__m128 x) noexcept
{
    x = _mm_add_ps(x, _mm_movehl_ps(x, x));
    return _mm_cvtss_f32(_mm_add_ss(x, _mm_shuffle_ps(x, x, 1)));
}
#endif

} // namespace

void MeterFollowers::setCoefficients(float meanSquareCoefficient, float peakReleaseCoefficient) noexcept
{
    // 1 − a is exact for a in [1/2, 1]: the pair sums to 1, so a steady input reads as itself.
    meanSquareKeep = 1.0f - meanSquareCoefficient;
    meanSquareTake = 1.0f - meanSquareKeep;
    peakKeep = 1.0f - peakReleaseCoefficient;
    peakTake = 1.0f - peakKeep;
    // Powers in double, each rounded once.
    const double a = meanSquareKeep, b = peakKeep;
    for (int k = 0; k < 4; ++k) {
        meanSquareWeight[k] = static_cast<float>(meanSquareTake * std::pow(a, -(k + 1)) * 0.5);
        peakWeight[k] = static_cast<float>(std::pow(b, -(k + 1)));
    }
    meanSquareGrowth = static_cast<float>(std::pow(a, -4));
    peakGrowth = static_cast<float>(std::pow(b, -4));
    for (int k = 0; k <= stretchSteps; ++k) {
        meanSquareDecay[k] = static_cast<float>(std::pow(a, 4 * k));
        peakDecay[k] = static_cast<float>(std::pow(b, 4 * k));
    }
}

namespace {

// Per frame: m = a·m + c·xₜ², and p = max(xₜ, b·p + d·xₜ) (a rise is at once; a fall gives
// b·p + d·x, which is at least x there). After frames 0..N−1:
//   m = aᴺ·(m + Σₜ c·a⁻⁽ᵗ⁺¹⁾·xₜ²),
//   p = bᴺ·(Z + max(p, maxₜ(yₜ − Zₜ))), with yₜ = b⁻⁽ᵗ⁺¹⁾·xₜ, Zₜ = Σ of d·yⱼ for j ≤ t, Z = Z_N−1,
// so each frame's terms are lanes of a step and only the running Z carries from step to step.
// The weights grow by a⁻¹ a frame: a rescaling every 64 frames keeps them near 1.

CORVID_KERNEL bool followMetersBody(const MeterFollowers& f, const float* left, const float* right, int n,
                                    float& meanSquare, float& peak) noexcept
{
    float m = meanSquare;
    float p = peak;
    float loudest = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 largest = _mm_set1_ps(FLT_MAX);
        const __m128 floor = _mm_set1_ps(MeterFollowers::peakFloor);
        const __m128 take = _mm_set1_ps(f.peakTake);
        const __m128 squareGrowth = _mm_set1_ps(f.meanSquareGrowth);
        const __m128 peakGrowth = _mm_set1_ps(f.peakGrowth);
        __m128 top = _mm_setzero_ps();
        while (n - i >= 4) {
            const int steps = std::min((n - i) / 4, MeterFollowers::stretchSteps);
            const int end = i + 4 * steps;
            __m128 squareWeight = _mm_load_ps(f.meanSquareWeight);
            __m128 peakWeight = _mm_load_ps(f.peakWeight);
            __m128 sums = _mm_setzero_ps();
            __m128 risen = _mm_set1_ps(-FLT_MAX);
            __m128 before = _mm_setzero_ps(); // Z up to the step before, in every lane
            for (; i < end; i += 4) {
                __m128 l = _mm_and_ps(_mm_loadu_ps(left + i), absolute);
                __m128 r = _mm_and_ps(_mm_loadu_ps(right + i), absolute);
                // A NaN fails the compare, so it is masked to 0 like an infinity.
                l = _mm_and_ps(l, _mm_cmple_ps(l, largest));
                r = _mm_and_ps(r, _mm_cmple_ps(r, largest));
                sums = _mm_add_ps(sums, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(l, l), _mm_mul_ps(r, r)), squareWeight));
                squareWeight = _mm_mul_ps(squareWeight, squareGrowth);
                const __m128 x = _mm_max_ps(_mm_max_ps(l, r), floor);
                top = _mm_max_ps(top, x);
                const __m128 y = _mm_mul_ps(x, peakWeight);
                peakWeight = _mm_mul_ps(peakWeight, peakGrowth);
                const __m128 z = _mm_mul_ps(y, take);
                const __m128 inStep = _mm_add_ps(z, fromEarlier<1>(z));
                const __m128 upTo = _mm_add_ps(_mm_add_ps(inStep, fromEarlier<2>(inStep)), before);
                risen = _mm_max_ps(risen, _mm_sub_ps(y, upTo));
                before = _mm_shuffle_ps(upTo, upTo, 0xff);
            }
            m = (m + laneSum(sums)) * f.meanSquareDecay[steps];
            // At least the last frame's magnitude, so at least the floor, but for the rounding.
            p = std::max(MeterFollowers::peakFloor,
                         (_mm_cvtss_f32(before) + std::max(p, largestLane(risen))) * f.peakDecay[steps]);
        }
        loudest = largestLane(top);
    }
#endif
    const float a = f.meanSquareKeep, c = f.meanSquareTake, b = f.peakKeep, d = f.peakTake;
    for (; i < n; ++i) {
        const float l = std::fabs(finiteOrZero(left[i]));
        const float r = std::fabs(finiteOrZero(right[i]));
        m = m * a + (l * l + r * r) * 0.5f * c;
        const float x = std::max({MeterFollowers::peakFloor, l, r});
        loudest = std::max(loudest, x);
        p = std::max(x, p * b + x * d);
    }
    meanSquare = m;
    peak = p;
    return loudest > 1.0f;
}

bool followMetersBaseline(const MeterFollowers& f, const float* left, const float* right, int n, float& meanSquare,
                          float& peak) noexcept
{
    return followMetersBody(f, left, right, n, meanSquare, peak);
}

// The same operations in the three-operand encoding: fewer register copies.
CORVID_TARGET_FMA bool followMetersFma(const MeterFollowers& f, const float* left, const float* right, int n,
                                       float& meanSquare, float& peak) noexcept
{
    return followMetersBody(f, left, right, n, meanSquare, peak);
}

} // namespace

bool followMeters(const MeterFollowers& f, const float* left, const float* right, int n, float& meanSquare,
                  float& peak) noexcept
{
    return dsp::pick(followMetersBaseline, followMetersFma)(f, left, right, n, meanSquare, peak);
}

VandrelDsp::VandrelDsp(VandrelDspModel* model, HostContext, int index)
    : TipletDsp(model, index), vandrel(*model)
{
    sentMacros.fill(std::numeric_limits<float>::quiet_NaN());
}

VandrelDsp::~VandrelDsp() = default;

void VandrelDsp::prepare(float sampleRate)
{
    SlaveTipletList& list = vandrel.innerChain;
    for (int k = 0; k < list.size(); ++k)
        if (TipletInstance* inner = list.get(k))
            inner->reset(index);
    followers.setCoefficients(followerCoefficient(rmsTime, sampleRate),
                              followerCoefficient(peakReleaseTime, sampleRate));
    sentMacros.fill(std::numeric_limits<float>::quiet_NaN());
    reset();
}

int VandrelDsp::getTailLength(double)
{
    return -1;
}

void VandrelDsp::updateParameters(ProcessContext& ctx)
{
    vandrel.applyPendingChanges();
    vandrel.applyModulations(ctx, nullptr);
}

void VandrelDsp::driveMacros(TipletInstance& inner) noexcept
{
    const float values[3] = {midCurve.of(vandrel.midGlisk.normalised), highCurve.of(vandrel.highGlisk.normalised),
                             vandrel.trim.normalised};
    constexpr int32_t targets[3] = {macroMid, macroHigh, macroTrim};
    if (driven != &inner) {
        driven = &inner;
        sentMacros.fill(std::numeric_limits<float>::quiet_NaN());
    }
    // Only a change is queued: the inner host holds the value until the next one.
    for (size_t k = 0; k < 3; ++k)
        if (!(values[k] == sentMacros[k])) {
            sentMacros[k] = values[k];
            inner.setParameterByPath(targets[k], kBehindProxy, values[k]);
        }
}

void VandrelDsp::process(ProcessContext& ctx)
{
    SlaveTipletList& list = vandrel.innerChain;
    const int count = list.size();
    if (count > 0)
        if (TipletInstance* first = list.get(0))
            driveMacros(*first);
    // The inner instances' MIDI bindings act on events only: the usual sub-block has none.
    if (ctx.eventCount > 0)
        for (int k = 0; k < count; ++k)
            if (TipletInstance* inner = list.get(k))
                inner->processMidi(ctx);
    int32_t latest = 0;
    for (int k = 0; k < count; ++k)
        if (TipletInstance* inner = list.get(k)) {
            inner->applyPendingChanges(ctx.frames);
            inner->advanceRamps(1.0f);
            // Nothing reads what the inner host publishes (its meters, plots and modulation
            // display): no panel of it is ever shown, so it publishes nothing.
            inner->process(ctx, index, false);
            latest = inner->latency();
        }
    takeLatency(latest);
}

void VandrelDsp::run(ProcessContext& ctx)
{
    TipletDsp::run(ctx);
    meter(ctx, std::clamp<int>(ctx.frames, 0, LatencyDelay::maxBlock));
}

void VandrelDsp::meter(const ProcessContext& ctx, int n) noexcept
{
    const float* left = ctx.main.left;
    const float* right = ctx.main.right;
    if (!left || !right)
        n = 0;
    const bool clipped = followMeters(followers, left, right, n, meanSquare, peak);
    if (clipped) {
        // Wraps rather than sticking at the top, so a meter comparing counts lights again.
        const int32_t counted = fromRawData<int32_t>(vandrel.clipCounter.raw);
        const int32_t next = counted >= VandrelConstants::clipCounterMax ? 0 : counted + 1;
        vandrel.clipCounter.raw = toRawData(next);
        if (!vandrel.clipCounter.outputQueued)
            vandrel.listOutput(vandrel.clipCounter);
    }
    vandrel.publishOutput(vandrel.vuRms, meanSquare);
    vandrel.publishOutput(vandrel.vuPeak, peak);
}

void VandrelDsp::clearState()
{
    SlaveTipletList& list = vandrel.innerChain;
    int32_t latest = 0;
    for (int k = 0; k < list.size(); ++k)
        if (TipletInstance* inner = list.get(k)) {
            inner->reset(index);
            latest = inner->latency();
        }
    meanSquare = 0.0f;
    peak = peakFloor;
    takeLatency(latest);
}

void VandrelDsp::takeLatency(int32_t samples) noexcept
{
    if (samples == innerLatency)
        return;
    innerLatency = samples;
    // The host hears the dry path's delay, which cannot exceed the line's limit.
    setLatency(std::clamp(samples, 0, LatencyDelay::maxDelay));
}

} // namespace corvid::vandrel
