#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/modular/HostConstants.h"
#include "products/modular/SourceEditorModels.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvid {
class Editor;
class LifeToken;
class PopupHost;
class SmallPresetArea;
class TipletInputSelector;
class TipletKnob;
class UI;
class VListContainer;
class WindowSizeHandler;
namespace hostproxy {
class HostProxyEditorModel;
}
} // namespace corvid

namespace corvid::modular {

// What differs between the modular hosts' compact panels: the product's icon, the spacing
// of the columns and the window the large view opens in.
struct CompactPanelLayout
{
    // The header's icon ("<id>/icons/<name>.vec"), clipped by a box of iconBoxWidth.
    std::wstring iconResource;
    float iconBoxWidth = 85;
    float iconLeft = -35;
    // The inner column (preset bar, the product's own rows, macros).
    float innerSpacing = 0;
    float innerBottomPadding = 5;
    // The macro knob grid.
    Insets macroMargins{5, 5, 0, 5};
    Insets macroPadding{5, 5, 5, 5};
    // The large view's own window: its width is fixed, its height may grow from minimum.
    float windowWidth = 1200;
    float windowHeight = 600;
    float windowMinimumHeight = 500;
};

// The editor a panel belongs to, held without owning it: the editor owns the panel, and
// the panel may outlive it (a caller holding it), so every use checks the editor's lifetime.
class EditorLink
{
public:
    EditorLink() = default;
    explicit EditorLink(Editor& editor);
    // Null once the editor started going, or when none was attached.
    Editor* get() const;

private:
    Editor* editor_ = nullptr;
    std::weak_ptr<LifeToken> life_;
};

// A modular host's module panel inside another modular host (host kind 3): a module frame
// whose header shows the product's icon, and one column with the small preset bar (its
// pencil opens the large view in a window of its own, one at a time), the product's own
// rows, knobs for the macros the user named and assigned (bound to the host proxy's macros,
// so the outer host automates and modulates them) and the side-chain input selector, drawn
// enabled while a selector of the host or of a module in it chooses "External". Without a
// host proxy behind the instance there are no macro knobs and no input selector. Main
// thread only.
class CompactHostPanel : public UITiplet
{
public:
    // `macros`: the host's eight macro sources (none without a model), kept alive by the
    // controller's model; knob i is bound to the proxy's macro i.
    CompactHostPanel(EditorLink editor, std::shared_ptr<Controller> controller, HostContext context,
                     std::span<MacroModulationSourceEditorModel> macros,
                     std::shared_ptr<hostproxy::HostProxyEditorModel> proxy, CompactPanelLayout layout);
    ~CompactHostPanel() override;

    // The editor whose refresh request closes the large view and which the large view's
    // window joins; before it is attached (or once it is gone) the pencil does nothing.
    void attachEditor(Editor& editor);

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    // Handlers.
    void openLargeView();
    void closeLargeView();
    void updateInputSelector();
    void invalidateMacros();

    const CompactPanelLayout& layoutRecord() const { return layout_; }
    const std::shared_ptr<UIComponent>& iconBox() const { return iconBox_; }
    const std::shared_ptr<VListContainer>& contentColumn() const { return contentColumn_; }
    const std::shared_ptr<VListContainer>& innerColumn() const { return innerColumn_; }
    const std::shared_ptr<SmallPresetArea>& presetBar() const { return presetBar_; }
    const std::shared_ptr<VListContainer>& macroContainer() const { return macroContainer_; }
    // Slot i holds macro i's knob while it is shown.
    const std::array<std::shared_ptr<TipletKnob>, kMacroCount>& macroKnobs() const { return macroKnobs_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }
    const std::shared_ptr<hostproxy::HostProxyEditorModel>& hostProxyModel() const { return proxy_; }
    // The large view's popup while it is open.
    std::shared_ptr<PopupHost> largeViewHost() const { return largeViewHost_.lock(); }
    // How often the macro knobs were rebuilt.
    int64_t macroRebuilds() const { return macroRebuilds_; }

protected:
    // The product's large view for its own window, sized through `sizeHandler`.
    virtual std::shared_ptr<UIComponent> makeLargeView(std::shared_ptr<WindowSizeHandler> sizeHandler) = 0;
    // Puts a row of the product's own into the inner column, after the preset bar and the
    // rows added before it.
    void addProductRow(const std::shared_ptr<UIComponent>& row);
    const EditorLink& editorLink() const { return editor_; }

private:
    void buildIcon();
    void rebuildMacros();

    CompactPanelLayout layout_;
    EditorLink editor_;
    std::shared_ptr<Controller> controller_;
    std::span<MacroModulationSourceEditorModel> macros_;
    std::shared_ptr<hostproxy::HostProxyEditorModel> proxy_;
    std::weak_ptr<PopupHost> largeViewHost_;
    // Its address is the key that marks the knobs for rebuilding.
    std::array<std::shared_ptr<TipletKnob>, kMacroCount> macroKnobs_;
    std::shared_ptr<UIComponent> iconBox_;
    std::shared_ptr<VListContainer> contentColumn_;
    std::shared_ptr<VListContainer> innerColumn_;
    std::shared_ptr<SmallPresetArea> presetBar_;
    std::shared_ptr<VListContainer> macroContainer_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
    int productRows_ = 0;
    int64_t macroRebuilds_ = 0;
    // Tracks the connection to the editor, so attaching again replaces it.
    std::shared_ptr<int> editorToken_ = std::make_shared<int>(0);
};

// The hosted-panel slot of a modular host's product editor: an empty module-sized panel
// until a window first shows it, then the compact panel `Compact`, made from the editor
// link, the controller and the host context. Instances never shown pay for no frame.
template <class Compact>
class CompactPanelSlot : public LazyTipletPanel
{
public:
    explicit CompactPanelSlot(const std::shared_ptr<Controller>& controller) : LazyTipletPanel(controller, -1) {}

    void attachEditor(Editor& editor)
    {
        editor_ = EditorLink(editor);
        if (const auto made = compact())
            made->attachEditor(editor);
    }
    std::shared_ptr<Compact> compact() const { return std::static_pointer_cast<Compact>(frame()); }

protected:
    std::shared_ptr<UITiplet> makeFrame(HostContext context) override
    {
        return std::make_shared<Compact>(editor_, controller(), context);
    }
    void populateContent(UITiplet&) override {}

private:
    EditorLink editor_;
};

} // namespace corvid::modular
