#include "engine/core/ParameterMapper.h"

#include <cmath>

namespace corvid {

// All arithmetic is single precision so that the editor and the processor agree bit for bit.

float LinearMapper<float>::toNormalised(float value) const
{
    const float range = max - min;
    if (range == 0.0f)
        return 0.0f; // a one-point range sits at the start instead of dividing by zero
    return (value - min) / range;
}

float LinearMapper<float>::fromNormalised(float normalised) const
{
    return std::fmaf(max - min, normalised, min);
}

ExponentialMapper<float>::ExponentialMapper(float min, float max, float offset)
    : ParameterMapper<float>(min, max), logMin(std::log(min + offset)), logMax(std::log(max + offset)), offset(offset)
{
}

float ExponentialMapper<float>::toNormalised(float value) const
{
    const float range = logMax - logMin;
    if (range == 0.0f)
        return 0.0f;
    return (std::log(value + offset) - logMin) / range;
}

float ExponentialMapper<float>::fromNormalised(float normalised) const
{
    return std::exp(std::fmaf(logMax - logMin, normalised, logMin)) - offset;
}

float PowMapper<float>::toNormalised(float value) const
{
    const float range = max - min;
    if (range == 0.0f)
        return 0.0f;
    return std::pow((value - min) / range, 1.0f / power);
}

float PowMapper<float>::fromNormalised(float normalised) const
{
    return std::fmaf(max - min, std::pow(normalised, power), min);
}

float LinearMapper<int32_t>::toNormalised(int32_t value) const
{
    const int64_t range = static_cast<int64_t>(max) - min;
    if (range == 0)
        return 0.0f;
    return static_cast<float>(static_cast<int64_t>(value) - min) / static_cast<float>(range);
}

int32_t LinearMapper<int32_t>::fromNormalised(float normalised) const
{
    const float range = static_cast<float>(static_cast<int64_t>(max) - min);
    float steps = std::trunc(std::fmaf(range, normalised, 0.5f));
    // NaN and huge positions would make the conversion undefined: NaN stays at min, the rest saturates.
    if (std::isnan(steps))
        steps = 0.0f;
    steps = std::clamp(steps, -4294967296.0f, 4294967296.0f);
    const int64_t result = static_cast<int64_t>(min) + static_cast<int64_t>(steps);
    return static_cast<int32_t>(std::clamp<int64_t>(result, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace corvid
