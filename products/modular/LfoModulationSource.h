#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/platform/Random.h"
#include "products/modular/GateDetector.h"
#include "products/modular/ModulationRecords.h"

#include <cstdint>

namespace corvid::modular {

struct LfoModulationSourceConstants
{
    enum Shape : int32_t { sine, triangle, square, saw, smoothNoise, steppedNoise };
    enum RetriggerMode : int32_t { off, on, sampleAndHold };
    // Sync Mode: Rate in Hz, or the note value at the host's tempo.
    enum SyncMode : int32_t { freeRunning, synchronised };
    // Rate Denominator: the synchronised note value.
    enum SyncDenominator : int32_t { quarter, quarterTriplet, eighth, eighthTriplet, sixteenth, sixteenthTriplet, thirtySecond };
};

// Length in quarter notes of the note value a Rate Denominator names; 1 for any unknown value.
float lfoUnit(int32_t denominator) noexcept;

// The LFO frequency in Hz: Rate when free, else the synchronised rate at `tempo` beats per minute.
float lfoRate(int32_t syncMode, int32_t numerator, int32_t denominator, float tempo, float rate) noexcept;

// Cycles of a synchronised LFO at host position `quarterNotes`; not reduced to one cycle.
float lfoSyncPhase(int32_t numerator, int32_t denominator, double quarterNotes) noexcept;

// The sine shape at cycle position `d` (0..1). Out of line, so that every caller, the
// histories working out deferred values among them, gets the same bits.
float lfoSine(float d) noexcept;

// A seed for a noise generator: different for every call in the process.
uint64_t nextNoiseSeed() noexcept;

// One LFO: asked for its value once per sub-block; retriggered by notes or by an input
// crossing a gate level.
class LfoModulationSource
{
public:
    explicit LfoModulationSource(LfoParameters& record, uint64_t noiseSeed = nextNoiseSeed()) noexcept;

    void reset() noexcept;
    void setSampleRate(float rate) noexcept { sampleRate = rate; }

    void noteOn() noexcept;
    // Once per sub-block: `seconds` is the block's length, `tempo` in beats per minute.
    void update(bool publish, float seconds, float tempo, double quarterNotes) noexcept;
    // update() for a sine LFO whose value only goes into its history and no plot with room
    // (one nobody drains fills up and stays full): the sine is
    // left to the history (SourceRings::Block::addSine), `argument` and the depth are what it
    // takes. Returns false, having run update(), for any other LFO.
    bool updateDeferred(bool publish, float seconds, float tempo, double quarterNotes, float& argument) noexcept;
    float getOutput() const noexcept { return deferred ? deferredDepth * lfoSine(deferredArgument) : output; }
    // After the block's audio: retrigger from the selected one of `count` inputs.
    void detectRetrigger(const StereoBuffer* sources, int count, int frames, bool publish) noexcept;

    // Advances by `seconds` at `frequency` and returns the raw waveform value.
    float evaluate(float seconds, float frequency) noexcept;

    LfoParameters& record;
    float output = 0.0f;
    float heldValue = 0.0f;
    float phase = 0.0f;
    float plotTimer = 0.0f;
    float points[4] = {}; // the noise shapes' last four random values, oldest first
    Random random;
    GateDetector gate;
    float sampleRate = 1.0f;
    // What the host last gave that was usable: a non-finite tempo or position never reaches the phase.
    float lastTempo = 120.0f;
    double lastPosition = 0.0;

private:
    // The phase moved on by `seconds` at `frequency`; returns the cycle position.
    float advance(float seconds, float frequency) noexcept;
    // The raw waveform value at cycle position `d`.
    float shapeAt(float d) const noexcept;
    // The block's cycle position, with the frequency it ran at.
    float advanceBlock(float seconds, float tempo, double quarterNotes, float& frequency) noexcept;
    // The plot timer moved on by the block; the plot's points of `scaled` when publishing.
    void plotBlock(bool publish, float seconds, float frequency, float scaled) noexcept;

    // The output left to the history: depth · lfoSine(argument).
    bool deferred = false;
    float deferredArgument = 0.0f;
    float deferredDepth = 0.0f;
    // The plot interval of the last rate (compared bit for bit): a settled rate needs no
    // division per block.
    uint32_t intervalFrequency = 0;
    bool intervalKnown = false;
    float interval = 0.0f;

    void retrigger() noexcept;
};

} // namespace corvid::modular
