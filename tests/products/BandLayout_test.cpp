/*
 * Checks how a set of enabled lanes becomes a compact list of bands and of the splits between
 * them, including the values left in the unused slots.
 */
#include "products/modular/BandLayout.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvid::modular;

namespace {

struct LayoutCase
{
    const char* name;
    std::array<bool, kBandLanes> enabled;
    std::vector<int32_t> bands;
    std::vector<int32_t> splits;
};

} // namespace

TEST(BandLayout, EnabledLanesGiveTheirBandsAndTheSplitsBetweenThem)
{
    // A split takes the index of the lower of two neighbouring enabled lanes. With lanes 0, 2 and
    // 3 on, split 0 parts lanes 0 and 2, and split 2 parts lanes 2 and 3.
    const LayoutCase cases[] = {
        {"all five", {true, true, true, true, true}, {0, 1, 2, 3, 4}, {0, 1, 2, 3}},
        {"lanes 0, 2, 3", {true, false, true, true, false}, {0, 2, 3}, {0, 2}},
        {"lanes 1, 3, 4", {false, true, false, true, true}, {1, 3, 4}, {1, 3}},
        {"top two", {false, false, false, true, true}, {3, 4}, {3}},
        {"one lane", {false, false, true, false, false}, {2}, {}},
        {"none", {false, false, false, false, false}, {}, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BandLayout layout = activeBandLayout(c.enabled);
        ASSERT_EQ(layout.bandCount, static_cast<int32_t>(c.bands.size()));
        ASSERT_EQ(layout.splitCount, static_cast<int32_t>(c.splits.size()));
        // Slots past the count must read 0.
        for (int i = 0; i < kBandLanes; ++i)
            EXPECT_EQ(layout.bands[i], i < layout.bandCount ? c.bands[static_cast<size_t>(i)] : 0) << "band " << i;
        for (int i = 0; i < kSplits; ++i)
            EXPECT_EQ(layout.splits[i], i < layout.splitCount ? c.splits[static_cast<size_t>(i)] : 0) << "split " << i;
    }
}
