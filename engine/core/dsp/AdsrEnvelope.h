#pragma once

#include <cstdint>

namespace corvid {

// An attack, decay, sustain and release envelope as a plain record, advanced by a span of
// seconds at a time. The trance gate and the envelope modulation source share the one
// routine; `linear` picks straight segments, otherwise decay and release are exponential
// (e^−3 of the distance left after D or R seconds) while the attack stays a straight line.
struct AdsrEnvelope
{
    enum Stage : uint32_t
    {
        Attack = 0,
        Decay = 1,
        Sustain = 2,
        Release = 3,
        Idle = 4,
    };

    uint32_t stage = Idle;
    float level = 0.0f;
    bool gate = false; // open while the note or step holds

    // Advances by dt seconds and returns the new level. A negative dt or an unknown stage
    // leaves the record as it is. Times below 1e-10 s jump (the attack at once; decay and
    // release of exactly 0 in the exponential profile). A release ends in Idle with level
    // exactly 0 once it reaches 2^−20. Audio thread: no allocation.
    float advance(bool linear, float dt, float attack, float decay, float sustain, float release) noexcept;

    // The exponential profile's factors for one span: the attack's rise and the shares of the
    // distance that decay and release leave. Alike for every sample of a block whose times
    // stay, so a processor makes them once per block.
    struct ExponentialSpan
    {
        float dt = 0.0f;
        float attackRate = 1.0f;
        float decayShare = 0.0f;
        float releaseShare = 0.0f;
    };
    static ExponentialSpan exponentialSpan(float dt, float attack, float decay, float release) noexcept;
    // advance(false, span.dt, attack, decay, sustain, release) with the span's factors: the
    // same levels bit for bit, without an exponential per call (except in the sample where an
    // attack hands the rest of its span on).
    float advanceExponential(const ExponentialSpan& span, float decay, float sustain, float release) noexcept;
};

// The modulation sources call the same record by this name.
using AdsrStepper = AdsrEnvelope;

} // namespace corvid
