/*
 * Fills the frequency shifter's panel with a header and one control for Shift. The constructor
 * only looks up the editor model; populateContent then makes the widgets from it. The value
 * display and the stripe inside it are given the same parameter, so both work on one value.
 */
#include "products/frequencyshifter/FrequencyShifterPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/UITiplet.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"

namespace corvid::frequencyshifter {

// A null controller, or one whose editor model is of another type, leaves model_ null.
FrequencyShifterPanel::FrequencyShifterPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<FrequencyShifterEditorModel>(controller->getEditorModel())
                        : nullptr)
{
}

FrequencyShifterPanel::~FrequencyShifterPanel() = default;

void FrequencyShifterPanel::populateContent(UITiplet& frame)
{
    // Without a model there is no parameter to show, so the frame gets neither header nor control.
    if (!model_)
        return;
    FrequencyShifterEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Frequency shifter will shift all the frequencies in the input signal up or down by a "
                       L"certain amount. This kind of shifting will ruin the harmonic content of the input signal, "
                       L"making it sound dissonant.");
    const auto shift = shareModelMember(model_, model.shift);

    shiftDisplay_ = std::make_shared<TipletParameterDisplay>();
    shiftDisplay_->setParameter(shift);
    // 10 kHz of travel: a 400-unit drag covers a tenth of it, 2.5 Hz a unit.
    shiftDisplay_->setDragSensitivity(0.1f);
    shiftDisplay_->setMarginsHorizontal(6, 6);
    shiftDisplay_->setMarginTop(6);
    shiftDisplay_->setFixedHeight(37);
    shiftStripe_ = std::make_shared<ParameterValueStripe>();
    shiftStripe_->setMarginTop(0);
    shiftStripe_->setMarginsHorizontal(0, 0);
    shiftStripe_->setParameter(shift);
    // The stripe sits inside the display, so only the display goes into the content area.
    shiftDisplay_->addChild(shiftStripe_);
    frame.contentArea->addChild(shiftDisplay_);
}

} // namespace corvid::frequencyshifter
