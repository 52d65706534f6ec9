#include "products/delay/DelayDsp.h"

#include "engine/core/SyncFormatters.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::delay {

namespace {

constexpr float glideThreshold = 1.1920929e-7f; // 2^−23
constexpr float quietestSquare = 9.5367431640625e-7f; // 2^−20
constexpr float halfPi = 1.5707964f;
constexpr double rootTwo = 1.4142135623730951;
// Below this many samples the read would reach the newest ones the interpolation needs.
constexpr float shortestRead = 6.0f;

float clampTime(float t) noexcept
{
    // A NaN becomes 0 too.
    return t > 0.0f ? std::min(t, DelayConstants::timeMax) : 0.0f;
}

uint32_t lineLength(float sampleRate) noexcept
{
    const auto required = static_cast<uint32_t>(std::fma(sampleRate, DelayConstants::timeMax, 17.0f));
    uint32_t length = 1;
    while (length < required)
        length <<= 1;
    return length;
}

} // namespace

float TimeGlide::advance(float target, int n, float sampleRate) noexcept
{
    if (std::fabs(target - lastTarget) >= glideThreshold) {
        start = current;
        position = 0.0f;
    }
    lastTarget = target;
    if (first) {
        current = target;
        position = 1.0f;
        first = false;
    } else if (position < 1.0f) {
        position += static_cast<float>(n) / (duration * sampleRate);
        current = position < 1.0f ? start + (target - start) * position : target;
    } else {
        current = target;
    }
    return current;
}

DelayDsp::DelayDsp(DelayDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<DelayDspModel>(model, index), allocate(allocate ? allocate : &allocateZeroedSamples)
{
}

DelayDsp::~DelayDsp() = default;

void DelayDsp::prepare(float rate)
{
    const uint32_t length = lineLength(rate);
    if (size < length) {
        // Both new lines first: a failure leaves the old ones (or none) as they were.
        Line newLeft(allocate(length));
        Line newRight(newLeft ? allocate(length) : nullptr);
        if (!newLeft || !newRight)
            throw std::bad_alloc();
        left = std::move(newLeft);
        right = std::move(newRight);
        size = length;
        mask = length - 1;
        writeIndex = 0;
    }
    sampleRate = rate;
    coefficient = static_cast<float>(0.5 * (1.0 - std::exp2(-1.0 / (static_cast<double>(followerTime) * rate))));
    TipletDsp::reset(); // ends with clearState
}

float DelayDsp::targetTime(double beatsPerSecond) const noexcept
{
    const DelayDspModel& m = *productModel;
    if (fromRawData<int32_t>(m.syncMode.raw) == DelayConstants::Free)
        return clampTime(fromRawData<float>(m.time.raw));
    const double beats = syncBeatFraction(fromRawData<int32_t>(m.denominator.raw)) *
                         static_cast<double>(fromRawData<int32_t>(m.steps.raw));
    return clampTime(static_cast<float>(beats / beatsPerSecond));
}

int DelayDsp::getTailLength(double beatsPerSecond)
{
    // Rounded, not cut: a time set on the knob comes back from its curve a rounding step
    // short (0.2 s as 0.19999999), which a cut would turn into one sample less.
    return static_cast<int>(std::lround(targetTime(beatsPerSecond) * sampleRate)) + 64;
}

void DelayDsp::restart() noexcept
{
    glide.first = true;
    for (BlockRamp* ramp : {&timeRamp, &feedbackRamp, &leftGainRamp, &rightGainRamp, &duckRamp, &mixRamp})
        ramp->first = true;
}

void DelayDsp::clearState()
{
    if (hasLines()) {
        std::memset(left.get(), 0, size * sizeof(float));
        std::memset(right.get(), 0, size * sizeof(float));
    }
    restart();
    level = restingLevel;
}

void DelayDsp::onWake() { restart(); }

void DelayDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasLines())
        return;
    // The lines take n silent frames; the follower decays towards its floor.
    for (int k = 1; k <= n; ++k) {
        const uint32_t at = (writeIndex + static_cast<uint32_t>(k)) & mask;
        left[at] = 0.0f;
        right[at] = 0.0f;
    }
    writeIndex = (writeIndex + static_cast<uint32_t>(n)) & mask;
    const double floor = quietestSquare;
    level = static_cast<float>((static_cast<double>(level) - floor) *
                                   std::pow(1.0 - static_cast<double>(coefficient), n) +
                               floor);
}

void DelayDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasLines())
        return;
    const DelayDspModel& m = *productModel;
    const float time = glide.advance(targetTime(ctx.transport.beatsPerSecond), n, sampleRate);

    // Constant power: both gains 1 in the middle, √2 on the side that takes it all.
    const float angle = m.pan.normalised * halfPi;
    const float leftGain = static_cast<float>(rootTwo * static_cast<double>(std::cos(angle)));
    const float rightGain = static_cast<float>(rootTwo * static_cast<double>(std::sin(angle)));
    const float duck = fromRawData<float>(m.duck.raw);

    timeRamp.begin(time, n);
    feedbackRamp.begin(fromRawData<float>(m.feedback.raw), n);
    leftGainRamp.begin(leftGain, n);
    rightGainRamp.begin(rightGain, n);
    duckRamp.begin(10.0f * duck * duck, n);
    mixRamp.begin(fromRawData<float>(m.mix.raw), n);

    // Only a time that ramps in this sub-block reads between samples.
    interpolated = timeRamp.step != 0.0f;
    const bool pingPong = (fromRawData<int32_t>(m.pingPong.raw) & 1) != 0;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    const bool nonFinite = ctx.main.nonFinite;
    if (interpolated) {
        if (pingPong)
            frames<true, true>(l, r, n, nonFinite);
        else
            frames<true, false>(l, r, n, nonFinite);
    } else {
        if (pingPong)
            frames<false, true>(l, r, n, nonFinite);
        else
            frames<false, false>(l, r, n, nonFinite);
    }
}

template <bool Moving, bool PingPong>
void DelayDsp::frames(float* l, float* r, int n, bool nonFinite) noexcept
{
    float* const lineL = left.get();
    float* const lineR = right.get();
    const uint32_t wrap = mask;
    const float fs = sampleRate;
    const float c = coefficient;
    uint32_t newest = writeIndex;
    float lvl = level;
    // A held time reads one whole-sample position for the whole sub-block.
    uint32_t whole = 0;
    if constexpr (!Moving) {
        const float d = std::max(std::fma(fs, timeRamp.target, -shortestRead), 0.0f) + shortestRead;
        whole = static_cast<uint32_t>(d + 0.5f);
    }
    for (int k = 0; k < n; ++k) {
        const float t = timeRamp.next();
        const float fb = feedbackRamp.next();
        const float gL = leftGainRamp.next();
        const float gR = rightGainRamp.next();
        const float duck = duckRamp.next();
        const float mix = mixRamp.next();
        float dL, dR;
        if constexpr (Moving) {
            const float d = std::max(std::fma(fs, t, -shortestRead), 0.0f) + shortestRead;
            EchoSincRead::read(lineL, lineR, wrap, newest, static_cast<double>(d), dL, dR);
        } else {
            const uint32_t at = (newest - whole) & wrap;
            dL = lineL[at];
            dR = lineR[at];
        }
        const float dryL = l[k];
        const float dryR = r[k];
        // A NaN or an infinity would circulate in the lines and hold the follower for good.
        const float inL = nonFinite ? finiteOrZero(dryL) : dryL;
        const float inR = nonFinite ? finiteOrZero(dryR) : dryR;
        newest = (newest + 1) & wrap;
        if constexpr (PingPong) {
            lineL[newest] = dR * fb + inR * gL;
            lineR[newest] = dL * fb + inL * gR;
        } else {
            lineL[newest] = dL * fb + inL * gL;
            lineR[newest] = dR * fb + inR * gR;
        }
        const float ms = std::max(0.5f * (inL * inL + inR * inR), quietestSquare);
        lvl = lvl + c * (ms / lvl - lvl);
        const float wet = std::clamp(1.0f - lvl * duck, 0.0f, 1.0f) * mix;
        l[k] = dryL + wet * (dL - dryL);
        r[k] = dryR + wet * (dR - dryR);
    }
    writeIndex = newest;
    level = lvl;
}

} // namespace corvid::delay
