#pragma once

#include "engine/core/ParameterRawData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeindex>

namespace corvid {

// Converts between a parameter's 32-bit raw value and its normalised position (0..1 for
// values in range). Mappers are immutable and may be shared by several parameters and by
// the processing side.
class RawParameterMapper
{
public:
    virtual ~RawParameterMapper() = default;

    // Clamps the value to the mapper's range first.
    virtual float rawToNormalised(ParameterRawData raw) const = 0;
    // The mapped value is clamped to the range before it is stored.
    virtual void normalisedToRaw(float normalised, ParameterRawData* out) const = 0;
    virtual float rawToNormalisedUnclamped(ParameterRawData raw) const = 0;
    virtual void normalisedToRawUnclamped(float normalised, ParameterRawData* out) const = 0;
    virtual std::type_index getValueType() const = 0;
    virtual double rawToDouble(ParameterRawData raw) const = 0;
    virtual void doubleToRaw(ParameterRawData* out, double value) const = 0;
    virtual double getMin() const = 0;
    virtual double getMax() const = 0;
    // 0 for a continuous range, else the number of steps between the ends.
    virtual int getStepCount() const = 0;
};

template <typename T>
class ParameterMapper : public RawParameterMapper
{
public:
    ParameterMapper(T min, T max) : min(min), max(max) {}

    // The range as built; a falling range (min > max) is allowed.
    const T min;
    const T max;

    // Neither typed operation clamps.
    virtual float toNormalised(T value) const = 0;
    virtual T fromNormalised(float normalised) const = 0;

    float rawToNormalised(ParameterRawData raw) const override { return toNormalised(clamp(fromRawData<T>(raw))); }

    void normalisedToRaw(float normalised, ParameterRawData* out) const override
    {
        if (out)
            *out = toRawData(clamp(fromNormalised(normalised)));
    }

    float rawToNormalisedUnclamped(ParameterRawData raw) const override { return toNormalised(fromRawData<T>(raw)); }

    void normalisedToRawUnclamped(float normalised, ParameterRawData* out) const override
    {
        if (out)
            *out = toRawData(fromNormalised(normalised));
    }

    std::type_index getValueType() const override { return typeid(T); }

    double rawToDouble(ParameterRawData raw) const override
    {
        if constexpr (std::is_arithmetic_v<T>)
            return static_cast<double>(fromRawData<T>(raw));
        else
            return static_cast<double>(raw);
    }

    void doubleToRaw(ParameterRawData* out, double value) const override
    {
        if (!out)
            return;
        if constexpr (std::is_floating_point_v<T>) {
            *out = toRawData(static_cast<T>(value));
        } else if constexpr (std::is_integral_v<T>) {
            // Truncates toward zero; out-of-range and NaN inputs saturate instead of being undefined.
            if (std::isnan(value))
                value = 0.0;
            value = std::clamp(value, static_cast<double>(std::numeric_limits<T>::min()),
                               static_cast<double>(std::numeric_limits<T>::max()));
            *out = toRawData(static_cast<T>(value));
        } else {
            *out = static_cast<ParameterRawData>(value);
        }
    }

    double getMin() const override { return toDouble(min); }
    double getMax() const override { return toDouble(max); }

    int getStepCount() const override
    {
        if constexpr (std::is_integral_v<T>) {
            // A falling range has as many steps as a rising one; hosts cannot take a negative count.
            const int64_t steps = static_cast<int64_t>(max) - static_cast<int64_t>(min);
            return static_cast<int>(std::min<int64_t>(steps < 0 ? -steps : steps, std::numeric_limits<int>::max()));
        } else {
            return 0;
        }
    }

    // The value within [lo, hi] of the range, whichever way it runs; a float NaN gives lo.
    T clamp(T value) const
    {
        if constexpr (std::is_arithmetic_v<T>) {
            const T lo = std::min(min, max);
            const T hi = std::max(min, max);
            if constexpr (std::is_floating_point_v<T>)
                if (std::isnan(value))
                    return lo;
            return std::clamp(value, lo, hi);
        } else {
            return value;
        }
    }

private:
    static double toDouble(T v)
    {
        if constexpr (std::is_arithmetic_v<T>)
            return static_cast<double>(v);
        else
            return static_cast<double>(toRawData(v));
    }
};

template <typename T>
class LinearMapper;

template <>
class LinearMapper<float> : public ParameterMapper<float>
{
public:
    LinearMapper(float min, float max) : ParameterMapper<float>(min, max) {}
    float toNormalised(float value) const override;
    float fromNormalised(float normalised) const override;
};

// ln(value + offset) is spread evenly; offset lets the range start at 0.
template <typename T>
class ExponentialMapper;

template <>
class ExponentialMapper<float> : public ParameterMapper<float>
{
public:
    ExponentialMapper(float min, float max, float offset = 0.0f);
    float toNormalised(float value) const override;
    float fromNormalised(float normalised) const override;

    const float logMin;
    const float logMax;
    const float offset;
};

template <typename T>
class PowMapper;

template <>
class PowMapper<float> : public ParameterMapper<float>
{
public:
    PowMapper(float min, float max, float power) : ParameterMapper<float>(min, max), power(power) {}
    float toNormalised(float value) const override;
    float fromNormalised(float normalised) const override;

    const float power;
};

// Positions round to the nearest step (halves upward); a stored integer maps back to itself.
template <>
class LinearMapper<int32_t> : public ParameterMapper<int32_t>
{
public:
    LinearMapper(int32_t min, int32_t max) : ParameterMapper<int32_t>(min, max) {}
    float toNormalised(int32_t value) const override;
    int32_t fromNormalised(float normalised) const override;
};

class BoolMapper : public LinearMapper<int32_t>
{
public:
    BoolMapper() : LinearMapper<int32_t>(0, 1) {}
};

// For an enumeration with `count` enumerators numbered from 0.
template <typename E>
class EnumMapper : public LinearMapper<int32_t>
{
public:
    explicit EnumMapper(int32_t count) : LinearMapper<int32_t>(0, count - 1) {}
};

} // namespace corvid
