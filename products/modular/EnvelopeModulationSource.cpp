/*
 * Turns an audio input or played notes into one modulation value per sub-block, held in `output`.
 * `detect` measures the chosen input and leaves the result in `level`, or moves the ADSR's gate;
 * the next `update` turns that into the output and feeds the plot. `level` is therefore shared by
 * the detector, the follower and the plot, and in peak mode it gathers over several blocks until a
 * plot tick clears it. Coefficients and weights are cached and remade when the values they came
 * from move.
 */
#include "products/modular/EnvelopeModulationSource.h"

#include "engine/core/dsp/Followers.h"
#include "products/modular/PlotTimer.h"
#include "products/modular/StereoMagnitudes.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::modular {

void EnvelopeModulationSource::reset() noexcept
{
    adsr = AdsrStepper{};
    level = 0.0f;
    follower = floor;
    output = 0.0f;
    plotTimer = 0.0f;
}

// The weights of `addMeanSquare` need no reset here: it compares the coefficient they were made
// for and remakes them at its next chunk.
void EnvelopeModulationSource::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    rmsCoefficient = halfLifeCoefficient(rmsHalfLife, rate);
}

void EnvelopeModulationSource::trigger() noexcept
{
    adsr.gate = true;
    adsr.stage = AdsrStepper::Attack;
    // With legato the attack climbs from wherever the level stands; without it each trigger starts
    // again from zero.
    if (!record.legato)
        adsr.level = 0.0f;
}

void EnvelopeModulationSource::noteOn() noexcept
{
    // Source -1 means the envelope is played by notes; with any other source, notes leave the gate
    // alone.
    if (record.source == -1)
        trigger();
}

void EnvelopeModulationSource::noteOff() noexcept
{
    if (record.source == -1)
        adsr.gate = false;
}

void EnvelopeModulationSource::detect(const StereoBuffer* sources, int count, int frames, bool publish,
                                      InputPeaks* peaks) noexcept
{
    const int32_t source = record.source;
    if (record.mode == EnvelopeModulationSourceConstants::adsr && source >= 0 && source < count) {
        const StereoBuffer& in = sources[source];
        // The hold is 30 ms in samples, about 1440 at 48 kHz, so the short dips within each cycle
        // of a low tone do not close the gate.
        gate.process(in.left, in.right, frames, static_cast<int>(sampleRate * 0.03f), record.threshold);
        // The detector's state at the block's end decides, not the edge it returns: a gate that
        // closes and reopens within one block does not restart the ADSR.
        if (adsr.gate) {
            if (!gate.open)
                adsr.gate = false;
        } else if (gate.open) {
            trigger();
        }
        if (publish)
            record.inputLevel.set(gate.level);
        level = 0.0f;
        return;
    }
    // With no valid input the level is 0, so a follower falls back to its floor at the release
    // rate instead of stopping where it was.
    if (source < 0 || source >= count) {
        level = 0.0f;
        if (publish)
            record.inputLevel.set(0.0f);
        return;
    }
    if (frames >= 1) {
        const StereoBuffer& in = sources[source];
        if (record.mode == EnvelopeModulationSourceConstants::rms) {
            // Chunks fit the fixed weight table: 150 frames are taken as 64, 64 and 22.
            for (int done = 0; done < frames; done += chunkLength)
                addMeanSquare(in.left + done, in.right + done, std::min(chunkLength, frames - done));
            level = std::sqrt(meanSquare) * 1.4142135f; // a full-scale sine reads 1
        } else if (peaks && source < InputPeaks::capacity) {
            // `taken` has one bit per input, so inputs numbered 32 or more skip the sharing and
            // are measured directly below.
            const uint32_t bit = 1u << source;
            if (!(peaks->taken & bit)) {
                peaks->values[source] = stereoPeak(in.left, in.right, frames);
                peaks->taken |= bit;
            }
            // The maximum keeps a short peak from an earlier block alive until `update` clears the
            // level at a plot tick.
            level = std::max(level, peaks->values[source]);
        } else {
            level = std::max(level, stereoPeak(in.left, in.right, frames));
        }
        if (publish)
            record.inputLevel.set(0.0f);
    }
}

// Per sample the mean square follows ms += (x² − ms) c, that is ms ← g ms + c x² with
// g = 1 − c; over a chunk of N samples ms ← g^N ms + Σ c g^(N−1−n) x_n², one weighted sum
// instead of N steps that each wait on the last (rounded differently, not otherwise changed).
void EnvelopeModulationSource::addMeanSquare(const float* left, const float* right, int n) noexcept
{
    if (rmsCoefficient != weightsCoefficient || n != weightsLength) {
        weightsCoefficient = rmsCoefficient;
        weightsLength = n;
        const float g = 1.0f - rmsCoefficient;
        float decay = 1.0f;
        // Built from the newest sample back: with c = 0.5 and n = 3 the weights are 0.125, 0.25,
        // 0.5 and the old mean square keeps 0.125.
        for (int i = n - 1; i >= 0; --i) {
            weights[i] = rmsCoefficient * decay;
            decay *= g;
        }
        chunkDecay = decay;
    }
    float x[chunkLength];
    stereoMagnitudes(left, right, n, x);
    // Eight separate sums let the compiler use vector registers without reordering float
    // additions; samples past the last full eight go to the first sum.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += weights[i + j] * (x[i + j] * x[i + j]);
    for (; i < n; ++i)
        lanes[0] += weights[i] * (x[i] * x[i]);
    meanSquare = chunkDecay * meanSquare +
                 (((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])));
}

void EnvelopeModulationSource::updateCoefficients(bool rateMoved, float rate) noexcept
{
    const EnvelopeParameters& p = record;
    // The stored time moves only with its coefficient, so tiny steps add up against it until they
    // pass the tolerance.
    if (rateMoved || std::fabs(p.attack - attackTime) > 0x1p-20f) {
        attackTime = p.attack;
        attackCoefficient = halfLifeCoefficient(attackTime, rate);
    }
    if (rateMoved || std::fabs(p.release - releaseTime) > 0x1p-20f) {
        releaseTime = p.release;
        releaseCoefficient = halfLifeCoefficient(releaseTime, rate);
    }
}

void EnvelopeModulationSource::writePlot(const EnvelopeParameters& p, int64_t ticks) noexcept
{
    // The level of the first tick, then cleared; once the stream is full the rest of the
    // block's points find no room either.
    const float first[2] = {level, output};
    const float later[2] = {0.0f, output};
    for (int64_t k = 0; k < ticks && p.plot->write(k == 0 ? first : later, 2) == 2; ++k) {
    }
}

float EnvelopeModulationSource::advanceAdsr(const EnvelopeParameters& p, float seconds) noexcept
{
    // A non-finite length advances the ADSR by nothing, which keeps its state usable.
    const float value =
        adsr.advance(p.linear, std::isfinite(seconds) ? seconds : 0.0f, p.attack, p.decay, p.sustain, p.release) *
        p.depth;
    level = adsr.gate ? -0.25f : 0.0f; // the gate marker of the plot
    return value;
}

void EnvelopeModulationSource::update(bool publish, float seconds) noexcept
{
    const EnvelopeParameters& p = record;
    float value;
    if (p.mode == EnvelopeModulationSourceConstants::adsr) {
        value = advanceAdsr(p, seconds);
    } else {
        // A block of no length has no rate: the follower and its coefficients stay as they are.
        if (seconds > 0.0f && std::isfinite(seconds)) {
            // Sub-blocks keep their length: the rate is divided out only when it changes.
            if (std::bit_cast<uint32_t>(seconds) != rateSeconds) [[unlikely]] {
                // The stored bits start at 0, which no positive length has, so the first usable
                // block always works out its rate.
                rateSeconds = std::bit_cast<uint32_t>(seconds);
                blockRate = 1.0f / seconds;
            }
            const float rate = blockRate;
            const bool rateMoved = std::fabs(rate - coefficientRate) > 0x1p-20f;
            if (rateMoved || std::fabs(p.attack - attackTime) > 0x1p-20f ||
                std::fabs(p.release - releaseTime) > 0x1p-20f) [[unlikely]]
                updateCoefficients(rateMoved, rate);
            coefficientRate = rate;
            const float x = std::max(floor, std::fabs(level));
            // One step towards the target: from 0.2 with x = 1 and an attack coefficient of 0.5
            // the follower reaches 0.6.
            follower += (x - follower) * (follower < x ? attackCoefficient : releaseCoefficient);
        }
        value = follower * p.depth;
    }
    output = value;

    plotTimer += seconds;
    if (!std::isfinite(plotTimer))
        plotTimer = 0.0f;
    const int64_t ticks = stepPlotTimer(plotTimer, 0.005f);
    if (ticks > 0 && publish && p.plot != nullptr)
        writePlot(p, ticks);
    // Cleared even when nothing was plotted, since the peak detector takes the maximum with the
    // old level and would otherwise never come down.
    if (ticks > 0)
        level = 0.0f;
}

} // namespace corvid::modular
