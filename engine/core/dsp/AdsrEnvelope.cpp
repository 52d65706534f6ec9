/*
 * Moves an envelope record through attack, decay, sustain and release, one span of time per call.
 * The switches fall through on purpose: a stage that finishes early, or that a closed gate cuts
 * short, passes on to the next within the same call. Stage, level and gate are the whole state,
 * and a new note needs its stage set from outside, since Release does not look at the gate. The
 * second routine takes factors worked out beforehand and has to mirror the first's exponential
 * branches expression for expression to give the same bits.
 */
#include "engine/core/dsp/AdsrEnvelope.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

constexpr double epsilon = 1e-10;
constexpr float idleLevel = 0x1p-20f;

bool belowEpsilon(float x) noexcept { return std::fabs(static_cast<double>(x)) < epsilon; }

// The share of the distance to the target an exponential segment of `time` seconds leaves after dt.
float exponentialShare(float dt, float time) noexcept { return time == 0.0f ? 0.0f : std::exp(-3.0f * dt / time); }

} // namespace

float AdsrEnvelope::advance(bool linear, float dt, float attack, float decay, float sustain, float release) noexcept
{
    // An unknown stage has to stop here: the switch's default would turn it into Idle and zero the
    // level.
    if (dt < 0.0f || stage > Idle)
        return level;

    // Each stage either ends the step or hands the time it did not use to the next stage.
    switch (stage) {
    case Attack:
        if (gate) {
            const float rate = belowEpsilon(attack) ? 1.0f : dt / attack;
            if (belowEpsilon(rate))
                return level;
            // The part of the step needed to reach 1. With an attack of 0.01 s, dt 0.002 and level
            // 0.9, rate is 0.2 and frac 0.5: the level becomes 1 and 0.001 s is left for the
            // decay.
            const float frac = std::min((1.0f - level) / rate, 1.0f);
            level += frac * rate;
            if (frac == 1.0f)
                return level;
            dt -= frac * dt;
        }
        [[fallthrough]];
    case Decay:
        stage = Decay;
        if (sustain < 1.0f && gate) {
            if (!linear) {
                // Approaches the sustain level without reaching it, so a change of S is followed.
                level = sustain + (level - sustain) * exponentialShare(dt, decay);
                return level;
            }
            const float slope = belowEpsilon(decay) ? sustain - 1.0f : dt * (sustain - 1.0f) / decay;
            if (belowEpsilon(slope))
                return level;
            // Both differences are negative during a fall. A level already below S gives a
            // negative frac, which lands it on S at once.
            const float frac = std::min((sustain - level) / slope, 1.0f);
            level += frac * slope;
            if (frac == 1.0f)
                return level;
            dt -= frac * dt;
        }
        [[fallthrough]];
    case Sustain:
        stage = Sustain;
        if (gate) {
            level = sustain;
            return level;
        }
        [[fallthrough]];
    case Release:
        stage = Release;
        if (!linear) {
            const float kr = exponentialShare(dt, release);
            // Released from above the sustain level, it falls along the lower of the two curves.
            level = level > sustain ? std::min(kr * level, sustain + exponentialShare(dt, decay) * (level - sustain))
                                    : kr * level;
            // A decaying exponential only nears 0, so 2^−20, about −120 dB, ends the release.
            if (level > idleLevel)
                return level;
        } else {
            const float sd = belowEpsilon(decay) ? sustain - 1.0f : dt * (sustain - 1.0f) / decay;
            const float sr = belowEpsilon(release) ? -sustain : dt * -sustain / release;
            // Both slopes point down, so the smaller is the steeper. With S 0.2, D and R 1 s and
            // dt 0.1, sd is −0.08 and sr −0.02: a level of 0.9 drops to 0.82.
            const float slope = sd < sr && level > sustain ? sd : sr;
            if (belowEpsilon(slope))
                return level;
            const float frac = std::min(-level / slope, 1.0f);
            level += frac * slope;
            if (frac == 1.0f)
                return level;
        }
        [[fallthrough]];
    default:
        stage = Idle;
        level = 0.0f;
        return 0.0f;
    }
}

AdsrEnvelope::ExponentialSpan AdsrEnvelope::exponentialSpan(float dt, float attack, float decay,
                                                           float release) noexcept
{
    return {dt, belowEpsilon(attack) ? 1.0f : dt / attack, exponentialShare(dt, decay), exponentialShare(dt, release)};
}

// Takes the same decay and release times the span was made with; they are read only when the
// attack peaks inside the span.
float AdsrEnvelope::advanceExponential(const ExponentialSpan& span, float decay, float sustain, float release) noexcept
{
    float dt = span.dt;
    if (dt < 0.0f || stage > Idle)
        return level;
    float decayShare = span.decayShare;
    float releaseShare = span.releaseShare;

    switch (stage) {
    case Attack:
        if (gate) {
            const float rate = span.attackRate;
            if (belowEpsilon(rate))
                return level;
            const float frac = std::min((1.0f - level) / rate, 1.0f);
            level += frac * rate;
            if (frac == 1.0f)
                return level;
            // The peak came within the span: what is left of it goes on at its own length.
            dt -= frac * dt;
            // The prepared shares cover the whole span, so the shorter remainder needs its own.
            decayShare = exponentialShare(dt, decay);
            releaseShare = exponentialShare(dt, release);
        }
        [[fallthrough]];
    case Decay:
        stage = Decay;
        if (sustain < 1.0f && gate) {
            level = sustain + (level - sustain) * decayShare;
            return level;
        }
        [[fallthrough]];
    case Sustain:
        stage = Sustain;
        if (gate) {
            level = sustain;
            return level;
        }
        [[fallthrough]];
    case Release:
        stage = Release;
        level = level > sustain ? std::min(releaseShare * level, sustain + decayShare * (level - sustain))
                                : releaseShare * level;
        if (level > idleLevel)
            return level;
        [[fallthrough]];
    default:
        stage = Idle;
        level = 0.0f;
        return 0.0f;
    }
}

} // namespace corvid
