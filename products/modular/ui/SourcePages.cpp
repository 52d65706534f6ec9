/*
 * Builds the LFO and the envelope page of a modulation area from shared helpers, with positions
 * and some help texts supplied by a layout object. Controls are bound to parameters shared from
 * the page's model; the pages listen to a few of these to show, hide, enable or disable controls.
 * Each constructor creates those controls before it first calls the method that adjusts them. A
 * highlight change on the depth display requests an update, and update() tints the plot and
 * requests the next one for as long as tintPlot() returns true.
 */
#include "products/modular/ui/SourcePages.h"

#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/modular/SourceEditorModels.h"
#include "products/modular/ui/SourcePlotters.h"

#include <array>

namespace corvid::modular {

namespace {

// "Depth: " and the percentage; typed text is read as a plain percentage.
class DepthFormatter final : public PercentFormatter<float>
{
public:
    // The value is a fraction, so 0.5 is passed on as 50 and an envelope depth of 3 as 300.
    std::wstring format(float value) const override { return L"Depth: " + formatNumber(false, 0, L"%", value * 100.0f); }
};

// The depth display's view of "Depth", with the depth text.
class DepthProxy final : public ParameterProxy<float>
{
public:
    explicit DepthProxy(std::shared_ptr<Parameter<float, false>> depth)
    {
        setTarget(std::move(depth));
        // The formatter is set on the proxy, so the prefix shows in this view without the shared
        // parameter's formatter being assigned.
        storeValue([this] { formatter = std::make_shared<DepthFormatter>(); });
    }
};

// Modulation sources of the instance itself.
constexpr uint16_t ownSources = 0xFFFF;

void place(UIComponent& c, const Anchor& a)
{
    // A negative value means that the side is not anchored and its margin stays untouched, while 0
    // is a real margin. An anchor with left 10, top 0 and both others at -1 therefore sets two
    // margins.
    if (a.left >= 0)
        c.setMarginLeft(a.left);
    if (a.top >= 0)
        c.setMarginTop(a.top);
    if (a.right >= 0)
        c.setMarginRight(a.right);
    if (a.bottom >= 0)
        c.setMarginBottom(a.bottom);
}

void setHelp(UIComponent& c, const std::wstring& text) { c.setStyle<styles::DocTag>(text); }

std::shared_ptr<Label> caption(const std::wstring& text, const Anchor& at, const std::wstring& help)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    place(*label, at);
    setHelp(*label, help);
    return label;
}

// The depth display both pages share: transparent, in the 11-point text, pulsing only as a
// highlighted target; its selector follows this source, which drives the plot's tint.
std::shared_ptr<TipletParameterDisplay> makeDepthDisplay(const std::shared_ptr<Parameter<float, false>>& depth,
                                                         int32_t sourceIndex, const Anchor& at)
{
    auto display = std::make_shared<TipletParameterDisplay>();
    place(*display, at);
    display->setPadding(4, 7, 4, 7);
    display->setPulseAsSource(false);
    // The display gets a proxy in place of the parameter itself, so that its text can differ while
    // the value is still that of the depth parameter.
    display->setParameter(std::make_shared<DepthProxy>(depth));
    display->setStyles(textStyles::normal);
    display->setStyle<styles::ControlBackgroundColor>(0);
    // This is the same id that makeModulationKnobs() builds from the index. If the two differed,
    // the plot would be tinted for another source than the one whose knobs are shown.
    display->modulationSelector.source = ModulationSourceId{ownSources, uint16_t(sourceIndex)};
    return display;
}

std::shared_ptr<ModulationKnobsPopup> makeModulationKnobs(const EditorModelComponent& model, int32_t sourceIndex,
                                                          const Anchor& at)
{
    auto knobs = std::make_shared<ModulationKnobsPopup>(model.getEditorModel(), false, false);
    // The index is narrowed to 16 bits, as in the depth display, so it has to fit that range.
    knobs->setSourceId(ModulationSourceId{ownSources, uint16_t(sourceIndex)});
    place(*knobs, at);
    knobs->setKnobsPerLine(7);
    return knobs;
}

std::shared_ptr<ThresholdPicker> makeGatePicker(Parameter<float, false>& level, Parameter<float, false>& threshold,
                                                const EditorModelComponent& model, const Anchor& at,
                                                const std::wstring& help)
{
    auto gate = std::make_shared<ThresholdPicker>();
    place(*gate, at);
    gate->setFixedWidth(45);
    // The level feeds the meter and the threshold is what the user sets, both in one control.
    // Callers pass references to parameters of the same model that is used here to share them.
    gate->setVuParameter(model.share(&level));
    gate->setThresholdParameter(model.share(&threshold));
    gate->setText(L"Gate");
    setHelp(*gate, help);
    return gate;
}

// The plot pulses toward the highlight colour while this source is highlighted or selected
// (or its depth is the highlighted target while a source is); returns whether to go on.
bool tintPlot(const TipletParameterDisplay& depth, UIComponent& plotter, const EditorModelComponent& model)
{
    const ModulationSelectorHandler& selector = depth.modulationSelector;
    // Once neither highlight is left, the tint is removed and the result is false, which ends the
    // chain of updates in the calling page.
    if (!selector.isSourceHighlighted() && !selector.isTargetHighlighted()) {
        plotter.clearLayerPaint();
        return false;
    }
    bool tinted = false;
    // Without an editor or its globals, tinted stays false and the plot is drawn plain. An owner
    // of 0 stands for no source being highlighted or selected.
    if (auto editor = model.getEditorModel(); editor && editor->getGlobals()) {
        const GlobalsEditorModel& globals = *editor->getGlobals();
        tinted = globals.highlightedSource.value.owner != 0 || globals.selectedSource.value.owner != 0;
    }
    if (tinted)
        plotter.setLayerPaint(selector.highlightPaint(0.5f));
    else
        plotter.clearLayerPaint();
    // The result is true even when the plot was left untinted. With the depth highlighted as a
    // target and no source chosen yet, the page keeps polling and so notices when the globals
    // change, for which it has no connection.
    return true;
}

// Entering the page or any of its controls shows the link icon; only the page's own leave
// (the pointer leaving its background) hides it: a control's leave passes the page by.
void followHover(ModulationKnobsPopup& knobs, const UIComponent& page, const MouseEvent& event)
{
    if (event.type() == MouseEvent::Enter)
        knobs.setLinkVisible(true);
    else if (event.target().get() == &page)
        knobs.setLinkVisible(false);
}

// The position in this array is the shape value: the loop in the LFO page uses it for the button,
// the icon and the top offset below. A new shape needs an entry in both arrays, at the same index.
const std::array<const wchar_t*, 6> shapeIcons{L"wave_sine.vec",  L"wave_triangle.vec",     L"wave_square.vec",
                                               L"wave_saw.vec",   L"wave_smooth_noise.vec", L"wave_stepped_noise.vec"};
constexpr std::array<float, 6> shapeIconTops{2, 1, 0, 1, 0, 1};

} // namespace

// ---- LFO ----

LfoArea::LfoArea(std::shared_ptr<LfoModulationSourceEditorModel> model, const LfoAreaLayout& layout)
{
    setPaddingLeft(layout.sidePadding);
    setPaddingRight(layout.sidePadding);
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    // Read once and passed on as a plain colour value to the sync labels and the shape icons,
    // which keep it from then on.
    const uint32_t controlBackground = getStyle<styles::ControlBackgroundColor>();
    // The model moves into the member first, because the plotter and the connected handlers all
    // work from model_.
    model_ = std::move(model);
    LfoModulationSourceEditorModel& m = *model_;
    const int32_t sourceIndex = m.source.getIndex();

    plotter_ = std::make_shared<LfoPlotter>(model_);
    place(*plotter_, layout.plotter);
    plotter_->setFixedSize(layout.plotterSize.width, layout.plotterSize.height);
    setHelp(*plotter_, layout.plotterHelp);
    addChild(plotter_);

    rateDisplay_ = std::make_shared<TipletParameterDisplay>();
    rateDisplay_->setParameter(m.share(&m.rate));
    rateDisplay_->setDragSensitivity(0.2f);
    place(*rateDisplay_, layout.rate);
    rateDisplay_->setFixedSize(107, 37);
    auto stripe = std::make_shared<ParameterValueStripe>();
    // The stripe is bound to the same rate parameter as the display it lies in, so both show one
    // value.
    stripe->setParameter(m.share(&m.rate));
    stripe->setMarginTop(0);
    stripe->setMarginLeft(0);
    stripe->setMarginRight(0);
    rateDisplay_->addChild(stripe);
    addChild(rateDisplay_);

    syncRateDisplay_ = std::make_shared<TipletFractionDisplay>();
    syncRateDisplay_->setNumeratorParameter(m.share(&m.rateNumerator));
    syncRateDisplay_->setNumeratorSensitivity(0.2f);
    syncRateDisplay_->setDenominatorParameter(m.share(&m.rateDenominator));
    syncRateDisplay_->setDenominatorSensitivity(2.0f);
    // This has the same anchor and size as the free rate display, so the two lie on top of each
    // other. onSyncModeChanged() decides which of them is seen.
    place(*syncRateDisplay_, layout.rate);
    syncRateDisplay_->setFixedSize(107, 37);
    setHelp(*syncRateDisplay_, L"Adjust the synched LFO rate by changing both the upper (beat) and the lower "
                               L"(beats per bar) numbers individually.");
    addChild(syncRateDisplay_);

    auto syncBar = std::make_shared<TipletButtonBar>(0, m.share(&m.syncMode),
                                                     ButtonBarCorner::bottomLeft | ButtonBarCorner::bottomRight);
    place(*syncBar, layout.syncBar);
    syncBar->setFixedSize(107, 19);
    const wchar_t* syncHelp[] = {L"Set the frequency of the LFO freely without respect to the tempo.",
                                 L"Synchronize the LFO with the tempo."};
    // The value selects both the button and its help text, so the list must stay within the two
    // entries of syncHelp. A value without a button is skipped.
    for (int32_t value : {0, 1}) {
        auto button = syncBar->button(value);
        if (!button)
            continue;
        auto label = std::make_shared<Label>();
        // Without a formatter the label stays empty, but the button still gets its help text.
        label->setText(m.syncMode.formatter ? m.syncMode.formatter->format(value) : std::wstring());
        label->setMargins(0);
        label->setHorizontalAlignment(Center);
        label->setVerticalAlignment(Center);
        label->setStyle<styles::TextColor>(controlBackground);
        label->setStyle<styles::TextCase>(1);
        button->addChild(label);
        setHelp(*button, syncHelp[value]);
    }
    addChild(syncBar);
    // The handler touches both rate displays, so it is connected after they exist. The direct call
    // below applies the value the model already has, for which no change event arrives.
    m.syncMode.onValueChanged.connect(tracker(), [this] { onSyncModeChanged(); });
    onSyncModeChanged();

    modulationKnobs_ = makeModulationKnobs(m, sourceIndex, layout.modulationKnobs);
    addChild(modulationKnobs_);

    depthDisplay_ = makeDepthDisplay(m.share(&m.depth), sourceIndex, layout.depth);
    // The depth display's selector is what tells the page about highlighting; tintPlot() later
    // reads the same selector.
    depthDisplay_->modulationSelector.onHighlightChanged.connect(tracker(), [this] { onHighlightChanged(); });
    setHelp(*depthDisplay_, L"Scale the output of the LFO.");
    addChild(depthDisplay_);

    phaseKnob_ = std::make_shared<TipletKnob>();
    phaseKnob_->setSizeVariant(1);
    place(*phaseKnob_, layout.phaseKnob);
    phaseKnob_->setParameter(m.share(&m.phase));
    phaseKnob_->setOrigin(0.5f);
    phaseKnob_->setShowLabel(false);
    setHelp(*phaseKnob_, L"Set the phase offset of the LFO.");
    addChild(phaseKnob_);
    addChild(caption(L"Phase", layout.phaseLabel, L"Set the phase offset of the LFO."));

    auto retrigger = std::make_shared<TipletListPicker>();
    place(*retrigger, layout.retrigger);
    retrigger->setFixedWidth(70);
    retrigger->setParameter(m.share(&m.retrigger));
    retrigger->setAlignment(0);
    addChild(retrigger);

    inputSelector_ = std::make_shared<TipletInputSelector>();
    place(*inputSelector_, layout.inputSelector);
    inputSelector_->setFixedWidth(70);
    inputSelector_->setSelector(m.share(&m.selector));
    setHelp(*inputSelector_, L"Select the input source for determining when to retrigger.");
    addChild(inputSelector_);

    gatePicker_ = makeGatePicker(m.inputLevel, m.threshold, m, layout.gatePicker,
                                 L"Set the level of the source to provoke a retrigger.");
    addChild(gatePicker_);

    auto shapeBar = std::make_shared<TipletButtonBar>(0, m.share(&m.shape),
                                                      ButtonBarCorner::bottomLeft | ButtonBarCorner::bottomRight);
    place(*shapeBar, layout.shapeBar);
    shapeBar->setFixedSize(layout.shapeBarSize.width, layout.shapeBarSize.height);
    for (int32_t value = 0; value < int32_t(shapeIcons.size()); ++value) {
        // A missing icon leaves its button empty.
        const std::string& bytes = Resource::get(layout.iconFolder + shapeIcons[size_t(value)])->bytes;
        auto button = shapeBar->button(value);
        if (bytes.empty() || !button)
            continue;
        auto icon = std::make_shared<VectorDrawing>(std::string_view(bytes));
        icon->setMarginTop(shapeIconTops[size_t(value)]);
        icon->setHorizontalAlignment(Center);
        icon->setVerticalAlignment(Center);
        // The icons' own colours and stroke widths are overridden, so that they match the text
        // colour of the sync labels.
        icon->setOverrideColor(true);
        icon->setColor(controlBackground);
        icon->setOverrideStrokeWidth(true);
        icon->setStrokeWidth(1.01f);
        button->addChild(icon);
    }
    addChild(shapeBar);

    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHoverChanged(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHoverChanged(e); });
    // Retrigger and shape affect different controls but share one handler, which sets all of them
    // again. The call below brings them in line with the initial values.
    m.retrigger.onValueChanged.connect(tracker(), [this] { updateEnabledControls(); });
    m.shape.onValueChanged.connect(tracker(), [this] { updateEnabledControls(); });
    updateEnabledControls();
}

LfoArea::~LfoArea() = default;

void LfoArea::onSyncModeChanged()
{
    const int32_t mode = model_->syncMode.value;
    // With a value that is neither of the two modes, the displays keep their present visibility
    // instead of falling back to one of them.
    if (mode != LfoModulationSourceConstants::freeRunning && mode != LfoModulationSourceConstants::synchronised)
        return;
    const bool free = mode == LfoModulationSourceConstants::freeRunning;
    rateDisplay_->setVisibility(free ? Visible : Hidden);
    syncRateDisplay_->setVisibility(free ? Hidden : Visible);
}

void LfoArea::updateEnabledControls()
{
    // With retriggering off, the input and the gate level have nothing to trigger, so both are
    // disabled. The phase knob follows the shape alone and is disabled for the two noise shapes,
    // whatever the retrigger setting.
    const bool retriggers = model_->retrigger.value != LfoModulationSourceConstants::off;
    inputSelector_->setEnabled(retriggers);
    gatePicker_->setEnabled(retriggers);
    const int32_t shape = model_->shape.value;
    phaseKnob_->setEnabled(shape != LfoModulationSourceConstants::smoothNoise
                           && shape != LfoModulationSourceConstants::steppedNoise);
}

void LfoArea::onHoverChanged(MouseEvent& event) { followHover(*modulationKnobs_, *this, event); }

void LfoArea::onHighlightChanged()
{
    // The request leads to update(), where the tint is set or cleared. This is needed when a
    // highlight ends as well, since that run removes the tint.
    requestUpdate();
    redraw();
}

void LfoArea::update()
{
    UIComponent::update();
    // Asking again from inside the update keeps the pulse moving, because the highlight paint is
    // computed anew in each run. The chain stops by itself when tintPlot() returns false, and the
    // next highlight change starts it again.
    if (tintPlot(*depthDisplay_, *plotter_, *model_))
        requestUpdate();
}

// ---- envelope ----

EnvelopeArea::EnvelopeArea(std::shared_ptr<EnvelopeModulationSourceEditorModel> model,
                           const EnvelopeAreaLayout& layout)
{
    setPaddingLeft(layout.sidePadding);
    setPaddingRight(layout.sidePadding);
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    model_ = std::move(model);
    EnvelopeModulationSourceEditorModel& m = *model_;
    const int32_t sourceIndex = m.source.getIndex();

    plotter_ = std::make_shared<EnvelopePlotter>(model_);
    place(*plotter_, layout.plotter);
    plotter_->setFixedSize(layout.plotterSize.width, layout.plotterSize.height);
    setHelp(*plotter_, layout.plotterHelp);
    addChild(plotter_);

    modulationKnobs_ = makeModulationKnobs(m, sourceIndex, layout.modulationKnobs);
    addChild(modulationKnobs_);

    depthDisplay_ = makeDepthDisplay(m.share(&m.depth), sourceIndex, layout.depth);
    depthDisplay_->setDragSensitivity(0.33333f);
    // The palette's text colour is read here once and stored as this display's active colour.
    depthDisplay_->setStyle<styles::ActiveColor>(themePalette().text);
    depthDisplay_->modulationSelector.onHighlightChanged.connect(tracker(), [this] { onHighlightChanged(); });
    setHelp(*depthDisplay_, L"Scale the output of the Envelope. Up to 300%.");
    addChild(depthDisplay_);

    auto row = std::make_shared<HListContainer>();
    row->setSpacing(13);
    place(*row, layout.sliderRow);
    const struct
    {
        const wchar_t* caption;
        Parameter<float, false>* parameter;
        const wchar_t* help;
        // Where to keep the slider, or null if the page need not reach it later. Decay and sustain
        // are kept because the mode switches them; attack and release are not.
        std::shared_ptr<TipletSlider>* kept;
    } sliders[] = {{L"A", &m.attack, L"Attack", nullptr},
                   {L"D", &m.decay, L"Decay", &decaySlider_},
                   {L"S", &m.sustain, L"Sustain", &sustainSlider_},
                   {L"R", &m.release, L"Release", nullptr}};
    for (const auto& s : sliders) {
        auto slider = std::make_shared<TipletSlider>();
        slider->setMarginsVertical(0, 0);
        slider->setParameter(m.share(s.parameter));
        slider->setLabelText(s.caption);
        setHelp(*slider, s.help);
        row->addChild(slider);
        // The two kept members must be filled before updateAdsrControls() runs, as it dereferences
        // them without a check.
        if (s.kept)
            *s.kept = slider;
    }
    addChild(row);

    auto mode = std::make_shared<TipletListPicker>();
    mode->setParameter(m.share(&m.mode));
    place(*mode, layout.mode);
    mode->setFixedWidth(70);
    mode->setShowTitle(true);
    mode->setAlignment(0);
    mode->setOrientation(1);
    // An empty help text in the layout means that no help tag is set on the picker at all.
    if (!layout.modeHelp.empty())
        setHelp(*mode, layout.modeHelp);
    addChild(mode);

    curvePicker_ = std::make_shared<TipletListPicker>();
    curvePicker_->setParameter(m.share(&m.linear));
    place(*curvePicker_, layout.curvePicker);
    curvePicker_->setFixedSize(64, 14);
    curvePicker_->setShowTitle(false);
    curvePicker_->setOrientation(0);
    addChild(curvePicker_);
    addChild(caption(L"Curve", layout.curveLabel, L"Set the profile of the ADSR curve."));

    legatoPicker_ = std::make_shared<TipletListPicker>();
    legatoPicker_->setParameter(m.share(&m.legato));
    place(*legatoPicker_, layout.legatoPicker);
    legatoPicker_->setFixedSize(64, 14);
    legatoPicker_->setShowTitle(false);
    // The legato choices are shown in reversed order, unlike those of the curve picker, which
    // otherwise has the same size and orientation.
    legatoPicker_->setReversed(true);
    legatoPicker_->setOrientation(0);
    addChild(legatoPicker_);
    addChild(caption(L"Legato", layout.legatoLabel,
                     L"OFF: New triggers start the ADSR curve from 0 dB. ON: New triggers start the ADSR curve "
                     L"from the current level."));

    inputSelector_ = std::make_shared<TipletInputSelector>();
    inputSelector_->setSelector(m.share(&m.selector));
    place(*inputSelector_, layout.inputSelector);
    inputSelector_->setFixedWidth(70);
    setHelp(*inputSelector_, layout.inputSelectorHelp);
    addChild(inputSelector_);

    gatePicker_ = makeGatePicker(m.inputLevel, m.threshold, m, layout.gatePicker,
                                 L"Set the level of the source to trigger a ADSR curve on the Envelope output.");
    addChild(gatePicker_);

    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHoverChanged(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHoverChanged(e); });
    // Connected last, because the handler needs the decay and sustain sliders, both small pickers
    // and the gate picker. The call below sets their state for the initial mode.
    m.mode.onValueChanged.connect(tracker(), [this] { updateAdsrControls(); });
    updateAdsrControls();
}

EnvelopeArea::~EnvelopeArea() = default;

void EnvelopeArea::updateAdsrControls()
{
    // Mode 2 is the one that uses the full ADSR curve. In mode 1, for example, all five controls
    // below are disabled, while attack and release stay usable because nothing here touches them.
    const bool adsr = model_->mode.value == 2;
    decaySlider_->setEnabled(adsr);
    sustainSlider_->setEnabled(adsr);
    gatePicker_->setEnabled(adsr);
    curvePicker_->setEnabled(adsr);
    legatoPicker_->setEnabled(adsr);
}

void EnvelopeArea::onHoverChanged(MouseEvent& event) { followHover(*modulationKnobs_, *this, event); }

void EnvelopeArea::onHighlightChanged()
{
    // As on the LFO page, this starts the chain of updates when a highlight begins and gives the
    // run that clears the tint when it ends.
    requestUpdate();
    redraw();
}

void EnvelopeArea::update()
{
    UIComponent::update();
    // Another update is requested only while the depth display is highlighted as source or target,
    // so an idle page does not keep itself updating.
    if (tintPlot(*depthDisplay_, *plotter_, *model_))
        requestUpdate();
}

} // namespace corvid::modular
