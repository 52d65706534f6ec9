/*
 * Declares the product's id and the two factories that build its descriptor and wired instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::vandrel {

inline constexpr int32_t kProductId = productId("VnDl");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::vandrel
