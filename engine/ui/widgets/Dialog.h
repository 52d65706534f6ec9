#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

class ActionButton;
class HListContainer;

// The common frame of the editor's small dialogs: a panel in the main background
// colour, centred in whatever holds it, with a content area on top and a right-aligned
// row of push buttons below. Its owner shows it through the popup host and takes it
// away with close; a popup host whose content leaves it closes itself. Tab moves the
// focus only among the dialog's own descendants. Main thread only.
class Dialog : public UIComponent
{
public:
    Dialog();
    ~Dialog() override;

    // A filled action button, 80 x 25, with its icon and text centred as a group, after
    // the buttons added before. The caller connects its click.
    std::shared_ptr<ActionButton> addButton(const std::wstring& text, const std::wstring& icon);

    // Leaves the parent (and so ends the popup that shows the dialog).
    virtual void close();

    const std::shared_ptr<UIComponent>& content() const { return content_; }
    const std::shared_ptr<HListContainer>& buttonRow() const { return buttonRow_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    std::shared_ptr<UIComponent> content_;
    std::shared_ptr<HListContainer> buttonRow_;
};

} // namespace corvid
