#pragma once

// How a filter section's values become a design: one header for the processor and the editor,
// so the curve drawn is the curve heard.

#include "engine/core/dsp/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvid::equalizer {

struct FilterSectionConstants
{
    enum Type : int32_t
    {
        highCut = 0,
        lowCut = 1,
        notch = 2,
        lowShelf = 3,
        peak = 4,
        highShelf = 5,
    };
    static constexpr int32_t typeCount = 6;

    // Roll-off 0..7: 6, 12, 18, 24, 36, 48, 72 and 96 dB/oct.
    enum Order : int32_t
    {
        slope6 = 0,
        slope12 = 1,
        slope18 = 2,
        slope24 = 3,
        slope36 = 4,
        slope48 = 5,
        slope72 = 6,
        slope96 = 7,
    };
    static constexpr int32_t orderCount = 8;

    // Which lanes of the EQ's channel domain a section filters: both, the first (left or mid)
    // or the second (right or side).
    enum StereoMode : int32_t
    {
        stereo = 0,
        a = 1,
        b = 2,
    };
    static constexpr int32_t stereoModeCount = 3;

    static constexpr float cutoffMin = 20.0f;
    static constexpr float cutoffMax = 20480.0f;
    static constexpr float defaultCutoff = 440.0f;
    static constexpr float gainMin = -30.0f;
    static constexpr float gainMax = 30.0f;
    static constexpr int32_t sortOrderMin = 1;
    static constexpr int32_t sortOrderMax = 100;
};

// The design kind of a section type; a type outside the six reads as a high cut.
constexpr int sectionKind(int32_t type) noexcept
{
    constexpr int kinds[FilterSectionConstants::typeCount] = {kLowPass, kHighPass, kNotch, kLowShelf, kPeak, kHighShelf};
    return type >= 0 && type < FilterSectionConstants::typeCount ? kinds[type] : kLowPass;
}

struct QRange
{
    float min;
    float max;
};

// The Q a section's position 0..1 spans, geometrically, for its type.
constexpr QRange sectionQRange(int32_t type) noexcept
{
    switch (type) {
    case FilterSectionConstants::notch:
    case FilterSectionConstants::peak:
        return {0.025f, 40.0f};
    case FilterSectionConstants::lowShelf:
    case FilterSectionConstants::highShelf:
        return {0.35355338f, 1.4142135f};
    default:
        return {0.031622775f, 31.622776f};
    }
}

// The Q at position q (0..1), in single precision: the middle of each range gives its
// geometric mean (1 for cuts, peaks and notches, 1/√2 for shelves).
inline float qFromNorm(int32_t type, float q) noexcept
{
    const QRange r = sectionQRange(type);
    const float low = std::log(r.min);
    return std::exp(low + (std::log(r.max) - low) * q);
}

// The stored position 0..1 of a real Q for a type: the inverse of qFromNorm, not clamped
// (the "Q" parameter clamps when it is set).
inline float qNorm(int32_t type, float q) noexcept
{
    const QRange r = sectionQRange(type);
    const float low = std::log(r.min);
    return (std::log(q) - low) / (std::log(r.max) - low);
}

// The design order of a roll-off; anything outside the table designs a second order.
constexpr int sectionOrder(int32_t rollOff) noexcept
{
    constexpr int orders[FilterSectionConstants::orderCount] = {1, 2, 3, 4, 6, 8, 10, 12};
    return rollOff >= 0 && rollOff < FilterSectionConstants::orderCount ? orders[rollOff] : 2;
}

// "Oversample": off, x2, or Auto, which oversamples hosts below 70000.5 Hz.
inline constexpr int32_t oversampleOff = 0;
inline constexpr int32_t oversampleX2 = 1;
inline constexpr int32_t oversampleAuto = 2;
inline constexpr float autoOversampleBelow = 70000.5f;

constexpr bool oversamplingOn(int32_t mode, double hostRate) noexcept
{
    return mode == oversampleX2 || (mode == oversampleAuto && hostRate < autoOversampleBelow);
}

// The rate the sections run at: twice the host's while oversampling.
constexpr float designRate(float hostRate, bool oversampling) noexcept
{
    return oversampling ? 2.0f * hostRate : hostRate;
}

// The rate curves are designed at for a host rate and an "Oversample" setting.
constexpr double computeDesignRate(double hostRate, int32_t oversample) noexcept
{
    return oversamplingOn(oversample, hostRate) ? 2.0 * hostRate : hostRate;
}

// The cutoff shift of "Offset" semitones; exactly 1 without one.
inline float frequencyFactor(float offsetSemitones) noexcept
{
    return offsetSemitones == 0.0f ? 1.0f : std::exp2(offsetSemitones / 12.0f);
}

// The frequency a section is designed at: its cutoff shifted by the factor, kept within the
// cutoff range. The design itself keeps it below half the processing rate.
inline float effectiveCutoff(float cutoff, float factor) noexcept
{
    return std::min(FilterSectionConstants::cutoffMax, std::max(FilterSectionConstants::cutoffMin, cutoff * factor));
}

} // namespace corvid::equalizer
