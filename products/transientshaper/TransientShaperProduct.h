/*
 * Declares the product's identifier and the two functions that make its descriptor and a plug-in
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::transientshaper {

inline constexpr int32_t kProductId = productId("wttr");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::transientshaper
