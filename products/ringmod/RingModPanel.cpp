/*
 * Draws the ring modulator's controls and a picture of the gain its settings produce. Building the
 * content connects parameter and selector changes to a redraw request, and the waveform is
 * computed only when the display is about to paint, in regenerate. That method runs the panel's
 * own generator in the processor's manner: it renders a modulator into frames_, shapes it into a
 * gain in place, then copies channel 0 to values_. Without a ring modulator model the panel stays
 * empty and regenerate leaves the values alone.
 */
#include "products/ringmod/RingModPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletWaveDisplay.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/ringmod/RingModModels.h"

#include <algorithm>
#include <cmath>

namespace corvid::ringmod {

namespace {

constexpr float pictureRate = 44100.0f;
// 44100/256 and 44100/64 Hz: the sine's 256 frames hold whole cycles, and the noise's cutoff
// scales with them.
constexpr float sineBase = 172.265625f;
constexpr float noiseBase = 689.0625f;

// The value a parameter acts with now, its modulation included, within its range.
float actingValue(const Parameter<float, false>& p)
{
    // Modulation can push the normalised value past either end, so it is clamped before mapping:
    // on Rectify's range of -1 to 1, a modulated 1.2 becomes 1 and maps to 1. A parameter with no
    // mapper falls back to its plain, unmodulated value.
    const float n = std::clamp(p.getModulatedNormalised(), 0.0f, 1.0f);
    return p.mapper ? p.mapper->fromNormalised(n) : p.value;
}

} // namespace

RingModPanel::RingModPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<RingModEditorModel>(controller->getEditorModel()) : nullptr)
{
    // One display frame then stands for one sample at 44100 Hz, the rate that the base frequencies
    // above are worked out for.
    generator_.oversampledRate = pictureRate;
}

RingModPanel::~RingModPanel() = default;

void RingModPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    RingModEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Ring modulates the input with either an internal signal generator or a secondary input "
                       L"signal.");
    UIComponent& content = *frame.contentArea;

    waveDisplay_ = std::make_shared<TipletWaveDisplay>();
    waveDisplay_->setMarginsHorizontal(5, 5);
    waveDisplay_->setMarginTop(4);
    waveDisplay_->setFixedHeight(54);
    waveDisplay_->setMinValue(-2.0f);
    waveDisplay_->setMaxValue(2.0f);
    waveDisplay_->setMargin(1.5f);
    waveDisplay_->setShowZeroLine(false);
    waveDisplay_->setShowFill(true);
    // Set once here; regenerate later refills this same array in place and does not call setData
    // again.
    waveDisplay_->setData(values_.data(), displayFrames);
    content.addChild(waveDisplay_);

    const auto makeKnob = [&](Parameter<float, false>& parameter, float origin) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        // Rectify is signed: its arc grows from the middle, where 0 sits.
        if (origin != 0.0f)
            knob->setOrigin(origin);
        return knob;
    };
    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(68);
    knobGrid_->setSpacing(23, 13);
    knobGrid_->setColumnCount(3);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    knobGrid_->addChild(makeKnob(model.bias, 0.0f));
    knobGrid_->addChild(makeKnob(model.rectify, 0.5f));
    knobGrid_->addChild(makeKnob(model.mix, 0.0f));
    frequencyKnob_ = makeKnob(model.frequency, 0.0f);
    frequencyKnob_->setLabelText(L"Freq.");
    knobGrid_->addChild(frequencyKnob_);
    spreadKnob_ = makeKnob(model.spread, 0.0f);
    knobGrid_->addChild(spreadKnob_);
    content.addChild(knobGrid_);

    if (auto selector = model.getSidechainSelector(0)) {
        inputSelector_ = frame.addInputSelector(selector, selectorTop);
        inputSelector_->setStyle<styles::DocTag>(L"Select modulator between built in sine oscillator, built in noise "
                                                 L"generators, self modulation or external inputs.");
    }

    // The picture uses Spread 0: a change of Spread leaves it as it is.
    for (Parameter<float, false>* p : {&model.frequency, &model.bias, &model.rectify, &model.mix})
        p->onValueChanged.connect(tracker(), [this] { waveDisplay_->redraw(); });
    if (model.sidechainSelector) {
        model.sidechainSelector->onSelectionChanged.connect(tracker(), [this] {
            waveDisplay_->redraw();
            updateEnabled();
        });
    }
    // The handlers above only ask for a redraw, so several changes before one paint cost a single
    // computation here.
    waveDisplay_->onBeforePaint.connect(tracker(), [this] { regenerate(); });
    // Sets the initial state of the knobs, which have to exist by now; later calls come from the
    // selection handler.
    updateEnabled();
}

void RingModPanel::updateEnabled()
{
    if (!model_ || !model_->sidechainSelector)
        return;
    const int32_t bus = model_->sidechainSelector->getCurrent().bus;
    // Frequency and Spread act on the internal sources only.
    const bool internal = bus >= RingModSource::sine && bus <= RingModSource::bandPassNoise;
    // Calls setEnabled only on a knob whose state really changes. Self, side-chain pairs and the
    // unoffered bus fall outside the range -4 to -2 and disable both knobs.
    for (const auto& knob : {frequencyKnob_, spreadKnob_})
        if (knob && knob->enabled != internal)
            knob->setEnabled(internal);
}

void RingModPanel::regenerate()
{
    if (!model_)
        return;
    RingModEditorModel& model = *model_;
    // The same picture on every repaint for the same settings.
    generator_.clear();
    const int32_t bus = model.sidechainSelector ? model.sidechainSelector->getCurrent().bus : RingModSource::sine;
    // Goes back from the acting frequency to its place on the knob's range, so the picture follows
    // the knob's travel rather than the hertz. The clamp keeps d between 1 and 4; halfway, n = 0.5
    // gives d = 2 and two cycles.
    const float n = model.frequency.mapper
        ? std::clamp(model.frequency.mapper->toNormalised(actingValue(model.frequency)), 0.0f, 1.0f)
        : 0.0f;
    // One cycle at 10 Hz up to four at 10240 Hz.
    const float d = std::exp2(2.0f * n);
    RingModFrame* frames = frames_.data();
    switch (bus) {
    case RingModSource::sine: {
        // Centred: the middle frame sits at phase 0.
        const float start = -22050.0f * d / pictureRate;
        // Subtracting the floor wraps the negative start into 0 to 1. With d = 1 the start is
        // -0.5, which becomes 0.5; 128 frames at 172.265625 Hz then advance half a cycle and reach
        // a whole one at the middle frame.
        generator_.setPhase(static_cast<double>(start - std::floor(start)));
        generator_.renderSine(frames, displayFrames, sineBase * d, 0.0f);
        break;
    }
    case RingModSource::lowPassNoise:
    case RingModSource::bandPassNoise: {
        // Runs from 689.0625 Hz at the lowest setting to 2756.25 Hz at the highest.
        const float f = noiseBase * d;
        // The second pass, through a settled filter, is the one shown.
        for (int pass = 0; pass < 2; ++pass) {
            // Both passes write the same frames, so the second replaces the first while the
            // generator's state carries over between them. Clearing the generator between passes
            // would bring the filter's start-up back into the picture.
            generator_.renderNoise(frames, displayFrames, 0.0f, f);
            if (bus == RingModSource::lowPassNoise)
                generator_.lowPass(frames, displayFrames, f);
            else
                generator_.bandPass(frames, displayFrames, f);
        }
        break;
    }
    default:
        // The input or the key input: a sine gliding from 1500 Hz down to 100 Hz.
        generator_.renderSine(frames, 1, 1500.0f, 0.0f);
        // Starts again at the first frame, overwriting the single one rendered above. That call is
        // there to leave the frequency at 1500 Hz, from which this one ramps to 100 Hz across the
        // whole display.
        generator_.renderSine(frames, displayFrames, 100.0f, 0.0f);
        break;
    }
    generator_.shapeGain(frames, displayFrames, actingValue(model.bias), actingValue(model.rectify),
                         actingValue(model.mix));
    // Channel 0 is enough, since the sources are rendered with no spread.
    for (int i = 0; i < displayFrames; ++i)
        values_[static_cast<size_t>(i)] = frames_[static_cast<size_t>(i)][0];
}

} // namespace corvid::ringmod
