#include "products/equalizer/EqualizerEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

namespace corvid::equalizer {

EqualizerWindowPanel::EqualizerWindowPanel(const std::shared_ptr<Controller>& controller)
    : controller_(std::dynamic_pointer_cast<EqualizerController>(controller))
{
    setMargins(0);
}

EqualizerWindowPanel::~EqualizerWindowPanel()
{
    if (windowSizeHandler_)
        windowSizeHandler_->detach();
}

void EqualizerWindowPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!windowSizeHandler_ && ui())
        restoreWindowSize();
}

void EqualizerWindowPanel::restoreWindowSize()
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

void EqualizerWindowPanel::populate()
{
    if (populated() || !controller_)
        return;
    restoreWindowSize();
    view_ = std::make_shared<UIEqualizerLarge>(controller_, windowSizeHandler_);
    view_->setMargins(0);
    addChild(view_);
    blocker_ = std::make_shared<ModalBlocker>();
    blocker_->setMargins(0);
    addChild(blocker_);
}

EqualizerEditor::EqualizerEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    if (const auto& hosted = getHostedPanel(); hosted && !getPanel()) {
        hosted->setEditor(this);
        return;
    }
    if (!getPanel())
        return;
    const auto& root = ui->root();
    root->setFixedSize(UIEqualizerLarge::width, UIEqualizerLarge::height);
    root->setMinSize(UIEqualizerLarge::width, minimumHeight);
    root->setStyles(defaultStyleSheet());
}

EqualizerEditor::~EqualizerEditor() = default;

} // namespace corvid::equalizer
