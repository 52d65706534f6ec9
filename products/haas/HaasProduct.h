/*
 * Declares the Haas product's id and the functions that make its descriptor and its plugin
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::haas {

inline constexpr int32_t kProductId = productId("wtha");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::haas
