/*
 * Gives the compressor's product id and declares the functions that describe the product and
 * create an instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::compressor {

inline constexpr int32_t kProductId = productId("wtcp");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::compressor
