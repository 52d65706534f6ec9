/*
 * Assembles the full equaliser window from a controller's model. The constructor lets
 * createContent build a column with the top bar above the workspace, then adds the modulation
 * overlay and, last, the popup layer. The widgets edit the model directly through shared parameter
 * pointers, so little state is kept here beyond the widgets themselves. Sample rate changes travel
 * from the model's signal through onSampleRateChanged to the workspace, which therefore has to
 * exist before the first rate is passed on.
 */
#include "products/equalizer/editor/UIEqualizerLarge.h"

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
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"

#include <utility>

namespace corvid::equalizer {

// The controller must not be null. model_ is read from the member controller_, since the parameter
// has already been moved from; this relies on controller_ being declared before model_.
UIEqualizerLarge::UIEqualizerLarge(std::shared_ptr<EqualizerController> controller,
                                   std::shared_ptr<WindowSizeHandler> sizeHandler)
    : controller_(std::move(controller)), model_(controller_->editorModel)
{
    setBackgroundColor(getStyle<styles::WindowBackgroundColor>());
    setClampChildren(true);

    auto column = std::make_shared<VListContainer>();
    createContent(*column, sizeHandler);
    addChild(column);

    auto overlay = std::make_shared<ModulationMetaModeOverlay>(model_);
    overlay->setMargins(0);
    addChild(overlay);

    // At the nominal height of 600 the layer covers the upper 574 units and leaves the status bar
    // uncovered. The style entry holds it weakly, so a reader has to lock the pointer and does not
    // prolong the layer's life.
    popupLayer_ = std::make_shared<UIComponent>();
    popupLayer_->setMargins(0, 0, statusBarClearance, 0);
    popupLayer_->setMouseEnabled(false);
    addChild(popupLayer_);
    setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(popupLayer_));

    // The signal reports only later changes, so the current rate is passed on by hand once. Both
    // lines must follow createContent, or workspace_ would still be null and the rate would be
    // dropped.
    model_->sampleRateChanged.connect(tracker(), [this](double rate) { onSampleRateChanged(rate); });
    onSampleRateChanged(model_->getSampleRate());
}

UIEqualizerLarge::~UIEqualizerLarge() = default;

void UIEqualizerLarge::createContent(UIComponent& columnComponent, const std::shared_ptr<WindowSizeHandler>& sizeHandler)
{
    // This cast is unchecked and holds only because the constructor, the one caller, passes a
    // VListContainer.
    auto& column = static_cast<VListContainer&>(columnComponent);
    column.setMargins(0);
    column.setSpacing(1);

    auto topBar = std::make_shared<TopBar>(controller_, L"wpeq/logo.vec");
    topBar->setHorizontalAlignment(Stretch);
    topBar->getPresetArea()->setFixedWidth(350);
    // The history is the workspace's at the time of the click (none when it has expired).
    configurationControls_ = std::make_shared<ConfigurationControls>(
        controller_, model_->share(&model_->configuration), [this]() -> std::shared_ptr<UndoHandler> {
            // workspace_ is still null while this lambda is created, so it is looked up when
            // called instead of being captured here.
            return workspace_ ? workspace_->undoHandler() : nullptr;
        });
    topBar->getRow()->addChild(configurationControls_);
    auto filler = std::make_shared<UIComponent>();
    filler->setMargins(0);
    filler->setBackgroundColor(filler->getStyle<styles::MainBackgroundColor>());
    topBar->getRow()->addChild(filler);
    column.addChild(topBar);

    workspace_ = std::make_shared<ParametricEqWorkspace>(model_);
    workspace_->setMargins(0);
    const auto& statusBar = workspace_->statusBar();
    statusBar->setWindowSizeHandler(sizeHandler);
    statusBar->setShowScaleDropDown(true);
    statusBar->resizeHandle()->setShowScaleOverlay(false);

    std::shared_ptr<Parameter<bool, false>> legacyFlag;
    // The aliasing constructor makes the pointer share ownership of the whole model while pointing
    // at one member of its defaults. Without defaults it stays null, and the warning is built with
    // that null pointer.
    if (DefaultsEditorModel* defaults = model_->getDefaults())
        legacyFlag = std::shared_ptr<Parameter<bool, false>>(model_, &defaults->lowPrecisionWorkaround);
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
    // The order is fixed by the header: spectrumDropDown, falloffDropDown and oversampleDropDown
    // return entries 0, 1 and 2. It is also the order in which they join the status bar, after the
    // warning.
    const Choice choices[3] = {{model_->share(&model_->spectrum), 83},
                               {model_->share(&model_->falloff), 66},
                               {model_->share(&model_->oversample), 50}};
    for (size_t i = 0; i < 3; ++i) {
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

// Relies on createContent having made the controls.
void UIEqualizerLarge::copyConfiguration() { configurationControls_->copyConfiguration(); }

void UIEqualizerLarge::onSampleRateChanged(double sampleRate)
{
    if (workspace_)
        workspace_->setSampleRate(sampleRate);
}

} // namespace corvid::equalizer
