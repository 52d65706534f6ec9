#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Label;
class MouseEvent;
template <typename T, bool isEnum>
class Parameter;

// The standard linear fader of module views: a vertical (or horizontal) bar whose fill shows
// the modulated value, two inward triangles marking the unmodulated value, and an optional
// name label above. A left press jumps to the pressed position and the drag it starts moves
// one track length per range, all inside one gesture. Main thread.
class TipletSlider : public UIComponent
{
public:
    static constexpr int32_t vertical = 1;

    TipletSlider();
    ~TipletSlider() override;

    // An empty pointer unbinds.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);

    // 1 vertical, value growing upward; anything else horizontal, growing to the right.
    void setOrientation(int32_t value) { setProperty(orientation, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }
    void setShowLabel(bool value) { setProperty(showLabel, value); }
    void setLabelText(const std::wstring& value) { setProperty(labelText, value); }

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }

    int32_t orientation = vertical;
    bool enabled = true;
    bool showLabel = true;
    std::wstring labelText;

    ValueOverlayHandler valueOverlay;
    ParameterDragHandler dragHandler;
    // Attached to the slider itself: drop target, highlight and the modulation popup.
    ModulationSelectorHandler modulationSelector;
    ParameterContextHandler contextHandler;
    float labelBand = 0;

private:
    void onMouseDown(MouseEvent& event);
    void paintBar(Canvas& canvas, Rect area);

    std::shared_ptr<Label> label_;
};

} // namespace corvid
