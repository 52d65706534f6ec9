/*
 * Gives the flanger's product id and the two functions that describe and build the plugin.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::flanger {

inline constexpr int32_t kProductId = productId("wtfl");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::flanger
