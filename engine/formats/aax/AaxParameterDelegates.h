#pragma once

// The taper and display delegates of an AAX parameter, over the engine parameter's own
// mapper and formatter. A clone shares the same mapper or formatter.

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/formats/aax/kit/AaxParameterKit.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvid {

template <typename T>
class MapperWrapper final : public aax::AAX_ITaperDelegate<T>
{
public:
    explicit MapperWrapper(std::shared_ptr<ParameterMapper<T>> mapper) : mapper(std::move(mapper)) {}

    MapperWrapper* Clone() const override { return new MapperWrapper(mapper); }
    T GetMaximumValue() const override { return mapper->max; }
    T GetMinimumValue() const override { return mapper->min; }
    T ConstrainRealValue(T value) const override
    {
        const T lo = std::min(mapper->min, mapper->max);
        const T hi = std::max(mapper->min, mapper->max);
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(value))
                return lo;
        return std::clamp(value, lo, hi);
    }
    T NormalizedToReal(double normalized) const override
    {
        return mapper->fromNormalised(static_cast<float>(normalized));
    }
    double RealToNormalized(T real) const override { return static_cast<double>(mapper->toNormalised(real)); }

    const std::shared_ptr<ParameterMapper<T>>& getMapper() const { return mapper; }

private:
    std::shared_ptr<ParameterMapper<T>> mapper;
};

template <typename T>
class FormatterWrapper final : public aax::AAX_IDisplayDelegate<T>
{
public:
    // A parameter without a formatter shows empty text and reads every text as T{}.
    explicit FormatterWrapper(std::shared_ptr<ParameterFormatter<T>> formatter) : formatter(std::move(formatter)) {}

    FormatterWrapper* Clone() const override { return new FormatterWrapper(formatter); }
    bool ValueToString(T value, aax::AAX_CString* text) const override
    {
        if (text)
            text->Set(formatter ? toUtf8(formatter->format(value)).c_str() : "");
        return true;
    }
    // The host's limit is not applied: hosts cut the text themselves.
    bool ValueToString(T value, int32_t, aax::AAX_CString* text) const override { return ValueToString(value, text); }
    bool StringToValue(const aax::AAX_CString& text, T* value) const override
    {
        if (!value)
            return true;
        if (!formatter) {
            *value = T{};
            return true;
        }
        const std::optional<T> parsed = formatter->tryParse(fromUtf8(text.str()));
        if (!parsed)
            return false; // text the formatter cannot read
        *value = *parsed;
        return true;
    }

    const std::shared_ptr<ParameterFormatter<T>>& getFormatter() const { return formatter; }

private:
    std::shared_ptr<ParameterFormatter<T>> formatter;
};

} // namespace corvid
