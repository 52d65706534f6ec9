#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/gondra/ui/UIGondra.h"
#include "products/modular/ui/CompactHostPanel.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Controller;
class ModalBlocker;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::gondra {

class GondraController;
class GondraEditorModel;
class UIGondraLarge;

// Hands the processor's input-spectrum blocks to the views: `update`, called on every UI
// tick of the view that holds the feeder, fires `spectrumReady` with the samples of a
// complete block once and then gives the block back to the processor. Nothing fires while
// no block is ready. Main thread only; the block's ready mark is the one value it shares
// with the audio thread.
class GondraSpectrumFeeder
{
public:
    explicit GondraSpectrumFeeder(std::shared_ptr<GondraEditorModel> model);
    GondraSpectrumFeeder(const GondraSpectrumFeeder&) = delete;
    GondraSpectrumFeeder& operator=(const GondraSpectrumFeeder&) = delete;

    void update();

    EventSlot<const float*> spectrumReady;

private:
    std::shared_ptr<GondraEditorModel> model_;
};

// The multiband host's window outside the modular hosts: the large view filling the root,
// the window-size handler (the UI scale follows the width; "width", "height" and "scale" in
// the product's settings file) and the modal blocker over the view. The handler is made at
// the first validation in a UI, so a host asking the size before it shows the editor hears
// the stored one; the view and the blocker when a window first shows the editor, so
// instances that are never shown (a VST2 instance validates at its creation) pay nothing
// for the view, its preset browser and its bank scan.
class GondraWindowPanel : public UIComponent
{
public:
    static constexpr float width = 1200;
    static constexpr float height = 650;
    static constexpr float minimumHeight = 500;

    explicit GondraWindowPanel(const std::shared_ptr<Controller>& controller);
    ~GondraWindowPanel() override;

    // Makes the view (and the size handler, unless a validation made it); later calls do
    // nothing.
    void populate();
    bool populated() const { return view_ != nullptr; }

    const std::shared_ptr<UIGondraLarge>& view() const { return view_; }
    const std::shared_ptr<ModalBlocker>& blocker() const { return blocker_; }
    // Empty until the first validation in a UI or the view is made.
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }
    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    // Makes the size handler and applies the stored size and scale; later calls do nothing.
    void restoreWindowSize();

    std::shared_ptr<GondraController> controller_;
    std::shared_ptr<UIGondraLarge> view_;
    std::shared_ptr<ModalBlocker> blocker_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

// The multiband host's editor: inside the modular hosts (host kind 3) its compact panel
// (`UIGondra`, made when a window first shows it), everywhere else the large view at
// 1200 × 650, at least 1200 × 500. Insertions and removals in the lanes get their undo
// entries from the Editor base.
class GondraEditor : public ProductEditor<GondraWindowPanel, modular::CompactPanelSlot<UIGondra>>
{
public:
    GondraEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~GondraEditor() override;
};

} // namespace corvid::gondra
