#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"

#include <memory>

namespace corvid {

class Controller;
class Label;
class SmallBrowserButtons;
class TextButton;
class TipletSettingsPanel;

// The compact views' preset row: arrows through the module's browser folder, the current
// preset's name with its edited mark (a click opens the module's browser at the pointer)
// and a pencil that asks the owner to open its large editor. It edits nothing itself.
// Main thread only.
class SmallPresetArea : public HListContainer
{
public:
    SmallPresetArea(const std::shared_ptr<Controller>& controller, std::shared_ptr<TipletSettingsPanel> settingsPanel);
    ~SmallPresetArea() override;

    // The pencil was clicked.
    EventSlot<SmallPresetArea&>& onEditClicked() { return onEditClicked_; }

    const std::shared_ptr<Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<Label>& editedMark() const { return editedMark_; }
    const std::shared_ptr<SmallBrowserButtons>& browserButtons() const { return browserButtons_; }
    const std::shared_ptr<UIComponent>& nameBox() const { return nameBox_; }
    const std::shared_ptr<TextButton>& pencilButton() const { return pencilButton_; }

private:
    void refreshName();
    void refreshEditedMark();
    void onNameBoxClicked();

    std::shared_ptr<Controller> controller_;
    std::shared_ptr<TipletSettingsPanel> settingsPanel_;
    std::shared_ptr<Label> nameLabel_;
    std::shared_ptr<Label> editedMark_;
    std::shared_ptr<SmallBrowserButtons> browserButtons_;
    std::shared_ptr<UIComponent> nameBox_;
    std::shared_ptr<TextButton> pencilButton_;
    ClickHandler nameClickHandler_;
    EventSlot<SmallPresetArea&> onEditClicked_;
};

} // namespace corvid
