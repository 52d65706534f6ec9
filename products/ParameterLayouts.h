#pragma once

#include "engine/core/model/ProductParameterTable.h"

#include <cstdint>

namespace corvid {

// The layout most single-effect products share: their own parameters first (0 .. ownCount − 1),
// the first five globals, every modulation slot whole, the defaults' "Enabled", "Minimized",
// workaround switch and first "Locked", the last global, the second "Locked". The host sees
// the first `hostOwnCount` own parameters, then "Enabled".
ProductParameterTable ownFirstParameterTable(int32_t productId, int32_t ownCount, int32_t hostOwnCount);

} // namespace corvid
