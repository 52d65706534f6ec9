/*
 * Declares the tape stop's product id and the two functions that describe and create it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::tapestop {

inline constexpr int32_t kProductId = productId("wtts");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::tapestop
