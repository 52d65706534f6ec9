/*
 * Declares the ladder's product id and the two functions that describe and create it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::ladder {

inline constexpr int32_t kProductId = productId("wtla");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::ladder
