/*
 * Declares the comb filter's product id and the two functions that describe and create the plugin.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::combfilter {

inline constexpr int32_t kProductId = productId("wtcf");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::combfilter
