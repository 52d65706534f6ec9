#include "products/trancegate/TranceGateDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::trancegate {

namespace {

using C = TranceGateConstants;

// Far below one frame's advance at any tempo and rate a host uses (1/64 steps at 999 BPM and
// 768 kHz advance 0.00035 of a step a frame), far above double's rounding of a position.
constexpr double boundaryTolerance = 1e-9;

bool lowestBit(const DspParameterState& s) noexcept { return (fromRawData<int32_t>(s.raw) & 1) != 0; }

} // namespace

TranceGateDsp::TranceGateDsp(TranceGateDspModel* model, HostContext, int index)
    : TipletDsp<TranceGateDspModel>(model, index)
{
}

TranceGateDsp::~TranceGateDsp() = default;

void TranceGateDsp::prepare(float rate)
{
    sampleRate = rate;
    reset();
}

void TranceGateDsp::reset()
{
    TipletDsp::reset();
    clearGate();
}

void TranceGateDsp::clearGate() noexcept
{
    envelope = AdsrEnvelope{};
    currentStep = -1;
    publishPosition(-1);
}

void TranceGateDsp::publishPosition(int32_t step) noexcept
{
    TranceGateDspModel& m = *productModel;
    m.position.raw = toRawData(step);
    if (!m.position.outputQueued)
        m.listOutput(m.position);
}

double TranceGateDsp::foldPosition(double steps, int32_t length) noexcept
{
    if (!std::isfinite(steps))
        return 0.0;
    const double l = static_cast<double>(length);
    const double folded = steps - l * std::floor(steps / l);
    // Rounding may land a hair below 0 or on the length itself: both are the pattern's start.
    return folded >= 0.0 && folded < l ? folded : 0.0;
}

void TranceGateDsp::process(ProcessContext& ctx)
{
    TranceGateDspModel& m = *productModel;
    const int n = ctx.frames;
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    if (ctx.main.nonFinite) {
        for (int i = 0; i < n; ++i) {
            left[i] = finiteOrZero(left[i]);
            right[i] = finiteOrZero(right[i]);
        }
    }

    // The model holds "Pattern" in 1..8 and "Length" in 2..64; clamped all the same, since a
    // step outside the records must never be read.
    const int32_t selected = std::clamp(fromRawData<int32_t>(m.pattern.raw), 1, C::patternCount);
    const TranceGatePatternDspModel& pattern = m.patterns[selected - 1];
    const int32_t length = std::clamp(fromRawData<int32_t>(pattern.length.raw), C::minLength, C::stepCount);
    const double stepsPerQuarter = C::stepsPerQuarterOf(fromRawData<int32_t>(m.resolution.raw));
    const float attack = fromRawData<float>(m.attack.raw);
    const float decay = fromRawData<float>(m.decay.raw);
    const float sustain = fromRawData<float>(m.sustain.raw);
    const float release = fromRawData<float>(m.release.raw);
    const float mix = fromRawData<float>(m.mix.raw);

    // Held folded into the pattern: the step of a position far into the song, or before its
    // start, is the same as from the absolute count, and no conversion to an integer overflows.
    const double lengthSteps = static_cast<double>(length);
    double position = foldPosition(ctx.transport.quarterNotes * stepsPerQuarter, length);
    double increment = ctx.transport.beatsPerSecond * stepsPerQuarter / static_cast<double>(sampleRate);
    if (!std::isfinite(increment))
        increment = 0.0;
    const AdsrEnvelope::ExponentialSpan span = AdsrEnvelope::exponentialSpan(1.0f / sampleRate, attack, decay, release);

    for (int i = 0; i < n; ++i) {
        // The host's position and the per-frame increment seldom add up exactly: a position a
        // rounding error short of a boundary is on it, so that a step starts on the frame the
        // host's grid gives and not one late.
        const double boundary = std::ceil(position);
        if (boundary - position < boundaryTolerance)
            position = boundary;
        if (!(position < lengthSteps))
            position = foldPosition(position, length);
        const auto step = static_cast<int32_t>(position);
        if (step != currentStep) {
            const bool on = lowestBit(pattern.steps[step].on);
            const bool tied = envelope.gate && currentStep >= 0 && lowestBit(pattern.steps[currentStep].tie);
            currentStep = step;
            if (on && !tied) {
                // A retrigger rises from wherever the envelope is.
                envelope.gate = true;
                envelope.stage = AdsrEnvelope::Attack;
            } else if (!on) {
                envelope.gate = false;
            }
        }
        position += increment;
        const float level = envelope.advanceExponential(span, decay, sustain, release);
        const float gain = 1.0f - mix * (1.0f - level);
        left[i] *= gain;
        right[i] *= gain;
    }

    if (!(position < lengthSteps))
        position = foldPosition(position, length);
    publishPosition(static_cast<int32_t>(position));
}

} // namespace corvid::trancegate
