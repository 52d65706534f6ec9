/*
 * Gives the product's compile-time id and the two functions that build its descriptor and its
 * instances.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::graphiceq {

inline constexpr int32_t kProductId = productId("wtge");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::graphiceq
