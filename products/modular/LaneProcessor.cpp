#include "products/modular/LaneProcessor.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::modular {

namespace {

constexpr float kVuHalfLife = 0.1f;
constexpr float kSettled = detail::fadeEpsilon; // 2^−20
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kSqrt2 = 1.41421356237309504880f;

using GainRamp = LinearRamp<float, true, RampTiming::startOfFrame>;

[[gnu::noinline]] void applyGainToSamples(GainRamp& ramp, float* samples, int frames) noexcept
{
    if (ramp.step == 0.0f) {
        const float g = ramp.target;
        for (int i = 0; i < frames; ++i)
            samples[i] *= g;
        return;
    }
    for (int i = 0; i < frames; ++i)
        samples[i] *= ramp.at(i);
    ramp.skip(frames);
}

// A settled gain within 2^−20 of 1 is left out: the usual lane's case, answered without a call.
inline void applyGain(GainRamp& ramp, float* samples, int frames) noexcept
{
    if (ramp.step == 0.0f && std::fabs(ramp.target - 1.0f) <= kSettled)
        return;
    applyGainToSamples(ramp, samples, frames);
}

// The answers of the input scan (StereoBuffer::checkSilence) in one pass over every frame: no
// sample of either channel at or above 2^−20 in magnitude (a NaN counts as loud), and whether
// any is a NaN or an infinity. On a loud lane the scan's early stop saves nothing and its
// second pass from the loud chunk on costs more than this one.
struct InputScan
{
    bool silent = false;
    bool nonFinite = false;
};

CORVID_KERNEL InputScan scanInputBody(const float* left, const float* right, int n) noexcept
{
    using Lanes = int32_t __attribute__((vector_size(32)));
    constexpr int32_t quietBelow = 0x35800000; // 2^−20
    constexpr int32_t infinity = 0x7f800000;   // at or above it without the sign: NaN or ±Inf
    // Both answers are thresholds on the largest magnitude's bits (without the sign, a float's
    // bits order as its magnitude does, NaNs above the infinities): one maximum per vector.
    Lanes largest = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // Loaded in place: a helper returning the wide vector would change the call's ABI
        // between the two builds.
        Lanes l, r;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        l &= 0x7fffffff;
        r &= 0x7fffffff;
        const Lanes wider = l > r ? l : r;
        largest = wider > largest ? wider : largest;
    }
    int32_t top = 0;
    for (int k = 0; k < 8; ++k)
        top = std::max(top, largest[k]);
    for (; i < n; ++i)
        for (const float x : {left[i], right[i]})
            top = std::max(top, std::bit_cast<int32_t>(x) & 0x7fffffff);
    return {top < quietBelow, top >= infinity};
}

InputScan scanInputBaseline(const float* left, const float* right, int n) noexcept
{
    return scanInputBody(left, right, n);
}

CORVID_TARGET_FMA InputScan scanInputFma(const float* left, const float* right, int n) noexcept
{
    return scanInputBody(left, right, n);
}

} // namespace

LaneProcessor::LaneProcessor()
{
    mix.start = mix.target = mix.current = 0.5f;
    mix.first = false;
}

void LaneProcessor::bind(LaneParameters& parameters, int processor) noexcept
{
    lane = &parameters;
    processorIndex = processor;
}

void LaneProcessor::setSampleRate(float rate) noexcept
{
    vuCoefficient = 1.0f - std::exp2(-1.0f / (kVuHalfLife * rate));
}

void LaneProcessor::reset()
{
    if (!ran)
        return;
    ran = false;
    asleep = false;
    vuPower = 0.0f;
    if (lane) {
        lane->vuLevel = 0.0f;
        lane->vuChanged = true;
    }
    leftGain.first = rightGain.first = true;
    for (LatencyDelay* d : {&dryDelays[0], &dryDelays[1], &outputDelays[0], &outputDelays[1]})
        d->written = 0;
    if (lane && lane->modules)
        for (int i = 0; i < lane->modules->size(); ++i)
            lane->modules->get(i)->reset(processorIndex);
}

void LaneProcessor::updateLatency() noexcept
{
    latency = 0;
    if (!lane || !lane->enabled || !lane->modules)
        return;
    for (int i = 0; i < lane->modules->size(); ++i) {
        TipletInstance* module = lane->modules->get(i);
        module->setLatencyOffset(lane->latencyWord + latency);
        // A module reporting a negative latency must not pull the sum below zero.
        latency = std::min(latency + std::max(0, module->latency()), maxLatency);
    }
}

void LaneProcessor::runModules(ProcessContext& context, float* left, float* right, bool silent, bool nonFinite,
                               int frames, bool publish)
{
    bool allAsleep = true;
    SlaveTipletList* modules = lane->modules;
    const int count = modules ? modules->size() : 0;
    // One context for the lane's modules, its flags set before the first module's changes
    // and ramps: a module copies the context it is given, and a copy right after those
    // flags' byte stores would wait for them.
    ProcessContext inner = context;
    inner.main.left = left;
    inner.main.right = right;
    inner.main.silent = silent;
    inner.main.nonFinite = nonFinite;
    for (int i = 0; i < count; ++i) {
        TipletInstance* module = modules->get(i);
        module->applyPendingChanges(frames);
        module->advanceRamps(1.0f);
        module->process(inner, processorIndex, publish);
        // A module hands back its output's silence; every module hears the lane's scan.
        inner.main.left = left;
        inner.main.right = right;
        inner.main.silent = silent;
        inner.main.nonFinite = nonFinite;
        allAsleep = allAsleep && module->isAsleep();
    }
    asleep = allAsleep;
}

void LaneProcessor::process(ProcessContext& context, bool anySoloed, MuteMode muteMode)
{
    if (!lane || !lane->enabled)
        return;
    ran = true;
    const int frames = std::clamp<int>(context.frames, 0, maxBlock);
    const int32_t dryDelay = std::clamp<int32_t>(latency, 0, maxLatency);
    const int32_t outputDelay = std::clamp<int32_t>(targetLatency - latency, 0, maxLatency);
    // Both are within the lines' range already: a line whose delay stays needs no call.
    for (int c = 0; c < 2; ++c) {
        if (dryDelays[c].delay != dryDelay)
            dryDelays[c].setDelay(dryDelay);
        if (outputDelays[c].delay != outputDelay)
            outputDelays[c].setDelay(outputDelay);
    }
    if (frames == 0)
        return;
    float* left = context.main.left;
    float* right = context.main.right;

    // Only modules read the work buffers' silence and non-finite flags.
    const bool hosting = lane->modules && lane->modules->size() > 0;
    // The meter's pass over the input also answers the input scan (StereoBuffer::checkSilence)
    // the modules read: whether every sample lies inside ±2^−20, and whether any is a NaN or an
    // infinity. Only when a sum below is not finite does the scan itself run.
    bool scanned = false;
    bool inputSilent = false;
    bool inputNonFinite = false;

    // The meter is only read through what is published: a host that publishes nothing (one
    // whose panel is never shown) leaves it where it was, and the modules' scan runs alone.
    if (context.publishOutputs) {
        // The meter reads the lane input; a non-finite sample counts as silence. Per sample it
        // follows p += (x − p) c, that is p ← g p + c x with g = 1 − c; over a block of n samples
        // p ← g^n p + Σ c g^(n−1−i) x_i: one weighted sum instead of n steps that each wait on the
        // last (rounded differently, not otherwise changed).
        if (vuCoefficient != meterCoefficient || frames != meterFrames) {
            meterCoefficient = vuCoefficient;
            meterFrames = frames;
            const double g = 1.0 - static_cast<double>(vuCoefficient);
            double decay = 1.0;
            for (int i = frames - 1; i >= 0; --i) {
                meterWeights[i] = static_cast<float>(static_cast<double>(vuCoefficient) * decay);
                decay *= g;
            }
            meterDecay = static_cast<float>(decay);
        }
        // Eight lanes side by side, each summing every eighth frame as the scalar steps would.
        float sums[8] = {};
        int i = 0;
#if defined(__SSE2__)
        {
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const __m128 largest = _mm_set1_ps(FLT_MAX);
            const __m128 half = _mm_set1_ps(0.5f);
            // A NaN fails the compare, so it is masked to 0 like an infinity.
            const auto finite = [&](__m128 x) {
                return _mm_and_ps(x, _mm_cmple_ps(_mm_and_ps(x, magnitude), largest));
            };
            const auto same = [](__m128 x) { return x; };
            const __m128 quietBelow = _mm_set1_ps(0x1p-20f);
            __m128 loud = _mm_setzero_ps();
            const auto sum = [&](auto read, bool scan, __m128& low, __m128& high) {
                int k = 0;
                for (; k + 8 <= frames; k += 8) {
                    const __m128 rawL0 = _mm_loadu_ps(left + k), rawL1 = _mm_loadu_ps(left + k + 4);
                    const __m128 rawR0 = _mm_loadu_ps(right + k), rawR1 = _mm_loadu_ps(right + k + 4);
                    if (scan) {
                        // A NaN compares false here: the sums below tell when there is one.
                        const auto above = [&](__m128 x) { return _mm_cmpge_ps(_mm_and_ps(x, magnitude), quietBelow); };
                        const __m128 large = _mm_or_ps(above(rawL0), above(rawL1));
                        loud = _mm_or_ps(loud, _mm_or_ps(large, _mm_or_ps(above(rawR0), above(rawR1))));
                    }
                    const __m128 l0 = read(rawL0), l1 = read(rawL1);
                    const __m128 r0 = read(rawR0), r1 = read(rawR1);
                    const __m128 p0 = _mm_mul_ps(half, _mm_add_ps(_mm_mul_ps(l0, l0), _mm_mul_ps(r0, r0)));
                    const __m128 p1 = _mm_mul_ps(half, _mm_add_ps(_mm_mul_ps(l1, l1), _mm_mul_ps(r1, r1)));
                    low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(meterWeights + k), p0));
                    high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(meterWeights + k + 4), p1));
                }
                return k;
            };
            // Every term is at least 0, so a NaN or infinity among the samples leaves a sum that is
            // not finite; only then are the samples masked, which changes nothing finite.
            __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
            i = sum(same, hosting, low, high);
            const __m128 bad = _mm_or_ps(_mm_cmpnle_ps(_mm_and_ps(low, magnitude), largest),
                                         _mm_cmpnle_ps(_mm_and_ps(high, magnitude), largest));
            if (_mm_movemask_ps(bad) != 0) { // (a NaN compares "not less or equal" too)
                low = high = _mm_setzero_ps();
                i = sum(finite, false, low, high);
            } else if (hosting) {
                // Finite sums: none of those frames is a NaN or an infinity, so the compares above
                // were exact; the frames after them are looked at as the scan would.
                int32_t tailLoud = 0, tailBad = 0;
                for (int k = i; k < frames; ++k)
                    for (const float x : {left[k], right[k]}) {
                        const auto b = std::bit_cast<int32_t>(x);
                        tailLoud |= static_cast<int32_t>((b & 0x7fffffff) >= 0x35800000); // 2^−20
                        tailBad |= static_cast<int32_t>((b & 0x7f800000) == 0x7f800000);
                    }
                scanned = true;
                inputSilent = _mm_movemask_ps(loud) == 0 && tailLoud == 0;
                inputNonFinite = tailBad != 0;
            }
            _mm_storeu_ps(sums, low);
            _mm_storeu_ps(sums + 4, high);
        }
#endif
        for (; i + 8 <= frames; i += 8)
            for (int j = 0; j < 8; ++j) {
                const float l = finiteOrZero(left[i + j]), r = finiteOrZero(right[i + j]);
                sums[j] += meterWeights[i + j] * (0.5f * (l * l + r * r));
            }
        for (; i < frames; ++i) {
            const float l = finiteOrZero(left[i]), r = finiteOrZero(right[i]);
            sums[0] += meterWeights[i] * (0.5f * (l * l + r * r));
        }
        float power = vuPower * meterDecay;
        for (float sum : sums)
            power += sum;
        vuPower = std::isfinite(power) ? power : 0.0f;
    }

    const bool audible = anySoloed ? lane->solo : !lane->mute;
    const bool transparent = !audible && muteMode == MuteMode::transparent;
    const float level = transparent ? 1.0f : (audible ? lane->gain : 0.0f);
    const float pan = transparent ? 0.0f : lane->pan;
    const float amount = transparent ? 0.0f : lane->mix;

    // What the work buffers' scan answers (only modules read it).
    const auto scan = [&](const float* workLeftIn, const float* workRightIn) {
        if (!hosting)
            return InputScan{};
        if (!scanned)
            return dsp::pick(scanInputBaseline, scanInputFma)(workLeftIn, workRightIn, frames);
        return InputScan{inputSilent, inputNonFinite};
    };
    if (dryDelay == 0 && mix.copiesDry(amount)) {
        // All processed, no dry path to keep: the modules work in the lane's own buffers.
        const InputScan found = scan(left, right);
        runModules(context, left, right, found.silent, found.nonFinite, frames, context.publishOutputs);
        mix.hold(amount);
    } else {
        std::copy(left, left + frames, workLeft);
        std::copy(right, right + frames, workRight);
        const InputScan found = scan(workLeft, workRight);

        // A line without delay leaves the channels in place as they are: not called.
        if (dryDelay != 0) {
            dryDelays[0].process(left, left, frames);
            dryDelays[1].process(right, right, frames);
        }

        runModules(context, workLeft, workRight, found.silent, found.nonFinite, frames, context.publishOutputs);

        // Dry path towards the processed one by Mix.
        mix.apply(context.main, workLeft, workRight, frames, amount);
    }

    if (outputDelay != 0) {
        outputDelays[0].process(left, left, frames);
        outputDelays[1].process(right, right, frames);
    }

    const float theta = (pan * 0.5f + 0.5f) * kHalfPi;
    if (!(theta == panTheta)) {
        panTheta = theta;
        panCos = std::cos(theta);
        panSin = std::sin(theta);
    }
    leftGain.begin(level * panCos * kSqrt2, frames);
    rightGain.begin(level * panSin * kSqrt2, frames);
    applyGain(leftGain, left, frames);
    applyGain(rightGain, right, frames);

    if (context.publishOutputs) {
        lane->vuLevel = vuPower;
        lane->vuChanged = true;
    }
}

void LaneProcessor::runModulesOnSilence(ProcessContext& context, int frames)
{
    std::fill(workLeft, workLeft + frames, 0.0f);
    std::fill(workRight, workRight + frames, 0.0f);
    runModules(context, workLeft, workRight, true, false, frames, context.publishOutputs);
}

void LaneProcessor::updateSilentDecay(int frames) noexcept
{
    silentDecayCoefficient = vuCoefficient;
    silentDecayFrames = frames;
    silentDecay = std::pow(1.0 - static_cast<double>(vuCoefficient), frames);
}

void LaneProcessor::processSilent(ProcessContext& context)
{
    if (!lane || !lane->enabled)
        return;
    const int frames = std::clamp<int>(context.frames, 0, maxBlock);
    if (lane->modules && lane->modules->size() > 0)
        runModulesOnSilence(context, frames);
    else
        asleep = true; // no module to keep awake
    if (vuCoefficient != silentDecayCoefficient || frames != silentDecayFrames)
        updateSilentDecay(frames);
    vuPower = static_cast<float>(vuPower * silentDecay);
    mix.first = true;
    leftGain.first = rightGain.first = true;
    if (context.publishOutputs) {
        lane->vuLevel = vuPower;
        lane->vuChanged = true;
    }
}

void LaneCrossfade::apply(StereoBuffer& bypassSum, StereoBuffer& main, const StereoBuffer& band, int frames,
                          float post) noexcept
{
    if (frames <= 0)
        return;
    share.begin(post, frames);
    if (share.step == 0.0f) {
        if (post < detail::fadeEpsilon) {
            for (int i = 0; i < frames; ++i) {
                bypassSum.left[i] += band.left[i];
                bypassSum.right[i] += band.right[i];
            }
            return;
        }
        if (post > detail::fadeTop) {
            for (int i = 0; i < frames; ++i) {
                main.left[i] += band.left[i];
                main.right[i] += band.right[i];
            }
            return;
        }
    }
    for (int i = 0; i < frames; ++i) {
        const float p = share.at(i);
        bypassSum.left[i] += band.left[i] * (1.0f - p);
        bypassSum.right[i] += band.right[i] * (1.0f - p);
        main.left[i] += band.left[i] * p;
        main.right[i] += band.right[i] * p;
    }
    share.skip(frames);
}

} // namespace corvid::modular
