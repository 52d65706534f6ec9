#include "products/graphiceq/GraphicEqEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

namespace corvid::graphiceq {

GraphicEqWindowPanel::GraphicEqWindowPanel(const std::shared_ptr<Controller>& controller)
    : controller_(std::dynamic_pointer_cast<GraphicEqController>(controller))
{
    setMargins(0);
}

GraphicEqWindowPanel::~GraphicEqWindowPanel()
{
    if (windowSizeHandler_)
        windowSizeHandler_->detach();
}

void GraphicEqWindowPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!windowSizeHandler_ && ui())
        restoreWindowSize();
}

void GraphicEqWindowPanel::restoreWindowSize()
{
    if (windowSizeHandler_ || !controller_)
        return;
    windowSizeHandler_ = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    windowSizeHandler_->setResizeMode(WindowSizeHandler::FreeSize);
    if (const std::shared_ptr<UI> shown = ui()) {
        windowSizeHandler_->attach(shown);
        windowSizeHandler_->restoreSize();
    }
}

void GraphicEqWindowPanel::populate()
{
    if (populated() || !controller_)
        return;
    restoreWindowSize();
    view_ = std::make_shared<UIGraphicEqLarge>(controller_, windowSizeHandler_);
    view_->setMargins(0);
    addChild(view_);
    blocker_ = std::make_shared<ModalBlocker>();
    blocker_->setMargins(0);
    addChild(blocker_);
}

GraphicEqEditor::GraphicEqEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    if (const auto& hosted = getHostedPanel(); hosted && !getPanel()) {
        // Expires with this editor: the compact panel's window may be asked for after it.
        hosted->setOwner(std::shared_ptr<Editor>(lifeToken_, this));
        return;
    }
    if (!getPanel())
        return;
    const auto& root = ui->root();
    root->setFixedSize(UIGraphicEqLarge::width, UIGraphicEqLarge::height);
    root->setMinSize(UIGraphicEqLarge::width, minimumHeight);
    root->setStyles(defaultStyleSheet());
}

GraphicEqEditor::~GraphicEqEditor() = default;

} // namespace corvid::graphiceq
