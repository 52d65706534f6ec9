/*
 * Fills the panel with the tape display, the speed curve and two time knobs, each tied to a
 * parameter of the editor model. The constructor only looks up the model; the controls are made in
 * populateContent, so the accessors return null before it has run.
 */
#include "products/tapestop/TapeStopPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopWidgets.h"

namespace corvid::tapestop {

// A missing controller, or one whose editor model is of another type, leaves model_ null, and
// populateContent then adds nothing.
TapeStopPanel::TapeStopPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<TapeStopEditorModel>(controller->getEditorModel()) : nullptr)
{
}

TapeStopPanel::~TapeStopPanel() = default;

void TapeStopPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    TapeStopEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Tape Stop simulates the sound of slowly stopping and starting a playing tape.");
    UIComponent& content = *frame.contentArea;

    tape_ = std::make_shared<Tape>(model_);
    tape_->setMarginsHorizontal(6, 6);
    tape_->setMarginTop(6);
    content.addChild(tape_);

    curve_ = std::make_shared<Curve>(shareModelMember(model_, model.curve));
    curve_->setHorizontalAlignment(UIComponent::Center);
    curve_->setFixedSize(40, 20);
    curve_->setMarginBottom(15);
    content.addChild(curve_);

    // Captures by reference, which holds because it is only called within this function. The side
    // chosen by left decides which edge gets the margin of 25.
    const auto knob = [&](Parameter<float, false>& parameter, bool left) {
        auto k = std::make_shared<TipletKnob>();
        k->setMarginTop(60);
        if (left)
            k->setMarginLeft(25);
        else
            k->setMarginRight(25);
        k->setSizeVariant(1);
        k->setVerticalAlignment(UIComponent::Center);
        k->setParameter(shareModelMember(model_, parameter));
        content.addChild(k);
        return k;
    };
    stopTimeKnob_ = knob(model.stopTime, true);
    startTimeKnob_ = knob(model.startTime, false);
}

} // namespace corvid::tapestop
