/*
 * Connects the large equaliser view to its window. The panel narrows the given controller to the
 * equaliser's own type once, at construction, and builds the view from that pointer later; the
 * editor then sizes and styles the root around it.
 */
#include "products/equalizer/EqualizerEditor.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

namespace corvid::equalizer {

EqualizerWindowPanel::EqualizerWindowPanel(const std::shared_ptr<Controller>& controller)
    : LargeViewWindowPanel(controller, WindowSizeHandler::FreeSize),
      controller_(std::dynamic_pointer_cast<EqualizerController>(controller))
{
}

EqualizerWindowPanel::~EqualizerWindowPanel() = default;

std::shared_ptr<UIComponent> EqualizerWindowPanel::makeView(const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    // The cast leaves a null pointer for a controller of another type, and then there is no view.
    if (!controller_)
        return nullptr;
    view_ = std::make_shared<UIEqualizerLarge>(controller_, sizeHandler);
    if (const std::shared_ptr<UI> shown = ui())
        usePopupLayerOf(*shown->root(), *view_);
    return view_;
}

EqualizerEditor::EqualizerEditor(std::shared_ptr<Controller> controller, int32_t hostKind)
    : ProductEditor(std::move(controller), hostKind)
{
    // A hosted panel without a window panel only gets its link to the editor; the root keeps its
    // size and styles.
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
