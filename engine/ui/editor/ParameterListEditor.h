#pragma once

#include "engine/ui/editor/ParameterListPanel.h"
#include "engine/ui/editor/ProductEditor.h"

namespace corvid {

struct PluginInstance;

// The editor of a product without a panel of its own: its panel lists the product's host
// parameters.
using ParameterListEditor = ProductEditor<ParameterListPanel>;

// Gives a complete instance that has no editor the parameter-list editor (made for its
// controller and host kind). An instance with an editor, or without controller or model, is
// left alone.
inline void ensureParameterListEditor(PluginInstance& instance, int32_t hostKind)
{
    ensureProductEditor<ParameterListPanel>(instance, hostKind);
}

} // namespace corvid
