#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {
class Label;
class ModulationKnobsPopup;
class MouseEvent;
class TipletWheel;
template <typename T, bool isEnum>
class Parameter;
} // namespace corvid

namespace corvid::modular {

// One performance wheel of a modular host's MIDI page as a modulation source: its caption,
// the wheel bound to the source's parameter and, beside it, the amount knobs of the source's
// modulations with the link icon that starts a new one (shown while the pointer is over the
// wheel). The wheel pulses while its source is the selected or highlighted one.
// Main thread only.
class ModulationSourceWheel : public UIComponent
{
public:
    static constexpr float width = 70;
    static constexpr float wheelWidth = 40;
    static constexpr float wheelHeight = 103;

    // `springBack`: the parameter returns to its default when a drag ends (a pitch wheel).
    ModulationSourceWheel(const std::shared_ptr<Parameter<float, false>>& parameter, int32_t sourceIndex,
                          const std::wstring& label, bool springBack);
    ~ModulationSourceWheel() override;

    const std::shared_ptr<ModulationKnobsPopup>& modulationKnobs() const { return modulationKnobs_; }
    const std::shared_ptr<TipletWheel>& wheel() const { return wheel_; }
    const std::shared_ptr<Label>& caption() const { return caption_; }

private:
    void onHoverChanged(MouseEvent& event);

    std::shared_ptr<ModulationKnobsPopup> modulationKnobs_;
    std::shared_ptr<TipletWheel> wheel_;
    std::shared_ptr<Label> caption_;
};

} // namespace corvid::modular
