#pragma once

#include "engine/registry/PluginInstance.h"
#include "engine/ui/editor/TipletEditor.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/UI.h"

#include <memory>
#include <type_traits>

namespace corvid {

// The editor of a product with a panel of its own. A panel is a UIComponent built from the
// controller (`Panel(const std::shared_ptr<Controller>&)`) with what `setupTipletUi` needs.
// A product whose face inside the modular hosts (host kind 3) differs from its window names
// that panel as `HostedPanel`; the editor makes exactly one of the two, by host kind.
// A panel with `populate()` makes its controls only when a window first shows the editor,
// so instances that are never shown (hosted modules, closed editors) do not pay for them.
template <typename Panel, typename HostedPanel = Panel>
class ProductEditor : public TipletEditor
{
public:
    static constexpr bool hasHostedPanel = !std::is_same_v<Panel, HostedPanel>;

    ProductEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
        : TipletEditor(std::move(controller), hostKind)
    {
        if constexpr (hasHostedPanel) {
            if (hostKind == UITiplet::hostedKind) {
                install(hostedPanel);
                return;
            }
        }
        install(panel);
    }

    // Empty inside the modular hosts when the product has a hosted panel of its own.
    const std::shared_ptr<Panel>& getPanel() const { return panel; }
    // Set only inside the modular hosts, and only for a product with a hosted panel.
    const std::shared_ptr<HostedPanel>& getHostedPanel() const
    {
        if constexpr (hasHostedPanel)
            return hostedPanel;
        else
            return panel;
    }

    // The module panels frame themselves; a view of the product's own for its window does not.
    bool windowShowsModuleFrame() const override { return std::is_base_of_v<LazyTipletPanel, Panel>; }

    // A panel may make its handler only at its first validation in a window, after the setup.
    std::shared_ptr<WindowSizeHandler> getWindowSizeHandler() const override
    {
        if (auto set = TipletEditor::getWindowSizeHandler())
            return set;
        if (panel)
            return panel->windowSizeHandler();
        if constexpr (hasHostedPanel) {
            if (hostedPanel)
                return hostedPanel->windowSizeHandler();
        }
        return nullptr;
    }

private:
    template <typename Shown>
    void install(std::shared_ptr<Shown>& slot)
    {
        slot = std::make_shared<Shown>(getController());
        setupTipletUi(slot);
        // A panel that opens windows of its own registers them with its editor.
        if constexpr (requires(Shown& p, Editor& e) { p.attachEditor(e); })
            slot->attachEditor(*this);
        if constexpr (requires(Shown& p) { p.populate(); }) {
            ui->onWindowChanged.connect(slot, [shown = slot.get()](UI&, const std::shared_ptr<UIWindow>& window) {
                if (window)
                    shown->populate();
            });
        }
    }

    std::shared_ptr<Panel> panel;
    // Unused (never set) when both faces are the same panel.
    std::shared_ptr<HostedPanel> hostedPanel;
};

// Gives a complete instance without an editor the product editor with its panels; an
// instance with an editor, or without controller or model, is left alone.
template <typename Panel, typename HostedPanel = Panel>
void ensureProductEditor(PluginInstance& instance, int32_t hostKind)
{
    if (!instance.editor && instance.controller && instance.editorModel)
        instance.editor = std::make_shared<ProductEditor<Panel, HostedPanel>>(instance.controller, hostKind);
}

} // namespace corvid
