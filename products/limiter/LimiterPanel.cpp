/*
 * Builds the limiter's controls from the editor model: a two-column grid of knobs and, to its
 * right, a level meter with decibel labels. The constructor only looks up the model; the widgets
 * are made later, in populateContent, and until then the panel's accessors return null. Knobs and
 * meter are handed the model's own parameters, so both work on the same threshold.
 */
#include "products/limiter/LimiterPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/limiter/LimiterModels.h"

namespace corvid::limiter {

// A null controller, or one whose editor model is of another type, leaves model_ null, and
// populateContent then builds nothing.
LimiterPanel::LimiterPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<LimiterEditorModel>(controller->getEditorModel()) : nullptr)
{
}

LimiterPanel::~LimiterPanel() = default;

void LimiterPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    frame.createHeader(model_->getDescriptor().product.getName(),
                       L"The Limiter will prevent the audio volume from going over a certain threshold.");
    const auto& model = model_;

    auto grid = std::make_shared<GridContainer>(1);
    grid->setColumnCount(2);
    grid->setSpacing(27, 13);
    grid->setMarginsLeftTop(18, 6);
    struct KnobSpec
    {
        // Borrowed from the model, which model_ keeps alive throughout the loop.
        Parameter<float, false>* parameter;
        // Must not be null, because the loop reads its first character to tell whether it is
        // empty.
        const wchar_t* caption; // empty: the parameter's name
        // A fraction of the knob's travel: gain 1.0 lies at log(1/0.1) / log(10/0.1) = 0.5.
        float origin;
    };
    // The gain knobs' arcs grow from 0 dB, the middle of their travel.
    for (const KnobSpec spec : {KnobSpec{&model->threshold, L"", 0}, KnobSpec{&model->release, L"", 0},
                                KnobSpec{&model->inputGain, L"In Gain", 0.5f},
                                KnobSpec{&model->outputGain, L"Out Gain", 0.5f}}) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model, *spec.parameter));
        knob->setSizeVariant(1);
        if (*spec.caption)
            knob->setLabelText(spec.caption);
        knob->setOrigin(spec.origin);
        grid->addChild(knob);
    }
    knobGrid_ = grid;
    frame.contentArea->addChild(grid);

    // The meter's scale, −20 to +6 dB, is the whole threshold range; the labels are
    // hyphen-minus and thin spaces.
    meter_ = CompressorLevelMeter::makeOnDecibels(-20.0f, 6.0f, shareModelMember(model, model->currentGain),
                                                  shareModelMember(model, model->currentPeak),
                                                  shareModelMember(model, model->threshold),
                                                  shareModelMember(model, model->currentAttenuation));
    // Label positions are 37 apart for each 10 dB (17, 54, 91), matching a scale that is even in
    // decibels; they are fixed numbers and do not follow the meter's range.
    meterColumn_ = makeMeterColumn(meter_, model->currentGain.helpText.str(),
                                   {{L"-\u20090\u2009dB", 17}, {L"-\u200910", 54}, {L"-\u200920", 91}});
    meterColumn_->setMarginsLeftTop(118, 6);
    meterColumn_->setMarginBottom(14);
    frame.contentArea->addChild(meterColumn_);
}

} // namespace corvid::limiter
