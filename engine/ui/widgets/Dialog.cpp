/*
 * Builds a dialog as one column holding a content area above a row of buttons. Owners fill the
 * content and add buttons to the row; the background colour arrives through commitProperties.
 */
#include "engine/ui/widgets/Dialog.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"

namespace corvid {

Dialog::Dialog()
{
    setHorizontalAlignment(Center);
    setVerticalAlignment(Center);
    setTabGroup(true);
    auto column = std::make_shared<VListContainer>();
    column->setMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // Starts empty; the dialog's owner puts its own components in here.
    content_ = std::make_shared<UIComponent>();
    content_->setMarginsHorizontal(5, 5);
    content_->setVerticalAlignment(Stretch);
    column->addChild(content_);
    buttonRow_ = std::make_shared<HListContainer>();
    buttonRow_->setMarginsHorizontal(5, 5);
    buttonRow_->setMarginBottom(5);
    buttonRow_->setHorizontalAlignment(End);
    buttonRow_->setSpacing(10);
    column->addChild(buttonRow_);
    addChild(column);
}

Dialog::~Dialog() = default;

std::shared_ptr<ActionButton> Dialog::addButton(const std::wstring& text, const std::wstring& icon)
{
    auto button = std::make_shared<ActionButton>(true);
    button->setText(text);
    button->setIcon(icon);
    button->setFixedSize(80, 25);
    // Replaces the Stretch alignment from the button's constructor, so icon and label sit together
    // in the middle of the fixed 80 x 25 box.
    button->setContentAlignment(Center);
    buttonRow_->addChild(button);
    return button;
}

void Dialog::close()
{
    // If the parent held the last reference, the dialog is destroyed by this call.
    removeFromParent();
}

void Dialog::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::MainBackgroundColor)))
        setBackgroundColor(getStyle<styles::MainBackgroundColor>());
}

} // namespace corvid
