/*
 * Fills the phaser's panel with a header and a grid of six knobs, each bound to a parameter of the
 * editor model. The constructor only looks up the model; the knobs are made in populateContent.
 */
#include "products/phaser/PhaserPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/phaser/PhaserModels.h"

namespace corvid::phaser {

// A null controller, or an editor model of another type, leaves model_ null; populateContent then
// adds nothing and the knob pointers stay null.
PhaserPanel::PhaserPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<PhaserEditorModel>(controller->getEditorModel()) : nullptr)
{
}

PhaserPanel::~PhaserPanel() = default;

void PhaserPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    PhaserEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Phaser will filter the input signal, creating a series of moving peaks and troughs in "
                       L"the audio spectrum.");

    // Generic because Order is an integer parameter and the others are floats.
    const auto makeKnob = [&](auto& parameter) {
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
    cutoffKnob_ = makeKnob(model.cutoff);
    rateKnob_ = makeKnob(model.rate);
    depthKnob_ = makeKnob(model.depth);
    // Stepped, and no modulation target.
    orderKnob_ = makeKnob(model.order);
    spreadKnob_ = makeKnob(model.spread);
    mixKnob_ = makeKnob(model.mix);
    // The order here sets the layout, not the parameter order: with three columns, the first three
    // knobs form the top row.
    for (const auto& knob : {cutoffKnob_, rateKnob_, depthKnob_, orderKnob_, spreadKnob_, mixKnob_})
        knobGrid_->addChild(knob);
    frame.contentArea->addChild(knobGrid_);
}

} // namespace corvid::phaser
