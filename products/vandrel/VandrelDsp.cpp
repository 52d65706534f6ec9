#include "products/vandrel/VandrelDsp.h"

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

} // namespace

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
    rmsCoefficient = followerCoefficient(rmsTime, sampleRate);
    if (std::fabs(peakSampleRate - sampleRate) > 0x1p-20f) {
        peakSampleRate = sampleRate;
        peakAttackCoefficient = followerCoefficient(peakAttackTime, sampleRate);
        peakReleaseCoefficient = followerCoefficient(peakReleaseTime, sampleRate);
    }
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
    float ms = meanSquare;
    float p = peak;
    const float rms = rmsCoefficient;
    const float attack = peakAttackCoefficient;
    const float release = peakReleaseCoefficient;
    // Only the two followers wait on the frame before; the per-sample terms of the next frames
    // are worked out in the same loop, in the time those chains leave free.
    const auto follow = [&](float power, float magnitude) {
        ms += (power - ms) * rms;
        // A rise is rare: as a branch the compare stays off the follower's chain.
        if (__builtin_expect(p < magnitude, 0))
            p += (magnitude - p) * attack;
        else
            p += (magnitude - p) * release;
    };
    bool clipped = false;
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 largest = _mm_set1_ps(FLT_MAX);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 floor = _mm_set1_ps(peakFloor);
        __m128 over = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4) {
            __m128 l = _mm_loadu_ps(left + i);
            __m128 r = _mm_loadu_ps(right + i);
            // A NaN fails the compare, so it is masked to 0 like an infinity.
            l = _mm_and_ps(l, _mm_cmple_ps(_mm_and_ps(l, absolute), largest));
            r = _mm_and_ps(r, _mm_cmple_ps(_mm_and_ps(r, absolute), largest));
            const __m128 ll = _mm_mul_ps(l, l);
            const __m128 rr = _mm_mul_ps(r, r);
            over = _mm_or_ps(over, _mm_or_ps(_mm_cmpgt_ps(ll, one), _mm_cmpgt_ps(rr, one)));
            alignas(16) float power[4], magnitude[4];
            _mm_store_ps(power, _mm_mul_ps(_mm_add_ps(ll, rr), half));
            _mm_store_ps(magnitude, _mm_max_ps(_mm_max_ps(floor, _mm_and_ps(l, absolute)), _mm_and_ps(r, absolute)));
            for (int k = 0; k < 4; ++k)
                follow(power[k], magnitude[k]);
        }
        clipped = _mm_movemask_ps(over) != 0;
    }
#endif
    for (; i < n; ++i) {
        const float l = finiteOrZero(left[i]);
        const float r = finiteOrZero(right[i]);
        clipped = clipped || l * l > 1.0f || r * r > 1.0f;
        follow((l * l + r * r) * 0.5f, std::max({peakFloor, std::fabs(l), std::fabs(r)}));
    }
    meanSquare = ms;
    peak = p;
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
