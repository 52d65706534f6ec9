#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Label;
class ModulationSelectorArea;
class Surface;
class ModulationSelectorHandler;
template <typename T, bool isEnum>
class Parameter;

// A vertical wheel seen edge-on, like a hardware pitch or modulation wheel: a ribbed
// cylinder in a slot turns with the parameter's value, the centre rib in the handle colour.
// 100 units of upward drag cover the range; it can spring back to the default on release.
// Main thread.
class TipletWheel : public UIComponent
{
public:
    TipletWheel();
    ~TipletWheel() override;

    // An empty pointer unbinds.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    // The parameter returns to its default when a drag ends (a pitch wheel).
    void setResetOnRelease(bool on) { dragHandler.setResetOnRelease(on); }

    void setShowLabel(bool value) { setProperty(showLabel, value); }
    void setLabelText(const std::wstring& value) { setProperty(labelText, value); }

    void paint(Canvas& canvas) override;
    // A new value turns only the cylinder: the window it shows through is repainted.
    void redrawValue() override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<ModulationSelectorArea>& modulationArea() const { return modulationArea_; }
    // The area's handler; the modular hosts make the wheel a modulation source through it.
    ModulationSelectorHandler& modulationSelector();

    bool showLabel = true;
    std::wstring labelText;
    float labelHeight = 18;
    float ribSpacing = 0.14f;
    float ribWidth = 0.08f;
    float topMargin = 0;

    ParameterDragHandler dragHandler;
    ValueOverlayHandler valueOverlay;
    ParameterContextHandler contextHandler;

private:
    // The slot's opening the cylinder shows through; drawn clipped to it with smoothing.
    Rect cylinderWindow() const;
    // The cylinder's pixels worked out here, each from the area of the ribs over it, and laid
    // on in one copy; false, having drawn nothing, where the matrix turns or skews the wheel.
    bool paintCylinderPixels(Canvas& canvas, const Rect& window);
    // The slot and its shade.
    void paintSlot(Canvas& canvas);
    // Where the clip lies within the window's pixels, the slot under them from a kept picture;
    // false, having drawn nothing, elsewhere.
    bool paintKeptSlot(Canvas& canvas, const Rect& window);
    void paintCylinder(Canvas& canvas, float w, float h);

    std::shared_ptr<Surface> cylinderPixels_;
    std::vector<float> ribCover_, centreCover_;
    std::vector<double> rowTop_, rowHeight_, rowScale_;
    std::vector<char> groundRow_;
    std::shared_ptr<Surface> slotPixels_;
    std::array<float, 7> slotKey_{};
    uint32_t slotPanel_ = 0;
    bool slotOpaque_ = false;

    std::shared_ptr<ModulationSelectorArea> modulationArea_;
    std::shared_ptr<Label> label_;
};

} // namespace corvid
