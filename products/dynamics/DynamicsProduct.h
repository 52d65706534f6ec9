/*
 * Declares the dynamics product's id and the two entry points that describe and build it.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::dynamics {

inline constexpr int32_t kProductId = productId("wtot");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::dynamics
