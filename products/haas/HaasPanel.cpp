/*
 * Fills the module frame with a delay knob and a channel picker, each bound directly to a
 * parameter of the Haas editor model. The constructor only narrows the controller's model to that
 * type; the controls are made in populateContent, so their accessors return null until it has run.
 */
#include "products/haas/HaasPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "products/haas/HaasModels.h"

namespace corvid::haas {

HaasPanel::HaasPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      haasModel_(std::dynamic_pointer_cast<HaasEditorModel>(controller->getEditorModel()))
{
}

HaasPanel::~HaasPanel() = default;

void HaasPanel::populateContent(UITiplet& frame)
{
    // If the controller's model was of another type the cast gave null, and the frame gets neither
    // header nor controls.
    if (!haasModel_)
        return;
    HaasEditorModel& model = *haasModel_;
    frame.createHeader(model.getDescriptor().product.getName(),
                 L"The HAAS effect will widen the stereo of the audio by delaying the left or the right channel "
                 L"slightly.");

    delayKnob_ = std::make_shared<TipletKnob>();
    // Points at the member but shares ownership of the whole model, which therefore outlives this
    // pointer.
    delayKnob_->setParameter(std::shared_ptr<Parameter<float, false>>(haasModel_, &model.delay));
    delayKnob_->setSizeVariant(1);
    delayKnob_->setMarginsLeftTop(15, 6);
    frame.contentArea->addChild(delayKnob_);

    channelPicker_ = std::make_shared<TipletListPicker>();
    channelPicker_->setMarginsLeftTop(57, 6);
    channelPicker_->setFixedWidth(90);
    channelPicker_->setTitleGap(26);
    channelPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(haasModel_, &model.channel));
    channelPicker_->setOrientation(0);
    frame.contentArea->addChild(channelPicker_);
}

} // namespace corvid::haas
