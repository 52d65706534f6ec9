/*
 * Declares the gate product's identifier and the two factory functions that take a host context.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::gate {

inline constexpr int32_t kProductId = productId("wtgt");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::gate
