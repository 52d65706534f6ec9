#include "engine/core/dsp/FilterSectionBank.h"

#include <cstring>

namespace corvid {

namespace {

int32_t clampedType(int32_t type) noexcept
{
    return type >= 1 && type <= 6 ? type : static_cast<int32_t>(kLowPass);
}

bool sameBits(float a, float b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

FilterSectionBank::FilterSectionBank() noexcept
{
    reset();
}

void FilterSectionBank::reset() noexcept
{
    count = 0;
    for (int i = 0; i < maxSections; ++i) {
        left[i] = {};
        right[i] = {};
        ramps[i].first = true;
    }
    designed = {};
    fresh = true;
}

bool FilterSectionBank::needsCrossfade(int32_t type, int32_t order) const noexcept
{
    if (fresh)
        return false;
    return count == 0 || order != designed.order || clampedType(type) != designed.type;
}

void FilterSectionBank::design(int32_t type, int32_t order, float cutoff, float q, float gainDb,
                               float sampleRate) noexcept
{
    fresh = false;
    const int32_t t = clampedType(type);
    if (t == designed.type && order == designed.order && sameBits(sampleRate, designed.sampleRate) &&
        sameBits(cutoff, designed.cutoff) && sameBits(q, designed.q) && sameBits(gainDb, designed.gainDb))
        return;
    if (order == 2) {
        targets[0] = designBiquad(t, sampleRate, cutoff, q, gainDb);
        count = 1;
    } else {
        // The cascade designer makes order/2 sections, except for notch and peak, which get one
        // section per order: halving keeps the section count at the slope for every type.
        const int32_t cascadeOrder = (t == kNotch || t == kPeak) ? order / 2 : order;
        const int made = designFilterCascade(t, cascadeOrder, targets, sampleRate, cutoff, q, gainDb);
        count = made < 0 ? 0 : (made > maxSections ? maxSections : made);
    }
    designed = {t, sampleRate, cutoff, q, gainDb, order};
}

void FilterSectionBank::process(FloatLanes* frames, int n) noexcept
{
    if (n <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        CoefficientRamp& ramp = ramps[i];
        ramp.begin(svfFromBiquad(targets[i]), n);
        SvfState& l = left[i];
        SvfState& r = right[i];
        for (int j = 0; j < n; ++j) {
            const float yl = static_cast<float>(svfStep(ramp.current, l, frames[j][0]));
            const float yr = static_cast<float>(svfStep(ramp.current, r, frames[j][1]));
            frames[j] = FloatLanes{yl, yr, 0.0f, 0.0f};
            ramp.advance();
        }
        ramp.end();
    }
}

} // namespace corvid
