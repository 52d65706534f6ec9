/*
 * Builds the host window's large view and passes finished spectrum blocks from the model to it.
 * The window panel makes a feeder over the controller's editor model and hands it to the view; an
 * update of the feeder polls the block, emits its samples and frees it. The editor sizes the root
 * from the panel's constants.
 */
#include "products/gondra/GondraEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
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
    // Listeners get a raw pointer into the block, so they must be done with the samples before
    // release hands the block back.
    spectrumReady.emit(block->data.data(), -1);
    block->release();
}

GondraWindowPanel::GondraWindowPanel(const std::shared_ptr<Controller>& controller)
    : LargeViewWindowPanel(controller, WindowSizeHandler::FreeHeight), controller_(std::dynamic_pointer_cast<GondraController>(controller))
{
}

GondraWindowPanel::~GondraWindowPanel() = default;

std::shared_ptr<UIComponent> GondraWindowPanel::makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    // The cast in the constructor leaves this null for a controller of another type.
    if (!controller_)
        return nullptr;
    auto feeder = std::make_shared<GondraSpectrumFeeder>(controller_->getGondraEditorModel());
    view_ = std::make_shared<UIGondraLarge>(controller_, sizeHandler, std::move(feeder), false);
    return view_;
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
