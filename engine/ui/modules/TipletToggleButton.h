#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Label;
class ParameterBase;
namespace detail {
template <typename T>
class ParameterImpl;
}

// The on/off control of module panels: a 13-unit box with a label to its right (or, in
// fill mode, a box filling the control with the label centred on it). A click switches the
// parameter between its on value and 0 inside one gesture; in option mode it only selects
// its own value and its label shows that value's text. Main thread.
class TipletToggleButton : public UIComponent
{
public:
    static constexpr float boxSize = 13;

    TipletToggleButton();
    ~TipletToggleButton() override;

    // An empty pointer unbinds.
    virtual void setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);

    void setLabelVisible(bool value) { setProperty(labelVisible, value); }
    void setOptionMode(bool value) { setProperty(optionMode, value); }
    void setOnValue(int32_t value) { setProperty(onValue, value); }
    void setText(const std::wstring& value) { setProperty(text, value); }
    void setFillMode(bool value) { setProperty(fillMode, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    bool isOn() const;
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter() const { return parameter_; }

    bool labelVisible = true;
    bool optionMode = false;
    int32_t onValue = 1;
    std::wstring text;
    bool fillMode = false;
    bool enabled = true;
    ClickHandler clickHandler;

private:
    void onClicked();
    void refreshLabel();
    void onParameterValueChanged();
    void onParameterRenamed();

    std::shared_ptr<Label> label_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> parameter_;
};

} // namespace corvid
