#pragma once

#include <cfloat>
#include <cmath>

namespace corvid {

// The share of the remaining distance one step covers so that the distance halves every
// `seconds`; 1 (an instant step) for a time of 0.
inline float halfLifeCoefficient(float seconds, float sampleRate) noexcept
{
    return seconds > 0.0f ? 1.0f - std::exp2(-1.0f / (seconds * sampleRate)) : 1.0f;
}

// What n steps towards 0 with coefficient c leave of `value`: (1 − c)^n, taken in double.
inline float decayedBy(float value, float coefficient, int n) noexcept
{
    return static_cast<float>(static_cast<double>(value) * std::pow(static_cast<double>(1.0f - coefficient), n));
}

// Detectors read a NaN or infinite sample as silence, so one bad sample cannot poison their state.
inline float finiteOrZero(float x) noexcept
{
    return std::fabs(x) <= FLT_MAX ? x : 0.0f;
}

// A one-pole follower with separate rise and fall half-lives. The coefficients follow the
// sample rate and are recomputed only when it moves by more than 2^−20.
struct HalfLifeFollower
{
    HalfLifeFollower(float riseTime, float fallTime, float resetValue) noexcept
        : riseTime(riseTime), fallTime(fallTime), resetValue(resetValue), value(resetValue)
    {
    }

    void prepare(float sampleRate) noexcept
    {
        if (std::fabs(rate - sampleRate) > 0x1p-20f) {
            rate = sampleRate;
            rise = halfLifeCoefficient(riseTime, rate);
            fall = halfLifeCoefficient(fallTime, rate);
        }
    }

    // Takes a new rise time; the coefficient follows at the rate last prepared.
    void setRiseTime(float seconds) noexcept
    {
        if (std::fabs(seconds - riseTime) > 0x1p-20f) {
            riseTime = seconds;
            rise = halfLifeCoefficient(riseTime, rate);
        }
    }

    // Takes a new fall time; the coefficient follows at the rate last prepared.
    void setFallTime(float seconds) noexcept
    {
        if (std::fabs(seconds - fallTime) > 0x1p-20f) {
            fallTime = seconds;
            fall = halfLifeCoefficient(fallTime, rate);
        }
    }

    float step(float target) noexcept
    {
        value += (target - value) * (value < target ? rise : fall);
        return value;
    }

    // n samples of silence: the value falls towards 0.
    void decay(int n) noexcept { value = decayedBy(value, fall, n); }
    void clear() noexcept { value = resetValue; }

    float riseTime;
    float fallTime;
    float resetValue;
    float value;
    float rate = 0.0f;
    float rise = 1.0f;
    float fall = 1.0f;
};

// A peak meter: jumps to a new maximum, holds it for half a second, then follows the level
// down with the follower's fall time. `shown` is the value the meter last showed.
struct PeakHoldMeter
{
    static constexpr float holdSeconds = 0.5f;

    PeakHoldMeter(float fallTime, float resetValue) noexcept : follower(0.0f, fallTime, resetValue) {}

    void prepare(float sampleRate) noexcept
    {
        follower.prepare(sampleRate);
        secondsPerSample = 1.0f / sampleRate;
    }

    // One sample of `level`; returns the value to show.
    float step(float level) noexcept
    {
        float goal = shown;
        if (level > shown) {
            goal = level;
            held = 0.0f;
        } else if (held >= holdSeconds) {
            goal = level;
        }
        held += secondsPerSample;
        shown = follower.step(goal);
        return shown;
    }

    // n silent samples; true when the shown value moved (the hold has run out).
    bool silence(int n, float sampleRate) noexcept
    {
        held += static_cast<float>(n) / sampleRate;
        if (!(held > holdSeconds))
            return false;
        follower.decay(n);
        shown = follower.value;
        return true;
    }

    // No hold in force, the follower at its reset value, the meter showing 0.
    void clear() noexcept
    {
        held = FLT_MAX;
        follower.clear();
        shown = 0.0f;
    }

    HalfLifeFollower follower;
    float held = FLT_MAX; // seconds since the last new maximum
    float shown = 0.0f;
    float secondsPerSample = 1.0f;
};

} // namespace corvid
