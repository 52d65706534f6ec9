/*
 * Builds a parameter table by chaining builder calls, whose order is the table's order, so moving
 * one call shifts the entries after it.
 */
#include "products/ParameterLayouts.h"

#include <utility>
#include <vector>

namespace corvid {

ProductParameterTable ownFirstParameterTable(int32_t productId, int32_t ownCount, int32_t hostOwnCount)
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    ProductParameterTable::Builder b(productId);
    for (int32_t i = 0; i < ownCount; ++i)
        b.own(i);
    std::vector<ParameterEntry> host;
    // With ownCount 3 and hostOwnCount 2 the table starts with own 0, 1 and 2, while the host list
    // is own 0, own 1 and "Enabled".
    for (int32_t i = 0; i < hostOwnCount; ++i)
        host.push_back(S{S::Group::own, i});
    host.push_back(S{S::Group::defaults, enabled});
    return b.global(modulationConfigurationVersion)
        .global(activeModulations)
        .global(selectedSource)
        .global(highlightedSource)
        .global(highlightedTarget)
        .slots()
        .defaults(enabled)
        .defaults(minimized)
        .defaults(lowPrecisionWorkaround)
        .defaults(heldState)
        .global(sourceMaxedOut)
        .defaults(locked)
        .host(std::move(host))
        .build();
}

} // namespace corvid
