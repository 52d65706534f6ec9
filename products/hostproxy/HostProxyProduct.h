/*
 * Identifies the proxy product, describes it and builds its instances.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::hostproxy {

inline constexpr int32_t kProductId = productId("prox");

PluginDescriptor makePluginDescriptor(HostContext context);
// Calls makePluginDescriptor itself with the same context.
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::hostproxy
