/*
 * Declares the product's id, fixed at compile time, and the functions that describe and create it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::trancegate {

inline constexpr int32_t kProductId = productId("wttg");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::trancegate
