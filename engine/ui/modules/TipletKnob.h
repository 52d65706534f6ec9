#pragma once

#include "engine/gfx/Image.h"
#include "engine/gfx/Matrix.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvid {

class Label;
class ModulationSelectorArea;
class ModulationSelectorHandler;
template <typename T, bool isEnum>
class Parameter;

// The standard rotary control of module panels: a 270-degree track with a value sector
// growing from an origin to the (modulated) value, a shaded body with a pointer at the
// unmodulated value, and a name label above or to the right. Drags, the wheel and a
// double click edit the parameter, each inside one gesture; the value bubble shows while a
// gesture runs; a right click opens the parameter's context popup. Main thread.
class TipletKnob : public UIComponent
{
public:
    TipletKnob();
    ~TipletKnob() override;

    // An empty pointer unbinds.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    void setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter);
    void setParameter(std::nullptr_t) { setParameter(std::shared_ptr<Parameter<float, false>>()); }

    void setOrigin(float value) { setProperty(origin, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }
    void setShowLabel(bool value) { setProperty(showLabel, value); }
    // 0 large, 1 medium, 2 small; other values keep the radii last set.
    void setSizeVariant(int32_t value) { setProperty(sizeVariant, value); }
    void setLabelText(const std::wstring& value) { setProperty(labelText, value); }
    void setTopOffset(float value) { setProperty(topOffset, value); }
    // 1 above the ring; anything else to its right.
    void setLabelPosition(int32_t value) { setProperty(labelPosition, value); }

    void paint(Canvas& canvas) override;
    // A new value moves only the sector and the pointer: the ring's square is repainted.
    void redrawValue() override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }
    // The invisible area over the ring that takes modulation assignments.
    const std::shared_ptr<ModulationSelectorArea>& modulationArea() const { return modulationArea_; }
    // Its handler; the modular hosts make a knob a modulation source through it.
    ModulationSelectorHandler& modulationSelector();

    float origin = 0;
    bool enabled = true;
    bool showLabel = true;
    int32_t sizeVariant = 0;
    std::wstring labelText;
    float topOffset = 0;
    int32_t labelPosition = 1;

    ParameterDragHandler dragHandler;
    ValueOverlayHandler valueOverlay;
    ParameterContextHandler contextHandler;

    // Derived geometry in the knob's own units.
    float centreX = 0;
    float centreY = 0;
    float knobRadius = 13;
    float ringRadius = 18;
    float ringTop = 0;

private:
    void bindParameter(const std::shared_ptr<ParameterBase>& parameter);
    void onParameterRenamed();

    std::shared_ptr<ModulationSelectorArea> modulationArea_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ParameterBase> named_; // whose name changes the label follows
    std::optional<uint32_t> paintedValueColour_; // the value colour of the last paint
    // The value sector's gradient in device pixels, and what it was made for.
    struct ValueFillKey
    {
        Matrix matrix;
        float gradientTop = 0, gradientBottom = 0;
        uint32_t colour = 0;
        int32_t left = 0, top = 0, width = 0, height = 0;
        bool operator==(const ValueFillKey&) const = default;
    };
    ValueFillKey valueFillKey_;
    std::shared_ptr<const Image> valueFill_;
};

} // namespace corvid
