#include "products/modular/LaneProcessor.h"

#include "engine/core/dsp/Followers.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"

#include <algorithm>
#include <cmath>

namespace corvid::modular {

namespace {

constexpr float kVuHalfLife = 0.1f;
constexpr float kSettled = detail::fadeEpsilon; // 2^−20
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kSqrt2 = 1.41421356237309504880f;

using GainRamp = LinearRamp<float, true, RampTiming::startOfFrame>;

// A settled gain within 2^−20 of 1 is left out.
void applyGain(GainRamp& ramp, float* samples, int frames) noexcept
{
    if (ramp.step == 0.0f) {
        const float g = ramp.target;
        if (std::fabs(g - 1.0f) <= kSettled)
            return;
        for (int i = 0; i < frames; ++i)
            samples[i] *= g;
        return;
    }
    for (int i = 0; i < frames; ++i)
        samples[i] *= ramp.at(i);
    ramp.skip(frames);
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

void LaneProcessor::runModules(ProcessContext& context, StereoBuffer work, int frames, bool publish)
{
    bool allAsleep = true;
    SlaveTipletList* modules = lane->modules;
    const int count = modules ? modules->size() : 0;
    for (int i = 0; i < count; ++i) {
        TipletInstance* module = modules->get(i);
        module->applyPendingChanges(frames);
        module->advanceRamps(1.0f);
        ProcessContext inner = context;
        inner.main = work;
        module->process(inner, processorIndex, publish);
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
    for (int c = 0; c < 2; ++c) {
        dryDelays[c].setDelay(dryDelay);
        outputDelays[c].setDelay(outputDelay);
    }
    if (frames == 0)
        return;
    float* left = context.main.left;
    float* right = context.main.right;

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
    float sums[8] = {};
    int i = 0;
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

    std::copy(left, left + frames, workLeft);
    std::copy(right, right + frames, workRight);
    StereoBuffer work(workLeft, workRight);
    work.silent = work.checkSilence(frames);

    dryDelays[0].process(left, left, frames);
    dryDelays[1].process(right, right, frames);

    runModules(context, work, frames, context.publishOutputs);

    const bool audible = anySoloed ? lane->solo : !lane->mute;
    const bool transparent = !audible && muteMode == MuteMode::transparent;
    const float level = transparent ? 1.0f : (audible ? lane->gain : 0.0f);
    const float pan = transparent ? 0.0f : lane->pan;
    const float amount = transparent ? 0.0f : lane->mix;

    // Dry path towards the processed one by Mix.
    mix.apply(context.main, workLeft, workRight, frames, amount);

    outputDelays[0].process(left, left, frames);
    outputDelays[1].process(right, right, frames);

    const float theta = (pan * 0.5f + 0.5f) * kHalfPi;
    leftGain.begin(level * std::cos(theta) * kSqrt2, frames);
    rightGain.begin(level * std::sin(theta) * kSqrt2, frames);
    applyGain(leftGain, left, frames);
    applyGain(rightGain, right, frames);

    if (context.publishOutputs) {
        lane->vuLevel = vuPower;
        lane->vuChanged = true;
    }
}

void LaneProcessor::processSilent(ProcessContext& context)
{
    if (!lane || !lane->enabled)
        return;
    const int frames = std::clamp<int>(context.frames, 0, maxBlock);
    std::fill(workLeft, workLeft + frames, 0.0f);
    std::fill(workRight, workRight + frames, 0.0f);
    StereoBuffer work(workLeft, workRight);
    work.silent = true;
    runModules(context, work, frames, true);
    if (vuCoefficient != silentDecayCoefficient || frames != silentDecayFrames) {
        silentDecayCoefficient = vuCoefficient;
        silentDecayFrames = frames;
        silentDecay = std::pow(1.0 - static_cast<double>(vuCoefficient), frames);
    }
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
