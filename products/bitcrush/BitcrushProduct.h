/*
 * Gives the bitcrush's product id, fixed at compile time, and the functions that describe and
 * create it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::bitcrush {

inline constexpr int32_t kProductId = productId("wtbc");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::bitcrush
