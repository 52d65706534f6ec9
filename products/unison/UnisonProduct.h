/*
 * Declares the product's id and the calls that describe it and, on the main thread, create an
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::unison {

inline constexpr int32_t kProductId = productId("wtun");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::unison
