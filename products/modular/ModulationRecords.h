#pragma once

#include "engine/core/DataStream.h"

#include <cstdint>

namespace corvid::modular {

// The plot ring a source feeds and the editor's plot reads.
using SourcePlot = DataStream<float, 1000>;

// Where a source's "Input Level" goes: the value and whether it changed since it was last published.
struct SourceOutput
{
    void set(float v) noexcept
    {
        value = v;
        changed = true;
    }

    float value = 0.0f;
    bool changed = false;
};

// The raw parameter values an LFO reads once per block, as the processing model holds them.
struct LfoParameters
{
    float rate = 1.0f;           // Hz, free running
    int32_t rateNumerator = 1;   // note values per cycle when synchronised
    int32_t rateDenominator = 0; // note value, see lfoUnit
    int32_t syncMode = 0;        // 0 free, 1 locked to the host's tempo
    float depth = 1.0f;
    int32_t shape = 0;           // 0 sine, 1 triangle, 2 square, 3 saw, 4 smooth noise, 5 stepped noise
    float phase = 0.0f;          // cycles
    float threshold = 0.1f;      // gate level of the input retrigger
    int32_t retrigger = 0;       // 0 off, 1 restart the cycle, 2 sample and hold
    int32_t source = -1;         // −1 note on, 0.. the processor's input sources
    SourceOutput inputLevel;
    SourcePlot* plot = nullptr;  // none: points are not kept
};

// The raw parameter values an envelope reads.
struct EnvelopeParameters
{
    float attack = 0.002f;  // seconds
    float decay = 0.1f;     // seconds
    float sustain = 1.0f;
    float release = 0.05f;  // seconds
    float depth = 1.0f;
    float threshold = 0.1f; // gate level in ADSR mode
    bool linear = false;
    bool legato = false;
    int32_t mode = 0;       // 0 peak, 1 RMS, 2 ADSR
    int32_t source = -1;    // −1 note on, 0.. the processor's input sources
    SourceOutput inputLevel;
    SourcePlot* plot = nullptr;
};

// The raw parameter values of the pitch source.
struct PitchParameters
{
    int32_t lowestNote = 24;
    int32_t highestNote = 108;
    int32_t root = 69;
    float sensitivity = 0.5f;
    float threshold = 0.01f;
    int32_t visible = 0;    // while non-zero the source is tracked whenever outputs are published
    int32_t source = -1;    // 0.. the processor's input sources, −1 none
    SourceOutput inputLevel;
    SourcePlot* plot = nullptr;
};

} // namespace corvid::modular
