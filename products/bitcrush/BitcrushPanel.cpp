/*
 * Fills the bitcrush's panel and connects its widgets to the editor model. The constructor only
 * finds the model through the controller. populateContent later makes the header, the Rate display
 * with its stripe, and the knob grid, and keeps the display, stripe, grid and knobs in members;
 * until then the accessors return empty pointers.
 */
#include "products/bitcrush/BitcrushPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/bitcrush/BitcrushModels.h"

namespace corvid::bitcrush {

// Without a controller, or with an editor model of another type, model_ stays null and
// populateContent leaves the frame as it is.
BitcrushPanel::BitcrushPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<BitcrushEditorModel>(controller->getEditorModel()) : nullptr)
{
}

BitcrushPanel::~BitcrushPanel() = default;

void BitcrushPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    // model_ shares ownership, so the parameter addresses taken below stay valid while the panel
    // lives.
    BitcrushEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Bitcrush can be used to create distorting effects that sound like that of scraping "
                       L"analog radio, or inherently lo-fi sound sources, like old video games. It simulates the "
                       L"audio being sampled and replayed using a low quality sampler with limited sample rate and "
                       L"bit depth.");
    UIComponent& content = *frame.contentArea;
    // One pointer serves both the display and the stripe, so they follow the same Rate.
    const auto rate = shareModelMember(model_, model.rate);

    rateDisplay_ = std::make_shared<TipletParameterDisplay>();
    rateDisplay_->setParameter(rate);
    rateDisplay_->setMarginsHorizontal(6, 6);
    rateDisplay_->setMarginTop(6);
    rateDisplay_->setFixedHeight(37);
    // Eight octaves of rate: a 400-unit drag covers a fifth of them.
    rateDisplay_->setDragSensitivity(0.2f);
    rateStripe_ = std::make_shared<ParameterValueStripe>();
    rateStripe_->setParameter(rate);
    rateStripe_->setMarginTop(0);
    rateStripe_->setMarginsHorizontal(0, 0);
    rateDisplay_->addChild(rateStripe_);
    content.addChild(rateDisplay_);

    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(56);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    knobGrid_->setColumnCount(3);
    knobGrid_->setSpacing(23, 13);
    const struct
    {
        Parameter<float, false>* parameter;
        const wchar_t* caption; // empty: the parameter's name
    } knobs[] = {{&model.quantize, L""},       {&model.bits, L""},         {&model.dither, L""},
                 {&model.adcQuality, L"ADC Q"}, {&model.dacQuality, L"DAC Q"}, {&model.mix, L""}};
    // The 6 has to match the rows above and the size of knobs_; the index is also the one that
    // knob(i) takes.
    for (int i = 0; i < 6; ++i) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, *knobs[i].parameter));
        // Looks at the first character, so a caption may be empty but not null.
        if (*knobs[i].caption)
            knob->setLabelText(knobs[i].caption);
        knob->setSizeVariant(1);
        knobs_[i] = knob;
        knobGrid_->addChild(knob);
    }
    content.addChild(knobGrid_);
}

} // namespace corvid::bitcrush
