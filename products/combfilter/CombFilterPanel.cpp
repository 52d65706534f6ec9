/*
 * Builds the comb filter's controls and connects them to the editor model's parameters. The
 * constructor only looks up the model; the controls are made later, in populateContent. The panel
 * keeps shared pointers to the model and to each control it adds, so its accessors return null
 * pointers until the content has been populated.
 */
#include "products/combfilter/CombFilterPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/UITiplet.h"
#include "products/combfilter/CombFilterModels.h"

namespace corvid::combfilter {

// The cast yields null when the controller holds another kind of model, and a null controller is
// tested before it is used. Either way construction succeeds and populateContent deals with the
// missing model.
CombFilterPanel::CombFilterPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<CombFilterEditorModel>(controller->getEditorModel()) : nullptr)
{
}

CombFilterPanel::~CombFilterPanel() = default;

void CombFilterPanel::populateContent(UITiplet& frame)
{
    // Without a model the frame gets neither header nor controls.
    if (!model_)
        return;
    CombFilterEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Comb Filter will mix the signal with a delayed version of itself, creating a filter "
                       L"with repeated troughs and peaks across the spectrum.");
    UIComponent& content = *frame.contentArea;
    const auto cutoff = shareModelMember(model_, model.cutoff);

    cutoffDisplay_ = std::make_shared<TipletParameterDisplay>();
    cutoffDisplay_->setParameter(cutoff);
    // Ten octaves over 2000 units: one octave per 200.
    cutoffDisplay_->setDragSensitivity(0.2f);
    cutoffDisplay_->setMarginsHorizontal(6, 6);
    cutoffDisplay_->setMarginTop(6);
    cutoffDisplay_->setFixedHeight(37);
    cutoffStripe_ = std::make_shared<ParameterValueStripe>();
    cutoffStripe_->setMarginTop(0);
    cutoffStripe_->setMarginsHorizontal(0, 0);
    cutoffStripe_->setParameter(cutoff);
    // The stripe is a child of the display, so its zero margins are relative to the display and
    // not to the content area. Both show the same Cutoff parameter.
    cutoffDisplay_->addChild(cutoffStripe_);
    content.addChild(cutoffDisplay_);

    const auto makePicker = [&](Parameter<bool, false>& parameter, float left) {
        auto picker = std::make_shared<TipletListPicker>();
        // This shared_ptr constructor shares ownership of the model but points at its member, so a
        // picker keeps the whole model alive and never deletes the parameter by itself.
        picker->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &parameter));
        picker->setOrientation(1);
        picker->setMarginsLeftTop(left, 56);
        picker->setFixedWidth(38);
        return picker;
    };
    // "plus" above "minus".
    polarityPicker_ = makePicker(model.polarity, 9);
    content.addChild(polarityPicker_);
    // "on" above "off".
    stereoPicker_ = makePicker(model.stereo, 60);
    // Only this picker is reversed; Polarity gets its wanted order without it.
    stereoPicker_->setReversed(true);
    content.addChild(stereoPicker_);

    mixKnob_ = std::make_shared<TipletKnob>();
    mixKnob_->setParameter(shareModelMember(model_, model.mix));
    mixKnob_->setSizeVariant(1);
    // The knob sizes itself from its size variant.
    mixKnob_->setMarginsRightTop(15, 56);
    content.addChild(mixKnob_);
}

} // namespace corvid::combfilter
