#include "products/modular/ui/ModulationSourceWheel.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletWheel.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"

namespace corvid::modular {

ModulationSourceWheel::ModulationSourceWheel(const std::shared_ptr<Parameter<float, false>>& parameter,
                                             int32_t sourceIndex, const std::wstring& label, bool springBack)
{
    setFixedWidth(width);
    const auto owner = parameter->owner.lock();
    const std::shared_ptr<EditorModel> model = owner ? owner->getEditorModel() : nullptr;
    const ModulationSourceId source{ModulationOwner::self, static_cast<uint16_t>(sourceIndex)};

    caption_ = std::make_shared<Label>();
    caption_->setMarginsLeftTop(37, 0);
    setLabelTextWhenChanged(*caption_, label);
    addChild(caption_);

    modulationKnobs_ = std::make_shared<ModulationKnobsPopup>(model, true, false);
    modulationKnobs_->setSourceId(source);
    modulationKnobs_->setKnobsPerLine(7);
    modulationKnobs_->setMarginsLeftTop(37, 17);
    addChild(modulationKnobs_);

    wheel_ = std::make_shared<TipletWheel>();
    wheel_->setFixedSize(wheelWidth, wheelHeight);
    wheel_->setParameter(parameter);
    wheel_->setResetOnRelease(springBack);
    // The caption above is the wheel's name; the wheel draws none of its own.
    wheel_->setShowLabel(false);
    // A source, not a target: it pulses while its source is selected or highlighted.
    wheel_->modulationSelector().source = source;
    wheel_->modulationSelector().setTarget(model, {}, {});
    wheel_->setHitRect(Rect{3, 0, 37, wheelHeight});
    addChild(wheel_);

    auto self = tracker();
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
}

ModulationSourceWheel::~ModulationSourceWheel() = default;

void ModulationSourceWheel::onHoverChanged(MouseEvent& event)
{
    // Hover moves leave one component before entering the next, so whatever was sent last
    // tells whether the pointer is still over the wheel.
    modulationKnobs_->setLinkVisible(event.type() == MouseEvent::Enter);
}

} // namespace corvid::modular
