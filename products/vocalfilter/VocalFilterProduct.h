/*
 * Derives the product's number from its four-character code and declares the functions that
 * describe and build the product.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::vocalfilter {

inline constexpr int32_t kProductId = productId("wtvf");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::vocalfilter
