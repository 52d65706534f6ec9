#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {
class ModulationKnobsPopup;
class MouseEvent;
class ParameterBase;
class TipletMidiBinder;
} // namespace corvid

namespace corvid::modular {

// One MIDI source of a modular host's MIDI page as a row: the MIDI binder naming the slot
// that drives the source (MIDI learn on a learnable row) with a bar of the shown value along
// its top, and under it the amount knobs of the source's modulations with the link icon
// (shown while the pointer is over the row). The row pulses while its source is the selected
// or highlighted one. Main thread only.
class ModulationSourceBinder : public UIComponent
{
public:
    static constexpr float width = 182;
    static constexpr float height = 37;
    static constexpr float binderHeight = 17;

    // `value` is what a binding drives; `shown` is what the bar draws (the source's own value,
    // or the output computed from it).
    ModulationSourceBinder(const std::shared_ptr<ParameterBase>& value, const std::shared_ptr<ParameterBase>& shown,
                           int32_t sourceIndex, bool learnable);
    ~ModulationSourceBinder() override;

    const std::shared_ptr<ModulationKnobsPopup>& modulationKnobs() const { return modulationKnobs_; }
    const std::shared_ptr<TipletMidiBinder>& midiBinder() const { return midiBinder_; }

private:
    void onHoverChanged(MouseEvent& event);

    std::shared_ptr<ModulationKnobsPopup> modulationKnobs_;
    std::shared_ptr<TipletMidiBinder> midiBinder_;
};

} // namespace corvid::modular
