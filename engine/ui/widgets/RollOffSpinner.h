#pragma once

#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Label;
class ParameterBase;

namespace equalizer {

// A filter's roll-off as a small drag control: the number at the start of the parameter's
// text ("24 dB/oct" shows 24) beside a fixed "dB/oct" label. Dragging (the pointer hidden
// and held), the wheel and a double click edit the parameter through its drag handler; the
// text takes the handle colour while hovered or dragged. Main thread only.
class RollOffSpinner : public UIComponent
{
public:
    RollOffSpinner();
    ~RollOffSpinner() override;

    // An empty parameter unbinds: the text and the help text are cleared.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    void updateText();
    void updateTextColour();

    const std::shared_ptr<Label>& valueLabel() const { return valueLabel_; }

    ParameterDragHandler dragHandler;

private:
    std::shared_ptr<Label> valueLabel_;
};

} // namespace equalizer
} // namespace corvid
