#pragma once

// Small steps every standard module control repeats: the help text of its parameter as its
// documentation tag, the disabled look as a layer paint, and label text set only on change.

#include <memory>
#include <string>

namespace corvid {

class Label;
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

} // namespace corvid
