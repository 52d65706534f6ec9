#include "products/filter/FilterPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/dsp/FilterSectionBank.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/filter/FilterModels.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace corvid::filter {

namespace {

struct FilterTypeIcon
{
    const wchar_t* resource;
    const wchar_t* help;
};

constexpr FilterTypeIcon filterTypeIcons[FilterConstants::typeCount] = {
    {L"wtfi/filter_low_pass.vec", L"Low pass"},   {L"wtfi/filter_band_pass.vec", L"Band pass"},
    {L"wtfi/filter_high_pass.vec", L"High pass"}, {L"wtfi/filter_notch.vec", L"Notch"},
    {L"wtfi/filter_low_shelf.vec", L"Low shelf"}, {L"wtfi/filter_peak.vec", L"Peak"},
    {L"wtfi/filter_high_shelf.vec", L"High shelf"},
};

// The icons are drawn on a 24-unit grid; the buttons are 17 units high, so they show at half
// size, and the stroke is given in drawing units to come out 1.01 units wide.
constexpr float filterIconScale = 0.5f;
constexpr float filterIconStroke = 1.01f;

// The value the processor runs with: the position plus its modulation, within the range.
float filterModulatedValue(const Parameter<float, false>& p)
{
    return p.mapper ? p.mapper->fromNormalised(p.getModulatedNormalised()) : p.value;
}

bool filterTypeUsesGain(int32_t type)
{
    return type > FilterConstants::notch;
}

// Until the host has set the processing up the model holds a 1 Hz placeholder, at which
// every cutoff lies beyond Nyquist: curve and spectrum are drawn as at 48 kHz meanwhile.
double filterDisplayRate(double rate)
{
    return std::isfinite(rate) && rate >= 1000.0 ? rate : 48000.0;
}

} // namespace

FilterPanel::FilterPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<FilterEditorModel>(controller->getEditorModel()) : nullptr)
{
    // The processor feeds the stream only while a window shows this panel.
    onAttached().connect(tracker(), [this](UIComponent&, const std::shared_ptr<UI>& ui) { watchWindow(ui); });
    onDetaching().connect(tracker(), [this](UIComponent&, const std::shared_ptr<UI>&) { setListening(false); });
}

FilterPanel::~FilterPanel() { setListening(false); }

void FilterPanel::watchWindow(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onWindowChanged.connect(tracker(), [this](UI& shownIn, const std::shared_ptr<UIWindow>& window) {
        if (shownIn.root() && isDescendantOf(shownIn.root(), true))
            setListening(window != nullptr);
    });
    setListening(ui->window() != nullptr);
}

void FilterPanel::setListening(bool on)
{
    if (on == listening_ || !model_ || !model_->panelAttached)
        return;
    listening_ = on;
    if (on && model_->analysisStream) {
        // What waits in the ring was written before the last close: skip it, so the spectrum
        // starts from the audio playing now. Nobody else reads, and the writer only adds.
        FilterAnalysisStream& stream = *model_->analysisStream;
        stream.readIndex.store(stream.writeIndex.load());
    }
    model_->panelAttached->store(on);
}

std::shared_ptr<VectorDrawing> FilterPanel::makeTypeIcon(int32_t type) const
{
    auto icon = std::make_shared<VectorDrawing>();
    const bool known = type >= 0 && type < FilterConstants::typeCount;
    if (known)
        icon->load(Resource::get(filterTypeIcons[type].resource)->bytes);
    icon->setScale(filterIconScale);
    icon->setHorizontalAlignment(Center);
    icon->setMarginTop(type == FilterConstants::bandPass || type == FilterConstants::notch ? 3.0f : 4.0f);
    icon->setColor(getStyle<styles::ControlBackgroundColor>());
    icon->setOverrideColor(true);
    icon->setStrokeWidth(filterIconStroke / filterIconScale);
    icon->setOverrideStrokeWidth(true);
    return icon;
}

void FilterPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    FilterEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Filter tiplet provides a selection of common filters.");

    auto content = std::make_shared<VListContainer>();
    content->setHorizontalAlignment(Stretch);
    content->setSpacing(7);
    content->setPaddingTop(3);
    content->setPaddingBottom(8);

    auto graphColumn = std::make_shared<VListContainer>();
    graphColumn->setMarginsHorizontal(5, 5);
    graphColumn->setSpacing(1);
    graphArea_ = std::make_shared<UIComponent>();
    graphArea_->setHorizontalAlignment(Stretch);
    graphArea_->setFixedHeight(75);
    graphArea_->setBackgroundColor(themePalette().panel_background);

    spectrum_ = std::make_shared<SpectrumView2<11>>();
    spectrum_->setMargins(0, 0, 0, 0);
    spectrum_->setMouseEnabled(false);
    spectrum_->setStrokeEnabled(false);
    spectrum_->setMinFrequency(19);
    spectrum_->setMaxFrequency(21000);
    spectrum_->setFalloff(80);
    graphArea_->addChild(spectrum_);

    bodePlot_ = std::make_shared<BodePlot>();
    bodePlot_->setMargins(0, 0, 0, 0);
    bodePlot_->setMouseEnabled(false);
    bodePlot_->setRange(-18, 18, 19, 21000);
    bodePlot_->setStrokeWidth(1.1f);
    bodePlot_->setStyle<styles::ActiveColor>(themePalette().handle);
    bodePlot_->setStyle<styles::PanelBackgroundColor>(0); // the spectrum shows through
    graphArea_->addChild(bodePlot_);
    graphColumn->addChild(graphArea_);

    typeBar_ = std::make_shared<TipletButtonBar>(
        ListContainer::Row, std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.type),
        ButtonBarCorner::bottomLeft | ButtonBarCorner::bottomRight);
    typeBar_->setFixedSize(146, 17);
    for (int32_t t = 0; t < FilterConstants::typeCount; ++t) {
        if (const auto button = typeBar_->button(t)) {
            button->addChild(makeTypeIcon(t));
            button->setStyle<styles::DocTag>(filterTypeIcons[t].help);
        }
    }
    graphColumn->addChild(typeBar_);
    content->addChild(graphColumn);

    auto knobRow = std::make_shared<HListContainer>();
    knobRow->setMarginsHorizontal(0, 0);
    knobRow->setSpacing(23);
    knobRow->setHorizontalAlignment(Center);
    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        knobRow->addChild(knob);
        return knob;
    };
    cutoffKnob_ = makeKnob(model.cutoff);
    qKnob_ = makeKnob(model.q);
    gainKnob_ = makeKnob(model.gain);
    // The arc grows from 0 dB, to either side.
    if (model.gain.mapper)
        gainKnob_->setOrigin(model.gain.mapper->toNormalised(0.0f));
    content->addChild(knobRow);

    auto slopeRow = std::make_shared<HListContainer>();
    slopeRow->setMarginsHorizontal(10, 10);
    slopeRow->setSpacing(15);
    auto slopeLabel = std::make_shared<Label>();
    slopeLabel->setText(L"Filter slope");
    slopeLabel->setVerticalAlignment(Center);
    slopeRow->addChild(slopeLabel);
    slopeDisplay_ = std::make_shared<TipletParameterDisplay>();
    slopeDisplay_->setParameter(shareModelMember(model_, model.slope));
    slopeDisplay_->setHorizontalAlignment(Stretch);
    slopeDisplay_->setStyles(textStyles::medium);
    slopeRow->addChild(slopeDisplay_);
    content->addChild(slopeRow);

    frame.contentArea->addChild(content);

    const auto track = tracker();
    model.cutoff.onValueChanged.connect(track, [this] { onParameterChanged(false); });
    model.type.onValueChanged.connect(track, [this] { onParameterChanged(true); });
    model.q.onValueChanged.connect(track, [this] { onParameterChanged(false); });
    model.gain.onValueChanged.connect(track, [this] { onParameterChanged(false); });
    model.slope.onValueChanged.connect(track, [this] { onParameterChanged(false); });

    sampleRate_ = model.getSampleRate();
    spectrum_->setSampleRate(filterDisplayRate(sampleRate_));
    model.sampleRateChanged.connect(track, [this](double rate) { onSampleRateChanged(rate); });

    updateBodePlot();
    updateGainLook();
    requestUpdate();
}

void FilterPanel::onParameterChanged(bool typeChanged)
{
    updateBodePlot();
    if (typeChanged)
        updateGainLook();
}

void FilterPanel::updateGainLook()
{
    const bool active = filterTypeUsesGain(model_->type.value);
    if (gainKnob_ && gainKnob_->enabled != active)
        gainKnob_->setEnabled(active);
}

void FilterPanel::onSampleRateChanged(double rate)
{
    sampleRate_ = rate;
    if (spectrum_)
        spectrum_->setSampleRate(filterDisplayRate(rate)); // a changed rate redraws the spectrum
    updateBodePlot();
}

void FilterPanel::updateBodePlot()
{
    if (!model_ || !bodePlot_)
        return;
    const FilterEditorModel& m = *model_;
    // The same design the processor makes, for the values it sees (modulation included).
    const auto rate = static_cast<float>(filterDisplayRate(sampleRate_));
    FilterSectionBank bank;
    bank.design(m.type.value, 2 * m.slope.value, filterModulatedValue(m.cutoff), filterModulatedValue(m.q),
                filterModulatedValue(m.gain), rate);
    const std::vector<BiquadCoefficients> sections(bank.sections(), bank.sections() + bank.sectionCount());
    // The mark stays at the knob's own cutoff.
    bodePlot_->setFilters(sections, m.cutoff.value, rate);
    ++curveDesigns_;
}

void FilterPanel::update()
{
    LazyTipletPanel::update();
    requestUpdate();
    if (!model_ || !model_->analysisStream || !spectrum_)
        return;
    FilterAnalysisStream& stream = *model_->analysisStream;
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

} // namespace corvid::filter
