#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

class ParameterBase;
class ParameterValueLabel;

// The value bubble: a small rounded box holding one value label, sized to the label plus
// its padding. It never takes the pointer.
class ParameterValueOverlay : public UIComponent
{
public:
    ParameterValueOverlay();

    // The label follows the parameter; an empty pointer unbinds.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    std::shared_ptr<ParameterBase> parameter() const;
    // For users without a parameter; a later value change of a bound one replaces it.
    void setText(const std::wstring& text);
    const std::shared_ptr<ParameterValueLabel>& label() const { return label_; }

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<ParameterValueLabel> label_;
};

} // namespace corvid
