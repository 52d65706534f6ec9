#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Label;
class ParameterBase;

// The numeric read-out of module panels: a filled box with the parameter's display text in
// large type, centred. Vertical drags, the wheel and a double click edit the value (no
// typing); the text turns to the handle colour while hovered or dragged. Main thread.
class TipletParameterDisplay : public UIComponent
{
public:
    TipletParameterDisplay();
    ~TipletParameterDisplay() override;

    // Any parameter with a mapper and a formatter (integer steps included). An empty pointer
    // unbinds.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);

    // Multiplies the drag steps; 1 covers the range in 400 units.
    void setDragSensitivity(float value) { setProperty(dragSensitivity, value); }
    // The text becomes "name: value".
    void setShowName(bool value) { setProperty(showName, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }
    // Whether the background pulses while the control is highlighted as a modulation source,
    // or as a target.
    void setPulseAsSource(bool value) { setProperty(pulseAsSource, value); }
    void setPulseAsTarget(bool value) { setProperty(pulseAsTarget, value); }
    // Off: the display takes no part in modulation (no drop target, highlight or popup).
    void setModulationEnabled(bool value) { setProperty(modulationEnabled, value); }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }

    float dragSensitivity = 1;
    bool showName = false;
    bool enabled = true;
    bool pulseAsSource = true;
    bool pulseAsTarget = true;
    bool modulationEnabled = true;

    ParameterDragHandler dragHandler;
    ModulationSelectorHandler modulationSelector;
    ParameterContextHandler contextHandler;

private:
    void refreshText();
    void updateTextColour();

    std::shared_ptr<Label> label_;
};

} // namespace corvid
