#pragma once

#include "engine/registry/PluginInstance.h"
#include "engine/ui/editor/TipletEditor.h"
#include "engine/ui/toolkit/UI.h"

#include <memory>

namespace corvid {

// The editor of a product with a panel of its own. `Panel` is a UIComponent built from the
// controller (`Panel(const std::shared_ptr<Controller>&)`) with what `setupTipletUi` needs.
// A panel with `populate()` makes its controls only when a window first shows the editor,
// so instances that are never shown (hosted modules, closed editors) do not pay for them.
template <typename Panel>
class ProductEditor : public TipletEditor
{
public:
    ProductEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
        : TipletEditor(std::move(controller), hostKind)
    {
        panel = std::make_shared<Panel>(getController());
        setupTipletUi(panel);
        if constexpr (requires(Panel& p) { p.populate(); }) {
            ui->onWindowChanged.connect(panel, [shown = panel.get()](UI&, const std::shared_ptr<UIWindow>& window) {
                if (window)
                    shown->populate();
            });
        }
    }

    const std::shared_ptr<Panel>& getPanel() const { return panel; }

    // A panel may make its handler only at its first validation in a window, after the setup.
    std::shared_ptr<WindowSizeHandler> getWindowSizeHandler() const override
    {
        if (auto set = TipletEditor::getWindowSizeHandler())
            return set;
        return panel->windowSizeHandler();
    }

private:
    std::shared_ptr<Panel> panel;
};

// Gives a complete instance without an editor the product editor with `Panel`; an instance
// with an editor, or without controller or model, is left alone.
template <typename Panel>
void ensureProductEditor(PluginInstance& instance, int32_t hostKind)
{
    if (!instance.editor && instance.controller && instance.editorModel)
        instance.editor = std::make_shared<ProductEditor<Panel>>(instance.controller, hostKind);
}

} // namespace corvid
