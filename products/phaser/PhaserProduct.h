/*
 * Gives the phaser's product id and the functions that describe and build an instance of it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::phaser {

inline constexpr int32_t kProductId = productId("wtph");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::phaser
