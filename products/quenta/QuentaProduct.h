/*
 * Declares the product's compile-time id and the functions that describe and create it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::quenta {

inline constexpr int32_t kProductId = productId("wqnt");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::quenta
