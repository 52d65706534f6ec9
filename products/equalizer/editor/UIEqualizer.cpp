/*
 * Shows the equalizer's response and output spectrum in a compact panel and opens the full editor
 * in a separate window. The content is built on demand, and the methods that depend on it return
 * early while it is absent. Parameter changes merely mark the curves dirty, and commitProperties()
 * then recomputes them, while rate changes recompute them at once. The spectrum runs on its own
 * path: each update() drains the model's sample stream and requests the next update. The window is
 * held weakly, so it can disappear without the panel being told.
 */
#include "products/equalizer/editor/UIEqualizer.h"

#include "engine/core/dsp/FilterDesign.h"
#include "engine/platform/Colour.h"
#include "engine/platform/Resources.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/LargeViewWindowPanel.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::equalizer {

namespace {

using S = FilterSectionConstants;

// The module frame without the product colour along its top.
class EqualizerFrame : public UITiplet
{
public:
    using UITiplet::UITiplet;
    void paint(Canvas& canvas) override { paintBackground(canvas, 0); }
};

} // namespace

// The cast yields null for a different kind of controller, and the model is then null too. model_
// is initialised from controller_, so controller_ must stay declared before it.
UIEqualizer::UIEqualizer(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight), controller_(std::dynamic_pointer_cast<EqualizerController>(controller)),
      model_(controller_ ? controller_->editorModel : nullptr)
{
}

UIEqualizer::~UIEqualizer() { closeLargeEditor(); }

// The large editor cannot be opened until an editor has been set here. A refresh request closes
// its window.
void UIEqualizer::setEditor(Editor* editor)
{
    editor_ = editor;
    if (editor_)
        editor_->onRefreshRequested.connect(tracker(), [this] { closeLargeEditor(); });
}

std::shared_ptr<UITiplet> UIEqualizer::makeFrame(HostContext context)
{
    return std::make_shared<EqualizerFrame>(controller(), context);
}

// Without a model the frame stays empty, and the view and plots stay null, which the other methods
// test for.
void UIEqualizer::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    const ThemePalette& theme = themePalette();
    frame.createHeader(L"", L"Equalizer");
    // The flag is written as a plain field, so the frame has to be told by hand that it changed,
    // using the field's address.
    frame.showSettingsButton = false;
    frame.invalidate(&frame.showSettingsButton);
    frame.redraw();

    auto logoBox = std::make_shared<UIComponent>();
    logoBox->setVerticalAlignment(Stretch);
    logoBox->setHorizontalAlignment(Center);
    logoBox->setFixedWidth(65);
    logoBox->setClipChildren(true);
    auto logo = std::make_shared<VectorDrawing>();
    if (const Resource* bytes = Resource::get(L"wpeq/logo.vec"))
        logo->load(bytes->bytes);
    logo->setMarginsLeftTop(-25, 2);
    logo->setScale(0.7f);
    logo->setMouseEnabled(false);
    logo->setColor(theme.handle);
    logo->setOverrideColor(true);
    logoBox->addChild(logo);
    frame.headerRow()->insertChild(0, logoBox);

    auto column = std::make_shared<VListContainer>();
    column->setVerticalAlignment(Start);
    column->setMarginsVertical(4, 6);
    column->setMarginsHorizontal(5, 5);
    column->setBackgroundColor(theme.control_background);

    presetArea_ = std::make_shared<SmallPresetArea>(
        controller(), std::dynamic_pointer_cast<TipletSettingsPanel>(frame.settingsPanel()));
    presetArea_->setHorizontalAlignment(Stretch);
    presetArea_->onEditClicked().connect(tracker(), [this] { openLargeEditor(); });
    column->addChild(presetArea_);

    auto strip = std::make_shared<UIComponent>();
    strip->setHorizontalAlignment(Stretch);
    strip->setFixedHeight(stripHeight);
    strip->setPaddingBottom(5);
    spectrumView_ = std::make_shared<SpectrumView2<11>>();
    spectrumView_->setMargins(0);
    spectrumView_->setMouseEnabled(false);
    spectrumView_->setStrokeEnabled(false);
    spectrumView_->setMinFrequency(20);
    spectrumView_->setMaxFrequency(20000);
    spectrumView_->setFalloff(80);
    spectrumView_->setBackgroundColor(blendColors(theme.control_background, theme.active, 16.0f / 255.0f));
    strip->addChild(spectrumView_);
    // Spectrum and plots all have zero margins and so share the strip's area; the plots are added
    // after the spectrum to lie over it.
    for (size_t c = 0; c < 2; ++c) {
        auto plot = std::make_shared<BodePlot>();
        plot->setMargins(0);
        plot->setMouseEnabled(false);
        plot->setFill(false);
        plot->setStrokeWidth(1.1f);
        plot->setStep(2);
        plot->setStyle<styles::ActiveColor>(theme.text);
        plot->setStyle<styles::PanelBackgroundColor>(0u);
        plot->setStyle<styles::MainBackgroundColor>(c == 0 ? theme.main_background : 0u);
        // Holds only until updateBodePlots() sets a range that fits the sections.
        plot->setRange(-16, 16, 20, 20000);
        channelPlots_[c] = plot;
        strip->addChild(plot);
    }
    column->addChild(strip);

    auto knobs = std::make_shared<HListContainer>();
    knobs->setMarginsHorizontal(5, 5);
    knobs->setPadding(5, 2, 5, 2);
    knobs->setSpacing(5);
    addParameterKnob(*knobs, model_->share(&model_->offset));
    addParameterKnob(*knobs, model_->share(&model_->gain));
    addParameterKnob(*knobs, model_->share(&model_->mix));
    column->addChild(knobs);
    frame.contentArea->addChild(column);

    const auto self = tracker();
    // The oversampling setting enters the design rate just as the sample rate does, so both share
    // one handler.
    model_->sampleRateChanged.connect(self, [this] { onRateChanged(); });
    model_->oversample.onValueChanged.connect(self, [this] { onRateChanged(); });
    // The curves depend on mix and offset but not on the model's overall gain, which therefore has
    // no connection here.
    model_->mix.onValueChanged.connect(self, [this] { markCurvesDirty(); });
    model_->offset.onValueChanged.connect(self, [this] { markCurvesDirty(); });
    for (auto& s : model_->sections) {
        // These are the section parameters that updateBodePlots() reads. One newly read there must
        // be added here too, or the curves go stale when it changes.
        for (ParameterBase* p : std::initializer_list<ParameterBase*>{&s.active, &s.enabled, &s.type, &s.cutoff,
                                                                       &s.gain, &s.rollOff, &s.q, &s.stereo})
            p->onValueChanged.connect(self, [this] { markCurvesDirty(); });
    }

    spectrumView_->setSampleRate(float(model_->getSampleRate()));
    updateBodePlots();
    markCurvesDirty();
    // Starts the chain of updates that update() keeps going by requesting the next one itself.
    requestUpdate();
}

void UIEqualizer::addParameterKnob(UIComponent& row, const std::shared_ptr<Parameter<float, false>>& parameter)
{
    const ThemePalette& theme = themePalette();
    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(Stretch);
    column->setStyle<styles::DocTag>(parameter->name.str());
    auto knob = std::make_shared<TipletKnob>();
    knob->setHorizontalAlignment(Center);
    knob->setSizeVariant(2);
    knob->setShowLabel(false);
    const uint32_t background = getStyle<styles::ControlBackgroundColor>();
    const uint32_t active = getStyle<styles::ActiveColor>();
    // A style colour of 0 counts as unset, and the theme's colour takes its place.
    knob->setStyle<styles::PanelBackgroundColor>(background ? background : theme.control_background);
    knob->setStyle<styles::EncoderColor>(blendColors(active, background, 0.5f));
    knob->setParameter(parameter);
    column->addChild(knob);
    auto label = std::make_shared<Label>();
    label->setHorizontalAlignment(Center);
    label->setFixedWidth(40);
    label->setTextAlignment(Label::Center);
    label->setText(parameter->name.str());
    column->addChild(label);
    row.addChild(column);
}

// The field's address serves as the key, and commitProperties() looks for the same address; the
// number stored in it is not used.
void UIEqualizer::markCurvesDirty() { invalidate(&curvesDirty_); }

void UIEqualizer::onRateChanged()
{
    if (!spectrumView_)
        return;
    spectrumView_->setSampleRate(float(model_->getSampleRate()));
    updateBodePlots();
    markCurvesDirty();
}

// Designs every active and enabled section at the current design rate, collects the stages in one
// weighted list per channel and gives both plots the same decibel range, so their curves can be
// compared.
void UIEqualizer::updateBodePlots()
{
    if (!model_ || !channelPlots_[0])
        return;
    auto& m = *model_;
    designRate_ = computeDesignRate(m.getSampleRate(), m.oversample.value);
    // The offset acts as one common factor on all cutoff frequencies.
    const float factor = frequencyFactor(currentOf(m.offset));
    const float mix = currentOf(m.mix);
    float range = minimumRangeDb;
    std::vector<BodePlotSection> lists[2];
    std::array<BiquadCoefficients, maxSectionStages> designed;
    for (auto& s : m.sections) {
        // An inactive section affects neither the curves nor the range.
        if (!s.active.value)
            continue;
        const int32_t type = s.type.value;
        const float frequency = effectiveCutoff(currentOf(s.cutoff), factor);
        const float q = qFromNorm(type, currentOf(s.q));
        const float gain = currentOf(s.gain);
        // Leaves 10 % of headroom: a gain of 12 or -12 dB asks for 13.2, while 7 dB asks for 7.7
        // and the minimum of 8.5 stands. The gain is taken before mix, so turning mix does not
        // rescale the plot.
        if (type == S::lowShelf || type == S::peak || type == S::highShelf)
            range = std::max(range, std::fabs(gain) * 1.1f);
        else if (type == S::highCut || type == S::lowCut)
            range = std::max(range, 22.0f * std::log10(q));
        // Comes after the range has been worked out, so switching a section off and on leaves the
        // scale unchanged.
        if (!s.enabled.value)
            continue;
        // Mix scales the gain in decibels before the design: 12 dB at a mix of 0.5 is designed as
        // 6 dB. The call returns how many stages of the reused array are filled.
        const int n = designFilterCascade(sectionKind(type), sectionOrder(s.rollOff.value), designed.data(), designRate_,
                                          frequency, q, gain * mix);
        const int32_t stereo = s.stereo.value;
        // Each stage enters both lists, with weight 0 for the channel the section does not act on.
        // A section set to S::b thus weighs 0 in the first list and 1 in the second.
        for (int i = 0; i < n; ++i) {
            lists[0].push_back({designed[size_t(i)], stereo == S::b ? 0.0f : 1.0f});
            lists[1].push_back({designed[size_t(i)], stereo == S::a ? 0.0f : 1.0f});
        }
    }
    rangeDb_ = range;
    for (size_t c = 0; c < 2; ++c) {
        channelPlots_[c]->setWeightedFilters(lists[c], 0, float(designRate_));
        channelPlots_[c]->setRange(-range, range, 20, 20000);
    }
}

bool UIEqualizer::feedSpectrum()
{
    if (!model_ || !model_->monoStream || !spectrumView_)
        return false;
    auto& stream = *model_->monoStream;
    int n = stream.available();
    // Exactly 512 waiting samples are not enough; the loop below relies on having more than one
    // block at its start.
    if (n <= hop)
        return false;
    // With 1300 samples waiting, two blocks are read and 276 remain for a later call. The buffer
    // holds four blocks and the position moves by whole blocks, so a read never runs past the end.
    do {
        stream.read(analysisBuffer_.data() + analysisWritePos_, std::min(n, hop));
        analysisWritePos_ = (analysisWritePos_ + hop) % analysisSize;
        n -= hop;
    } while (n > hop);
    // Runs once after all blocks are in. The write position now marks the oldest sample, where the
    // 2048 samples begin in time order.
    spectrumView_->analyze(analysisBuffer_, analysisWritePos_, 1, analysisSize);
    return true;
}

void UIEqualizer::update()
{
    LazyTipletPanel::update();
    feedSpectrum();
    requestUpdate();
}

void UIEqualizer::commitProperties(const DirtyFlags& flags)
{
    LazyTipletPanel::commitProperties(flags);
    if (flags.contains(&curvesDirty_))
        updateBodePlots();
}

// Keeps to one window: an existing one is brought to the front, and a new one is built only if
// none is left.
void UIEqualizer::openLargeEditor()
{
    if (!editor_ || !controller_)
        return;
    if (const auto open = largeEditorPopup_.lock()) {
        if (const auto window = open->window()) {
            window->bringToFront();
            return;
        }
    }
    auto sizeHandler = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    sizeHandler->setResizeMode(WindowSizeHandler::FreeSize);
    auto large = std::make_shared<UIEqualizerLarge>(controller_, sizeHandler);
    large->setMargins(0);
    // A panel that belongs to no UI cannot show a popup, so nothing is opened.
    const auto shownIn = ui();
    if (!shownIn)
        return;
    const Point anchor = windowToLocal({50, 50});
    auto popup = showPopupWindow(tracker(), large, PopupHost::NonModal | PopupHost::TitledWindow, PopupHost::Resizable,
                                 0, anchor.x, anchor.y);
    if (!popup)
        return;
    // Stored before the checks that follow, so closeLargeEditor() can still reach the popup if one
    // of them returns early.
    largeEditorPopup_ = popup;
    const auto window = popup->window();
    const auto& popupUI = popup->popupUI();
    if (!window || !popupUI)
        return;
    const auto& root = popupUI->root();
    // The default size has to come before restoreSize(), or it would overwrite the restored one.
    root->setFixedSize(UIEqualizerLarge::width, UIEqualizerLarge::height);
    root->setMinSize(UIEqualizerLarge::width, largeEditorMinimumHeight);
    auto blocker = std::make_shared<ModalBlocker>();
    blocker->setMargins(0);
    root->addChild(blocker);
    usePopupLayerOf(*root, *large);
    sizeHandler->attach(popupUI);
    window->setTitle(model_->getDescriptor().product.getName());
    sizeHandler->restoreSize();
    // Lays the window out at its final size before it is centred.
    popupUI->validate();
    window->center();
    window->bringToFront();
    editor_->connectModulationArea(popupUI);
}

// Does nothing when no window is open, so the destructor and the refresh handler can call it at
// any time.
void UIEqualizer::closeLargeEditor()
{
    if (const auto open = largeEditorPopup_.lock())
        open->close();
    largeEditorPopup_.reset();
}

} // namespace corvid::equalizer
