/*
 * Gives the pitch shifter's product id and the two functions that describe the product and create
 * its instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::pitchshift {

inline constexpr int32_t kProductId = productId("wtps");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::pitchshift
