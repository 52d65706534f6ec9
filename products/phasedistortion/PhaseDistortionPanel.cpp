/*
 * Builds the panel's content when populateContent is called: header, knob grid, then the input
 * selector. The constructor only looks up the editor model, and the knobs are tied to that model's
 * parameters.
 */
#include "products/phasedistortion/PhaseDistortionPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/phasedistortion/PhaseDistortionModels.h"

namespace corvid::phasedistortion {

// Without a controller, or with an editor model of another type, model_ stays null and
// populateContent adds nothing.
PhaseDistortionPanel::PhaseDistortionPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<PhaseDistortionEditorModel>(controller->getEditorModel()) : nullptr)
{
}

PhaseDistortionPanel::~PhaseDistortionPanel() = default;

void PhaseDistortionPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    PhaseDistortionEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The phase distortion distorts the signal by offseting the phases of the individual harmonics "
                       L"of the input signal. The amount of phase offset is controlled by the signal itself, much "
                       L"like FM feedback.");

    grid_ = std::make_shared<GridContainer>(1);
    grid_->setColumnCount(3);
    grid_->setSpacing(23, 13);
    grid_->setMarginsHorizontal(0, 0);
    grid_->setMarginTop(6);
    grid_->setHorizontalAlignment(UIComponent::Center);
    // Listed row by row for the three columns. The loop below runs over knobs_, so this list needs
    // an entry for each of its six places, in the order knobs() promises.
    const struct
    {
        Parameter<float, false>* parameter;
        float origin;
    } cells[] = {{&model.drive, 0.0f}, {&model.normalize, 0.0f}, {&model.tone, 0.0f},
                 {&model.bias, 0.5f},  {&model.spread, 0.0f},    {&model.mix, 0.0f}};
    for (size_t i = 0; i < knobs_.size(); ++i) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, *cells[i].parameter));
        knob->setSizeVariant(1);
        // Bias runs from -0.5 to 0.5, so its zero lies at 0.5 of the knob's travel.
        if (cells[i].origin != 0.0f)
            knob->setOrigin(cells[i].origin); // Bias: the arc grows from the centre
        grid_->addChild(knob);
        knobs_[i] = knob;
    }
    frame.contentArea->addChild(grid_);

    // Without a selector in the model, inputSelector_ stays empty, and callers of inputSelector()
    // have to expect that.
    if (auto selector = model.getSidechainSelector(0)) {
        inputSelector_ = frame.addInputSelector(selector, selectorTop);
        inputSelector_->setStyle<styles::DocTag>(L"Allow a secondary audio input to control the phase shift amount.");
    }
}

} // namespace corvid::phasedistortion
