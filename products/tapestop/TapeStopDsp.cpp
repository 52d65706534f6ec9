/*
 * Simulates a tape stopping and starting by reading a ring of past input with two heads whose lag
 * grows while the motor is below full speed. Each call runs beginCall, which turns the parameters
 * into targets and a motor step, then one of the processing paths, then endCall, which stores the
 * lags and publishes the speed. Three weights (stop head, start head, direct signal) cross-fade
 * the sources. Tests against exactly 0 and 1 steer the hand-overs, and they work because motor and
 * weights are clamped to those ends.
 */
#include "products/tapestop/TapeStopDsp.h"

#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::tapestop {

namespace {

// The hand-overs between the direct signal and the heads take 5 ms.
constexpr double fadesPerSecond = 200.0;
// The heads' high-pass corners, as pole rates per second: about 7.02 Hz at full speed and
// 70.54 Hz at standstill.
constexpr float fullSpeedRate = 44.125f;
constexpr float standstillRate = 443.22f;

// Each value is both the label's slot and the row of SignalTraces::values, so labels and rows stay
// paired by using these names.
enum Trace
{
    startTrace,
    stopTrace,
    adjustedStopTrace,
    motorTrace,
    dryWeightTrace,
    stopTargetTrace,
    dryTrace,
};
constexpr uint32_t traceStyle = 6;

// Only the lowest bit counts: 1 and 3 are on, 0 and 2 are off.
bool playOn(const DspParameterState& s) noexcept { return (fromRawData<int32_t>(s.raw) & 1) != 0; }

// Flat at both ends, and v and 1 − v give gains that add up to 1: 0.25 gives 0.15625, 0.75 gives
// 0.84375. The cross-fades rely on this.
float smoothstep(double x) noexcept
{
    const float v = std::clamp(static_cast<float>(x), 0.0f, 1.0f);
    return v * v * (3.0f - 2.0f * v);
}

// Meant for targets of 0 or 1, where the clamp catches the last step and lands exactly on the end.
// A target in between would be overshot back and forth.
double towards(double weight, double target, double step) noexcept
{
    if (weight > target)
        weight -= step;
    else if (weight < target)
        weight += step;
    return std::clamp(weight, 0.0, 1.0);
}

// How far a head falls behind per sample of the call: (1 − m)^p, with the two ends exact
// and cheap.
double lagRate(double m, double p) noexcept
{
    // At m = 0.5 and p = 2 the lag grows by 0.25 samples per sample, a tape speed of 0.75.
    const double gap = 1.0 - m;
    if (gap == 0.0)
        return 0.0;
    if (gap == 1.0 || p == 1.0)
        return gap;
    return std::pow(gap, p);
}

// Two seconds of frames and 17 more, rounded up to a power of two so that indices wrap with a
// mask: 48000 Hz needs 96017 and gets 131072. The limit of 2^29 keeps the shift within int32_t.
int32_t ringFrames(float rate) noexcept
{
    const auto needed = static_cast<int64_t>(2.0f * rate + 17.0f);
    int32_t frames = 1;
    while (frames < needed && frames < (1 << 29))
        frames <<= 1;
    return frames;
}

} // namespace

TapeStopDsp::TapeStopDsp(TapeStopDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<TapeStopDspModel>(model, index), allocate(allocate ? allocate : &allocateZeroedSamples)
{
    setLatency(latencyFrames);
}

TapeStopDsp::~TapeStopDsp() = default;

void TapeStopDsp::prepare(float rate)
{
    const int32_t frames = ringFrames(rate);
    // A lower rate keeps the larger ring, and its capacity and mask with it.
    if (capacity < frames) {
        // The new ring first: a failure leaves the old one (or none) as it was.
        Ring fresh(allocate(2 * static_cast<std::size_t>(frames)));
        if (!fresh)
            throw std::bad_alloc();
        ring = std::move(fresh);
        capacity = frames;
        mask = frames - 1;
    }
    // Set after the point that can throw, so rate and ring still belong together when the
    // allocation fails.
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState, which clears the ring
}

// A ring of 131072 frames at 48000 Hz allows (131072 − 22) / 48000, about 2.73 s.
double TapeStopDsp::longestLag() const noexcept
{
    return static_cast<double>(capacity - historyMargin) / static_cast<double>(sampleRate);
}

int TapeStopDsp::getTailLength(double)
{
    // Either ramp may be the one under way, so the longer time counts: 0.5 s at 48000 Hz gives
    // 24000 + 64 frames.
    const TapeStopDspModel& m = *productModel;
    const float longest = std::max(fromRawData<float>(m.startTime.raw), fromRawData<float>(m.stopTime.raw));
    // Rounded up: a time that came through the normalised form a hair short (0.2 s as
    // 0.19999999) must not end the tail a frame before the ramp.
    return static_cast<int>(std::ceil(longest * sampleRate)) + 64;
}

// The write position can stay, as the whole ring is zero. The low-pass states need no clearing
// either, because the reset flags seed them anew before their next use, and firstCall makes the
// next call place the motor.
void TapeStopDsp::clearState()
{
    if (hasRing())
        std::memset(ring.get(), 0, 2 * static_cast<std::size_t>(capacity) * sizeof(float));
    heldFrame[0] = heldFrame[1] = 0.0f;
    stopLag = startLag = 0.0;
    stopWeight = startWeight = dryWeight = 0.0;
    stopReset = startReset = true;
    firstCall = true;
}

// Reads the parameters once, so a change of Play or of a time takes effect at the start of a call.
// Targets not set here stay 0, which is how switching off fades out the start head and the direct
// signal.
TapeStopDsp::Targets TapeStopDsp::beginCall(ProcessContext& ctx) noexcept
{
    const TapeStopDspModel& model = *productModel;
    const double r = static_cast<double>(1.0f / sampleRate);
    const bool play = playOn(model.play);
    const double startTime = fromRawData<float>(model.startTime.raw);
    const double stopTime = fromRawData<float>(model.stopTime.raw);
    // After a clear the motor is put where Play says, with no ramp: a start with Play on does not
    // spin up.
    if (firstCall) {
        motor = play ? 1.0 : 0.0;
        firstCall = false;
    }
    Targets t;
    if (!play) {
        // The stop head sounds while the motor still turns; once it stands at 0 the target drops
        // and the head fades out.
        t.stop = motor != 0.0 ? 1.0 : 0.0;
        // From full speed the stop head reads the direct path's frame: no fade is needed.
        if (motor == 1.0 && stopWeight == 0.0) {
            stopLag = 0.0;
            stopWeight = 1.0;
        }
        t.step = -r / stopTime;
    } else {
        if (startWeight == 0.0)
            startLag = 0.0;
        // A time of 0 makes the step infinite, and the motor's clamp then reaches the end in one
        // frame.
        t.step = r / startTime;
        // While the motor speeds up the start head is heard; the first call that begins at full
        // speed hands over to the direct signal.
        t.start = motor != 1.0 ? 1.0 : 0.0;
        t.dry = motor == 1.0 ? 1.0 : 0.0;
    }
    // A silent head goes back to no lag, so its next use begins at the live input.
    if (stopWeight == 0.0)
        stopLag = 0.0;
    if (startWeight == 0.0)
        startLag = 0.0;
    // One-pole coefficients exp(−rate / fs): at 48000 Hz about 0.99908 at full speed and 0.99081
    // at standstill.
    t.fullSpeedPole = std::exp(-fullSpeedRate / sampleRate);
    t.standstillPole = std::exp(-standstillRate / sampleRate);
    if (SignalTraces* traces = ctx.traces) {
        traces->label(startTrace, L"StartWeight", 0xFF00FF00u, traceStyle);
        traces->label(stopTrace, L"StopWeight", 0xFFFF0000u, traceStyle);
        traces->label(adjustedStopTrace, L"AdjStopWeight", 0xFFFF00FFu, traceStyle);
        traces->label(motorTrace, L"Buf", 0xFFFFFFFFu, traceStyle);
        traces->label(dryWeightTrace, L"TargetStartWeight", 0xFF008000u, traceStyle);
        traces->label(stopTargetTrace, L"TargetStopWeight", 0xFF800000u, traceStyle);
        traces->label(dryTrace, L"Dry", 0x80FFFF00u, traceStyle);
    }
    return t;
}

void TapeStopDsp::endCall(double lagGrowth) noexcept
{
    // Held to the ring: toggles faster than the fades keep a head alive and its lag growing.
    const double longest = longestLag();
    stopLag = std::min(stopLag + lagGrowth, longest);
    startLag = std::min(startLag + lagGrowth, longest);
    TapeStopDspModel& model = *productModel;
    const double p = fromRawData<float>(model.curve.raw);
    // Publishes 1 − (1 − m)^p, the speed the heads follow: 0.75 for m = 0.5 and p = 2.
    model.publishOutput(model.currentSpeed, static_cast<float>(1.0 - lagRate(motor, p)));
}

// With no signal to cross-fade, the weights jump to their targets. The motor covers the whole call
// in one step, so the ramp keeps its length: 480 frames of a 0.5 s ramp at 48000 Hz move it by
// 0.02.
void TapeStopDsp::processSilence(ProcessContext& ctx)
{
    const Targets t = beginCall(ctx);
    stopWeight = t.stop;
    startWeight = t.start;
    dryWeight = t.dry;
    stopLowPass[0] = stopLowPass[1] = 0.0f;
    startLowPass[0] = startLowPass[1] = 0.0f;
    if (ctx.frames > 0) // an endless step (a time of 0) times no frames would be NaN
        motor = std::clamp(motor + t.step * ctx.frames, 0.0, 1.0);
    endCall(0.0);
}

// beginCall comes before the ring is tested, so the motor and the published speed move on even
// when the output is silence. The direct path is left out while traces are wanted, because
// runFrames is the one that writes them.
void TapeStopDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    const Targets t = beginCall(ctx);
    if (!hasRing()) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        if (n > 0)
            motor = std::clamp(motor + t.step * n, 0.0, 1.0);
        endCall(0.0);
        return;
    }
    // Running at full speed with the hand-overs done: only the direct path sounds.
    if (motor == 1.0 && t.step >= 0.0 && stopWeight == 0.0 && startWeight == 0.0 && dryWeight == 1.0 &&
        t.dry == 1.0 && !ctx.traces) {
        runDirect(left, right, n, ctx.main.nonFinite);
        endCall(0.0);
        return;
    }
    runFrames(left, right, n, ctx.main.nonFinite, t, ctx.traces);
}

// Delays the signal by the latency. It still fills the ring on each frame, so that a head has
// history to read as soon as Play goes off.
void TapeStopDsp::runDirect(float* left, float* right, int n, bool nonFinite) noexcept
{
    float* const ringLeft = ring.get();
    float* const ringRight = ringLeft + capacity;
    const auto wrap = static_cast<uint32_t>(mask);
    auto write = static_cast<uint32_t>(writePosition);
    for (int i = 0; i < n; ++i) {
        write = (write + 1) & wrap;
        ringLeft[write] = nonFinite ? finiteOrZero(left[i]) : left[i];
        ringRight[write] = nonFinite ? finiteOrZero(right[i]) : right[i];
        // Unsigned arithmetic with the power-of-two mask wraps below zero: write 2 in a ring of
        // 131072 gives 131068.
        const uint32_t at = (write - latencyFrames) & wrap;
        left[i] = ringLeft[at];
        right[i] = ringRight[at];
    }
    writePosition = static_cast<int32_t>(write);
    stopReset = startReset = true;
}

// Each frame stores the input, moves the weights, mixes stop head, start head and direct signal,
// and then advances lag and motor. State is worked on in locals and written back after the loop,
// before endCall adds the lag growth.
void TapeStopDsp::runFrames(float* left, float* right, int n, bool nonFinite, const Targets& t,
                            SignalTraces* traces) noexcept
{
    const TapeStopDspModel& model = *productModel;
    const double p = fromRawData<float>(model.curve.raw);
    const double r = static_cast<double>(1.0f / sampleRate);
    const double fade = fadesPerSecond * r;
    const double longest = longestLag();
    const float fs = sampleRate;
    const float u = t.fullSpeedPole, a0 = t.standstillPole;
    float* const ringLeft = ring.get();
    float* const ringRight = ringLeft + capacity;
    const auto wrap = static_cast<uint32_t>(mask);
    auto write = static_cast<uint32_t>(writePosition);
    double m = motor, stop = stopWeight, start = startWeight, dry = dryWeight;
    double lagGrowth = 0.0;

    // The lag in seconds becomes a delay in frames, held to the ring's history. Adding the latency
    // makes a lag of 0 the same frame as the direct path; 0.1 s at 48000 Hz gives about 4806.
    const auto readHead = [&](double lag, float& outLeft, float& outRight) {
        const float delay = std::max(fs * static_cast<float>(std::min(lag, longest)), 0.0f) +
                            static_cast<float>(latencyFrames);
        HeadSincRead::read(ringLeft, ringRight, wrap, write, delay, outLeft, outRight);
    };

    for (int i = 0; i < n; ++i) {
        write = (write + 1) & wrap;
        // Stored before the output overwrites it in place. A NaN let into the ring would stay in
        // the heads' recursive filters.
        ringLeft[write] = nonFinite ? finiteOrZero(left[i]) : left[i];
        ringRight[write] = nonFinite ? finiteOrZero(right[i]) : right[i];

        stop = towards(stop, t.stop, fade);
        start = towards(start, t.start, fade);
        dry = towards(dry, t.dry, fade);
        // The stop head gets what the start head leaves, and the direct signal what both leave.
        // With start 0.25 and stop 1 this is 0.75, nothing remains for the direct signal, and the
        // two gains, 0.15625 and 0.84375, add up to 1.
        const double adjustedStop = stop * (1.0 - start);
        // The heads' high-pass pole moves with the motor.
        const auto mf = static_cast<float>(m);
        const float c = 1.0f - (mf * u + (1.0f - mf) * a0);

        float outLeft = 0.0f, outRight = 0.0f;
        if (stop > 0.0) {
            // At standstill the last frame read is kept. The low-pass below then creeps up to that
            // constant and their difference, the output, decays to zero.
            if (m > 0.0)
                readHead(stopLag + lagGrowth, heldFrame[0], heldFrame[1]);
            // Seeded with zero, the filter lets the first frame through almost whole, so taking
            // over from the direct path makes no jump.
            if (stopReset) {
                stopLowPass[0] = stopLowPass[1] = 0.0f;
                stopReset = false;
            }
            stopLowPass[0] = c * heldFrame[0] + (1.0f - c) * stopLowPass[0];
            stopLowPass[1] = c * heldFrame[1] + (1.0f - c) * stopLowPass[1];
            const float g = smoothstep(adjustedStop);
            outLeft += (heldFrame[0] - stopLowPass[0]) * g;
            outRight += (heldFrame[1] - stopLowPass[1]) * g;
        } else {
            stopReset = true;
        }
        if (start > 0.0 && m > 0.0) {
            float h[2];
            readHead(startLag + lagGrowth, h[0], h[1]);
            // Seeded with the first frame read, so this head's output begins at 0, the opposite of
            // the stop head.
            if (startReset) {
                startLowPass[0] = h[0];
                startLowPass[1] = h[1];
                startReset = false;
            }
            startLowPass[0] = c * h[0] + (1.0f - c) * startLowPass[0];
            startLowPass[1] = c * h[1] + (1.0f - c) * startLowPass[1];
            const float g = smoothstep(start);
            outLeft += (h[0] - startLowPass[0]) * g;
            outRight += (h[1] - startLowPass[1]) * g;
        } else {
            startReset = true;
        }
        float dryLeft = 0.0f;
        if (dry > 0.0) {
            const uint32_t at = (write - latencyFrames) & wrap;
            const float g = smoothstep(dry * (1.0 - (start + adjustedStop)));
            dryLeft = ringLeft[at] * g;
            outLeft += dryLeft;
            outRight += ringRight[at] * g;
        }
        left[i] = outLeft;
        right[i] = outRight;
        // A trace holds a fixed number of frames; a longer call records just its beginning.
        if (traces && i < SignalTraces::length) {
            traces->values[startTrace][i] = static_cast<float>(start);
            traces->values[stopTrace][i] = static_cast<float>(adjustedStop);
            traces->values[adjustedStopTrace][i] = static_cast<float>(1.0 - (start + adjustedStop));
            traces->values[motorTrace][i] = static_cast<float>(m);
            traces->values[dryWeightTrace][i] = static_cast<float>(dry);
            traces->values[stopTargetTrace][i] = static_cast<float>(t.stop);
            traces->values[dryTrace][i] = dryLeft;
        }
        // Both heads share this growth because one motor drives them. At standstill it is a full
        // frame per frame; at full speed it is 0.
        lagGrowth += lagRate(m, p) * r;
        m = std::clamp(m + t.step, 0.0, 1.0);
    }
    writePosition = static_cast<int32_t>(write);
    stopWeight = stop;
    startWeight = start;
    dryWeight = dry;
    motor = m;
    endCall(lagGrowth);
}

} // namespace corvid::tapestop
