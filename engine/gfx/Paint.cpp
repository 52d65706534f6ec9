/*
 * Checks and normalises drawing parameters before they are stored, so that dash patterns and
 * gradients exist only in a usable form. The factories return null for input they refuse, and
 * their results are shared as const objects.
 */
#include "engine/gfx/Paint.h"

#include <algorithm>
#include <cmath>

namespace corvid {

BlendMode blendModeFromInt(int32_t value)
{
    // 13 lies inside the range but has no enumerator, so it is tested separately.
    if (value < 0 || value > 28 || value == 13)
        return BlendMode::SrcOver;
    return BlendMode(value);
}

std::shared_ptr<const DashEffect> DashEffect::make(std::vector<float> intervals, float phase)
{
    if (intervals.size() < 2 || intervals.size() % 2 != 0 || !std::isfinite(phase))
        return nullptr;
    double total = 0;
    for (float v : intervals)
    {
        if (!std::isfinite(v) || v < 0)
            return nullptr;
        total += v;
    }
    // Zero lengths are allowed singly, but {0, 0} would never advance along the stroke.
    if (!(total > 0))
        return nullptr;
    return std::shared_ptr<const DashEffect>(new DashEffect(std::move(intervals), phase));
}

std::shared_ptr<const Gradient> Gradient::makeLinear(Point from, Point to, std::vector<uint32_t> colors,
                                                     std::vector<float> positions, Tile tile)
{
    if (colors.empty() || (!positions.empty() && positions.size() != colors.size()))
        return nullptr;
    if (positions.empty())
    {
        positions.resize(colors.size());
        const size_t n = colors.size();
        // Three colours land on 0, 0.5 and 1; a single one takes 0, avoiding a division by zero.
        for (size_t i = 0; i < n; ++i)
            positions[i] = n == 1 ? 0.0f : float(i) / float(n - 1);
    }
    float last = 0;
    for (float& p : positions)
    {
        // Clamp into 0..1 and keep the stops in order.
        p = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
        // Raises a stop to its predecessor: 0.5, 0.2, 1 becomes 0.5, 0.5, 1.
        p = std::max(p, last);
        last = p;
    }
    auto g = std::shared_ptr<Gradient>(new Gradient());
    g->from = from;
    g->to = to;
    g->stopColors = std::move(colors);
    g->stopPositions = std::move(positions);
    g->tiling = tile;
    return g;
}

void Paint::setAlphaf(float a)
{
    // NaN passes through clamp unchanged and has no rounded value, so the old alpha stays.
    if (std::isnan(a))
        return;
    setAlpha(uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)));
}

} // namespace corvid
