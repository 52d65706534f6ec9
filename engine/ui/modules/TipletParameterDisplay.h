#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Label;
template <typename T, bool isEnum>
class Parameter;

// The numeric read-out of module panels: a filled box with the parameter's display text in
// large type, centred. Vertical drags, the wheel and a double click edit the value (no
// typing); the text turns to the handle colour while hovered or dragged. Main thread.
class TipletParameterDisplay : public UIComponent
{
public:
    TipletParameterDisplay();
    ~TipletParameterDisplay() override;

    // An empty pointer unbinds.
    void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);

    // Multiplies the drag steps; 1 covers the range in 400 units.
    void setDragSensitivity(float value) { setProperty(dragSensitivity, value); }
    // The text becomes "name: value".
    void setShowName(bool value) { setProperty(showName, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }

    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }

    float dragSensitivity = 1;
    bool showName = false;
    bool enabled = true;

    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;

private:
    void refreshText();
    void updateTextColour();

    std::shared_ptr<Label> label_;
};

} // namespace corvid
