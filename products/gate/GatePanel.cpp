#include "products/gate/GatePanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/GateLevelMeter.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/gate/GateModels.h"

namespace corvid::gate {

namespace {

std::shared_ptr<VListContainer> gatePanelKnobColumn(const std::shared_ptr<GateEditorModel>& model,
                                                    std::initializer_list<Parameter<float, false>*> parameters)
{
    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(UIComponent::Stretch);
    column->setSpacing(13);
    for (Parameter<float, false>* parameter : parameters) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model, *parameter));
        knob->setSizeVariant(1);
        column->addChild(knob);
    }
    return column;
}

} // namespace

GatePanel::GatePanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<GateEditorModel>(controller->getEditorModel()) : nullptr)
{
}

GatePanel::~GatePanel() = default;

void GatePanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    frame.createHeader(model_->getDescriptor().product.getName(),
                       L"The Gate will only let audio through when the input level is above a set threshold.");
    const auto& model = model_;

    // The level, peak and threshold views share the −60 to +6 dB scale; the tolerance is a
    // 0 to 20 dB span.
    auto scale = std::make_shared<LinearMapper<float>>(-60.0f, 6.0f);
    auto numbers = std::make_shared<RawFormatter<float>>(false, 3, L"");
    const auto threshold = shareModelMember(model, model->threshold);
    auto level = makeDecibelView(shareModelMember(model, model->currentGain), scale, numbers);
    auto peak = makeDecibelView(shareModelMember(model, model->currentPeak), scale, numbers);
    auto thresholdView = makeDecibelView(threshold, scale, numbers);
    auto tolerance = makeDecibelView(shareModelMember(model, model->tolerance),
                                     std::make_shared<LinearMapper<float>>(0.0f, 20.0f), numbers);
    writeDecibelViewBack(thresholdView, threshold);

    auto mainColumn = std::make_shared<VListContainer>();
    mainColumn->setHorizontalAlignment(UIComponent::Stretch);
    mainColumn->setMarginTop(6);
    mainColumn->setSpacing(13);

    auto controlRow = std::make_shared<HListContainer>();
    controlRow->setMarginsHorizontal(18, 5);
    controlRow->addChild(gatePanelKnobColumn(model, {&model->threshold, &model->tolerance, &model->attack}));
    auto second = gatePanelKnobColumn(model, {&model->range, &model->hold, &model->release});
    second->setMarginLeft(15);
    controlRow->addChild(second);

    meter_ = std::make_shared<GateLevelMeter>();
    meter_->setParameter(level);
    meter_->setSecondaryParameter(peak);
    meter_->setThresholdParameter(thresholdView);
    meter_->setToleranceParameter(tolerance);
    meter_->setGateParameter(shareModelMember(model, model->currentGate));
    // Hyphen-minus and thin spaces.
    meterPanel_ = makeMeterColumn(meter_, L"",
                                  {{L"-\u20090\u2009dB", 10}, {L"-\u200920", 58}, {L"-\u200940", 107},
                                   {L"-\u200960", 156}});
    meterPanel_->setMarginsVertical(0, 0);
    controlRow->addChild(meterPanel_);
    mainColumn->addChild(controlRow);

    auto toggleRow = std::make_shared<HListContainer>();
    toggleRow->setHorizontalAlignment(UIComponent::Center);
    toggleRow->setSpacing(10);
    for (Parameter<bool, false>* parameter : {&model->lookAhead, &model->flip}) {
        auto toggle = std::make_shared<TipletToggleButton>();
        toggle->setParameter(shareModelMember(model, *parameter));
        toggleRow->addChild(toggle);
    }
    mainColumn->addChild(toggleRow);
    frame.contentArea->addChild(mainColumn);

    if (auto selector = model->getSidechainSelector(0)) {
        inputSelector_ = frame.addInputSelector(selector, 210);
        inputSelector_->setStyle<styles::DocTag>(L"Allow a secondary audio input to control the gate.");
    }
}

} // namespace corvid::gate
