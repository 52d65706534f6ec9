/*
 * Holds the stereo product's id and declares the functions that describe and build the product.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::stereo {

inline constexpr int32_t kProductId = productId("wtst");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::stereo
