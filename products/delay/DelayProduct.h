/*
 * Declares the delay's compile-time product id and the functions that make its descriptor and
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::delay {

inline constexpr int32_t kProductId = productId("wtdl");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::delay
