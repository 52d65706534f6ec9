#include "products/quickeq/QuickEqPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/quickeq/EqSplit.h"
#include "products/quickeq/QuickEqModels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::quickeq {

namespace {

constexpr float quickEqLowest = 19;
constexpr float quickEqHighest = 21000;

// The value the processor runs with: the position plus its modulation, within the range.
float quickEqModulated(const Parameter<float, false>& p)
{
    return p.mapper ? p.mapper->fromNormalised(p.getModulatedNormalised()) : p.value;
}

// Until the host has set the processing up the model holds a 1 Hz placeholder, at which both
// splits lie beyond Nyquist: curve and spectrum are drawn as at 48 kHz meanwhile.
double quickEqDisplayRate(double rate)
{
    return std::isfinite(rate) && rate >= 1000.0 ? rate : 48000.0;
}

} // namespace

QuickEqPanel::QuickEqPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<QuickEqEditorModel>(controller->getEditorModel()) : nullptr)
{
}

QuickEqPanel::~QuickEqPanel() = default;

void QuickEqPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    QuickEqEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(), L"Three band EQ with adjustable split frequencies.");
    UIComponent& content = *frame.contentArea;

    strip_ = std::make_shared<UIComponent>();
    strip_->setMarginLeft(5);
    strip_->setMarginTop(3);
    strip_->setMarginRight(5);
    strip_->setFixedHeight(75);
    strip_->setBackgroundColor(themePalette().panel_background);

    spectrum_ = std::make_shared<SpectrumView2<11>>();
    spectrum_->setMargins(0, 0, 0, 0);
    spectrum_->setMouseEnabled(false);
    spectrum_->setStrokeEnabled(false);
    spectrum_->setMinFrequency(quickEqLowest);
    spectrum_->setMaxFrequency(quickEqHighest);
    spectrum_->setFalloff(80);
    strip_->addChild(spectrum_);

    split_ = std::make_shared<EqSplit>();
    split_->setMargins(0, 0, 0, 0);
    split_->setParameters(shareModelMember(model_, model.lowSplit), shareModelMember(model_, model.highSplit));
    split_->setRange(quickEqLowest, quickEqHighest);
    strip_->addChild(split_);

    bodePlot_ = std::make_shared<BodePlot>();
    bodePlot_->setMargins(0, 0, 0, 0);
    bodePlot_->setMouseEnabled(false);
    bodePlot_->setRange(-16.5f, 16.5f, quickEqLowest, quickEqHighest);
    bodePlot_->setStrokeWidth(1.1f);
    bodePlot_->setStyle<styles::ActiveColor>(themePalette().handle);
    bodePlot_->setStyle<styles::PanelBackgroundColor>(0); // the spectrum shows through
    strip_->addChild(bodePlot_);
    content.addChild(strip_);

    knobRow_ = std::make_shared<HListContainer>();
    knobRow_->setMarginsHorizontal(0, 0);
    knobRow_->setMarginTop(88);
    knobRow_->setSpacing(23);
    knobRow_->setHorizontalAlignment(Center);
    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        // The arc grows from 0 dB, to either side.
        knob->setOrigin(0.5f);
        knobRow_->addChild(knob);
        return knob;
    };
    lowKnob_ = makeKnob(model.low);
    midKnob_ = makeKnob(model.mid);
    highKnob_ = makeKnob(model.high);
    content.addChild(knobRow_);

    const auto track = tracker();
    for (Parameter<float, false>* p : {&model.lowSplit, &model.highSplit, &model.low, &model.mid, &model.high})
        p->onValueChanged.connect(track, [this] { updateCurve(); });
    model.sampleRateChanged.connect(track, [this](double rate) { onSampleRateChanged(rate); });

    sampleRate_ = model.getSampleRate();
    spectrum_->setSampleRate(quickEqDisplayRate(sampleRate_));
    updateCurve();
    requestUpdate();
}

void QuickEqPanel::onSampleRateChanged(double rate)
{
    sampleRate_ = rate;
    if (spectrum_)
        spectrum_->setSampleRate(quickEqDisplayRate(rate)); // a changed rate redraws the spectrum
    updateCurve();
}

void QuickEqPanel::updateCurve()
{
    if (!model_ || !bodePlot_)
        return;
    const QuickEqEditorModel& m = *model_;
    // The same design the processor makes, for the values it sees (modulation included).
    const auto rate = static_cast<float>(quickEqDisplayRate(sampleRate_));
    std::vector<BiquadCoefficients> sections(2);
    designBandShelves(sections[0], sections[1], quickEqModulated(m.lowSplit), quickEqModulated(m.highSplit),
                      quickEqModulated(m.low), quickEqModulated(m.mid), quickEqModulated(m.high), rate);
    bodePlot_->setFilters(sections, rate, rate);
    ++curveDesigns_;
}

void QuickEqPanel::update()
{
    LazyTipletPanel::update();
    requestUpdate();
    if (!model_ || !model_->spectrumStream || !spectrum_)
        return;
    QuickEqSpectrumStream& stream = *model_->spectrumStream;
    int32_t available = stream.available();
    if (available <= chunkSamples)
        return;
    // Whole chunks only (the writer only adds, so each read is full), keeping between 1 and
    // 512 samples for the next tick; whatever the backlog, one analysis.
    do {
        stream.read(window_.data() + windowPosition_, std::min(stream.available(), chunkSamples));
        windowPosition_ = (windowPosition_ + chunkSamples) & (windowSamples - 1);
        available -= chunkSamples;
    } while (available > chunkSamples);
    // The position now points at the oldest chunk.
    spectrum_->analyze(window_, windowPosition_, 1, windowSamples);
    ++analyses_;
}

} // namespace corvid::quickeq
