/*
 * Declares the equaliser's product id and the two functions that describe and build it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::equalizer {

inline constexpr int32_t kProductId = productId("wpeq");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::equalizer
