/*
 * Fills the dual delay's panel with one knob for each of the model's seven own parameters. The
 * constructor only finds the editor model; the grid and knobs are made in populateContent, so
 * until that has run the panel's accessors return null pointers.
 */
#include "products/dualdelay/DualDelayPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/dualdelay/DualDelayModels.h"

namespace corvid::dualdelay {

// A null controller, or one whose editor model is of another type, leaves model_ null, and
// populateContent then adds neither header nor knobs.
DualDelayPanel::DualDelayPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<DualDelayEditorModel>(controller->getEditorModel()) : nullptr)
{
}

DualDelayPanel::~DualDelayPanel() = default;

void DualDelayPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    DualDelayEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(), L"Dual Delay");

    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        return knob;
    };
    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setColumnCount(3);
    knobGrid_->setSpacing(23, 13);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(6);
    knobGrid_->setMarginBottom(9);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    timeKnob_ = makeKnob(model.time);
    ratioKnob_ = makeKnob(model.ratio);
    decayKnob_ = makeKnob(model.decay);
    crosstalkKnob_ = makeKnob(model.crosstalk);
    spreadKnob_ = makeKnob(model.spread);
    // Tone runs linearly from −1 to 1, so its 0 lies at (0 + 1) / 2 = 0.5 of the travel.
    toneKnob_ = makeKnob(model.tone);
    // The tone arc grows both ways from the top, where the flat setting sits.
    toneKnob_->setOrigin(0.5f);
    mixKnob_ = makeKnob(model.mix);
    // The order here decides the layout: with three columns, seven knobs make rows of three, three
    // and one.
    for (const auto& knob : {timeKnob_, ratioKnob_, decayKnob_, crosstalkKnob_, spreadKnob_, toneKnob_, mixKnob_})
        knobGrid_->addChild(knob);
    frame.contentArea->addChild(knobGrid_);
}

} // namespace corvid::dualdelay
