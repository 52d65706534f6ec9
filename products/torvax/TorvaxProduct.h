/*
 * Declares the saturator's product id and the two functions that create its descriptor and
 * instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::torvax {

inline constexpr int32_t kProductId = productId("wtvx");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::torvax
