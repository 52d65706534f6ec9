#pragma once

#include "engine/ui/editor/ParameterListPanel.h"
#include "engine/ui/editor/TipletEditor.h"

#include <memory>

namespace corvid {

// The editor of a product without a panel of its own: its panel lists the product's host
// parameters.
class ParameterListEditor : public TipletEditor
{
public:
    ParameterListEditor(std::shared_ptr<Controller> controller, int32_t hostKind);

    const std::shared_ptr<ParameterListPanel>& getPanel() const { return panel; }

private:
    std::shared_ptr<ParameterListPanel> panel;
};

} // namespace corvid

namespace corvid {

struct PluginInstance;

// Gives a complete instance that has no editor the parameter-list editor (made for its
// controller and host kind). An instance with an editor, or without controller or model, is
// left alone.
void ensureParameterListEditor(PluginInstance& instance, int32_t hostKind);

} // namespace corvid
