/*
 * Builds the compressor's controls and ties them to the parameters of its editor model. The
 * constructor only looks up the model; populateContent makes the controls, and everything there
 * depends on that model being found. The attack knob is the one control whose binding changes:
 * updateAttackKnob points it at the stored parameter or at a proxy with its own formatter, once at
 * the end of populateContent and again on each mode change.
 */
#include "products/compressor/CompressorPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/compressor/CompressorModels.h"

#include <cmath>

namespace corvid::compressor {

namespace {

// "Fast" detection uses a slightly shorter attack than the stored one (0.001 s gives 0): the
// attack knob shows and takes that time in this mode.
class AdjustedAttackFormatter : public MsFormatter<float>
{
public:
    // The inverse of parse, as 1 / 0.998 is about 1.002004. A stored 0.1 s is shown as 0.1 ×
    // 1.002004 − 0.001002004, about 0.0992 s.
    std::wstring format(float x) const override
    {
        return MsFormatter<float>::format(std::fma(x, 1.002004f, -0.001002004f));
    }
    float parse(const std::wstring& text) const override
    {
        // Typing that 0.0992 s gives 0.0992 × 0.998 + 0.001, about 0.1 s again. Change the factors
        // here and in format together, or a text typed back as shown would move the knob.
        return std::fma(MsFormatter<float>::parse(text), 0.998f, 0.001f);
    }
};

// The proxy of "Attack" with its own formatter, installed so that a cached text goes stale.
class AdjustedAttackProxy : public ParameterProxy<float>
{
public:
    void useFormatter(std::shared_ptr<ParameterFormatter<float>> next)
    {
        storeValue([&] { formatter = std::move(next); });
    }
};

std::shared_ptr<TipletKnob> compressorPanelKnob(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    auto knob = std::make_shared<TipletKnob>();
    // Null leaves the knob unbound, which the attack knob needs because its parameter depends on
    // the mode.
    if (parameter)
        knob->setParameter(parameter);
    knob->setSizeVariant(1);
    return knob;
}

} // namespace

CompressorPanel::CompressorPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<CompressorEditorModel>(controller->getEditorModel()) : nullptr)
{
}

CompressorPanel::~CompressorPanel() = default;

void CompressorPanel::populateContent(UITiplet& frame)
{
    // The model is null without a controller or when the controller's editor model is of another
    // type; the panel then stays empty.
    if (!model_)
        return;
    frame.createHeader(model_->getDescriptor().product.getName(),
                       L"The Compressor will even out the audio volume by lowering the volume when the signal is loud.");
    const auto& model = model_;

    auto grid = std::make_shared<GridContainer>(1);
    grid->setColumnCount(2);
    grid->setSpacing(27, 13);
    grid->setMarginsLeftTop(18, 6);
    grid->addChild(compressorPanelKnob(shareModelMember(model, model->threshold)));
    grid->addChild(compressorPanelKnob(shareModelMember(model, model->ratio)));
    // Made unbound here so that it keeps its place between ratio and release; updateAttackKnob
    // binds it below.
    attackKnob_ = compressorPanelKnob(nullptr);
    grid->addChild(attackKnob_);
    grid->addChild(compressorPanelKnob(shareModelMember(model, model->release)));
    grid->addChild(compressorPanelKnob(shareModelMember(model, model->makeup)));
    frame.contentArea->addChild(grid);

    modePicker_ = std::make_shared<TipletListPicker>();
    modePicker_->setFixedWidth(37);
    modePicker_->setMarginsLeftTop(67, 129);
    modePicker_->setShowTitle(false);
    detail::ParameterImpl<int32_t>* mode = &model->mode;
    // This shared pointer points at the mode member but shares ownership of the whole model, so
    // the picker cannot outlive the parameter it holds.
    modePicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model, mode));
    frame.contentArea->addChild(modePicker_);

    // The meter's scale runs from −40 to +6 dB; the labels are hyphen-minus and thin spaces.
    meter_ = CompressorLevelMeter::makeOnDecibels(
        -40.0f, 6.0f, shareModelMember(model, model->currentGain),
        shareModelMember(model, model->currentPeak), shareModelMember(model, model->threshold),
        shareModelMember(model, model->currentAttenuation));
    // The numbers beside the labels grow by 34 or 35 for each 10 dB, so they have to change along
    // with the scale's range above.
    meterColumn_ = makeMeterColumn(meter_, model->currentGain.helpText.str(),
                                   {{L"-\u20090\u2009dB", 15}, {L"-\u200910", 50}, {L"-\u200920", 84},
                                    {L"-\u200930", 118}, {L"-\u200940", 152}});
    meterColumn_->setMarginsLeftTop(118, 8);
    meterColumn_->setMarginBottom(57);
    frame.contentArea->addChild(meterColumn_);

    // Without a selector no input control is made, and inputSelector() gives null to its callers.
    if (auto selector = model->getSidechainSelector(0)) {
        inputSelector_ = frame.addInputSelector(selector, 187);
        inputSelector_->setStyle<styles::DocTag>(
            L"Allow a secondary audio input to control the audio volume of the main signal.");
    }

    auto proxy = std::make_shared<AdjustedAttackProxy>();
    proxy->setTarget(shareModelMember(model, model->attack));
    proxy->useFormatter(std::make_shared<AdjustedAttackFormatter>());
    // Must be set before updateAttackKnob runs, which hands it to the knob in fast mode.
    attackProxy_ = proxy;
    model->mode.onValueChanged.then(tracker(), this, &CompressorPanel::updateAttackKnob);
    // The handler above runs on later changes only, so this call binds the knob for the mode the
    // model already has.
    updateAttackKnob();
}

void CompressorPanel::updateAttackKnob()
{
    // This method is public and may be called before populateContent has made the knob.
    if (!model_ || !attackKnob_)
        return;
    if (model_->mode.value == CompressorConstants::fast)
        attackKnob_->setParameter(attackProxy_);
    else
        attackKnob_->setParameter(shareModelMember(model_, model_->attack));
}

} // namespace corvid::compressor
