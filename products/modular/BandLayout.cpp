/*
 * Walks the lanes from lowest to highest, recording a split each time an enabled lane follows an
 * earlier one.
 */
#include "products/modular/BandLayout.h"

namespace corvid::modular {

BandLayout activeBandLayout(const std::array<bool, kBandLanes>& enabled) noexcept
{
    BandLayout layout;
    for (int32_t band = 0; band < kBandLanes; ++band) {
        if (!enabled[static_cast<std::size_t>(band)])
            continue;
        // With lanes 0, 2 and 3 enabled, bands become 0, 2, 3 and splits 0, 2; the first band adds
        // no split, so splits cannot overflow.
        if (layout.bandCount > 0)
            layout.splits[layout.splitCount++] = layout.bands[layout.bandCount - 1];
        layout.bands[layout.bandCount++] = band;
    }
    return layout;
}

} // namespace corvid::modular
