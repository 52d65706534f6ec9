#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/gondra/ui/UIGondra.h"
#include "products/modular/ui/CompactHostPanel.h"
#include "products/LargeViewWindowPanel.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Controller;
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

// The multiband host's window outside the modular hosts: its large view at 1200 × 650, at
// least 1200 × 500, with the spectrum feeder the view pulls.
class GondraWindowPanel : public LargeViewWindowPanel
{
public:
    static constexpr float width = 1200;
    static constexpr float height = 650;
    static constexpr float minimumHeight = 500;

    explicit GondraWindowPanel(const std::shared_ptr<Controller>& controller);
    ~GondraWindowPanel() override;

    const std::shared_ptr<UIGondraLarge>& view() const { return view_; }

protected:
    std::shared_ptr<UIComponent> makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler) override;

private:
    std::shared_ptr<GondraController> controller_;
    std::shared_ptr<UIGondraLarge> view_;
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
