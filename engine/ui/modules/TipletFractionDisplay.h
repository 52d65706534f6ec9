#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class Label;

// Two parameters shown as one fraction, numerator "/" denominator, in large text; each half
// is dragged on its own (no double-click reset) inside one gesture per drag, and answers
// the context popup's and the host's question for its own parameter. A half's text turns
// to the handle colour while hovered or dragged. Main thread.
class TipletFractionDisplay : public UIComponent
{
public:
    TipletFractionDisplay();
    ~TipletFractionDisplay() override;

    void setNumeratorParameter(const std::shared_ptr<ParameterBase>& parameter);
    void setDenominatorParameter(const std::shared_ptr<ParameterBase>& parameter);
    // Multiplies the half's drag steps; 1 covers the range in 400 units.
    void setNumeratorSensitivity(float value) { setProperty(numeratorSensitivity, value); }
    void setDenominatorSensitivity(float value) { setProperty(denominatorSensitivity, value); }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    float numeratorSensitivity = 1;
    float denominatorSensitivity = 1;
    ParameterDragHandler numeratorDrag;
    ParameterDragHandler denominatorDrag;
    ParameterContextHandler numeratorQuery;
    ParameterContextHandler denominatorQuery;
    // Each half takes modulation of its own parameter, attached to its box.
    ModulationSelectorHandler numeratorModulation;
    ModulationSelectorHandler denominatorModulation;

    const std::shared_ptr<Label>& numeratorLabel() const { return numeratorLabel_; }
    const std::shared_ptr<Label>& denominatorLabel() const { return denominatorLabel_; }
    const std::shared_ptr<UIComponent>& numeratorBox() const { return numeratorBox_; }
    const std::shared_ptr<UIComponent>& denominatorBox() const { return denominatorBox_; }
    const std::shared_ptr<Label>& slash() const { return slash_; }

private:
    void bindPart(ParameterDragHandler& drag, ParameterContextHandler& query, ModulationSelectorHandler& modulation,
                  const std::shared_ptr<ParameterBase>& parameter);
    void refreshText();
    void recolour();

    std::shared_ptr<Label> numeratorLabel_;
    std::shared_ptr<Label> denominatorLabel_;
    std::shared_ptr<UIComponent> numeratorBox_;
    std::shared_ptr<UIComponent> denominatorBox_;
    std::shared_ptr<Label> slash_;
};

} // namespace corvid
