/*
 * Produces one low-frequency modulation value per audio sub-block, rereading its settings from a
 * shared parameter record each time. update moves a phase counted in cycles, turns it into a
 * waveform value, scales that by depth and feeds a plot ring; updateDeferred does the same for a
 * plain sine but leaves the sine itself to be worked out later. Notes and input gates both act
 * through retrigger, which either captures a value or sets the phase so that the cycle restarts.
 * detectRetrigger works on a block's finished audio, so its effect shows from the next update.
 */
#include "products/modular/LfoModulationSource.h"

#include "products/modular/PlotTimer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace corvid::modular {

namespace {

constexpr float kUnits[6] = {2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f};

bool isNoise(int32_t shape) noexcept
{
    return shape == LfoModulationSourceConstants::smoothNoise || shape == LfoModulationSourceConstants::steppedNoise;
}

// std::fmod(x, 1.0f), bit for bit for every float (checked over all of them), without the
// library call: x less its integer part is exact, and a zero takes the sign of x as fmod's does.
[[gnu::always_inline]] inline float unitRemainder(float x) noexcept
{
    const float r = x - std::trunc(x);
    return r == 0.0f ? std::copysign(0.0f, x) : r;
}

} // namespace

float lfoUnit(int32_t denominator) noexcept
{
    return denominator >= 1 && denominator <= 6 ? kUnits[denominator - 1] : 1.0f;
}

// The frequency is the reciprocal of the cycle's length in seconds: at tempo 120, three eighths
// last 3 × 60 × 0.5 / 120 = 0.75 s, which gives 1.333 Hz. A numerator of 0 yields infinity for a
// positive tempo, and advance then falls back to phase 0.
float lfoRate(int32_t syncMode, int32_t numerator, int32_t denominator, float tempo, float rate) noexcept
{
    if (syncMode == 0)
        return rate;
    return tempo / ((static_cast<float>(numerator) * 60.0f) * lfoUnit(denominator));
}

float lfoSyncPhase(int32_t numerator, int32_t denominator, double quarterNotes) noexcept
{
    // The product is the cycle's length in quarter notes: two eighths make 1, so position 5.25
    // gives 5.25 cycles. Dividing in double keeps a late song position exact until the final cast.
    return static_cast<float>(quarterNotes / static_cast<double>(lfoUnit(denominator) * static_cast<float>(numerator)));
}

float lfoSine(float d) noexcept
{
    return std::sin(6.2831855f * d);
}

uint64_t nextNoiseSeed() noexcept
{
    // splitmix64 over a shared counter: every instance draws its own sequence.
    static std::atomic<uint64_t> counter{0x2545f4914f6cdd1dull};
    // The increment is odd, so the counter passes through all 2^64 values before one repeats, and
    // the mixing steps are reversible, so different counts give different seeds. Relaxed order is
    // enough because only the atomic add matters.
    uint64_t z = counter.fetch_add(0x9e3779b97f4a7c15ull, std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

LfoModulationSource::LfoModulationSource(LfoParameters& record, uint64_t noiseSeed) noexcept
    : record(record), random(noiseSeed)
{
}

void LfoModulationSource::reset() noexcept
{
    // The noise points, the gate and the last usable tempo and position are kept.
    output = 0.0f;
    deferred = false;
    heldValue = 0.0f;
    phase = 0.0f;
    plotTimer = 0.0f;
}

[[gnu::always_inline]] inline float LfoModulationSource::advance(float seconds, float frequency) noexcept
{
    const int32_t shape = record.shape;
    float increment = seconds * frequency;
    if (isNoise(shape))
        increment *= 2.0f; // two random values per cycle of the rate
    phase += increment;
    if (!std::isfinite(phase))
        phase = 0.0f; // a bad rate or block length must not stop the LFO for good
    // A phase of exactly 1 stays until something is added to it. However many cycles one step
    // crosses, the noise points shift by a single place.
    if (phase > 1.0f) {
        points[0] = points[1];
        points[1] = points[2];
        points[2] = points[3];
        points[3] = random.nextFloatInRange(-1.0f, 1.0f);
        phase = unitRemainder(phase);
    }
    // The remainder takes the sign of its argument, so the added 1 keeps the position non-negative
    // for offsets down to −1: phase 0.25 with offset −0.5 gives 0.75.
    return unitRemainder(phase + 1.0f + record.phase);
}

[[gnu::always_inline]] inline float LfoModulationSource::shapeAt(float d) const noexcept
{
    switch (record.shape) {
    case LfoModulationSourceConstants::triangle:
        return d < 0.25f ? 4.0f * d : d < 0.75f ? 2.0f - 4.0f * d : 4.0f * d - 4.0f;
    case LfoModulationSourceConstants::square:
        return d < 0.5f ? 1.0f : -1.0f;
    case LfoModulationSourceConstants::saw:
        return 2.0f * d - 1.0f;
    case LfoModulationSourceConstants::smoothNoise: {
        // The cubic runs on the phase itself, so the record's phase offset does not move the
        // noise. It gives p1 at x = 0 and p2 at x = 1; advance then shifts p2 into p1's place,
        // which keeps the curve continuous across the wrap.
        const float x = phase;
        const float p0 = points[0], p1 = points[1], p2 = points[2], p3 = points[3];
        const float c1 = (p2 - p0) / 2.0f;
        const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
        return p1 + x * (c1 + x * (c2 + x * c3));
    }
    case LfoModulationSourceConstants::steppedNoise:
        return points[1];
    default:
        return lfoSine(d);
    }
}

[[gnu::always_inline]] inline float LfoModulationSource::advanceBlock(float seconds, float tempo, double quarterNotes,
                                                                    float& frequency) noexcept
{
    if (std::isfinite(tempo) && tempo > 0.0f)
        lastTempo = tempo;
    if (std::isfinite(quarterNotes))
        lastPosition = quarterNotes;
    const LfoParameters& p = record;
    frequency = lfoRate(p.syncMode, p.rateNumerator, p.rateDenominator, lastTempo, p.rate);
    // Locked to the host, the phase is derived anew from the position on each block, so it follows
    // jumps and loops. Noise needs its own running phase to draw points, and restart mode needs
    // one that retrigger can set, so both run freely at the synchronised rate.
    if (p.syncMode == 1 && !isNoise(p.shape) && p.retrigger != LfoModulationSourceConstants::on) {
        phase = lfoSyncPhase(p.rateNumerator, p.rateDenominator, lastPosition);
        if (phase < 0.0f) {
            // A count-in before the song start: fold into one cycle, or the shapes leave −1..1.
            phase -= std::floor(phase);
            // A tiny negative phase such as −1e-9 rounds to exactly 1 when folded.
            if (phase >= 1.0f)
                phase = 0.0f;
        }
        // Zero time adds nothing, but the call still reduces a position of several cycles to one
        // and applies the phase offset.
        return advance(0.0f, 0.0f);
    }
    return advance(seconds, frequency);
}

[[gnu::always_inline]] inline void LfoModulationSource::plotBlock(bool publish, float seconds, float frequency,
                                                                 float scaled) noexcept
{
    // intervalKnown covers a first frequency of 0, whose bits equal the initial intervalFrequency.
    // Points are at least 2 ms apart and spread out below 1 Hz: 0.5 Hz gives 4 ms.
    if (!intervalKnown || std::bit_cast<uint32_t>(frequency) != intervalFrequency) {
        intervalFrequency = std::bit_cast<uint32_t>(frequency);
        intervalKnown = true;
        interval = std::max(0.002f / frequency, 0.002f);
    }
    plotTimer += seconds;
    if (!std::isfinite(plotTimer))
        plotTimer = 0.0f;
    const int64_t ticks = stepPlotTimer(plotTimer, interval);
    if (publish && record.plot != nullptr) {
        const float pair[2] = {scaled, heldValue};
        // Once the stream is full the rest of the block's points find no room either.
        for (int64_t k = 0; k < ticks && record.plot->write(pair, 2) == 2; ++k) {
        }
    }
}

float LfoModulationSource::evaluate(float seconds, float frequency) noexcept
{
    return shapeAt(advance(seconds, frequency));
}

void LfoModulationSource::update(bool publish, float seconds, float tempo, double quarterNotes) noexcept
{
    float frequency = 0.0f;
    const float raw = shapeAt(advanceBlock(seconds, tempo, quarterNotes, frequency));
    const float scaled = record.depth * raw;
    // In sample and hold the output stays at the value retrigger captured, while the phase and the
    // plotted wave keep moving.
    output = record.retrigger == LfoModulationSourceConstants::sampleAndHold ? heldValue : scaled;
    deferred = false;
    plotBlock(publish, seconds, frequency, scaled);
}

bool LfoModulationSource::updateDeferred(bool publish, float seconds, float tempo, double quarterNotes,
                                         float& argument) noexcept
{
    // A plot nobody drains fills up and stays full: its points need not be worked out.
    if (record.shape != LfoModulationSourceConstants::sine ||
        record.retrigger == LfoModulationSourceConstants::sampleAndHold ||
        (publish && record.plot != nullptr && !record.plot->full())) {
        update(publish, seconds, tempo, quarterNotes);
        return false;
    }
    float frequency = 0.0f;
    argument = advanceBlock(seconds, tempo, quarterNotes, frequency);
    deferred = true;
    deferredArgument = argument;
    // The depth is copied so that getOutput still matches this block if the record changes
    // afterwards.
    deferredDepth = record.depth;
    // Nothing is written, but the timer keeps its pace for when the plot has room again.
    plotBlock(false, seconds, frequency, 0.0f);
    return true;
}

void LfoModulationSource::retrigger() noexcept
{
    // Zero time reads the waveform where it stands, without moving the phase.
    if (record.retrigger == LfoModulationSourceConstants::sampleAndHold)
        heldValue = evaluate(0.0f, 0.0f);
    else if (record.retrigger == LfoModulationSourceConstants::on)
        phase = 1.0f; // the next evaluation wraps, draws a new point and restarts the cycle
}

void LfoModulationSource::noteOn() noexcept
{
    if (record.source == -1)
        retrigger();
}

void LfoModulationSource::detectRetrigger(const StereoBuffer* sources, int count, int frames, bool publish) noexcept
{
    const int32_t source = record.source;
    // A source of −1 means notes do the triggering, so the inputs are left alone and the published
    // level is 0.
    if (record.retrigger != LfoModulationSourceConstants::off && source >= 0 && source < count) {
        const StereoBuffer& in = sources[source];
        if (gate.process(in.left, in.right, frames, static_cast<int>(sampleRate * 0.03f), record.threshold))
            retrigger();
        if (publish)
            record.inputLevel.set(gate.level);
    } else if (publish) {
        record.inputLevel.set(0.0f);
    }
}

} // namespace corvid::modular
