/*
 * Assembles one row from a MIDI binder and a strip of modulation knobs, both tied to the same
 * source id. The model they need is found through the value parameter's owner. After construction
 * the row only reacts to hover, which switches the link icon of the knob strip.
 */
#include "products/modular/ui/ModulationSourceBinder.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/toolkit/UIEvents.h"

namespace corvid::modular {

ModulationSourceBinder::ModulationSourceBinder(const std::shared_ptr<ParameterBase>& value,
                                               const std::shared_ptr<ParameterBase>& shown, int32_t sourceIndex,
                                               bool learnable)
{
    setFixedSize(width, height);
    // The owner is held weakly; if it is already gone, both children are given a null model.
    const auto owner = value->owner.lock();
    const std::shared_ptr<EditorModel> model = owner ? owner->getEditorModel() : nullptr;
    const ModulationSourceId source{ModulationOwner::self, static_cast<uint16_t>(sourceIndex)};

    // One knob per line with the vertical flag: the cells run in a single row.
    modulationKnobs_ = std::make_shared<ModulationKnobsPopup>(model, true, false);
    modulationKnobs_->setSourceId(source);
    // The binder takes the top 17 of the row's 37 units; starting at 20 leaves a gap of 3 and 17
    // for the knobs.
    modulationKnobs_->setMarginsLeftTop(1, 20);
    addChild(modulationKnobs_);

    midiBinder_ = std::make_shared<TipletMidiBinder>();
    midiBinder_->setMarginsHorizontal(0, 0);
    midiBinder_->setFixedHeight(binderHeight);
    midiBinder_->setParameter(value);
    midiBinder_->setValueParameter(shown);
    midiBinder_->setEnabled(learnable);
    midiBinder_->modulationSelectorHandler().source = source;
    // The empty target ids mark this control as a source, not something to modulate.
    midiBinder_->modulationSelectorHandler().setTarget(model, {}, {});
    addChild(midiBinder_);

    auto self = tracker();
    // Bubbling brings in the children's events too: moving from binder to knobs sends Leave, then
    // Enter, so the link ends up visible.
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
}

ModulationSourceBinder::~ModulationSourceBinder() = default;

void ModulationSourceBinder::onHoverChanged(MouseEvent& event)
{
    // Hover moves leave one component before entering the next: the last one sent tells
    // whether the pointer is still over the row.
    modulationKnobs_->setLinkVisible(event.type() == MouseEvent::Enter);
}

} // namespace corvid::modular
