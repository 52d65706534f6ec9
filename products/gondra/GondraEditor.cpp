#include "products/gondra/GondraEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/ui/UIGondraLarge.h"

namespace corvid::gondra {

GondraSpectrumFeeder::GondraSpectrumFeeder(std::shared_ptr<GondraEditorModel> model) : model_(std::move(model)) {}

void GondraSpectrumFeeder::update()
{
    SpectrumBlock* block = model_ ? model_->spectrum.get() : nullptr;
    if (!block || !block->isReady())
        return;
    spectrumReady.emit(block->data.data(), -1);
    block->release();
}

GondraWindowPanel::GondraWindowPanel(const std::shared_ptr<Controller>& controller)
    : controller_(std::dynamic_pointer_cast<GondraController>(controller))
{
    setMargins(0);
}

GondraWindowPanel::~GondraWindowPanel()
{
    if (windowSizeHandler_)
        windowSizeHandler_->detach();
}

void GondraWindowPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Views validate before a host asks their size (a VST2 instance at its creation, shown or
    // not): the stored size and scale apply then; the view waits for a window.
    if (!windowSizeHandler_ && ui())
        restoreWindowSize();
}

void GondraWindowPanel::restoreWindowSize()
{
    if (windowSizeHandler_ || !controller_)
        return;
    windowSizeHandler_ = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    windowSizeHandler_->setResizeMode(WindowSizeHandler::FreeHeight);
    if (const std::shared_ptr<UI> shown = ui()) {
        windowSizeHandler_->attach(shown);
        windowSizeHandler_->restoreSize();
    }
}

void GondraWindowPanel::populate()
{
    if (populated() || !controller_)
        return;
    restoreWindowSize();
    auto feeder = std::make_shared<GondraSpectrumFeeder>(controller_->getGondraEditorModel());
    view_ = std::make_shared<UIGondraLarge>(controller_, windowSizeHandler_, std::move(feeder), false);
    view_->setMargins(0);
    addChild(view_);
    blocker_ = std::make_shared<ModalBlocker>();
    blocker_->setMargins(0);
    addChild(blocker_);
}

GondraEditor::GondraEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    if (!getPanel())
        return;
    const auto& root = ui->root();
    root->setFixedSize(GondraWindowPanel::width, GondraWindowPanel::height);
    root->setMinSize(GondraWindowPanel::width, GondraWindowPanel::minimumHeight);
    root->setStyles(defaultStyleSheet());
}

GondraEditor::~GondraEditor() = default;

} // namespace corvid::gondra
