/*
 * Declares the product's id and the two entry points that describe it and build an instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::gondra {

inline constexpr int32_t kProductId = productId("wgnd");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::gondra
