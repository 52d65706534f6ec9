#pragma once

#include <cstdint>

namespace corvid {

// What a product's Audio Unit entry points do, for the product with that identifier. Neither
// lets an exception out.

// The plug-in interface of a new unit, or null (unknown product, or the unit could not be made).
void* audioUnitFactory(int32_t productId) noexcept;
// The Component Manager entry: parameters is the manager's call block, storage the instance's.
int32_t audioUnitLegacyEntry(int32_t productId, void* parameters, void* storage) noexcept;

} // namespace corvid
