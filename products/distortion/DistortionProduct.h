/*
 * Declares the distortion product's id and the two functions that describe it and create an
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::distortion {

inline constexpr int32_t kProductId = productId("wtdt");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::distortion
