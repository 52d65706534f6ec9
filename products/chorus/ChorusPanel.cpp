/*
 * Builds the chorus' controls on demand and ties each to a parameter of the editor model. The
 * constructor only looks up the model; populateContent then makes the header, a grid of five knobs
 * and the picker, and keeps them in members for the accessors to return. Until it has run, those
 * accessors return null.
 */
#include "products/chorus/ChorusPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/chorus/ChorusModels.h"

namespace corvid::chorus {

// A null controller, or one whose editor model is of another type, leaves model_ null, and
// populateContent then adds nothing.
ChorusPanel::ChorusPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<ChorusEditorModel>(controller->getEditorModel()) : nullptr)
{
}

ChorusPanel::~ChorusPanel() = default;

void ChorusPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    ChorusEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Chorus enhances the stereo effect and presence of a sound by mixing it with delayed "
                       L"versions of itself.");
    UIComponent& content = *frame.contentArea;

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
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    delayKnob_ = makeKnob(model.delay);
    depthKnob_ = makeKnob(model.depth);
    rateKnob_ = makeKnob(model.rate);
    spreadKnob_ = makeKnob(model.spread);
    mixKnob_ = makeKnob(model.mix);
    // Children are added in the order they are shown, row by row, which differs from the model's
    // order: Depth comes before Rate here.
    knobGrid_->addChild(delayKnob_);
    knobGrid_->addChild(depthKnob_);
    knobGrid_->addChild(rateKnob_);
    // The first cell of the second row stays free: the picker lies over it.
    knobGrid_->addChild(std::make_shared<UIComponent>());
    knobGrid_->addChild(spreadKnob_);
    knobGrid_->addChild(mixKnob_);
    content.addChild(knobGrid_);

    tapsPicker_ = std::make_shared<TipletListPicker>();
    // A fixed offset, not one taken from the grid: changes to the grid's margins, spacing or knob
    // size have to be matched here.
    tapsPicker_->setMarginsLeftTop(9, 66);
    tapsPicker_->setFixedWidth(38);
    // The aliasing constructor: the pointer leads to taps but shares ownership of the whole model,
    // so the parameter cannot vanish while the pointer is held.
    tapsPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.taps));
    content.addChild(tapsPicker_);
}

} // namespace corvid::chorus
