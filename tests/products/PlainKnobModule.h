#pragma once

// A module for tests that need plain knobs whatever panel a product has: gain's models and
// processing shown through the parameter-list editor (a knob per host parameter), listed in
// the module catalogue under an id of its own.

#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "products/gain/GainProduct.h"

#include <cstdint>

namespace corvid::test {

inline constexpr int32_t kPlainKnobModuleId = productId("Tpk1");

inline PluginDescriptor describePlainKnobModule(HostContext context)
{
    PluginDescriptor d = gain::makePluginDescriptor(context);
    d.id = kPlainKnobModuleId;
    d.product.id = L"Tpk1";
    d.product.displayName = L"Plain knobs";
    d.product.names = {L"Plain knobs"};
    d.product.listedAsModule = true;
    return d;
}

inline PluginInstance createPlainKnobModule(HostContext context)
{
    PluginInstance instance = gain::createPluginInstance(context);
    ensureParameterListEditor(instance, context.hostKind);
    return instance;
}

// Registers the module once per process; call it from a namespace-scope initialiser, as the
// catalogue is read once, after static initialisation.
inline bool registerPlainKnobModule()
{
    static const bool registered =
        ModuleRegistry::add(kPlainKnobModuleId, &describePlainKnobModule, &createPlainKnobModule);
    return registered;
}

} // namespace corvid::test
