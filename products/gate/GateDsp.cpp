#include "products/gate/GateDsp.h"

#include "engine/platform/Logger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace corvid::gate {

void GateRing::clear() noexcept
{
    if (samples)
        std::fill(samples.get(), samples.get() + size, 0.0f);
    zerosWritten = size;
}

void GateRing::writeZeros(int n) noexcept
{
    if (size == 0 || n <= 0)
        return;
    if (zerosWritten < size) {
        zerosWritten = n < size - zerosWritten ? zerosWritten + n : size;
        // The positions after the newest sample, in at most two contiguous pieces.
        int remaining = std::min(n, size);
        int32_t from = (writePosition + 1) & mask;
        while (remaining > 0) {
            const int piece = std::min(remaining, size - from);
            std::fill(samples.get() + from, samples.get() + from + piece, 0.0f);
            remaining -= piece;
            from = (from + piece) & mask;
        }
    }
    writePosition = (writePosition + n) & mask;
}

void RangeRamp::begin(float range, int n) noexcept
{
    counter = 0.0f;
    if (first) {
        first = false;
    } else if (std::fabs(static_cast<double>(range) - static_cast<double>(target)) >= 1e-15) {
        start = current = target;
        target = range;
        step = 1.0f / static_cast<float>(n);
        return;
    }
    start = target = current = range;
    step = 0.0f;
}

GateDsp::GateDsp(GateDspModel* model, HostContext, int index) : TipletDsp<GateDspModel>(model, index) {}

GateDsp::~GateDsp() = default;

int32_t GateDsp::ringSizeFor(float rate) noexcept
{
    // Absurd rates get the largest ring rather than an overflowing conversion.
    const float wanted = maxDelaySeconds * rate + 5.0f;
    int32_t size = 1;
    while (static_cast<float>(size) < wanted && size < maxRingSize)
        size <<= 1;
    return size;
}

void GateDsp::prepare(float rate)
{
    sampleRate = rate;
    const int32_t size = ringSizeFor(rate);
    if (size != rings[0].size || size != rings[1].size) {
        // Both rings are allocated before the old ones go: a failure keeps whatever worked.
        try {
            std::unique_ptr<float[]> left(new float[static_cast<size_t>(size)]);
            std::unique_ptr<float[]> right(new float[static_cast<size_t>(size)]);
            rings[0].samples = std::move(left);
            rings[1].samples = std::move(right);
            for (GateRing& ring : rings) {
                ring.size = size;
                ring.mask = size - 1;
                ring.zerosWritten = 0;
            }
        } catch (const std::bad_alloc&) {
            logWarning(L"Gate: no memory for the look-ahead delay; the signal passes without it.");
        }
    }
    for (GateRing& ring : rings)
        ring.writePosition = ring.size > 0 ? ring.size - 1 : 0;
    levelFollower.prepare(rate);
    peakMeter.prepare(rate);
    TipletDsp::reset(); // ends with clearState
}

int GateDsp::getTailLength(double) { return getLatency() + 64; }

void GateDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    productModel->applyModulations(ctx, nullptr);
}

int32_t GateDsp::wantedLatency() const noexcept
{
    if ((fromRawData<int32_t>(productModel->lookAhead.raw) & 1) == 0)
        return 0;
    const float samples = sampleRate * lookAheadSeconds;
    // Without rings long enough there is no delay to report.
    return samples < static_cast<float>(rings[0].size) ? static_cast<int32_t>(samples) : 0;
}

void GateDsp::updateLatency() noexcept { setLatency(wantedLatency()); }

void GateDsp::clearState()
{
    envelope = 0.0f;
    holdTime = FLT_MAX;
    open = false;
    for (GateRing& ring : rings)
        ring.clear();
    rangeRamp.first = true;
    levelFollower.clear();
    peakMeter.clear();
    GateDspModel& m = *productModel;
    m.publishOutput(m.currentGain, 0.0f);
    m.publishOutput(m.currentPeak, 0.0f);
    m.publishOutput(m.currentGate, 0.0f);
    updateLatency();
}

void GateDsp::onWake() { rangeRamp.first = true; }

bool GateDsp::isInputSilent(ProcessContext& ctx)
{
    if (!ctx.main.silent)
        return false;
    const bool flip = (fromRawData<int32_t>(productModel->flip.raw) & 1) != 0;
    if (flip ? envelope < 1.0f - restingEnvelope : envelope > restingEnvelope)
        return false;
    const int32_t bus = productModel->sidechain.getCurrent();
    return bus < 0 || ctx.keyInput(bus).silent;
}

void GateDsp::process(ProcessContext& ctx)
{
    updateLatency();
    const int n = ctx.frames;
    if (n <= 0)
        return;
    GateDspModel& m = *productModel;
    const float fs = sampleRate;
    const float attack = fromRawData<float>(m.attack.raw);
    const float release = fromRawData<float>(m.release.raw);
    const float holdLimit = fromRawData<float>(m.hold.raw) + extraHold;
    const float threshold = fromRawData<float>(m.threshold.raw);
    const float tolerance = fromRawData<float>(m.tolerance.raw);
    const bool flip = (fromRawData<int32_t>(m.flip.raw) & 1) != 0;
    const float openStep = attack > 0.0f ? 1.0f / (attack * fs) : 1.0f;
    const float closeStep = release > 0.0f ? 1.0f / (release * fs) : 1.0f;
    const float secondsPerSample = 1.0f / fs;
    const float openThreshold = threshold / tolerance;
    rangeRamp.begin(fromRawData<float>(m.range.raw), n);

    // Read before the main signal is overwritten.
    const StereoBuffer key = ctx.keyInput(m.sidechain.getCurrent());
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    const int32_t delay = getLatency();
    const bool delayed = rings[0].size > 0;
    rings[0].zerosWritten = 0;
    rings[1].zerosWritten = 0;
    float shaped = 0.0f;
    for (int i = 0; i < n; ++i) {
        float inLeft = left[i];
        float inRight = right[i];
        if (delayed) {
            GateRing& l = rings[0];
            GateRing& r = rings[1];
            l.writePosition = (l.writePosition + 1) & l.mask;
            r.writePosition = (r.writePosition + 1) & r.mask;
            l.samples[static_cast<size_t>(l.writePosition)] = inLeft;
            r.samples[static_cast<size_t>(r.writePosition)] = inRight;
            inLeft = l.samples[static_cast<size_t>((l.writePosition - delay) & l.mask)];
            inRight = r.samples[static_cast<size_t>((r.writePosition - delay) & r.mask)];
        }

        const float level = std::max(std::fabs(finiteOrZero(key.left[i])), std::fabs(finiteOrZero(key.right[i])));
        peakMeter.step(levelFollower.step(level));

        // While open the key may fall by the Tolerance ratio before it counts as below.
        bool opening;
        if (level >= (open ? openThreshold : threshold)) {
            open = true;
            holdTime = secondsPerSample;
            opening = !flip;
        } else if (holdTime >= holdLimit) {
            open = false;
            holdTime += secondsPerSample;
            opening = flip;
        } else {
            open = true;
            holdTime += secondsPerSample;
            opening = !flip;
        }
        envelope = opening ? std::min(envelope + openStep, 1.0f) : std::max(envelope - closeStep, 0.0f);

        shaped = envelope * envelope * (3.0f - 2.0f * envelope);
        const float range = rangeRamp.current;
        const float g = (1.0f - range) + range * shaped;
        left[i] = inLeft * g;
        right[i] = inRight * g;
        rangeRamp.advance();
    }
    m.publishOutput(m.currentPeak, peakMeter.shown);
    m.publishOutput(m.currentGain, levelFollower.value);
    m.publishOutput(m.currentGate, shaped);
}

void GateDsp::processSilence(ProcessContext& ctx)
{
    updateLatency(); // a Look-ahead switch in silence reaches the host at once
    const int n = ctx.frames;
    GateDspModel& m = *productModel;
    if (peakMeter.silence(n, sampleRate))
        m.publishOutput(m.currentPeak, peakMeter.shown);
    levelFollower.decay(n);
    m.publishOutput(m.currentGain, levelFollower.value);
    m.publishOutput(m.currentGate, 0.0f);
    // The rings keep moving with the dry path, so the delay stays aligned.
    for (GateRing& ring : rings)
        ring.writeZeros(n);
}

} // namespace corvid::gate
