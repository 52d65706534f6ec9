/*
 * Builds the delay's controls on demand and binds each to a parameter of the editor model. The
 * constructor only looks up that model; the widgets come into being in populateContent, which puts
 * them into the frame's content area. Until then, or when there is no fitting model, the widget
 * accessors return null pointers.
 */
#include "products/delay/DelayPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/SyncTimeBlock.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/delay/DelayModels.h"

namespace corvid::delay {

// A null controller, or an editor model of another type, leaves model_ null; neither counts as an
// error here.
DelayPanel::DelayPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<DelayEditorModel>(controller->getEditorModel()) : nullptr)
{
}

DelayPanel::~DelayPanel() = default;

void DelayPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    DelayEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Delay will delay the input signal for an echoing effect.");
    UIComponent& content = *frame.contentArea;

    // The aliasing shared_ptr constructor points at one member but shares ownership of the whole
    // model, so a parameter handed out this way cannot outlive the model that contains it.
    timeBlock_ = std::make_shared<SyncTimeBlock>(
        shareModelMember(model_, model.time), std::shared_ptr<ParameterBase>(model_, &model.steps),
        std::shared_ptr<ParameterBase>(model_, &model.denominator),
        std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.syncMode));
    content.addChild(timeBlock_);

    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        return knob;
    };
    feedbackKnob_ = makeKnob(model.feedback);
    feedbackKnob_->setMarginsLeftTop(33, 78);
    content.addChild(feedbackKnob_);

    pingPongPicker_ = std::make_shared<TipletListPicker>();
    pingPongPicker_->setMarginsLeftTop(88, 78);
    pingPongPicker_->setFixedWidth(45);
    // "on" above "off".
    pingPongPicker_->setReversed(true);
    // This binds only because the bool parameter converts to the int32_t implementation the picker
    // is given; a float parameter could not simply be swapped in.
    pingPongPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.pingPong));
    content.addChild(pingPongPicker_);

    knobRow_ = std::make_shared<GridContainer>(1);
    knobRow_->setMarginsHorizontal(0, 0);
    knobRow_->setMarginTop(139);
    knobRow_->setColumnCount(3);
    knobRow_->setSpacing(23, 13);
    knobRow_->setHorizontalAlignment(UIComponent::Center);
    duckKnob_ = makeKnob(model.duck);
    panKnob_ = makeKnob(model.pan);
    // The pan arc grows from the middle, where the centre sits.
    panKnob_->setOrigin(0.5f);
    mixKnob_ = makeKnob(model.mix);
    knobRow_->addChild(duckKnob_);
    knobRow_->addChild(panKnob_);
    knobRow_->addChild(mixKnob_);
    content.addChild(knobRow_);
}

} // namespace corvid::delay
