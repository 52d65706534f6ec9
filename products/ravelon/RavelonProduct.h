/*
 * Gives the product's id and declares the functions that describe it and build its instances.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::ravelon {

inline constexpr int32_t kProductId = productId("wrvl");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::ravelon
