/*
 * Fills the reverb's panel with a header and six knobs, each tied to a parameter of the editor
 * model. The constructor just looks up the model; knobs and grid are made in populateContent, so
 * the accessors give null pointers until that has run.
 */
#include "products/reverb/ReverbPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/reverb/ReverbModels.h"

namespace corvid::reverb {

// The model stays null without a controller, or when the controller's editor model is of another
// type.
ReverbPanel::ReverbPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<ReverbEditorModel>(controller->getEditorModel()) : nullptr)
{
}

ReverbPanel::~ReverbPanel() = default;

void ReverbPanel::populateContent(UITiplet& frame)
{
    // Without a model the panel stays empty: no header, no grid.
    if (!model_)
        return;
    ReverbEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Reverb adds the sense of space to any sound by emulating the sound bouncing off the walls "
                       L"in a physical room.");

    const auto makeKnob = [&](auto& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        // The parameter is a plain member of the model, not an object of its own, so model_ is
        // passed along with it.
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
    decayKnob_ = makeKnob(model.decay);
    dampenKnob_ = makeKnob(model.dampen);
    sizeKnob_ = makeKnob(model.size);
    widthKnob_ = makeKnob(model.width);
    earlyKnob_ = makeKnob(model.early);
    mixKnob_ = makeKnob(model.mix);
    // This order places the knobs: with three columns, the first three form the upper row. It
    // differs from the parameter order, which starts with Size.
    for (const auto& knob : {decayKnob_, dampenKnob_, sizeKnob_, widthKnob_, earlyKnob_, mixKnob_})
        knobGrid_->addChild(knob);
    frame.contentArea->addChild(knobGrid_);
}

} // namespace corvid::reverb
