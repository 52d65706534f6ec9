#include "engine/ui/plot/AxisFormatter.h"

#include "engine/core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// More decimals than a double holds only print noise.
constexpr int kMaxAxisLabelDecimals = 15;

// The decade of the step; 0 for a step that has none (zero, negative, NaN, infinite).
int stepDecade(double step)
{
    if (!(step > 0.0) || !std::isfinite(step))
        return 0;
    // Finite positive doubles stay within about ±324 decades, so the cast is defined.
    return static_cast<int>(std::floor(std::log10(step)));
}

} // namespace

std::wstring DefaultAxisFormatter::format(double value, double step)
{
    const int e = stepDecade(step);
    std::wstring prefix;
    int p = 0;
    if (kiloPrefix_ && e >= 3) {
        prefix = L"k";
        value *= 0.001;
        p = 3;
    } else if (milliPrefix_ && e < 0) {
        prefix = L"m";
        value *= 1000.0;
        p = -3;
    }
    const int decimals = std::clamp(p - e, 0, kMaxAxisLabelDecimals);
    return formatNumber(showPlusSign_, decimals, prefix + unit_, value);
}

} // namespace corvid
