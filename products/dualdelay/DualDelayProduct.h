/*
 * Gives one product id and the two entry points that describe it and build its instances.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::dualdelay {

inline constexpr int32_t kProductId = productId("wtdd");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::dualdelay
