#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class ParameterBase;

// A bar one unit high showing a parameter's modulated value as the filled part of its
// width, in the modulation colour while the parameter is the target of a modulation of its
// instance. Not interactive. Main thread.
class ParameterValueStripe : public UIComponent
{
public:
    ParameterValueStripe();
    ~ParameterValueStripe() override;

    // May be empty.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    // Re-reads whether the parameter has modulations, and redraws.
    void refreshModulation();

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<ParameterBase>& parameter() const { return parameter_; }
    bool hasModulation = false;

private:
    void onParameterValueChanged();

    std::shared_ptr<ParameterBase> parameter_;
    // The instance's "Modulation configuration version", while followed.
    std::weak_ptr<ParameterBase> configurationVersion_;
};

} // namespace corvid
