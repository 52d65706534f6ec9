/*
 * Builds the reverser's controls and connects them to the parameters of the editor model. The
 * constructor only looks the model up; the widgets are made in populateContent, so the accessors
 * return null pointers until that has run. The widgets are kept as members besides being added to
 * the content, so that they can be reached afterwards.
 */
#include "products/reverser/ReverserPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/SyncTimeBlock.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "products/reverser/ReverserModels.h"

namespace corvid::reverser {

// A null controller, or an editor model of another type, leaves model_ null.
ReverserPanel::ReverserPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<ReverserEditorModel>(controller->getEditorModel()) : nullptr)
{
}

ReverserPanel::~ReverserPanel() = default;

void ReverserPanel::populateContent(UITiplet& frame)
{
    // Without a model the frame gets neither header nor controls.
    if (!model_)
        return;
    ReverserEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Reverser plays back delayed reversed sections of the input, mixed with the original dry "
                       L"sound.");
    UIComponent& content = *frame.contentArea;

    // The aliasing shared_ptr constructor points at one parameter but shares ownership of the
    // whole model, which therefore lives at least as long as the pointer.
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
    knobRow_ = std::make_shared<HListContainer>();
    knobRow_->setMarginTop(70);
    knobRow_->setHorizontalAlignment(UIComponent::Center);
    knobRow_->setSpacing(30);
    crossfadeKnob_ = makeKnob(model.crossfade);
    mixKnob_ = makeKnob(model.mix);
    knobRow_->addChild(crossfadeKnob_);
    knobRow_->addChild(mixKnob_);
    content.addChild(knobRow_);
}

} // namespace corvid::reverser
