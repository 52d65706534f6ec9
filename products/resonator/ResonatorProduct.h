/*
 * Fixes the product's id at compile time and declares the functions that describe and build it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::resonator {

inline constexpr int32_t kProductId = productId("wtre");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::resonator
