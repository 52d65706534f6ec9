/*
 * Builds the stereo panel's content: a header, a centred row of three knobs and a meter strip
 * below it. The constructor fetches the editor model, and populateContent later ties knobs and
 * meter to that model's parameters. Without a model the same widgets are still made and laid out,
 * but stay unbound.
 */
#include "products/stereo/StereoPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/TipletStereoMeter.h"

namespace corvid::stereo {

// The model stays null when there is no controller or when its editor model is of another type.
StereoPanel::StereoPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<StereoEditorModel>(controller->getEditorModel()) : nullptr)
{
}

StereoPanel::~StereoPanel() = default;

void StereoPanel::populateContent(UITiplet& frame)
{
    frame.createHeader(model_ ? model_->getDescriptor().product.getName() : std::wstring(L"Stereo"),
                 L"The Stereo tiplet can adjust the stereo width and panning. It also displays the current balance "
                 L"and channel correlation visually.");

    knobRow_ = std::make_shared<HListContainer>();
    knobRow_->setMarginTop(6);
    knobRow_->setSpacing(20);
    knobRow_->setHorizontalAlignment(UIComponent::Center);
    // Takes a pointer to member, not a reference, so that the calls below can name a parameter
    // even when there is no model to read it from.
    auto knob = [&](Parameter<float, false> StereoEditorModel::*member, float origin) {
        auto k = std::make_shared<TipletKnob>();
        if (model_)
            k->setParameter(shareModelMember(model_, (*model_).*member));
        // An origin of 0 leaves the knob's own setting in place.
        if (origin != 0)
            k->setOrigin(origin);
        k->setSizeVariant(1);
        knobRow_->addChild(k);
        return k;
    };
    // The order of these calls is the order in the row: Mid, Width, Pan, unlike the model's own
    // order.
    midKnob_ = knob(&StereoEditorModel::mid, 0);
    widthKnob_ = knob(&StereoEditorModel::width, 0);
    // The pan arc grows from the centre towards the value.
    panKnob_ = knob(&StereoEditorModel::pan, 0.5f);
    frame.contentArea->addChild(knobRow_);

    meter_ = std::make_shared<TipletStereoMeter>(
        model_ ? shareModelMember(model_, model_->panPosition) : nullptr,
        model_ ? shareModelMember(model_, model_->correlation) : nullptr);
    // The strip is 10 high and starts at 61, so it ends at 71 of the content height of 77.
    meter_->setMarginsLeftTop(6, 61);
    meter_->setFixedWidth(meterWidth);
    if (model_)
        meter_->setStyle<styles::DocTag>(model_->panPosition.helpText);
    frame.contentArea->addChild(meter_);
}

} // namespace corvid::stereo
