/*
 * Lays the shared top layers over a large view and handles a preset file dropped there. The order
 * of the addChild calls is the stacking order, so a new layer has to be added at the right place
 * between them. The view owns the layers as its children, and the returned record shares that
 * ownership so the caller can connect handlers. A dropped file passes through an extension filter
 * taken from the model before the controller is asked to load it.
 */
#include "products/modular/ui/LargeViewFrame.h"

#include "engine/control/Controller.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/StatusBar.h"

#include <boost/filesystem.hpp>

namespace corvid::modular {

LargeViewFrame addLargeViewFrame(UIComponent& view, const std::shared_ptr<EditorModel>& model,
                                 const std::shared_ptr<ParameterBase>& latency,
                                 const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    LargeViewFrame frame;
    const float rowHeight = LargeViewFrame::statusRowHeight;

    auto statusRow = std::make_shared<UIComponent>();
    statusRow->setMarginLeft(0);
    statusRow->setMarginRight(0);
    statusRow->setMarginBottom(0);
    statusRow->setFixedHeight(rowHeight);
    statusRow->setBackgroundColor(themePalette().main_background);
    frame.statusBar = std::make_shared<StatusBar>();
    frame.statusBar->setStyle<styles::TextLeading>(3);
    frame.statusBar->setMarginLeft(0);
    frame.statusBar->setMarginRight(0);
    frame.statusBar->setMarginBottom(0);
    frame.statusBar->setLatencyParameter(latency);
    frame.statusBar->setWindowSizeHandler(sizeHandler);
    // Stays null when the model has no defaults, and the warning is then built without a flag.
    // Otherwise the pointer aliases the model's ownership, so the flag stays valid while the
    // warning holds it.
    std::shared_ptr<Parameter<bool, false>> legacyFlag;
    if (model->getDefaults())
        legacyFlag = std::shared_ptr<Parameter<bool, false>>(model, &model->getDefaults()->lowPrecisionWorkaround);
    auto warning = std::make_shared<LogicHackWarning>(legacyFlag);
    warning->setFixedHeight(18);
    warning->setPadding(0, 2, 0, 3);
    warning->setCornerRadius(2);
    warning->setBackgroundColor(warning->getStyle<styles::AlertColor>());
    warning->setStyle<styles::TextColor>(warning->getStyle<styles::TextColorHover>());
    frame.statusBar->addItem(warning);
    statusRow->addChild(frame.statusBar);
    view.addChild(statusRow);

    frame.popupLayer = std::make_shared<UIComponent>();
    // The bottom margin equals the status row's height, so the layer ends 26 above the view's
    // lower edge and popups do not cover the status bar.
    frame.popupLayer->setMargins(0, 0, rowHeight, 0);
    // The layer spans the content, so it must not take the pointer itself.
    frame.popupLayer->setMouseEnabled(false);
    frame.popupLayer->setClampChildren(true);
    view.addChild(frame.popupLayer);
    // Held weakly: the style entry lets popups find the layer without keeping it alive.
    view.setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(frame.popupLayer));

    frame.overlay = std::make_shared<ModulationMetaModeOverlay>();
    frame.overlay->setMargins(0);
    view.addChild(frame.overlay);

    frame.presetDrop = std::make_shared<FileDropTarget>();
    frame.presetDrop->setMargins(0);
    frame.presetDrop->setIcon(L"icons/download.vec");
    frame.presetDrop->setText(L"Drop to load preset.");
    std::wstring extension = model->getDescriptor().product.getPresetExtension();
    // The drop target gets the extension without its dot, so ".abc" becomes "abc". The empty test
    // must come first, as front() on an empty string is undefined.
    if (!extension.empty() && extension.front() == L'.')
        extension.erase(0, 1);
    frame.presetDrop->setExtensions({extension});
    view.addChild(frame.presetDrop);

    frame.bankDrop = std::make_shared<BankDropTarget>();
    frame.bankDrop->setMargins(0);
    view.addChild(frame.bankDrop);
    return frame;
}

// Takes the first file of a drop and ignores the rest; an empty drop does nothing and logs
// nothing. The tests run in order from the name to the file's type to the load itself, and each
// failure ends with its own warning.
void loadDroppedPreset(Controller& controller, const FileDropTarget& target, const FileDragDropMetaModePayload& payload)
{
    if (payload.files.empty())
        return;
    const auto& path = payload.files.front();
    if (!target.accepts(path.string())) {
        logWarning(L"Dropped file '" + path.wstring() + L"' is no preset of this product; it was not loaded");
        return;
    }
    // A device or pipe named like a preset could block or never end: only plain files are read.
    boost::system::error_code error;
    // The overload with an error code reports a missing or unreadable path here instead of
    // throwing out of the drop handler. Symbolic links are followed, so a link to a regular file
    // passes.
    if (!boost::filesystem::is_regular_file(path, error) || error) {
        logWarning(L"Dropped preset '" + path.wstring() + L"' is no regular file; it was not loaded");
        return;
    }
    if (!controller.loadPresetFromPath(path.string(), 0))
        logWarning(L"Dropped preset '" + path.wstring() + L"' was not loaded; the instance is unchanged");
}

} // namespace corvid::modular
