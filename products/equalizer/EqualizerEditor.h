#pragma once

#include "engine/ui/editor/ProductEditor.h"
#include "products/LargeViewWindowPanel.h"
#include "products/equalizer/editor/UIEqualizer.h"

#include <memory>

namespace corvid {
class Controller;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerController;
class UIEqualizerLarge;

// The parametric EQ's window outside the modular hosts: the large editor filling the root, the
// size handler ("width", "height" and "scale" in the product's settings file; a window resize
// keeps the scale) and the modal blocker.
class EqualizerWindowPanel : public LargeViewWindowPanel
{
public:
    explicit EqualizerWindowPanel(const std::shared_ptr<Controller>& controller);
    ~EqualizerWindowPanel() override;

    const std::shared_ptr<UIEqualizerLarge>& view() const { return view_; }

protected:
    std::shared_ptr<UIComponent> makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler) override;

private:
    std::shared_ptr<EqualizerController> controller_;
    std::shared_ptr<UIEqualizerLarge> view_;
};

// The parametric EQ's editor: the large window at 950 × 600, at least 950 × 550, everywhere
// but inside the modular hosts (host kind 3), where it shows its compact panel.
class EqualizerEditor : public ProductEditor<EqualizerWindowPanel, UIEqualizer>
{
public:
    static constexpr float minimumHeight = 550;

    EqualizerEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~EqualizerEditor() override;
};

} // namespace corvid::equalizer
