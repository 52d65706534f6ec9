/*
 * Assembles the large equaliser window from three children, added in this order: a column with the
 * top bar and the workspace, the modulation overlay, and a layer for popups. The constructor has
 * buildLayout fill the column first, because the sample rate passed on at the end goes to the
 * workspace made there. The status bar's drop-downs and the A/B controls bind straight to
 * parameters of the one editor model taken from the controller, so a choice made in them does not
 * pass through this class.
 */
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/presets/PresetArea.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"

#include <utility>

namespace corvid::graphiceq {

// The controller must not be null. controller_ is declared before editorModel_ and so is
// initialised first; the model is read through the member because the parameter has already been
// moved from.
UIGraphicEqLarge::UIGraphicEqLarge(std::shared_ptr<GraphicEqController> controller,
                                   std::shared_ptr<WindowSizeHandler> sizeHandler)
    : controller_(std::move(controller)), editorModel_(controller_->graphicEqModel)
{
    setBackgroundColor(getStyle<styles::WindowBackgroundColor>());
    setClampChildren(true);

    auto column = std::make_shared<VListContainer>();
    buildLayout(*column, sizeHandler);
    addChild(column);

    auto overlay = std::make_shared<ModulationMetaModeOverlay>(editorModel_);
    overlay->setMargins(0);
    addChild(overlay);

    popupRoot_ = std::make_shared<UIComponent>();
    popupRoot_->setMargins(0, 0, statusBarClearance, 0);
    // This layer lies over the window's content, so it takes no mouse input itself.
    popupRoot_->setMouseEnabled(false);
    addChild(popupRoot_);
    // The style holds only a weak pointer and does not keep the layer alive; popupRoot_ does.
    setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(popupRoot_));

    // The signal reports later changes, and the direct call after it supplies the rate the model
    // already has. Both need workspace_, which buildLayout has set by now.
    editorModel_->sampleRateChanged.connect(tracker(), [this](double rate) { workspace_->setSampleRate(rate); });
    workspace_->setSampleRate(editorModel_->getSampleRate());
}

UIGraphicEqLarge::~UIGraphicEqLarge() = default;

void UIGraphicEqLarge::buildLayout(UIComponent& columnComponent, const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    // The declaration names only UIComponent and the cast is unchecked, so a caller must pass a
    // VListContainer, as the constructor does.
    auto& column = static_cast<VListContainer&>(columnComponent);
    column.setMargins(0);
    column.setSpacing(1);

    auto topBar = std::make_shared<TopBar>(controller_, L"wtge/logo.vec");
    topBar->setHorizontalAlignment(Stretch);
    topBar->getPresetArea()->setFixedWidth(presetAreaWidth);
    // The history is the workspace's at the time of the click (none once it has expired).
    configurationControls_ = std::make_shared<ConfigurationControls>(
        controller_, shareModelMember(editorModel_, editorModel_->configuration),
        [this]() -> std::shared_ptr<UndoHandler> { return workspace_ ? workspace_->undoHandler() : nullptr; });
    topBar->getRow()->addChild(configurationControls_);
    auto filler = std::make_shared<UIComponent>();
    filler->setMargins(0);
    filler->setBackgroundColor(filler->getStyle<styles::MainBackgroundColor>());
    topBar->getRow()->addChild(filler);
    column.addChild(topBar);

    // Until this assignment the history callback given to the A/B controls returns null. It reads
    // workspace_ when it is called, which lets the top bar be built first.
    workspace_ = std::make_shared<GraphicEqWorkspace>(editorModel_);
    workspace_->setMargins(0);
    const auto& statusBar = workspace_->statusBar();
    statusBar->setWindowSizeHandler(sizeHandler);
    statusBar->setShowScaleDropDown(true);
    if (auto* corner = statusBar->resizeHandle())
        corner->setShowScaleOverlay(false);

    // The pointer refers to the flag inside the defaults but shares ownership of the whole editor
    // model, so the flag's storage lives as long as the pointer. Without defaults it stays null,
    // and the warning is still created, with a null flag.
    std::shared_ptr<Parameter<bool, false>> legacyFlag;
    if (DefaultsEditorModel* defaults = editorModel_->getDefaults())
        legacyFlag = std::shared_ptr<Parameter<bool, false>>(editorModel_, &defaults->lowPrecisionWorkaround);
    auto warning = std::make_shared<LogicHackWarning>(legacyFlag);
    warning->setFixedHeight(18);
    warning->setPadding(0, 2, 0, 3);
    warning->setCornerRadius(2);
    warning->setBackgroundColor(warning->getStyle<styles::AlertColor>());
    warning->setStyle<styles::TextColor>(warning->getStyle<styles::TextColorHover>());
    statusBar->addItem(warning);

    const uint32_t panelBackground = getStyle<styles::PanelBackgroundColor>();
    struct Choice
    {
        std::shared_ptr<detail::ParameterImpl<int32_t>> parameter;
        float width;
    };
    // The order here decides the slots in dropDowns_: 0 is the spectrum and 1 the falloff, as
    // statusDropDown expects.
    const Choice choices[2] = {{shareModelMember(editorModel_, editorModel_->spectrum), 83},
                               {shareModelMember(editorModel_, editorModel_->falloff), 66}};
    for (size_t i = 0; i < 2; ++i) {
        auto dropDown = std::make_shared<StatusBarDropDown>();
        dropDown->setParameter(choices[i].parameter);
        dropDown->setVerticalAlignment(Stretch);
        dropDown->setBackgroundColor(panelBackground);
        dropDown->setSelectorWidth(choices[i].width);
        statusBar->addItem(dropDown);
        dropDowns_[i] = dropDown;
    }
    column.addChild(workspace_);
}

void UIGraphicEqLarge::copyConfiguration() { configurationControls_->copyConfiguration(); }

} // namespace corvid::graphiceq
