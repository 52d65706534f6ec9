#pragma once

#include "engine/core/ParameterFormatter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvid::equalizer {

// A section's "Q" position 0..1 shown as the real Q of one filter type: 3 decimals below 1,
// 2 below 10, 1 above, no unit. Typed text is a real Q turned back into a position, which
// the parameter clamps; a Q of 0 or less is position 0, and text without a finite number
// changes nothing.
class QFormatter : public ParameterFormatter<float>
{
public:
    explicit QFormatter(int32_t type) : type(type) {}

    std::wstring format(float position) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
    std::optional<float> tryParse(const std::wstring& text) const override;

    const int32_t type;
};

} // namespace corvid::equalizer
