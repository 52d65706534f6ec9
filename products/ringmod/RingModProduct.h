/*
 * Declares the ring modulator's product id and the two functions that describe and create the
 * plug-in.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::ringmod {

inline constexpr int32_t kProductId = productId("wtrm");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::ringmod
