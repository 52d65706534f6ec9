/*
 * Declares the reverser's product id and the functions that describe the product and build an
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::reverser {

inline constexpr int32_t kProductId = productId("wtrr");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::reverser
