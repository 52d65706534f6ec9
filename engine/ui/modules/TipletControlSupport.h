#pragma once

// Small steps every standard module control repeats: the help text of its parameter as its
// documentation tag, the disabled look as a layer paint, and label text set only on change.

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Label;
class ModulationSelectorHandler;
class ParameterBase;
class UIComponent;

// A non-empty help text becomes the component's own styles::DocTag; an empty one or no
// parameter clears the local value, so an inherited tag applies.
void showParameterHelpText(UIComponent& component, const ParameterBase* parameter);

// Enabled: no layer paint; disabled: a layer paint through the component's
// styles::DisabledColorMatrix.
void applyEnabledLook(UIComponent& component, bool enabled);

// Sets the text only when it differs (the label redraws itself then).
void setLabelTextWhenChanged(Label& label, const std::wstring& text);

// The display text of a control's parameter name: empty without a parameter.
std::wstring parameterNameText(const ParameterBase* parameter);

// The modulation selector's events repaint the control, tracked by the control's life: a
// modulation added or removed, an assignment starting or ending, and the highlight (which
// also asks for the per-tick updates that pulse it). A control that checks for itself whether a
// change of the modulation set alters its look passes false for `onModulatedChange`.
void connectModulationRepaints(UIComponent& control, ModulationSelectorHandler& selector,
                               bool onModulatedChange = true);

// The shared per-tick highlight of the controls: while the selector reports a highlight the
// layer paint pulses towards its colour and another update is asked for; otherwise the
// layer paint goes back to the enabled look. True while highlighted.
bool updateModulationHighlight(UIComponent& control, const ModulationSelectorHandler& selector, bool enabled = true);

// The colour a control shows its value in: theme "audio_rate_modulation" while the
// selector's second target has modulations, theme "modulation" while its parameter has,
// else `normal`.
uint32_t modulationValueColour(const ModulationSelectorHandler& selector, uint32_t normal);

// A background pulsing towards the selector's highlight colour by its highlight pulse; a
// transparent base gives the highlight colour with the pulse as its alpha.
uint32_t modulationPulseBackground(uint32_t base, const ModulationSelectorHandler& selector);

} // namespace corvid
