/*
 * Converts between a stored position and the Q a user reads or types, using the curve of one
 * filter type in both directions.
 */
#include "products/equalizer/editor/QFormatter.h"

#include "engine/core/NumberText.h"
#include "products/equalizer/EqualizerSections.h"

#include <cmath>

namespace corvid::equalizer {

std::wstring QFormatter::format(float position) const
{
    const float q = qFromNorm(type, position);
    // Chosen from the unrounded Q, so 9.996 still gets two decimals and shows as 10.00.
    const int decimals = q < 1.0f ? 3 : q < 10.0f ? 2 : 1;
    return formatNumber(false, decimals, std::wstring(), q);
}

bool QFormatter::readable(const std::wstring& text) const
{
    return containsNumber(text) && std::isfinite(parseNumber<float>(text));
}

std::optional<float> QFormatter::tryParse(const std::wstring& text) const
{
    if (!readable(text))
        return std::nullopt;
    const float q = parseNumber<float>(text);
    // The logarithm of 0 or less is no position: the smallest Q is the nearest one.
    if (q <= 0.0f)
        return 0.0f;
    return qNorm(type, q);
}

// Unreadable text becomes position 0 here; tryParse() keeps the two apart.
float QFormatter::parse(const std::wstring& text) const { return tryParse(text).value_or(0.0f); }

} // namespace corvid::equalizer
