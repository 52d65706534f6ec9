#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvid {

class ActionButton;
class ConfigurationController;
class UndoHandler;
template <typename T, bool isEnum>
class Parameter;

// The A | B switch of the equalisers' top bars: two boxes forming one pill, the active one lit
// in the active colour with its letter in the main background colour. It only follows and
// flips a 0/1 integer parameter ("Configuration": 0 A, anything else B); one click sets
// 1 − value inside one gesture. Main thread only.
class ConfigurationPicker : public UIComponent
{
public:
    ConfigurationPicker();
    ~ConfigurationPicker() override;

    // An empty pointer unbinds: A shows lit and clicks do nothing.
    void setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter);
    const std::shared_ptr<Parameter<int32_t, false>>& parameter() const { return parameter_; }

    void updateSelection();
    void onClicked();

    const std::shared_ptr<UIComponent>& boxA() const { return boxA_; }
    const std::shared_ptr<UIComponent>& boxB() const { return boxB_; }
    const std::shared_ptr<HListContainer>& row() const { return row_; }

private:
    ClickHandler clickHandler_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<UIComponent> boxA_;
    std::shared_ptr<UIComponent> boxB_;
    std::shared_ptr<Parameter<int32_t, false>> parameter_;
};

// "Copy to B" while A (value 0) is active, else "Copy to A": the button names the inactive one.
std::wstring copyConfigurationText(int32_t configuration);

// Makes the inactive configuration a copy of the active one. With an undo handler the copy is
// one undo step "Copy configuration" that holds both blobs and reaches the controller through
// the instance it is given, so it outlives the editor; without one (an expired history) the
// copy is made and nothing recorded.
void copyConfiguration(ConfigurationController& controller, const std::shared_ptr<UndoHandler>& undoHandler);

// The equalisers' A/B row for their top bars: a one-pixel separator, the picker bound to
// "Configuration" and the copy button, whose text follows that parameter from any source.
// `undoHandler` is asked at each click (the workspace's, which may be empty).
class ConfigurationControls : public HListContainer
{
public:
    ConfigurationControls(std::shared_ptr<ConfigurationController> controller,
                          const std::shared_ptr<Parameter<int32_t, false>>& configuration,
                          std::function<std::shared_ptr<UndoHandler>()> undoHandler);
    ~ConfigurationControls() override;

    void copyConfiguration();
    void updateCopyButton();

    const std::shared_ptr<ConfigurationPicker>& picker() const { return picker_; }
    const std::shared_ptr<ActionButton>& copyButton() const { return copyButton_; }

private:
    std::shared_ptr<ConfigurationController> controller_;
    std::shared_ptr<Parameter<int32_t, false>> configuration_;
    std::function<std::shared_ptr<UndoHandler>()> undoHandler_;
    std::shared_ptr<ConfigurationPicker> picker_;
    std::shared_ptr<ActionButton> copyButton_;
};

} // namespace corvid
