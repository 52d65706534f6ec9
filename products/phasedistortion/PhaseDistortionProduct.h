/*
 * Declares the product's id and the two functions that describe the plugin and build its instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::phasedistortion {

inline constexpr int32_t kProductId = productId("wtpd");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::phasedistortion
