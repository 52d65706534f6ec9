/*
 * Entry points through which the equaliser is described and its instances are built, under one
 * product id.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::quickeq {

inline constexpr int32_t kProductId = productId("wtqe");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::quickeq
