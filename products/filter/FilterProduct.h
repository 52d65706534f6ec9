/*
 * Declares the filter's product id and the two functions that describe it and build instances.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::filter {

inline constexpr int32_t kProductId = productId("wtfi");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::filter
