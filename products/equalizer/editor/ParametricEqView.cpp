/*
 * Shows the equalizer's sections, their totals per channel and the spectra on a frequency and gain
 * graph, and passes pointer input on it to listeners as frequency and gain. Changes in the model
 * and the axes mostly just set dirty keys; commitProperties() then refreshes labels and grid and
 * calls updateCurves(), which brings curves, handles and totals up to date in one pass. The
 * visible ranges are mirrored into the model's view parameters and read back after a state is
 * loaded. Spectrum data arrives through update(), which asks for its next run as long as a model
 * is bound and the analyser runs.
 */
#include "products/equalizer/editor/ParametricEqView.h"

#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/StateStream.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Colour.h"
#include "engine/ui/plot/AddedCurveLayer.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/plot/Grid.h"
#include "engine/ui/toolkit/KeptBackdrop.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/EditableField.h"
#include "engine/ui/widgets/Label.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/GainAxis.h"

#include <algorithm>
#include <cmath>

namespace corvid::equalizer {

namespace {

// Dirty keys of the view's own refresh steps.
const char viewKey = 0;
// The address is the key and the zero is never read, so each refresh step needs a variable of its
// own.
const char xViewKey = 0;
const char yViewKey = 0;
const char crosshairKey = 0;

using S = FilterSectionConstants;

constexpr size_t maxStages = maxSectionStages;

// The alpha replaces the top byte and the colour stays: 0xFF3366CC with alpha 0x80 becomes
// 0x803366CC.
uint32_t withAlpha(uint32_t color, uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

// Where a section's handle stands in dB: cuts at their Q (−3 dB at 6 dB/oct, where Q does
// not act), notches on 0 dB, shelves at half their gain, peaks at their gain.
float handleLevel(int32_t type, int32_t rollOff, float q, float gain)
{
    switch (type) {
    case S::highCut:
    case S::lowCut:
        // q is the stored, normalised value, not the filter's Q: 0 stands at -30 dB, 0.5 at 0 dB
        // and 1 at +30 dB. qToY() and yToQ() use the same scale, so the three must change
        // together.
        return rollOff == S::slope6 ? -3.0f : q * 60.0f - 30.0f;
    case S::notch:
        return 0.0f;
    case S::lowShelf:
    case S::highShelf:
        return gain * 0.5f;
    default:
        return gain;
    }
}

// Guards layout and tools against axis results that are infinite or not a number.
float finiteOr(double v, float fallback) { return std::isfinite(v) ? static_cast<float>(v) : fallback; }

void setupCurve(BodePlot& curve, bool fill, float strokeWidth)
{
    curve.setMargins(0, 0, 0, 0);
    // The curves are pictures only; pointer events have to get past them to the handles and the
    // graph area.
    curve.setMouseEnabled(false);
    curve.setFill(fill);
    curve.setFillToBottom(false);
    curve.setStroke(true);
    curve.setStrokeWidth(strokeWidth);
    curve.setStyle<styles::PanelBackgroundColor>(0);
    curve.setStyle<styles::MainBackgroundColor>(0);
    // Overlapping curves add their colours. updateCurves() follows the same idea when it gives a
    // section on both channels the sum of the two channel colours.
    curve.setBlendMode(static_cast<int32_t>(BlendMode::Plus));
    curve.setPointCount(ParametricEqView::curvePoints);
    // A section change rasterises its own curve and the totals; the others are put back.
    curve.setKeepsPicture(true);
}

// The curve layer's opacity: 112/255, or 72/255 while the spectrum has the focus.
Paint layerOpacity(uint8_t alpha)
{
    Paint paint;
    paint.setAlpha(alpha);
    return paint;
}

} // namespace

// Wheel and Roll-off: the handles' own wheel never changes the slope, and Command is Ctrl here.
const std::wstring ParametricEqView::shelfAndPeakHelp =
    L"Drag to adjust Cutoff and Gain. Hold ALT to adjust Q. Hold CTRL to adjust Roll-off. Hold SHIFT to increase "
    L"precision.";
const std::wstring ParametricEqView::cutAndNotchHelp =
    L"Drag to adjust Cutoff and Q. Hold CTRL to adjust Roll-off. Hold SHIFT to increase precision.";

ParametricEqView::ParametricEqView()
{
    // Scratch and totals get their greatest size here, room for all sections at full order, so the
    // refills in updateCurves() stay within the capacity and need not allocate.
    designScratch_.resize(maxStages);
    for (auto& list : totals_)
        list.reserve(sectionCount * maxStages);
    curveDirty_.fill(1);

    // The edit mode belongs to the view rather than the model, and SaveScope::never keeps it out
    // of saved state. A change only marks the view, because it affects which handles show.
    editMode_ = std::make_shared<Parameter<EditMode, true>>();
    editMode_->setup(L"Edit Mode", bothChannels, std::make_shared<EnumMapper<EditMode>>(3),
                     std::make_shared<RawFormatter<int32_t>>(false, 3, L""), false, L"", false, 0, SaveScope::never,
                     true);
    editMode_->onValueChanged.connect(tracker(), [this] { invalidate(&viewKey); });

    frequencyAxis_ = std::make_shared<LogarithmicAxis>(19.0, 21000.0);
    frequencyAxis_->setZoomLimits(0.0, 20.0);
    auto hz = std::make_shared<DefaultAxisFormatter>();
    hz->setUnit(L"Hz");
    hz->setKiloPrefix(true);
    frequencyAxis_->setFormatter(hz);
    noteFormatter_ = std::make_shared<NoteAxisFormatter>();
    gainAxis_ = std::make_shared<GainAxis>();
    // An axis change has two effects: the labels, grid and curves are refreshed at the next
    // commit, while the new range goes to the model at once.
    frequencyAxis_->onChanged().connect(tracker(), [this] {
        invalidate(&xViewKey);
        storeViewRange();
    });
    gainAxis_->onChanged().connect(tracker(), [this] {
        invalidate(&yViewKey);
        storeViewRange();
    });
    frequencyHandler_.setAxis(frequencyAxis_);
    gainHandler_.setAxis(gainAxis_);
    gainHandler_.setVertical(true);

    buildChildren();
    // The strips are made by buildChildren(), so the two handlers can get their targets only after
    // it.
    frequencyHandler_.setTarget(strips_.frequencyStrip);
    gainHandler_.setTarget(strips_.gainLabels);

    // While a handle is hovered the crosshair reads out its section instead of the pointer.
    // Without a handle the index is -1, and the commit step leaves the crosshair where it is.
    handleLayer_->onHoveredHandle().connect(tracker(), [this](FilterHandle* handle) {
        crosshairSection_ = handle ? handle->getIndex() : -1;
        invalidate(&crosshairKey);
    });

    // Key, hover and capture signals belong to the window, so they are connected and dropped with
    // it rather than with the view.
    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI> ui) { attachToWindow(ui); });
    onDetached().connect(tracker(), [this] { detachFromWindow(); });
}

ParametricEqView::~ParametricEqView()
{
    // The model and the window may outlive the view and their handlers capture this, so these
    // subscriptions end before any member goes.
    modelToken_.reset();
    windowToken_.reset();
}

void ParametricEqView::buildChildren()
{
    const uint32_t passive = getStyle<styles::PassiveColor>();
    const uint32_t active = getStyle<styles::ActiveColor>();

    graphArea_ = makeGraphArea(marginTop, marginRight, marginBottom, marginLeft,
                               getStyle<styles::PanelBackgroundColor>());

    // The layers are added from back to front: grid, spectra, section curves, totals, handles.
    // Changing the order changes what covers what.
    grid_ = std::make_shared<Grid>();
    grid_->setMargins(0, 0, 0, 0);
    grid_->setMajorColor(0xFF595653);
    grid_->setMinorColor(0xFF3A3938);
    grid_->setMajorStepY(12.0);
    grid_->setMouseEnabled(false);
    graphArea_->addChild(grid_);

    spectrumLayer_ = makeGraphLayer();
    const auto dash = DashEffect::make({8, 3}, 0);
    // The loop variable points at the member pointers themselves, so this both creates the four
    // displays and stores them. spectra() dereferences all four and must not be called earlier.
    for (auto* display : {&reference1_, &reference2_, &live1_, &live2_}) {
        *display = std::make_shared<ReferenceSpectrumView>();
        auto& d = **display;
        d.setMargins(0, 0, 0, 0);
        d.setMouseEnabled(false);
        d.setStrokeEnabled(true);
        d.setBlendMode(static_cast<int32_t>(BlendMode::Plus));
        d.setBandCount(512);
        d.setKeepsPicture(true);
        d.clearHeld();
        spectrumLayer_->addChild(*display);
    }
    // References are dashed lines without fill and live spectra are filled, which keeps them apart
    // where they overlap in the same colours.
    for (const auto& reference : {reference1_, reference2_}) {
        reference->setFillEnabled(false);
        reference->setStrokeWidth(2.0f);
        reference->setPathEffect(dash);
    }
    for (const auto& live : {live1_, live2_}) {
        live->setFillEnabled(true);
        live->setRangeDb(90.0f);
    }
    graphArea_->addChild(spectrumLayer_);

    curveLayer_ = makeGraphLayer();
    // The opacity applies to the layer as a whole, so updateCurves() can dim all section curves by
    // changing one paint.
    curveLayer_->setLayerPaint(layerOpacity(112));
    sectionCurves_.reserve(sectionCount);
    for (int32_t s = 0; s < sectionCount; ++s) {
        auto curve = std::make_shared<BodePlot>();
        setupCurve(*curve, true, 1.0f);
        // The first paint of up to 32 curves goes through one shared scratch, not 32 pictures.
        curve->setKeepsPictureFromFirstPutBack(true);
        // Curves start hidden; updateCurves() shows those whose section is active.
        curve->setVisibility(Gone);
        curveLayer_->addChild(curve);
        sectionCurves_.push_back(std::move(curve));
    }
    graphArea_->addChild(curveLayer_);

    auto totals = std::make_shared<AddedCurveLayer>();
    totalLayer_ = totals;
    // Mix and Offset move only the totals: what lies under them is put back, not painted again.
    setKeepsBackdrop(*totalLayer_, true);
    for (int32_t channel = 0; channel < 2; ++channel) {
        auto curve = std::make_shared<AddedCurve>();
        setupCurve(*curve, false, 2.0f);
        // Mix and Offset paint the bumpy totals anew: a narrow band along each to clear and add.
        curve->setTightInk(InkedArea::maxParts);
        totals->addCurve(curve);
        totalCurves_.push_back(std::move(curve));
    }
    graphArea_->addChild(totalLayer_);

    // One handle is made for each section, and a handle's index is its section's index throughout
    // this class.
    handleLayer_ = std::make_shared<FilterHandleContainer>(sectionCount);
    handleLayer_->setMargins(0, 0, 0, 0);
    graphArea_->addChild(handleLayer_);
    addChild(graphArea_);

    // Graph-area input, in frequency and gain.
    auto bubble = [this](int type) -> EventSlot<MouseEvent&>& {
        return graphArea_->mouseEventSlot(type, EventPhase::Bubble);
    };
    // The capture phase comes before any child can stop the event, so the crosshair also follows
    // the pointer while a handle consumes its moves.
    graphArea_->mouseEventSlot(MouseEvent::Move, EventPhase::Capture).connect(tracker(), [this](MouseEvent& e) {
        // Gives up the hovered section, or a commit still pending for it would pull the crosshair
        // back from the pointer.
        crosshairSection_ = -1;
        const FrequencyGainPoint p = pointAt(e);
        setCrosshair(p.frequency, p.gain);
    });
    bubble(MouseEvent::Move).connect(tracker(), [this](MouseEvent& e) {
        // Done even for a stopped event: a pointer on a handle is over the graph too, and its next
        // departure has to be reported again.
        if (pointerOverGraph(e))
            leaveReported_ = false;
        // A stopped event was already consumed by a child, such as a handle, and is not the tools'
        // business.
        if (!e.isStopped())
            mouseMoveEvent.emit(e, pointAt(e));
    });
    bubble(MouseEvent::Down).connect(tracker(), [this](MouseEvent& e) { onGraphDown(e); });
    bubble(MouseEvent::Up).connect(tracker(), [this](MouseEvent& e) { onGraphUp(e); });
    bubble(MouseEvent::DoubleClick).connect(tracker(), [this](MouseEvent& e) { doubleClickEvent.emit(e, pointAt(e)); });
    bubble(MouseEvent::Leave).connect(tracker(), [this](MouseEvent& e) { onGraphLeave(e); });

    EqualizerGraphStripTexts texts;
    texts.frequencyStrip = L"Frequency in Hertz as well as notes. Zoom with mouse wheel, pan by clicking and dragging. "
                           L"Double click resets.";
    texts.gainLabels = L"Gain in dB. Zoom with mouse wheel, pan by clicking and dragging. Double click resets.";
    texts.frequencyStripDrags = true;
    strips_ = buildGraphStrips(*this, marginTop, marginRight, marginBottom, marginLeft, passive, active, texts);
}

// ---- binding ----

void ParametricEqView::setModel(std::shared_ptr<EqualizerEditorModel> model)
{
    modelToken_.reset(); // every handler of the previous binding
    model_ = std::move(model);
    // The axis gets the model before the range is restored, because its reset fits the range to
    // the sections. A null model is passed on as well.
    gainAxis_->setModel(model_);
    if (model_) {
        connectModel();
        // Treated like a loaded host state, so a range already stored in this model is shown at
        // once.
        restoreViewRange(static_cast<unsigned>(SaveScope::hostState));
    }
    recomputeDesignRate();
    markAllCurvesDirty();
    updateCurves();
    invalidate(&viewKey);
    updateSpectrumSettings();
    updateReferenceSpectrum();
    // The update loop stops by itself without a model; this starts it again for the new one.
    requestUpdate();
}

void ParametricEqView::connectModel()
{
    modelToken_ = makeLifeToken();
    auto& m = *model_;
    auto view = [this] { invalidate(&viewKey); };
    // Oversampling changes the rate the filters are designed for, so every section's coefficients
    // are out of date, not just the totals.
    m.oversample.onValueChanged.connect(modelToken_, [this] {
        recomputeDesignRate();
        markAllCurvesDirty();
        updateCurves();
        invalidate(&viewKey);
    });
    // Mix and Offset leave the stored sections alone. No curve is marked dirty, and updateCurves()
    // works both into the totals.
    m.mix.onValueChanged.connect(modelToken_, view);
    m.offset.onValueChanged.connect(modelToken_, view);
    // The mode also decides between left/right and mid/side colours, hence the refresh of the
    // view.
    m.eqMode.onValueChanged.connect(modelToken_, [this] {
        updateReferenceSpectrum();
        invalidate(&viewKey);
    });
    connectSpectrumSettings(
        m, modelToken_, [this] { updateSpectrumSettings(); }, [this] { updateReferenceSpectrum(); });
    // The mode passed on lets restoreViewRange() tell a host state from a preset.
    m.stateReadEnds.connect(modelToken_, [this](EditorModel&, unsigned mode) { restoreViewRange(mode); });
    for (int32_t s = 0; s < sectionCount; ++s) {
        auto& section = m.sections[static_cast<size_t>(s)];
        // Marks just this section's curve for a new design. The work waits for the next commit, so
        // several parameters changed together cost one pass.
        auto dirty = [this, s] {
            curveDirty_[static_cast<size_t>(s)] = 1;
            invalidate(&viewKey);
        };
        for (int i = 0; i < section.getParameterCount(); ++i)
            if (auto p = section.getParameter(i))
                p->onValueChanged.connect(modelToken_, dirty);
    }
}

void ParametricEqView::setSampleRate(double sampleRate)
{
    // A rate that is zero, negative, infinite or not a number is ignored and the last good one
    // stays; the filter design divides the world by it.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    sampleRate_ = sampleRate;
    for (const auto& display : {reference1_, reference2_, live1_, live2_})
        display->setSampleRate(sampleRate);
    recomputeDesignRate();
    markAllCurvesDirty();
    updateCurves();
    invalidate(&viewKey);
}

void ParametricEqView::recomputeDesignRate()
{
    // Without a model there is no oversampling setting, and the plain sample rate serves.
    designRate_ = model_ ? computeDesignRate(sampleRate_, model_->oversample.value) : sampleRate_;
}

EqualizerSpectra ParametricEqView::spectra() const { return {*live1_, *live2_, *reference1_, *reference2_}; }

void ParametricEqView::markAllCurvesDirty() { curveDirty_.fill(1); }

// ---- view range ----

void ParametricEqView::storeViewRange()
{
    // restoreViewRange() raises this flag while it sets the axes. Without it, the change of the
    // frequency axis would store the old gain range over the loaded one before that had been read.
    if (syncingRange_ || !model_)
        return;
    syncingRange_ = true;
    // Not edits: written as overruled, and the four parameters are exempt from the edited mark.
    auto& m = *model_;
    m.viewGainMin.setRawValue(static_cast<float>(gainAxis_->getVisibleMin()), ParameterSource::overruled);
    m.viewGainMax.setRawValue(static_cast<float>(gainAxis_->getVisibleMax()), ParameterSource::overruled);
    m.viewFrequencyMin.setRawValue(static_cast<float>(frequencyAxis_->getVisibleMin()), ParameterSource::overruled);
    m.viewFrequencyMax.setRawValue(static_cast<float>(frequencyAxis_->getVisibleMax()), ParameterSource::overruled);
    syncingRange_ = false;
}

void ParametricEqView::restoreViewRange(unsigned mode)
{
    if (!model_)
        return;
    // The flag stays down on this path, so the default ranges the axes report are stored in the
    // model as well.
    if (mode != static_cast<unsigned>(SaveScope::hostState)) {
        // A preset brings no view of its own.
        frequencyAxis_->resetToDefault();
        gainAxis_->resetToDefault();
        return;
    }
    if (syncingRange_)
        return;
    syncingRange_ = true;
    const auto& m = *model_;
    // A pair that is not a range (the defaults, or anything not a number) was never stored.
    if (m.viewFrequencyMin.value < m.viewFrequencyMax.value)
        frequencyAxis_->setVisibleRange(m.viewFrequencyMin.value, m.viewFrequencyMax.value);
    else
        frequencyAxis_->resetToDefault();
    // The same test as for frequency: a comparison with a value that is not a number is false, so
    // such a pair also ends in the default range.
    if (m.viewGainMin.value < m.viewGainMax.value)
        gainAxis_->setVisibleRange(m.viewGainMin.value, m.viewGainMax.value);
    else
        gainAxis_->resetToDefault();
    syncingRange_ = false;
}

// ---- queries ----

std::shared_ptr<FilterHandle> ParametricEqView::getHandle(int32_t index) const { return handleLayer_->getHandle(index); }

// The grid fills the graph area without margins, so its size is the scale for the area's local
// coordinates that pointAt() converts.
float ParametricEqView::gridWidth() const { return grid_->size().width; }

float ParametricEqView::gridHeight() const { return grid_->size().height; }

float ParametricEqView::frequencyToX(float hz) const
{
    return static_cast<float>(gridWidth() * frequencyAxis_->toNormalised(hz));
}

float ParametricEqView::gainToY(float db) const
{
    // Pixels grow downwards and gain upwards: on a grid 400 high, a gain at 0.75 of the range lies
    // at y = 100.
    return static_cast<float>(gridHeight() * (1.0 - gainAxis_->toNormalised(db)));
}

float ParametricEqView::xToFrequency(float x) const
{
    const float w = gridWidth();
    // A grid without extent has no positions: tools get the bottom of the range, never NaN.
    if (!(w >= 1.0f) || !std::isfinite(x))
        return static_cast<float>(frequencyAxis_->getVisibleMin());
    return finiteOr(frequencyAxis_->fromNormalised(x / w), static_cast<float>(frequencyAxis_->getVisibleMin()));
}

float ParametricEqView::yToGain(float y) const
{
    const float h = gridHeight();
    // The same guard as in xToFrequency(): no extent or no finite position gives the bottom of the
    // range.
    if (!(h >= 1.0f) || !std::isfinite(y))
        return static_cast<float>(gainAxis_->getVisibleMin());
    return finiteOr(gainAxis_->fromNormalised(1.0f - y / h), static_cast<float>(gainAxis_->getVisibleMin()));
}

float ParametricEqView::qToY(int32_t type, float q) const
{
    // A notch handle is drawn on 0 dB, so its q is measured on the whole height instead: on a grid
    // 400 high, q 0.25 is y = 300, whatever the gain axis shows.
    if (type == S::notch)
        return gridHeight() * (1.0f - q);
    return gainToY(q * 60.0f - 30.0f);
}

std::pair<float, float> ParametricEqView::yToQ(int32_t type, float y) const
{
    if (type == S::notch) {
        const float h = gridHeight();
        // The second value is the change of q over one full height. The first is not clamped: a y
        // above the top edge gives more than 1, so callers must bring it into range.
        return {h >= 1.0f && std::isfinite(y) ? 1.0f - y / h : 0.0f, 1.0f};
    }
    // Inverts the scale of handleLevel(): +30 dB gives 30/60 + 0.5 = 1 and -30 dB gives 0. Here
    // the second value is the change of q per dB.
    return {yToGain(y) * (1.0f / 60.0f) + 0.5f, 1.0f / 60.0f};
}

int32_t ParametricEqView::getEditMode() const { return editMode_->value; }

void ParametricEqView::setEditMode(int32_t mode)
{
    // Clamped before the cast, so that no number outside the three modes becomes an EditMode.
    editMode_->setRawValue(static_cast<EditMode>(std::clamp(mode, 0, 2)), ParameterSource::user);
}

std::vector<int32_t> ParametricEqView::getActiveSections() const
{
    std::vector<int32_t> out;
    if (!model_)
        return out;
    // The indices come out in ascending order; without a model the list is empty.
    for (int32_t s = 0; s < sectionCount; ++s)
        if (model_->sections[static_cast<size_t>(s)].active.value)
            out.push_back(s);
    return out;
}

// ---- selection ----

void ParametricEqView::updateHandleMarks()
{
    // A handle is marked if either set holds it, so clearing the hover marks leaves the selected
    // handles marked, and the other way round.
    for (int32_t s = 0; s < sectionCount; ++s)
        handleLayer_->getHandle(s)->setMarked(selection_.count(s) != 0 || hoverMarks_.count(s) != 0);
}

void ParametricEqView::clearSelection()
{
    selection_.clear();
    // Handles are marked before the signal in all these calls, so a listener finds them up to
    // date. The signal is sent even when the set did not change.
    updateHandleMarks();
    selectionChangedEvent.emit();
}

void ParametricEqView::addToSelection(int32_t index)
{
    if (index >= 0 && index < sectionCount)
        selection_.insert(index);
    updateHandleMarks();
    selectionChangedEvent.emit();
}

void ParametricEqView::setSelection(std::set<int32_t> selection)
{
    // Indices without a section are dropped here, as the single adds do, so selection_ never names
    // a handle that does not exist.
    std::erase_if(selection, [](int32_t i) { return i < 0 || i >= sectionCount; });
    selection_ = std::move(selection);
    updateHandleMarks();
    selectionChangedEvent.emit();
}

void ParametricEqView::clearHoverMarks()
{
    hoverMarks_.clear();
    updateHandleMarks();
    // Hover marks have no signal of their own; listeners to the selection hear about them too.
    selectionChangedEvent.emit();
}

void ParametricEqView::addHoverMark(int32_t index)
{
    if (index >= 0 && index < sectionCount)
        hoverMarks_.insert(index);
    updateHandleMarks();
    selectionChangedEvent.emit();
}

void ParametricEqView::removeHoverMark(int32_t index)
{
    hoverMarks_.erase(index);
    updateHandleMarks();
    selectionChangedEvent.emit();
}

// ---- modes ----

void ParametricEqView::setHandlesVisible(bool visible)
{
    handlesVisible_ = visible;
    if (!visible) {
        // Hidden handles must not stay selected, or an action on the selection would move filters
        // nobody can see. The two calls send one signal each.
        clearSelection();
        clearHoverMarks();
    }
    invalidate(&viewKey);
}

void ParametricEqView::setHandlesMouseEnabled(bool enabled)
{
    // Only remembered here; updateCurves() hands it to the handle layer at the next commit.
    handlesMouseEnabled_ = enabled;
    invalidate(&viewKey);
}

void ParametricEqView::setSpectrumFocus(bool focus)
{
    // The focus dims the totals and the section curves in updateCurves(), which also passes it on
    // to the spectrum colours.
    spectrumFocus_ = focus;
    invalidate(&viewKey);
}

void ParametricEqView::setRecording(bool recording) { recording_ = recording; }

void ParametricEqView::setAnalyserRunning(bool running)
{
    analyserRunning_ = running;
    if (running)
        updateSpectrumSettings();
    // Starts the loop when the analyser runs. When it stops, update() sees the flag and asks for
    // no further run.
    requestUpdate();
}

// ---- refresh ----

uint32_t ParametricEqView::channelColor(int32_t channel) const
{
    // Any mode other than leftRight takes the mid/side colours; without a model the left/right
    // ones apply.
    const bool midSide = model_ && model_->eqMode.value != EqualizerConstants::leftRight;
    const auto& palette = themePalette();
    if (channel == 0)
        return midSide ? palette.mid : palette.left;
    return midSide ? palette.side : palette.right;
}

void ParametricEqView::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // A layout change counts as a change of both axes, because label places and curve positions
    // depend on the size in pixels.
    const bool layoutDirty = flags.contains(DirtyFlags::layout);
    const bool xDirty = layoutDirty || flags.contains(&xViewKey);
    const bool yDirty = layoutDirty || flags.contains(&yViewKey);
    if (xDirty)
        showFrequencyView(*frequencyAxis_, strips_.frequencyLabels->size().width, spectra(), *strips_.frequencyLabels,
                          *strips_.noteLabels, *grid_, noteFormatter_);
    if (yDirty)
        showGainView(*gainAxis_, strips_.gainLabels->size().height, *strips_.gainLabels, *grid_);
    // One call covers all causes, however many keys were set since the last commit.
    if (xDirty || yDirty || flags.contains(&viewKey))
        updateCurves();
    if (flags.contains(&crosshairKey) && crosshairSection_ >= 0)
        placeCrosshairOnSection(crosshairSection_);
}

void ParametricEqView::updateCurves()
{
    if (!model_)
        return;
    ++curveUpdates_;
    auto& m = *model_;
    // clear() keeps the capacity reserved in the constructor.
    for (auto& list : totals_)
        list.clear();
    handleLayer_->setVisibility(handlesVisible_ ? Visible : Gone);
    handleLayer_->setMouseEnabled(handlesMouseEnabled_);

    // currentOf() includes modulation while .value is the stored setting. Handles are placed by
    // the stored values, so they do not wander under modulation; the totals use the current ones.
    const float factor = frequencyFactor(currentOf(m.offset));
    const float mix = currentOf(m.mix);
    const auto rate = static_cast<float>(designRate_);
    const auto dbMin = static_cast<float>(gainAxis_->getVisibleMin());
    const auto dbMax = static_cast<float>(gainAxis_->getVisibleMax());
    const auto hzMin = static_cast<float>(frequencyAxis_->getVisibleMin());
    const auto hzMax = static_cast<float>(frequencyAxis_->getVisibleMax());
    const float w = gridWidth();
    const float h = gridHeight();
    const uint32_t color1 = channelColor(0);
    const uint32_t color2 = channelColor(1);
    const uint32_t stereoColor = addColors(color1, color2);
    const int32_t mode = editMode_->value;

    for (int32_t s = 0; s < sectionCount; ++s) {
        auto& section = m.sections[static_cast<size_t>(s)];
        auto& curve = *sectionCurves_[static_cast<size_t>(s)];
        auto& handle = *handleLayer_->getHandle(s);
        curve.setRange(dbMin, dbMax, hzMin, hzMax);

        const int32_t type = section.type.value;
        const int32_t rollOff = section.rollOff.value;
        const int kind = sectionKind(type);
        const int order = sectionOrder(rollOff);
        const float f = section.cutoff.value;
        const float c = effectiveCutoff(currentOf(section.cutoff), factor);

        // Placed before the check for an active section, so the handle is already in position when
        // the section is switched on.
        const float level = handleLevel(type, rollOff, section.q.value, section.gain.value);
        handle.setPosition(finiteOr(w * frequencyAxis_->toNormalised(f), 0.0f),
                           finiteOr(h * (1.0 - gainAxis_->toNormalised(level)), 0.0f));

        // The dirty flag is left set on this path: settings changed while a section is inactive
        // are designed once it becomes active.
        if (!section.active.value) {
            curve.setVisibility(Gone);
            handle.setVisible(false);
            continue;
        }
        const int32_t stereo = section.stereo.value;
        const uint32_t color = stereo == S::a   ? maximizeBrightness(color1)
                               : stereo == S::b ? maximizeBrightness(color2)
                                                : stereoColor;
        curve.setVisibility(Visible);
        curve.setStyle<styles::ActiveColor>(color);

        // While one channel is edited, sections that belong solely to the other lose their handle
        // but keep their curve. Sections on both channels stay editable.
        const bool otherChannel = (mode == firstChannel && stereo == S::b) || (mode == secondChannel && stereo == S::a);
        handle.setVisible(!otherChannel && handlesVisible_);
        handle.setColor(color);

        // Designing is skipped for unchanged sections, so a zoom or a change of Mix does not
        // compute their filters again.
        if (curveDirty_[static_cast<size_t>(s)]) {
            // The section's own curve: its stored settings, without modulation, Offset or Mix.
            const float q = qFromNorm(type, section.q.value);
            designScratch_.resize(maxStages);
            const int n = designFilterCascade(kind, order, designScratch_.data(), rate, f, q, section.gain.value);
            // The scratch had its full size for the design and is now cut to the stages in use; a
            // count below zero is taken as none.
            designScratch_.resize(static_cast<size_t>(std::max(n, 0)));
            curve.setFilters(designScratch_, c, rate);
            curveDirty_[static_cast<size_t>(s)] = 0;
        }
        handle.setHelpText(type == S::lowShelf || type == S::peak || type == S::highShelf ? shelfAndPeakHelp
                                                                                          : cutAndNotchHelp);

        // A section that is active but not enabled remains as a dashed outline without fill and
        // adds nothing to the totals.
        curve.setFill(section.enabled.value);
        curve.setDashed(!section.enabled.value);
        if (!section.enabled.value)
            continue;
        // Its share of the totals: what is heard.
        std::array<BiquadCoefficients, maxStages> heard;
        // Mix scales the gain in dB: a 12 dB peak at a mix of 0.5 counts as 6 dB.
        const int n = designFilterCascade(kind, order, heard.data(), rate, c, qFromNorm(type, currentOf(section.q)),
                                          mix * currentOf(section.gain));
        // A section on channel a gets the weights 1 and 0, one on b 0 and 1, one on both 1 and 1.
        // Both lists take every stage, so they stay equally long.
        const float weight1 = stereo == S::b ? 0.0f : 1.0f;
        const float weight2 = stereo == S::a ? 0.0f : 1.0f;
        for (int i = 0; i < n; ++i) {
            totals_[0].push_back({heard[static_cast<size_t>(i)], weight1});
            totals_[1].push_back({heard[static_cast<size_t>(i)], weight2});
        }
    }

    colourSpectra(spectra(), color1, color2, spectrumFocus_);

    const uint32_t totalAlpha = spectrumFocus_ ? 0x80u : 0xFFu;
    for (int32_t channel = 0; channel < 2; ++channel) {
        auto& total = *totalCurves_[static_cast<size_t>(channel)];
        total.setStyle<styles::ActiveColor>(withAlpha(channel == 0 ? color1 : color2, totalAlpha));
        total.setWeightedFilters(totals_[static_cast<size_t>(channel)], 0.0f, rate);
        total.setRange(dbMin, dbMax, hzMin, hzMax);
    }
    const uint8_t opacity = spectrumFocus_ ? 72 : 112;
    // Compared first, because this runs on every pass and a new layer paint is needed only when
    // the focus changes.
    if (curveLayer_->layerPaint().alpha() != opacity)
        curveLayer_->setLayerPaint(layerOpacity(opacity));
}

// ---- crosshair ----

void ParametricEqView::setCrosshair(float frequency, float gain)
{
    if (!std::isfinite(frequency) || !std::isfinite(gain))
        return;
    const double w = gridWidth();
    const double h = gridHeight();
    const double nx = frequencyAxis_->toNormalised(frequency);
    const double ny = gainAxis_->toNormalised(gain);
    strips_.gainCrosshair->setText(formatNumber(true, std::fabs(gain) >= 10.0f ? 1 : 2, L"", gain));
    // Centres the label on the value and rounds down to whole units: a height of 400, a position
    // of 0.75 and a label 16 high give 100 - 8 = 92.
    strips_.gainCrosshair->setMarginTop(
        finiteOr(std::floor(h * (1.0 - ny) - strips_.gainCrosshair->size().height * 0.5), 0.0f));
    strips_.frequencyCrosshair->setText(formatSignificant(false, 3, L"Hz", false, true, frequency));
    strips_.frequencyCrosshair->setMarginLeft(
        finiteOr(std::floor(w * nx - strips_.frequencyCrosshair->size().width * 0.5), 0.0f));
    strips_.noteCrosshair->setText(formatNote(frequency, true));
    strips_.noteCrosshair->setMarginLeft(
        finiteOr(std::floor(w * nx - strips_.noteCrosshair->size().width * 0.5), 0.0f));
}

void ParametricEqView::placeCrosshairOnSection(int32_t index)
{
    if (!model_ || index < 0 || index >= sectionCount)
        return;
    const auto& section = model_->sections[static_cast<size_t>(index)];
    const int32_t type = section.type.value;
    const float q = currentOf(section.q);
    const float g = currentOf(section.gain);
    // For a notch the crosshair shows q as a height on the graph, on the scale of qToY(), since
    // its level is 0 dB at any q: q 0.25 lands a quarter of the way up.
    const float level = type == S::notch ? static_cast<float>(gainAxis_->fromNormalised(q))
                                         : handleLevel(type, section.rollOff.value, q, g);
    setCrosshair(section.cutoff.value, level);
}

void ParametricEqView::onHoverChanged()
{
    auto ui = this->ui();
    if (!ui)
        return;
    // Also reached from capture changes, so the labels are shown or hidden correctly when a drag
    // begins or ends.
    const bool inside = pointerWithin(*ui, *graphArea_);
    for (const auto& label : {strips_.frequencyCrosshair, strips_.noteCrosshair, strips_.gainCrosshair})
        label->setVisible(inside, true);
}

// ---- input ----

FrequencyGainPoint ParametricEqView::pointAt(const MouseEvent& event) const
{
    const Point local = graphArea_->windowToLocal(event.position());
    return {xToFrequency(local.x), yToGain(local.y)};
}

bool ParametricEqView::pointerOverGraph(const MouseEvent& event) const { return pointerOver(*graphArea_, event); }

void ParametricEqView::onGraphDown(MouseEvent& event)
{
    if (event.isStopped())
        return;
    leaveReported_ = false;
    // The capture keeps a drag coming here beyond the graph's edge. It is taken before the signal,
    // so a tool that hands the held button to a handle in its own handler is not overruled
    // afterwards.
    if (auto ui = this->ui())
        ui->captureMouse(graphArea_, false);
    mouseDownEvent.emit(event, pointAt(event));
}

void ParametricEqView::onGraphUp(MouseEvent& event)
{
    if (event.isStopped())
        return;
    // The tool hears the release while the capture is still held, so its gesture is finished
    // before any hover change that follows.
    mouseUpEvent.emit(event, pointAt(event));
    // Released only if the graph itself holds it; by now the capture may belong to someone else.
    if (auto ui = this->ui(); ui && ui->captured() == graphArea_)
        ui->releaseMouseCapture();
    // A leave during the drag was withheld by onGraphLeave(), so a release outside the graph has
    // to report it.
    if (!pointerOverGraph(event))
        reportLeave(event);
}

void ParametricEqView::reportLeave(MouseEvent& event)
{
    // Once per stay: the hover that follows the capture's release leaves again.
    if (leaveReported_)
        return;
    // Set before the signal, so a handler that causes another leave does not get a second report.
    // A press, or a move over the graph, clears it.
    leaveReported_ = true;
    mouseLeaveEvent.emit(event);
}

void ParametricEqView::onGraphLeave(MouseEvent& event)
{
    // While the graph holds the capture (a drag that started on it) the pointer has not left:
    // the release reports it.
    auto ui = this->ui();
    if (ui && ui->captured() == graphArea_)
        return;
    // A child's leave while the pointer stays over the graph is no leave of the graph.
    if (pointerOverGraph(event))
        return;
    reportLeave(event);
}

void ParametricEqView::onKeyDown(KeyEvent& event)
{
    if (event.keyCode() != 9)
        return;
    // Tab stays with a text field that holds the focus.
    if (auto ui = this->ui()) {
        // The focus may be empty; both casts then give null and Tab changes the mode.
        auto focus = ui->focused();
        if (dynamic_cast<EditBox*>(focus.get()) || dynamic_cast<EditableField*>(focus.get()))
            return;
    }
    // Steps through the modes in a circle: 0, 1, 2 and back to 0.
    setEditMode((editMode_->value + 1) % 3);
    event.stopPropagation();
}

void ParametricEqView::attachToWindow(const std::shared_ptr<UI>& ui)
{
    // Ends earlier subscriptions first, so attaching again without a detach does not handle a key
    // twice and skip a mode.
    detachFromWindow();
    if (!ui)
        return;
    windowToken_ = makeLifeToken();
    ui->keySlots[KeyEvent::KeyDown].connect(windowToken_, [this](KeyEvent& e) { onKeyDown(e); });
    ui->onHoverChanged.connect(windowToken_, [this] { onHoverChanged(); });
    ui->onCaptureChanged.connect(windowToken_, [this] { onHoverChanged(); });
    requestUpdate();
}

void ParametricEqView::detachFromWindow() { windowToken_.reset(); }

// ---- spectra ----

void ParametricEqView::update()
{
    UIComponent::update();
    // Returning before the request at the end stops the loop. setModel(), setAnalyserRunning() and
    // attachToWindow() ask for a run again.
    if (!model_ || !analyserRunning_)
        return;
    if (model_->processedStream && pullStream(outputFrames_, *model_->processedStream, live1_.get(), live2_.get()))
        ++liveAnalyses_;
    // The reference displays follow the sidechain only in reference mode 1 and if that stream
    // exists; in other modes they keep what holdReferenceSpectrum() gave them.
    if (model_->reference.mode.value == 1 && model_->sidechainStream &&
        pullStream(sidechainFrames_, *model_->sidechainStream, reference1_.get(), reference2_.get()))
        ++sidechainAnalyses_;
    requestUpdate();
}

void ParametricEqView::updateSpectrumSettings()
{
    // Nothing to apply without a model; setModel() calls this for a null one too.
    if (model_)
        applySpectrumSettings(spectra(), *model_);
}

// Unlike the settings above, this passes a null model on, so the call is also made when the view
// is unbound.
void ParametricEqView::updateReferenceSpectrum() { holdReferenceSpectrum(spectra(), model_.get(), recording_); }

} // namespace corvid::equalizer
