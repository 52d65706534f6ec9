/*
 * Declares the limiter's entry points and its compile-time id, made from the same code as its
 * parameter table.
 */
#pragma once

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

namespace corvid::limiter {

inline constexpr int32_t kProductId = productId("wtlt");

PluginDescriptor makePluginDescriptor(HostContext context);
PluginInstance createPluginInstance(HostContext context);

} // namespace corvid::limiter
