/*
 * Builds the ladder's controls on demand and ties them to the parameters of the editor model. The
 * constructor only looks up the model; populateContent then creates the two columns, and
 * onSaturateChanged keeps Drive and Bias enabled in step with the Saturate switch. Without a
 * ladder model the content stays empty.
 */
#include "products/ladder/LadderPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "products/ladder/LadderModels.h"

namespace corvid::ladder {

// A null controller, or one whose editor model is of another type, leaves model_ null, so the
// other methods test it before use.
LadderPanel::LadderPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<LadderEditorModel>(controller->getEditorModel()) : nullptr)
{
}

LadderPanel::~LadderPanel() = default;

void LadderPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    LadderEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Ladder Filter simulates low pass filters found in classic hardware synths.");
    UIComponent& content = *frame.contentArea;

    // The knob receives a pointer to one parameter made from model_, the owner, so the parameter
    // is not handed over as a bare reference.
    const auto makeKnob = [&](Parameter<float, false>& parameter, int32_t size) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(size);
        knob->setHorizontalAlignment(UIComponent::Center);
        return knob;
    };

    leftColumn_ = std::make_shared<VListContainer>();
    leftColumn_->setMarginsLeftTop(7, 6);
    leftColumn_->setFixedWidth(70);
    leftColumn_->setSpacing(10);
    cutoffKnob_ = makeKnob(model.cutoff, 0);
    leftColumn_->addChild(cutoffKnob_);
    resonanceKnob_ = makeKnob(model.resonance, 1);
    leftColumn_->addChild(resonanceKnob_);
    topologyPicker_ = std::make_shared<TipletListPicker>();
    topologyPicker_->setHorizontalAlignment(UIComponent::Stretch);
    topologyPicker_->setOrientation(1);
    topologyPicker_->setShowTitle(false);
    // This pointer aims at the parameter but shares ownership of the whole model, so a control
    // that holds it keeps the model alive and never deletes the member itself.
    topologyPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.topology));
    leftColumn_->addChild(topologyPicker_);
    content.addChild(leftColumn_);

    rightColumn_ = std::make_shared<VListContainer>();
    rightColumn_->setMarginsRightTop(7, 6);
    rightColumn_->setSpacing(0);
    saturateButton_ = std::make_shared<TipletToggleButton>();
    saturateButton_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.saturate));
    saturateButton_->setHorizontalAlignment(UIComponent::Center);
    rightColumn_->addChild(saturateButton_);
    driveKnob_ = makeKnob(model.drive, 1);
    driveKnob_->setMarginTop(15);
    rightColumn_->addChild(driveKnob_);
    biasKnob_ = makeKnob(model.bias, 1);
    biasKnob_->setOrigin(0.5f); // the arc grows to either side of the top
    biasKnob_->setMarginTop(14);
    rightColumn_->addChild(biasKnob_);
    content.addChild(rightColumn_);

    // The subscription reports later changes only, so the handler is also called once by hand to
    // give the knobs their starting look. Both come last because the handler needs the Drive and
    // Bias knobs to exist.
    model.saturate.onValueChanged.then(tracker(), this, &LadderPanel::onSaturateChanged);
    onSaturateChanged();
}

void LadderPanel::onSaturateChanged()
{
    if (!model_)
        return;
    // Whatever changed it: the switch, the host, a preset or undo.
    const bool on = model_->saturate.value;
    // A knob already in the right state is left alone, and a null one is skipped.
    for (const auto& knob : {driveKnob_, biasKnob_})
        if (knob && knob->enabled != on)
            knob->setEnabled(on);
}

} // namespace corvid::ladder
