/*
 * Keeps the echo's state between sub-blocks: two circular lines, the place of their newest sample,
 * the input level and the ramps. prepare has to succeed first, since it sizes the lines and the
 * follower for the sample rate. For each sub-block process turns settings and tempo into a gliding
 * time and ramp targets, lends all of it to runEchoFrames and takes back the moved position and
 * level. processSilence moves only the lines and the level on.
 */
#include "products/delay/DelayDsp.h"

#include "engine/core/SyncFormatters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::delay {

namespace {

constexpr float glideThreshold = 1.1920929e-7f; // 2^−23
constexpr float halfPi = 1.5707964f;
constexpr double rootTwo = 1.4142135623730951;

float clampTime(float t) noexcept
{
    // A NaN becomes 0 too.
    return t > 0.0f ? std::min(t, DelayConstants::timeMax) : 0.0f;
}

// Rounds up to a power of two, so that an index wraps with a single mask: a need of 100000 samples
// gives 131072, with mask 131071.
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
    // A new target starts the glide again from the current time, even halfway through an earlier
    // glide, so the time never jumps back.
    if (std::fabs(target - lastTarget) >= glideThreshold) {
        start = current;
        position = 0.0f;
    }
    lastTarget = target;
    // The first call after a restart takes the target at once, as there is no earlier time worth
    // gliding from.
    if (first) {
        current = target;
        position = 1.0f;
        first = false;
    } else if (position < 1.0f) {
        // At 48000 Hz the glide lasts 0.05 × 48000 = 2400 frames. A sub-block of 240 adds 0.1, so
        // a move from 0.1 s to 0.2 s stands at 0.11 s after it.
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
    // Lines only grow. A lower rate keeps the longer ones, whose mask still fits them.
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
    // The follower steps by coefficient × (square / level − level), which near its balance closes
    // the gap by twice the coefficient. The factor 0.5 makes up for that, so the gap halves in
    // followerTime: at 48000 Hz the coefficient is about 0.000144.
    coefficient = static_cast<float>(0.5 * (1.0 - std::exp2(-1.0 / (static_cast<double>(followerTime) * rate))));
    // Has to follow the new size, because clearState zeroes that many samples in each line.
    TipletDsp::reset(); // ends with clearState
}

float DelayDsp::targetTime(double beatsPerSecond) const noexcept
{
    const DelayDspModel& m = *productModel;
    if (fromRawData<int32_t>(m.syncMode.raw) == DelayConstants::Free)
        return clampTime(fromRawData<float>(m.time.raw));
    const double beats = syncBeatFraction(fromRawData<int32_t>(m.denominator.raw)) *
                         static_cast<double>(fromRawData<int32_t>(m.steps.raw));
    // Beats over beats per second give seconds: 1.5 beats at 2 per second are 0.75 s. The clamp
    // also keeps slow tempos within timeMax, the time the lines are sized for.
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
    // Before the first successful prepare both pointers are null and there is nothing to clear.
    if (hasLines()) {
        std::memset(left.get(), 0, size * sizeof(float));
        std::memset(right.get(), 0, size * sizeof(float));
    }
    restart();
    level = restingLevel;
}

// Unlike clearState this keeps the lines and the level, which processSilence may have moved on in
// the meantime.
void DelayDsp::onWake() { restart(); }

void DelayDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasLines())
        return;
    // The lines take n silent frames; the follower decays towards its floor.
    for (int k = 1; k <= n; ++k) {
        // writeIndex names the newest sample, not the next free place, so the first new frame goes
        // one after it. In a line of 8 with index 6, the third frame lands at 9 & 7 = 1.
        const uint32_t at = (writeIndex + static_cast<uint32_t>(k)) & mask;
        left[at] = 0.0f;
        right[at] = 0.0f;
    }
    writeIndex = (writeIndex + static_cast<uint32_t>(n)) & mask;
    const double floor = EchoFrames::quietestSquare;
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
    // The glide moves once per sub-block; timeRamp then spreads its step over the frames.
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
    // The echo's gain is 1 − level × this value, held between 0 and 1. A duck of 0.5 gives 2.5, so
    // a level of 0.2 halves the echo and 0.4 silences it.
    duckRamp.begin(10.0f * duck * duck, n);
    mixRamp.begin(fromRawData<float>(m.mix.raw), n);

    // Only a time that ramps in this sub-block reads between samples.
    interpolated = timeRamp.step != 0.0f;
    EchoFrames e;
    e.lineLeft = left.get();
    e.lineRight = right.get();
    e.mask = mask;
    e.newest = writeIndex;
    e.level = level;
    e.coefficient = coefficient;
    e.sampleRate = sampleRate;
    e.time = &timeRamp;
    e.feedback = &feedbackRamp;
    e.leftGain = &leftGainRamp;
    e.rightGain = &rightGainRamp;
    e.duck = &duckRamp;
    e.mix = &mixRamp;
    e.moving = interpolated;
    e.pingPong = (fromRawData<int32_t>(m.pingPong.raw) & 1) != 0;
    e.nonFinite = ctx.main.nonFinite;
    runEchoFrames(e, ctx.main.left, ctx.main.right, n);
    // The kernel worked on copies in e; without these two lines the next sub-block would overwrite
    // the frames just written and the follower would start over.
    writeIndex = e.newest;
    level = e.level;
    // Where n calls of next() would leave each ramp.
    for (BlockRamp* ramp : {&timeRamp, &feedbackRamp, &leftGainRamp, &rightGainRamp, &duckRamp, &mixRamp})
        ramp->skip(n);
}

} // namespace corvid::delay
