/*
 * Gives the frequency shifter its product id and declares the functions that build its descriptor
 * and plugin instance.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::frequencyshifter {

inline constexpr int32_t kProductId = productId("wtfs");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::frequencyshifter
