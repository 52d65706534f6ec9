/*
 * Lays out the gate's controls and keeps the step ring and the length field on the selected
 * pattern. Most controls are bound once, straight to a parameter of the editor model. The length
 * field is bound to a proxy instead, whose target moves from one pattern's "Length" to another's.
 * populateContent creates the widgets first, then subscribes onPatternChanged to "Pattern" and
 * calls it once to fill them.
 */
#include "products/trancegate/TranceGatePanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/SpinnerField.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateSequencer.h"

namespace corvid::trancegate {

// Without a controller, or with one whose editor model is of another type, model_ stays null, and
// both populateContent and onPatternChanged return at once.
TranceGatePanel::TranceGatePanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<TranceGateEditorModel>(controller->getEditorModel()) : nullptr)
{
}

TranceGatePanel::~TranceGatePanel() = default;

void TranceGatePanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    TranceGateEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Trance Gate will modulate the volume of your audio based on a programmable rhythmic "
                       L"sequence.");
    UIComponent& content = *frame.contentArea;
    // The proxy has no target yet; the onPatternChanged call at the end gives it the selected
    // pattern's "Length".
    lengthProxy_ = std::make_shared<ParameterProxy<int32_t>>();

    patternPicker_ = std::make_shared<TipletListPicker>();
    // This pointer shares ownership of the whole model while pointing at one member, so the
    // parameter cannot be destroyed while the picker still holds it.
    patternPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.pattern));
    patternPicker_->setOrientation(0);
    patternPicker_->setShowTitle(false);
    patternPicker_->setMarginsHorizontal(7, 7);
    patternPicker_->setFixedHeight(14);
    patternPicker_->setMarginTop(5);
    content.addChild(patternPicker_);

    sequencer_ = std::make_shared<Sequencer>();
    sequencer_->setPositionParameter(shareModelMember(model_, model.position));
    sequencer_->setStyle<styles::DocTag>(L"Click to toggle steps on or off, click and drag to tie steps together.");
    sequencer_->setMarginsLeftTop(3, 23);
    content.addChild(sequencer_);

    lengthField_ = std::make_shared<SpinnerField>();
    lengthField_->setParameter(lengthProxy_);
    lengthField_->setCaptionVisible(false);
    // Binding copies the bound parameter's help text, and the proxy has none of its own.
    lengthField_->setStyle<styles::DocTag>(model.patterns[0].length.helpText.str());
    lengthField_->setStyle<styles::TextSize>(22.0f);
    lengthField_->setMarginTop(88);
    lengthField_->setFixedWidth(50);
    lengthField_->setHorizontalAlignment(UIComponent::Center);
    content.addChild(lengthField_);

    envelopeRow_ = std::make_shared<HListContainer>();
    envelopeRow_->setSpacing(5);
    envelopeRow_->setHorizontalAlignment(UIComponent::Center);
    envelopeRow_->setMarginTop(178);
    // The order fixes the knob numbers that envelopeKnob(i) takes, 0 for Attack to 3 for Release.
    // The loop's 4 must match this array and envelopeKnobs_.
    const struct
    {
        Parameter<float, false>* parameter;
        const wchar_t* label;
    } envelope[] = {{&model.attack, L"A"}, {&model.decay, L"D"}, {&model.sustain, L"S"}, {&model.release, L"R"}};
    for (int32_t i = 0; i < 4; ++i) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, *envelope[i].parameter));
        knob->setSizeVariant(1);
        knob->setLabelText(envelope[i].label);
        envelopeKnobs_[i] = knob;
        envelopeRow_->addChild(knob);
    }
    content.addChild(envelopeRow_);

    resolutionDropDown_ = std::make_shared<TipletParameterDropDown>();
    resolutionDropDown_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.resolution));
    resolutionDropDown_->setShowTitle(true);
    resolutionDropDown_->setTitleHeight(23);
    resolutionDropDown_->setMarginTop(233);
    // The right margin of 64 leaves room for the Mix knob, which has the same top margin of 233.
    resolutionDropDown_->setMarginsHorizontal(6, 64);
    content.addChild(resolutionDropDown_);

    mixKnob_ = std::make_shared<TipletKnob>();
    mixKnob_->setParameter(shareModelMember(model_, model.mix));
    mixKnob_->setSizeVariant(1);
    mixKnob_->setMarginTop(233);
    mixKnob_->setMarginRight(16);
    content.addChild(mixKnob_);

    // Subscribed last, when the ring, the proxy and the field exist. The direct call after it is
    // needed because the event reports changes, not the pattern already selected.
    model.pattern.onValueChanged.then(tracker(), this, &TranceGatePanel::onPatternChanged);
    onPatternChanged();
}

void TranceGatePanel::onPatternChanged()
{
    if (!model_ || !sequencer_ || !lengthProxy_)
        return;
    TranceGatePatternEditorModel& pattern = model_->selectedPattern();
    // Made anew on each call, yet the comparison below still works: shared pointers compare by the
    // address they hold. When the selection is unchanged, the ring is not given its pattern again.
    std::shared_ptr<TranceGatePatternEditorModel> shown(model_, &pattern);
    if (sequencer_->pattern() != shown)
        sequencer_->setPattern(shown);
    // With "Pattern" going from 1 to 3, the proxy moves from patterns[0].length to
    // patterns[2].length, and the field stays bound to the same proxy.
    lengthProxy_->setTarget(shareModelMember(model_, pattern.length));
    // The proxy takes the new length without a value-changed event, so the field would keep
    // the previous pattern's number.
    if (lengthField_)
        lengthField_->refreshValue();
}

} // namespace corvid::trancegate
