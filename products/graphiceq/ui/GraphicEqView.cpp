/*
 * Draws two sets of band gains as filter curves with draggable handles over live and reference
 * spectra, and turns pointer input on the plot into signals for whichever tool listens. Model,
 * axis and edit-mode changes only mark dirty keys; commitProperties later works through them in
 * one pass, with the axes first, then refreshCurves, then the crosshair. refreshCurves designs the
 * filter sections that the curves and responseAt share. A press opens an undo group before its
 * signal goes out and the drag end closes it after the release signal, so a tool's edits form one
 * entry. Spectra run on their own loop, in which update asks for its next call as long as a model
 * is bound and spectra are enabled.
 */
#include "products/graphiceq/ui/GraphicEqView.h"

#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/StateStream.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/plot/Grid.h"
#include "engine/ui/toolkit/KeptBackdrop.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/FilterHandle.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"
#include "products/graphiceq/ui/GraphicEqCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid::graphiceq {

namespace {

// Dirty keys of the view's own refresh steps.
const char bodeKey = 0;
// The addresses of these constants are the keys, not their values, which are all 0. Each must
// therefore stay a separate object and be passed by pointer.
const char xViewKey = 0;
const char yViewKey = 0;
const char crosshairKey = 0;

constexpr int32_t bandCount = kBands;
// Handle tags hold row * 65536 + band, and onHandleHover takes them apart by division and
// remainder: row 1, band 5 gives 65541, which splits back into 1 and 5. The factor has to stay
// above the band count for that to work.
constexpr int32_t handleIdRow = 65536;

const std::wstring selectedHandlesText = L"Click and drag to adjust gain of selected handles.";

std::wstring bandHandleText(int band) { return L"Click and drag to adjust gain at " + bandLongText(band) + L"."; }

// Shared look of all four curves. Additive blending lets the colours of the two sets sum where
// they cross, so neither hides the other.
void setupCurve(BodePlot& curve, bool fill, float strokeWidth)
{
    curve.setMargins(0, 0, 0, 0);
    curve.setMouseEnabled(false);
    curve.setFill(fill);
    curve.setFillToBottom(false);
    curve.setStroke(true);
    curve.setStrokeWidth(strokeWidth);
    curve.setFillOpacity(0.75f);
    curve.setStyle<styles::PanelBackgroundColor>(0);
    curve.setStyle<styles::MainBackgroundColor>(0);
    curve.setBlendMode(static_cast<int32_t>(BlendMode::Plus));
    curve.setPointCount(GraphicEqView::curvePoints);
    // A band change redraws one set's two curves: the other two, and the spectra, are put
    // back from their pictures.
    curve.setKeepsPicture(true);
}

// Replaces the top byte and keeps the colour: 0xFF3A3938 with alpha 0x80 becomes 0x803A3938. Alpha
// must lie in 0..255, since higher bits are shifted out and 256 would come out as fully
// transparent.
uint32_t withAlpha(uint32_t color, uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

} // namespace

// ---- GraphicEqView ----

GraphicEqView::GraphicEqView()
{
    // The edit mode is a parameter owned by the view, not the model, and its save scope keeps it
    // out of saved state. A change marks the curves dirty because refreshCurves decides from the
    // mode which handles show and which set is dimmed.
    editMode_ = std::make_shared<Parameter<EditMode, true>>();
    editMode_->setup(L"Edit Mode", bothSets, std::make_shared<EnumMapper<EditMode>>(3),
                     std::make_shared<RawFormatter<int32_t>>(false, 3, L""), false, L"", false, 0, SaveScope::never,
                     true);
    editMode_->onValueChanged.connect(tracker(), [this] { invalidate(&bodeKey); });

    // designSections writes through raw data pointers, so each vector needs its full length before
    // the first refresh.
    sectionsMixA_.resize(bandCount);
    sectionsMixB_.resize(bandCount);
    sectionsFullA_.resize(bandCount);
    sectionsFullB_.resize(bandCount);

    frequencyAxis_ = std::make_shared<FrequencyAxis>();
    noteFormatter_ = std::make_shared<NoteAxisFormatter>();
    gainAxis_ = std::make_shared<GainAxis>();
    frequencyAxis_->onChanged().connect(tracker(), [this] { onAxisChanged(&xViewKey); });
    gainAxis_->onChanged().connect(tracker(), [this] { onAxisChanged(&yViewKey); });
    gainAxisHandler_.setAxis(gainAxis_);
    gainAxisHandler_.setVertical(true);

    // Creates the gain labels and the handles, so the axis handler's target and the handle
    // connections below can only be set afterwards.
    buildChildren();
    gainAxisHandler_.setTarget(strips_.gainLabels);

    for (const auto& handle : handles_) {
        // Dragging counts as hovering, which keeps the crosshair on the handle while its gain
        // changes.
        handle->dragHandler().onDrag.connect(
            tracker(), [this](DragHandler& h, MouseEvent& e) { onHandleHover(h, e); });
        handle->dragHandler().onEnter.connect(
            tracker(), [this](DragHandler& h, MouseEvent& e) { onHandleHover(h, e); });
    }

    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { attachToWindow(ui); });
    onDetached().connect(tracker(), [this] { detachFromWindow(); });
    // Starts the spectrum loop. Without a model the first update returns without asking for
    // another, and setModel starts it again.
    requestUpdate();
}

GraphicEqView::~GraphicEqView()
{
    // A press whose drag never ended (window closed with the button held) must not leave
    // the history grouping every later edit into one entry.
    endPressGroup();
    // Both tokens go before any member is destroyed, so no model or window signal can call into a
    // view that is partly gone.
    modelToken_.reset();
    windowToken_.reset();
    // The tracker's capture-lost end must not reach the half-destroyed view.
    destroying_ = true;
    dragTracker_.detach();
}

// The order in which layers are added is the paint order: grid, spectra, full-strength curves, Mix
// curves and, on top, the handles.
void GraphicEqView::buildChildren()
{
    const uint32_t passive = getStyle<styles::PassiveColor>();
    const uint32_t active = getStyle<styles::ActiveColor>();

    plotArea_ = makeGraphArea(marginTop, marginRight, marginBottom, marginLeft,
                              getStyle<styles::PanelBackgroundColor>());

    grid_ = std::make_shared<Grid>();
    grid_->setMargins(0, 0, 0, 0);
    grid_->setClipChildren(true);
    grid_->setMajorColor(0xFF595653);
    grid_->setMinorColor(0xFF3A3938);
    grid_->setMajorStepY(12.0);
    plotArea_->addChild(grid_);

    spectrumLayer_ = makeGraphLayer();
    const auto dash = DashEffect::make({8, 3, 8, 3}, 0);
    for (auto* display : {&referenceA_, &referenceB_, &liveA_, &liveB_}) {
        *display = std::make_shared<ReferenceSpectrumView>();
        auto& d = **display;
        d.setMargins(0, 0, 0, 0);
        d.setMouseEnabled(false);
        d.setBlendMode(static_cast<int32_t>(BlendMode::Plus));
        d.setBandCount(512);
        d.setKeepsPicture(true);
        d.clearHeld();
        spectrumLayer_->addChild(*display);
    }
    // Reference spectra are dashed outlines without fill, which tells them apart from the live
    // ones drawn in the same layer.
    for (auto* reference : {&referenceA_, &referenceB_}) {
        (*reference)->setFillEnabled(false);
        (*reference)->setStrokeEnabled(true);
        (*reference)->setStrokeWidth(2.0f);
        (*reference)->setPathEffect(dash);
    }
    // Until a display holds something above the floor the four paint nothing, and their layer
    // would only lay a plot-sized transparent group over the plot (a window opened with the
    // host stopped never needs it).
    spectrumLayer_->setVisibility(Hidden);
    plotArea_->addChild(spectrumLayer_);

    fullCurveLayer_ = makeGraphLayer();
    fullCurveA_ = std::make_shared<BodePlot>();
    fullCurveB_ = std::make_shared<BodePlot>();
    for (const auto& curve : {fullCurveA_, fullCurveB_}) {
        setupCurve(*curve, true, 0.75f);
        fullCurveLayer_->addChild(curve);
    }
    plotArea_->addChild(fullCurveLayer_);

    auto mixLayer = std::make_shared<AddedCurveLayer>();
    mixCurveLayer_ = mixLayer;
    // Mix moves only these two curves: what lies under them is put back, not painted again.
    setKeepsBackdrop(*mixCurveLayer_, true);
    for (int row = 0; row < 2; ++row) {
        auto curve = std::make_shared<GraphicEqCurve>();
        setupCurve(*curve, false, 1.5f);
        // A Mix change repaints the strips along the old and new curves, not the whole plot.
        curve->setRepaintsOnlyCurve(true);
        mixLayer->addCurve(curve);
        (row == 0 ? mixCurveA_ : mixCurveB_) = curve;
    }
    plotArea_->addChild(mixCurveLayer_);

    handleLayer_ = makeGraphLayer();
    handleLayer_->setMouseEnabled(false);
    handles_.reserve(2 * bandCount);
    // The zeros match the band texts given to the handles below. refreshHandleStates compares
    // against these flags and would skip a needed text change if they disagreed with what a handle
    // shows.
    handleShowsGroupText_.assign(2 * bandCount, 0);
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t band = 0; band < bandCount; ++band) {
            auto handle = std::make_shared<FilterHandle>();
            // A provisional position; refreshCurves places the handle once a model is bound.
            handle->setMarginsLeftTop(50, 50);
            handle->tag = row * handleIdRow + band;
            handle->setStyle<styles::DocTag>(bandHandleText(band));
            handleLayer_->addChild(handle);
            handles_.push_back(handle);
        }
    }
    plotArea_->addChild(handleLayer_);
    addChild(plotArea_);

    // Plot-area input: one drag tracker that only a press starts, then the plot signals.
    dragTracker_.attach(plotArea_);
    dragTracker_.acceptChildTargets = true;
    // With no accepted button the tracker starts nothing by itself. plotDown starts the drag
    // explicitly, after the undo group has been opened.
    dragTracker_.acceptedButtons.clear();
    dragTracker_.onDrag.connect(tracker(), [this](DragHandler&, MouseEvent& e) { plotMove(e); });
    // The release is passed on before the group closes, so an edit a tool makes on release still
    // belongs to the press.
    dragTracker_.onDragEnd.connect(tracker(), [this](DragHandler&, MouseEvent& e) {
        if (destroying_)
            return;
        plotUp(e);
        endPressGroup();
    });
    auto bubble = [this](int type) -> EventSlot<MouseEvent&>& {
        return plotArea_->mouseEventSlot(type, EventPhase::Bubble);
    };
    // Moves during a drag already reach plotMove through the tracker. Skipping stopped events
    // keeps a tool from getting the same move twice.
    bubble(MouseEvent::Move).connect(tracker(), [this](MouseEvent& e) {
        if (!e.isStopped())
            plotMove(e);
    });
    bubble(MouseEvent::Leave).connect(tracker(), [this](MouseEvent& e) { plotLeave(e); });
    bubble(MouseEvent::Wheel).connect(tracker(), [this](MouseEvent& e) { onPlotWheel_.emit(e, pointOf(e)); });
    bubble(MouseEvent::Down).connect(tracker(), [this](MouseEvent& e) { plotDown(e); });
    bubble(MouseEvent::Up).connect(tracker(), [this](MouseEvent& e) {
        // A release that ended the drag was routed by the drag end already.
        if (!e.isStopped())
            plotUp(e);
    });
    bubble(MouseEvent::DoubleClick).connect(tracker(),
                                            [this](MouseEvent& e) { onPlotDoubleClick_.emit(e, pointOf(e)); });
    // Listening in the capture phase places the crosshair before children see the move, so it
    // follows the pointer even where a child stops the event.
    plotArea_->mouseEventSlot(MouseEvent::Move, EventPhase::Capture).connect(tracker(), [this](MouseEvent& e) {
        const GraphPoint p = pointOf(e);
        updateCrosshair(p.frequency, p.gain);
    });

    EqualizerGraphStripTexts texts;
    texts.noteLabels = L"Frequency in notes.";
    texts.gainLabels = L"Zoom with mouse wheel, pan by clicking and dragging. Double click resets.";
    strips_ = buildGraphStrips(*this, marginTop, marginRight, marginBottom, marginLeft, passive, active, texts);
}

// ---- binding ----

void GraphicEqView::setModel(std::shared_ptr<GraphicEqEditorModel> model)
{
    // Rebinding order matters: old connections end first, then the gain axis gets the new model,
    // because a range that was never saved makes the axis fit itself to that model's bands. A null
    // model is allowed and just unbinds; the final requestUpdate restarts the spectrum loop for
    // the new model.
    modelToken_.reset(); // every handler of the previous binding
    model_ = std::move(model);
    gainAxis_->setModel(model_);
    if (model_) {
        connectModel();
        applySavedRange();
    }
    invalidate(&bodeKey);
    updateSpectrumSettings();
    updateReferenceSpectrum();
    requestUpdate();
}

void GraphicEqView::connectModel()
{
    modelToken_ = makeLifeToken();
    auto& m = *model_;
    // All gains, Mix and the mode share one key, so loading a preset that moves every band still
    // costs a single curve refresh in the next pass.
    auto bode = [this] { invalidate(&bodeKey); };
    m.mix.onValueChanged.connect(modelToken_, bode);
    m.eqMode.onValueChanged.connect(modelToken_, [this] {
        updateReferenceSpectrum();
        invalidate(&bodeKey);
    });
    connectSpectrumSettings(
        m, modelToken_, [this] { updateSpectrumSettings(); }, [this] { updateReferenceSpectrum(); });
    m.stateReadEnds.connect(modelToken_, [this](EditorModel&, unsigned mode) { onStateRead(mode); });
    for (int32_t band = 0; band < bandCount; ++band) {
        m.bandsA[static_cast<size_t>(band)].gain.onValueChanged.connect(modelToken_, bode);
        m.bandsB[static_cast<size_t>(band)].gain.onValueChanged.connect(modelToken_, bode);
    }
}

// Takes the gain range from the model into the axis. The guard flag stops onAxisChanged from
// writing the range straight back while the axis reports the change.
void GraphicEqView::applySavedRange()
{
    if (applyingRange_ || !model_)
        return;
    applyingRange_ = true;
    // The test below is written as a negated "less than" because any comparison with a NaN is
    // false, so a NaN at either end also leads to the default range.
    const float lo = model_->axisMin.value;
    const float hi = model_->axisMax.value;
    // A pair that is not a range (the defaults +31.5/−31.5, or anything not a number) was
    // never saved: fit the bands.
    if (!(lo < hi))
        gainAxis_->resetToDefault();
    else
        gainAxis_->setVisibleRange(lo, hi);
    applyingRange_ = false;
}

// The redraw is requested before the guard is checked, since a range coming from the model has to
// be drawn too. Only changes that start at an axis go on to be stored in the model.
void GraphicEqView::onAxisChanged(const void* key)
{
    invalidate(key);
    if (applyingRange_ || !model_)
        return;
    applyingRange_ = true;
    model_->axisMin.setRawValue(static_cast<float>(gainAxis_->getVisibleMin()), ParameterSource::overruled);
    model_->axisMax.setRawValue(static_cast<float>(gainAxis_->getVisibleMax()), ParameterSource::overruled);
    applyingRange_ = false;
}

void GraphicEqView::onStateRead(unsigned mode)
{
    // State restored by the host carries its own gain range, which is applied. Any other read
    // resets both axes, and as the guard is not set here, the gain axis's change also replaces the
    // range stored in the model.
    if (mode == static_cast<unsigned>(SaveScope::hostState)) {
        applySavedRange();
        return;
    }
    frequencyAxis_->resetToDefault();
    gainAxis_->resetToDefault();
}

// A rate that is zero, negative, NaN or infinite is ignored and the previous one stays, initially
// 44100 Hz. This keeps the division in responseAt valid. The sections depend on the rate, so they
// are designed again in the next pass.
void GraphicEqView::setSampleRate(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    sampleRate_ = sampleRate;
    design_.prepare(static_cast<float>(sampleRate));
    for (const auto& display : {referenceA_, referenceB_, liveA_, liveB_})
        display->setSampleRate(sampleRate);
    invalidate(&bodeKey);
}

// ---- queries ----

EqualizerSpectra GraphicEqView::spectra() const { return {*liveA_, *liveB_, *referenceA_, *referenceB_}; }

int32_t GraphicEqView::getEditMode() const { return editMode_->value; }

// Worked out from the view's own size less the margins: a view 500 wide has a plot of 500 - 14 -
// 30 = 456. A view smaller than its margins gives 0, never a negative extent.
float GraphicEqView::plotWidth() const { return std::max(0.0f, size().width - marginLeft - marginRight); }

float GraphicEqView::plotHeight() const { return std::max(0.0f, size().height - marginTop - marginBottom); }

float GraphicEqView::frequencyToX(float frequency) const
{
    return static_cast<float>(plotWidth() * frequencyAxis_->toNormalised(frequency));
}

float GraphicEqView::xToFrequency(float x) const
{
    const float w = plotWidth();
    return static_cast<float>(frequencyAxis_->fromNormalised(w > 0.0f && std::isfinite(x) ? x / w : 0.0f));
}

// Pixels grow downwards while gain grows upwards, hence the flip: a gain at 0.75 of the visible
// range in a plot 200 high lands at y = 50.
float GraphicEqView::gainToY(float gain) const
{
    return static_cast<float>(plotHeight() * (1.0 - gainAxis_->toNormalised(gain)));
}

float GraphicEqView::yToGain(float y) const
{
    const float h = plotHeight();
    // Without height, or with a y that is not finite, the ratio falls back to 1, which the flip
    // turns into 0, the lower end of the axis. xToFrequency likewise falls back to the left end.
    return static_cast<float>(gainAxis_->fromNormalised(1.0f - (h > 0.0f && std::isfinite(y) ? y / h : 1.0f)));
}

// Multiplies the magnitudes of the cascaded sections and converts the product to dB: magnitudes 2
// and 0.5 multiply to 1, which is 0 dB. The sections are those of the last refreshCurves, so a
// gain changed since then shows up only after the next pass. A frequency that is not positive
// returns 0 dB.
float GraphicEqView::responseAt(int32_t row, float frequency) const
{
    const auto& sections = getSections(row);
    if (sections.empty() || !(frequency > 0.0f))
        return 0.0f;
    // Angle per sample: 11025 Hz at a rate of 44100 gives pi/2. Sine and cosine are computed once
    // and reused for every section.
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate_;
    const double c = std::cos(w);
    const double s = std::sin(w);
    float product = 1.0f;
    for (const auto& section : sections)
        product *= static_cast<float>(std::sqrt(biquadPowerAt(section, c, s)));
    return 20.0f * std::log10(product);
}

const std::vector<BiquadCoefficients>& GraphicEqView::getSections(int32_t row) const
{
    return row == 0 ? sectionsFullA_ : sectionsFullB_;
}

// Rows lie one after the other in handles_, so with 31 bands the key {1, 5} is entry 36. A key
// outside either range gives null rather than a neighbouring handle.
std::shared_ptr<FilterHandle> GraphicEqView::getHandle(HandleKey key) const
{
    if (key.first < 0 || key.first > 1 || key.second < 0 || key.second >= bandCount)
        return nullptr;
    return handles_[static_cast<size_t>(key.first * bandCount + key.second)];
}

// ---- commands ----

void GraphicEqView::select(HandleKey key)
{
    // The set ignores a key it already holds. Handle states are updated at once here, not through
    // a dirty key.
    selection_.insert(key);
    refreshHandleStates();
}

void GraphicEqView::clearSelection()
{
    selection_.clear();
    refreshHandleStates();
}

void GraphicEqView::highlight(HandleKey key)
{
    highlightSet_.insert(key);
    refreshHandleStates();
}

void GraphicEqView::unhighlight(HandleKey key)
{
    highlightSet_.erase(key);
    refreshHandleStates();
}

void GraphicEqView::clearHighlight()
{
    highlightSet_.clear();
    refreshHandleStates();
}

// Hiding also empties the selection and the highlight, and showing the handles again does not
// bring them back. The handles themselves disappear in the next pass, in refreshCurves.
void GraphicEqView::setHandlesVisible(bool visible)
{
    handlesVisible_ = visible;
    if (!visible) {
        selection_.clear();
        refreshHandleStates();
        highlightSet_.clear();
        refreshHandleStates();
    }
    invalidate(&bodeKey);
}

void GraphicEqView::setReferenceToolActive(bool active)
{
    referenceToolActive_ = active;
    invalidate(&bodeKey);
}

void GraphicEqView::setSpectrumEnabled(bool enabled)
{
    spectrumEnabled_ = enabled;
    // A disabled view lets its update loop run out, so enabling has to ask for the first update
    // again. The settings are applied anew at the same time.
    if (enabled) {
        updateSpectrumSettings();
        requestUpdate();
    }
}

void GraphicEqView::setEditMode(int32_t mode)
{
    // A switch in the middle of a drag could hide the very handle being dragged, because
    // single-set modes hide the other row.
    if (draggingHandles_)
        return;
    editMode_->setRawValue(mode, ParameterSource::user);
}

// ---- refresh ----

uint32_t GraphicEqView::colorA() const
{
    // Without a model the left/right colours are used; with one, every mode other than leftRight
    // gets the mid/side colours.
    const bool midSide = model_ && model_->eqMode.value != GraphicEqConstants::leftRight;
    return midSide ? themePalette().mid : themePalette().left;
}

uint32_t GraphicEqView::colorB() const
{
    const bool midSide = model_ && model_->eqMode.value != GraphicEqConstants::leftRight;
    return midSide ? themePalette().side : themePalette().right;
}

void GraphicEqView::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // A layout pass that leaves the plot's size as it was changes no tick or point: an opening
    // window settles through several such passes, and each would build every label again.
    const bool layoutDirty = flags.contains(DirtyFlags::layout);
    // The remembered sizes start at -1, which no real plot size equals, so the first layout pass
    // always builds ticks and points. Width affects only the frequency side and height only the
    // gain side.
    const bool xDirty = (layoutDirty && plotWidth() != shownPlotWidth_) || flags.contains(&xViewKey);
    const bool yDirty = (layoutDirty && plotHeight() != shownPlotHeight_) || flags.contains(&yViewKey);
    if (xDirty) {
        shownPlotWidth_ = plotWidth();
        showFrequencyView(*frequencyAxis_, shownPlotWidth_, spectra(), *strips_.frequencyLabels, *strips_.noteLabels,
                          *grid_, noteFormatter_);
    }
    if (yDirty) {
        shownPlotHeight_ = plotHeight();
        showGainView(*gainAxis_, shownPlotHeight_, *strips_.gainLabels, *grid_);
    }
    if (xDirty || yDirty || flags.contains(&bodeKey))
        refreshCurves();
    // Placed last, after the axes and sizes are settled. Reading the gain from the model here, not
    // at the hover event, makes the label show the value a drag has just set.
    if (model_ && crosshairKey_.first >= 0 && crosshairKey_.first <= 1 && crosshairKey_.second >= 0 &&
        crosshairKey_.second < bandCount) {
        const auto& set = crosshairKey_.first == 0 ? model_->bandsA : model_->bandsB;
        updateCrosshair(graphicEqBandFrequency(crosshairKey_.second),
                        set[static_cast<size_t>(crosshairKey_.second)].gain.value);
    }
}

// Rebuilds everything that depends on gains, Mix, mode, colours or axis ranges. Without a model
// the last picture is left as it is.
void GraphicEqView::refreshCurves()
{
    if (!model_)
        return;
    ++refreshCount_;
    const uint32_t a = colorA();
    const uint32_t b = colorB();
    const int32_t mode = editMode_->value;
    handleLayer_->setVisibility(handlesVisible_ ? Visible : Gone);

    const float w = plotWidth();
    const float h = plotHeight();
    std::array<float, bandCount> gainsA{};
    std::array<float, bandCount> gainsB{};
    for (int32_t band = 0; band < bandCount; ++band) {
        gainsA[static_cast<size_t>(band)] = model_->bandsA[static_cast<size_t>(band)].gain.value;
        gainsB[static_cast<size_t>(band)] = model_->bandsB[static_cast<size_t>(band)].gain.value;
    }
    for (int32_t band = 0; band < bandCount; ++band) {
        const double x = w * frequencyAxis_->toNormalised(graphicEqBandFrequency(band));
        for (int32_t row = 0; row < 2; ++row) {
            auto& handle = *handles_[static_cast<size_t>(row * bandCount + band)];
            // Row 0 is hidden while set B is edited and row 1 while set A is; with both sets
            // selected both rows show.
            const bool shown = handlesVisible_ && mode != (row == 0 ? setB : setA);
            handle.setVisibility(shown ? Visible : Gone);
            const float gain = (row == 0 ? gainsA : gainsB)[static_cast<size_t>(band)];
            const double y = h * (1.0 - gainAxis_->toNormalised(gain));
            // Positions that cannot be drawn (a plot without extent) stay at the origin.
            const auto left = static_cast<float>(std::isfinite(x) ? x : 0.0) - FilterHandle::handleSize / 2;
            const auto top = static_cast<float>(std::isfinite(y) ? y : 0.0) - FilterHandle::handleSize / 2;
            handle.setMarginsLeftTop(left, top);
            handle.setStyle<styles::ActiveColor>(row == 0 ? a : b);
        }
    }

    const float mix = model_->mix.value;
    // At full Mix the scaled curves would coincide with the full-strength ones. They are hidden,
    // and the full curves take over their 1.5 stroke width at full opacity.
    const bool fullMix = mix == 1.0f;
    mixCurveLayer_->setVisibility(fullMix ? Gone : Visible);
    for (const auto& curve : {fullCurveA_, fullCurveB_}) {
        curve->setStrokeWidth(fullMix ? 1.5f : 0.75f);
        curve->setStrokeOpacity(fullMix ? 1.0f : 0.75f);
    }

    // The same buffer serves both sets in turn, so both designs for A, scaled by Mix and at 1.0,
    // must be finished before B's corrected gains overwrite it.
    std::array<double, bandCount> corrected{};
    design_.correctGains(corrected.data(), gainsA.data());
    design_.designSections(sectionsMixA_.data(), corrected.data(), mix);
    design_.designSections(sectionsFullA_.data(), corrected.data(), 1.0);
    design_.correctGains(corrected.data(), gainsB.data());
    design_.designSections(sectionsMixB_.data(), corrected.data(), mix);
    design_.designSections(sectionsFullB_.data(), corrected.data(), 1.0);

    const auto rate = static_cast<float>(sampleRate_);
    mixCurveA_->setFilters(sectionsMixA_, 0.0f, rate);
    mixCurveB_->setFilters(sectionsMixB_, 0.0f, rate);
    fullCurveA_->setFilters(sectionsFullA_, 0.0f, rate);
    fullCurveB_->setFilters(sectionsFullB_, 0.0f, rate);
    const auto dbMin = static_cast<float>(gainAxis_->getVisibleMin());
    const auto dbMax = static_cast<float>(gainAxis_->getVisibleMax());
    const auto hzMin = static_cast<float>(frequencyAxis_->getVisibleMin());
    const auto hzMax = static_cast<float>(frequencyAxis_->getVisibleMax());
    for (const auto& curve : {fullCurveA_, fullCurveB_, mixCurveA_, mixCurveB_})
        curve->setRange(dbMin, dbMax, hzMin, hzMax);

    colourSpectra(spectra(), a, b, referenceToolActive_);

    // The set that is not being edited is dimmed to three quarters: alpha 255 becomes 191. While
    // the reference tool is active the base is halved, giving 128 and 96.
    const double base = referenceToolActive_ ? 128.0 : 255.0;
    const auto alphaA = static_cast<uint32_t>(mode == setB ? base * 0.75 : base);
    const auto alphaB = static_cast<uint32_t>(mode == setA ? base * 0.75 : base);
    fullCurveA_->setStyle<styles::ActiveColor>(withAlpha(a, alphaA));
    mixCurveA_->setStyle<styles::ActiveColor>(withAlpha(a, alphaA));
    fullCurveB_->setStyle<styles::ActiveColor>(withAlpha(b, alphaB));
    mixCurveB_->setStyle<styles::ActiveColor>(withAlpha(b, alphaB));

    // Raised last, so listeners that query the view find handles, sections and curves already in
    // agreement.
    onViewChanged_.emit(-1);
}

// Counts selected bands, not handles, and only in the sets being edited. With both sets edited,
// {0, 5} and {1, 5} count as one band and keep their own texts, while {0, 5} and {0, 6} count as
// two and get the group text.
void GraphicEqView::refreshHandleStates()
{
    const int32_t mode = editMode_->value;
    int count = 0;
    for (int32_t band = 0; band < bandCount; ++band) {
        const bool inA = selection_.count({0, band}) != 0;
        const bool inB = selection_.count({1, band}) != 0;
        if (mode == setA)
            count += inA;
        else if (mode == setB)
            count += inB;
        else
            count += inA || inB;
    }
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t band = 0; band < bandCount; ++band) {
            auto& handle = *handles_[static_cast<size_t>(row * bandCount + band)];
            const bool selected = selection_.count({row, band}) != 0;
            // Selected and highlighted handles look the same; only selection counts towards the
            // group text.
            handle.setSelected(selected || highlightSet_.count({row, band}) != 0 ? 1.0f : 0.0f);
            // A rubber band changes the selection at every move: the texts are built only
            // where a handle switches between its own text and the group's.
            const bool groupText = selected && count >= 2;
            auto& shown = handleShowsGroupText_[static_cast<size_t>(row * bandCount + band)];
            if (shown != uint8_t(groupText)) {
                handle.setStyle<styles::DocTag>(groupText ? selectedHandlesText : bandHandleText(band));
                shown = uint8_t(groupText);
            }
        }
    }
}

// ---- input ----

GraphPoint GraphicEqView::pointOf(const MouseEvent& event) const
{
    const Point local = plotArea_->windowToLocal(event.position());
    return {xToFrequency(local.x), yToGain(local.y)};
}

// Does nothing if there is no model or its undo handler is gone; the press then works without
// grouping. The handler is remembered so that the group is closed where it was opened, even if
// another model is bound before the release.
void GraphicEqView::beginPressGroup()
{
    if (!model_)
        return;
    auto handler = model_->undoHandler.lock();
    if (!handler)
        return;
    endPressGroup(); // a press whose release never came
    handler->beginGroup(L"");
    groupHandler_ = handler;
    groupOpen_ = true;
}

// May be called at any time and any number of times: drag end, detaching and destruction all come
// through here. The flag is cleared before the handler is called, so a nested call finds nothing
// left to close.
void GraphicEqView::endPressGroup()
{
    if (!groupOpen_)
        return;
    groupOpen_ = false;
    if (auto handler = groupHandler_.lock())
        handler->endGroup();
    groupHandler_.reset();
}

void GraphicEqView::plotMove(MouseEvent& event)
{
    // During a drag, moves also arrive from outside the plot. Only one over the plot makes a later
    // leave reportable again.
    if (pointerOverPlot(event))
        leaveReported_ = false;
    onPlotMouseMove_.emit(event, pointOf(event));
}

void GraphicEqView::plotLeave(MouseEvent& event)
{
    // While the plot holds the capture (a drag that started on it) the pointer has not left;
    // the release reports it.
    auto ui = this->ui();
    if (ui && ui->captured() && (ui->captured() == event.target() || ui->captured() == plotArea_))
        return;
    // Leaves of the plot's children bubble here too (moving from a handle onto the grid, or
    // the capture taking the hover at a press): only the pointer leaving the plot counts.
    if (pointerOverPlot(event))
        return;
    reportLeave(event);
}

bool GraphicEqView::pointerOverPlot(const MouseEvent& event) const { return pointerOver(*plotArea_, event); }

void GraphicEqView::reportLeave(MouseEvent& event)
{
    // The flag starts out true, so no leave is reported before the pointer has first been over the
    // plot.
    if (leaveReported_)
        return;
    leaveReported_ = true;
    onPlotMouseLeave_.emit(event);
}

// The undo group and the drag must both be in place before the signal goes out, because a tool may
// start editing inside its handler.
void GraphicEqView::plotDown(MouseEvent& event)
{
    leaveReported_ = false;
    beginPressGroup();
    dragTracker_.beginDrag(event, true);
    onPlotMouseDown_.emit(event, pointOf(event));
}

void GraphicEqView::plotUp(MouseEvent& event)
{
    // Tools get the release first and then, if the pointer ended outside, the leave that plotLeave
    // held back during the capture.
    onPlotMouseUp_.emit(event, pointOf(event));
    if (!pointerOverPlot(event))
        reportLeave(event);
}

void GraphicEqView::onHandleHover(DragHandler& handler, MouseEvent&)
{
    auto handle = handler.component();
    if (!handle)
        return;
    const int32_t id = handle->tag;
    crosshairKey_ = {id / handleIdRow, id % handleIdRow};
    // The key only schedules a pass; commitProperties then places the crosshair from
    // crosshairKey_.
    invalidate(&crosshairKey);
}

// Labels are centred on the position and floored to whole pixels: at 228 with a label 41 wide,
// 207.5 becomes 207. Values that are not finite leave the labels as they were.
void GraphicEqView::updateCrosshair(float frequency, float gain)
{
    const double nx = frequencyAxis_->toNormalised(frequency);
    const double ny = gainAxis_->toNormalised(gain);
    const double w = plotWidth();
    const double h = plotHeight();
    if (!std::isfinite(frequency) || !std::isfinite(gain))
        return;
    strips_.gainCrosshair->setMarginTop(
        static_cast<float>(std::floor(h * (1.0 - ny) - strips_.gainCrosshair->size().height / 2)));
    strips_.gainCrosshair->setText(formatNumber(true, std::fabs(gain) >= 10.0f ? 1 : 2, L"", gain));
    strips_.frequencyCrosshair->setText(formatSignificant(false, 3, L"Hz", false, true, frequency));
    strips_.frequencyCrosshair->setMarginLeft(
        static_cast<float>(std::floor(w * nx - strips_.frequencyCrosshair->size().width / 2)));
    strips_.noteCrosshair->setText(noteName(frequency, true));
    strips_.noteCrosshair->setMarginLeft(
        static_cast<float>(std::floor(w * nx - strips_.noteCrosshair->size().width / 2)));
}

void GraphicEqView::onKeyDown(KeyEvent& event)
{
    if (event.keyCode() != 9 || draggingHandles_)
        return;
    // Steps through both sets, A and B and back again: 0, 1, 2, 0. The event is stopped only when
    // it was used, so other keys carry on to further handlers.
    setEditMode((editMode_->value + 1) % 3);
    event.stopPropagation();
}

void GraphicEqView::onHoverChanged()
{
    auto ui = this->ui();
    if (!ui)
        return;
    // Also runs when the capture changes, since that can alter what counts as hovered without the
    // pointer moving.
    const bool inside = pointerWithin(*ui, *plotArea_);
    for (const auto& label : {strips_.frequencyCrosshair, strips_.noteCrosshair, strips_.gainCrosshair})
        label->setVisible(inside, true);
}

void GraphicEqView::attachToWindow(const std::shared_ptr<UI>& ui)
{
    // Dropping the old connections first means a second attach cannot leave the key and hover
    // handlers connected twice.
    detachFromWindow();
    if (!ui)
        return;
    windowToken_ = makeLifeToken();
    windowUI_ = ui;
    ui->keySlots[KeyEvent::KeyDown].connect(windowToken_, [this](KeyEvent& e) { onKeyDown(e); });
    ui->onHoverChanged.connect(windowToken_, [this] { onHoverChanged(); });
    ui->onCaptureChanged.connect(windowToken_, [this] { onHoverChanged(); });
}

void GraphicEqView::detachFromWindow()
{
    windowToken_.reset();
    windowUI_.reset();
    // The drag of a press cannot end once the view has left its window.
    endPressGroup();
}

// ---- spectra ----

void GraphicEqView::update()
{
    UIComponent::update();
    // Returning here ends the loop, as no further update is requested. setModel and
    // setSpectrumEnabled start it again.
    if (!model_ || !spectrumEnabled_)
        return;
    bool analysed = false;
    if (model_->spectrumStream)
        analysed = pullStream(spectrumFrames_, *model_->spectrumStream, liveA_.get(), liveB_.get());
    // In reference mode 1 the sidechain feeds the reference displays live. The compound assignment
    // still pulls this stream when the first one has already delivered something.
    if (model_->reference.mode.value == 1 && model_->sidechainStream)
        analysed |= pullStream(sidechainFrames_, *model_->sidechainStream, referenceA_.get(), referenceB_.get());
    if (analysed)
        spectraChanged();
    requestUpdate();
}

void GraphicEqView::updateSpectrumSettings()
{
    if (model_)
        applySpectrumSettings(spectra(), *model_);
}

void GraphicEqView::updateReferenceSpectrum()
{
    // The recording flag goes along with the model, which may be null here. The result may be the
    // first visible spectrum, hence the check that follows.
    holdReferenceSpectrum(spectra(), model_.get(), referenceRecording_);
    spectraChanged();
}

void GraphicEqView::spectraChanged()
{
    // The layer is switched on once and stays on, so the scan over all bins ends with the first
    // spectrum above the floor.
    if (spectraShown_)
        return;
    const auto aboveFloor = [](const ReferenceSpectrumView& display) {
        const auto bins = display.spectrum();
        return std::any_of(bins.begin(), bins.end(), [](float v) { return !(v <= ReferenceSpectrumView::kFloor); });
    };
    if (!aboveFloor(*liveA_) && !aboveFloor(*liveB_) && !aboveFloor(*referenceA_) && !aboveFloor(*referenceB_))
        return;
    spectraShown_ = true;
    spectrumLayer_->setVisibility(Visible);
}

} // namespace corvid::graphiceq
