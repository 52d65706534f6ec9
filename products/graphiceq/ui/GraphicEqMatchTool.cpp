/*
 * Sets the graphic EQ's band gains so that a recorded input spectrum approaches a stored
 * reference. While measuring is on, each UI tick turns waiting stream audio into four mean spectra
 * in the profile block; stopping marks that profile available and runs the match. The match
 * averages both spectra per band, turns their ratios into gains, smooths them, removes their mean
 * and writes the bands. The recording flag and the model's measuring parameter move together, and
 * a change of the parameter comes back through a listener that can end the recording. Listeners
 * hang on life tokens, so the order in which tokens are dropped decides which events are still
 * heard during teardown.
 */
#include "products/graphiceq/ui/GraphicEqMatchTool.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "products/graphiceq/GraphicEqDesign.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace corvid::graphiceq {

namespace {

constexpr uint32_t kMatchDoneColor = 0xFF4CBF4A;
// Every parameter event but those of state loads (0x04) and of undo and redo (0x20).
constexpr int32_t kMatchEditsOnly = -37;

// The undo group and atomic block of one match, closed however the scope is left.
class MatchEditScope
{
public:
    // Either pointer may be null, and that part is then skipped. The group opens outside the
    // atomic block, so the destructor closes them in reverse.
    MatchEditScope(UndoHandler* undo, EditorModel* model) : undo_(undo), model_(model)
    {
        if (undo_)
            undo_->beginGroup(L"");
        if (model_)
            model_->beginAtomicBlock();
    }
    ~MatchEditScope()
    {
        // Each close is guarded on its own, so a failure while ending the block does not keep the
        // undo group open.
        if (model_)
            runGuarded([this] { model_->endAtomicBlock(); });
        if (undo_)
            runGuarded([this] { undo_->endGroup(); });
    }
    MatchEditScope(const MatchEditScope&) = delete;
    MatchEditScope& operator=(const MatchEditScope&) = delete;

private:
    // Not owned: the caller must hold both objects for as long as the scope lives. Callers here
    // keep them in shared pointers declared before the scope.
    UndoHandler* undo_;
    EditorModel* model_;
};

std::shared_ptr<UIComponent> matchPanelSeparator()
{
    auto separator = std::make_shared<UIComponent>();
    separator->setBackgroundColor(separator->getStyle<styles::PanelBackgroundColor>());
    separator->setFixedWidth(1);
    separator->setMargins({5, 4, 5, 0});
    separator->setHorizontalAlignment(UIComponent::Start);
    return separator;
}

// A missing resource leaves the drawing empty but still returns it, so callers can place and
// colour it without a null check.
std::shared_ptr<VectorDrawing> matchDoneIcon()
{
    auto icon = std::make_shared<VectorDrawing>();
    if (const Resource* r = Resource::get(L"icons/done.vec"))
        icon->load(r->bytes);
    icon->setVerticalAlignment(UIComponent::Center);
    icon->setOverrideColor(true);
    icon->setScale(0.6f);
    return icon;
}

std::shared_ptr<Label> matchPanelLabel(const std::wstring& text)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setVerticalAlignment(UIComponent::Center);
    return label;
}

// Dims the row and also cuts its children off from the mouse.
void setMatchRowEnabled(HListContainer& row, bool enabled)
{
    applyEnabledLook(row, enabled);
    row.setMouseChildren(enabled);
}

// Gaussian smoothing over neighbouring bands, weights renormalised at the ends of the range.
GraphicEqMatchTool::Gains smoothedMatchGains(const GraphicEqMatchTool::Gains& g, float detail)
{
    // Squaring gives finer control near full detail. Detail 0 gives sigma 5 and radius 15, detail
    // 0.5 gives s = 0.25, sigma 1.25 and radius ceil(3.75) = 4, so the kernel reaches at least
    // three sigma to each side.
    const float s = (1.0f - detail) * (1.0f - detail);
    const float sigma = 5.0f * s;
    // Detail 1 gives sigma 0, which would divide by zero below; the gains pass through unsmoothed
    // instead.
    if (!(sigma > 0.0f))
        return g;
    const int radius = static_cast<int>(std::ceil(15.0f * s));
    GraphicEqMatchTool::Gains out{};
    for (int j = 0; j < kBands; ++j) {
        float sum = 0.0f;
        float weights = 0.0f;
        // The centre k = 0 is inside the range for every band and weighs 1, so the divisor is at
        // least 1 even at the ends.
        for (int k = -radius; k <= radius; ++k) {
            if (j + k < 0 || j + k >= kBands)
                continue;
            const float e = std::exp(-0.5f * float(k * k) / (sigma * sigma));
            sum += g[size_t(j + k)] * e;
            weights += e;
        }
        out[size_t(j)] = sum / weights;
    }
    return out;
}

// Leaves the shape of the match and drops its overall level: gains that are 4 dB in every band
// become 0. The factor is 1/31, so it yields the mean for 31 bands and must change along with the
// band count.
void removeMatchMean(GraphicEqMatchTool::Gains& g)
{
    float sum = 0.0f;
    for (float v : g)
        sum += v;
    const float mean = sum * 0.032258064f;
    for (float& v : g)
        v -= mean;
}

// w · log10(target/input), or 0 where either is not positive or the result is not finite.
float rawMatchGain(float w, float target, float input)
{
    // Written as negated comparisons so that NaN fails them too and gives gain 0.
    if (!(target > 0.0f) || !(input > 0.0f))
        return 0.0f;
    const float g = w * std::log10(target / input);
    return std::isfinite(g) ? g : 0.0f;
}

// The value a band would hold after a write, for comparing before writing. Without a mapper there
// is no range and the value passes as it is.
float clampedMatchBand(const Parameter<float, false>& p, float v) { return p.mapper ? p.mapper->clamp(v) : v; }

} // namespace

GraphicEqMatchTool::GraphicEqMatchTool()
{
    command().setLabel(L"Match tool");
    command().setTooltip(L"Match input signal to reference.");
    command().setIcon(L"icons/tool_match_eq.vec");
    command().setEnabled(true);
    command().setCheckable(true);

    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percent = std::make_shared<PercentFormatter<float>>();
    static const auto switchRange = std::make_shared<BoolMapper>();
    static const auto onOff = std::make_shared<BoolFormatter>(L"On", L"Off");

    detail = std::make_shared<Parameter<float, false>>();
    detail->setup(L"Detail", 0.5f, unitRange, percent, false, L"Controls whether to do a smooth or a detailed match.",
                  false, 0, 0, true);
    amount = std::make_shared<Parameter<float, false>>();
    amount->setup(L"Amount", 1.0f, unitRange, percent, false,
                  L"Controls the amount of correction applied to match the target spectrum.", false, 0, 0, true);
    invert = std::make_shared<Parameter<bool, false>>();
    invert->setup(L"Invert", 0, switchRange, onOff, false,
                  L"Inverts the result in order to make room in the spectrum instead of matching.", false, 0, 0, true);
    for (const std::shared_ptr<ParameterBase>& p : std::initializer_list<std::shared_ptr<ParameterBase>>{detail, amount, invert}) {
        // The mask keeps state loads and undo or redo from starting a new match, which would
        // overwrite the band gains they have just restored.
        p->onValueChanged.connect(life, [this] { updateMatch(); }, kMatchEditsOnly);
        parameters.push_back(p);
    }
    for (const auto& p : parameters) {
        p->onGestureBegin.connect(life, [this] { onGestureBegin(); });
        p->onGestureEnd.connect(life, [this] { onGestureEnd(); });
    }

    // A match needs a target: the list offers no "Off".
    handler.setOffAllowed(false);
    // Tied to life, not to the token of one activation, so the end of a preview is still heard
    // when detach() runs during deactivation or destruction.
    handler.previewChanged.connect(life, [this](ReferenceSpectrumHandler&, bool previewing) {
        onPreviewChanged(previewing);
    });
}

GraphicEqMatchTool::~GraphicEqMatchTool()
{
    // Dropped first, so that the detach and the measuring change below do not call back into the
    // recording and model listeners of a tool being destroyed.
    handlerToken.reset();
    activeToken.reset();
    // A preview still running gives the bands back (and their undo setting) while the
    // preview connection is alive.
    runGuarded([this] { handler.detach(); });
    // A recording must not outlive its tool: the processor would go on sending the
    // unprocessed input to the spectrum, and a reopened editor would show it.
    if (recording) {
        recording = false;
        runGuarded([this] {
            setMeasuring(false);
            if (auto view = getView())
                view->setSpectrumEnabled(true);
        });
    }
    life.reset();
}

std::shared_ptr<UIComponent> GraphicEqMatchTool::createOptionsPanel()
{
    auto header = createOptionsHeader();
    header->addChild(matchPanelLabel(L"Input"));

    auto record = std::make_shared<ActionButton>(true);
    record->setMarginLeft(5);
    record->setVerticalAlignment(UIComponent::Center);
    record->setFixedWidth(70);
    record->setContentAlignment(UIComponent::Center);
    record->setIcon(L"icons/tool_record_reference.vec");
    record->setText(L"Record");
    record->setIconWidth(15);
    record->setStyle<TextButton::IconScale>(1.4f);
    record->setStyle<styles::DocTag>(L"Analyze spectral content of input audio.");
    record->clickHandler.onClick.connect(life, [this] { onRecordClicked(); });
    header->addChild(record);
    recordButton = record;

    inputDoneIcon = matchDoneIcon();
    header->addChild(inputDoneIcon);
    header->addChild(matchPanelSeparator());

    // The target controls and, further down, the knobs each sit in a row of their own, so
    // updateControls() can enable either group as a whole.
    targetRow = std::make_shared<HListContainer>();
    targetRow->setSpacing(4);
    targetRow->setVerticalAlignment(UIComponent::Stretch);
    targetRow->addChild(matchPanelLabel(L"Target"));
    // The handler's controls need its model, which it holds only while attached.
    if (isActive() && getModel())
        if (auto controls = handler.createControls())
            targetRow->addChild(controls);
    targetDoneIcon = matchDoneIcon();
    targetDoneIcon->setMarginLeft(5);
    targetDoneIcon->setColor(themePalette().text);
    targetRow->addChild(targetDoneIcon);
    header->addChild(targetRow);
    header->addChild(matchPanelSeparator());

    controlsRow = std::make_shared<HListContainer>();
    controlsRow->setSpacing(5);
    controlsRow->setVerticalAlignment(UIComponent::Stretch);
    auto detailKnob = std::make_shared<TipletKnob>();
    detailKnob->setSizeVariant(2);
    detailKnob->setShowLabel(false);
    detailKnob->setParameter(detail);
    detailKnob->setMarginTop(2);
    detailKnob->setHitRect(Rect{-6, -6, 57, 20});
    detailKnob->setVerticalAlignment(UIComponent::Center);
    controlsRow->addChild(detailKnob);
    controlsRow->addChild(matchPanelLabel(detail->name.str()));
    auto amountKnob = std::make_shared<TipletKnob>();
    amountKnob->setSizeVariant(2);
    amountKnob->setShowLabel(false);
    amountKnob->setParameter(amount);
    amountKnob->setMarginTop(2);
    amountKnob->setMarginLeft(10);
    amountKnob->setHitRect(Rect{-6, -6, 67, 20});
    amountKnob->setVerticalAlignment(UIComponent::Center);
    controlsRow->addChild(amountKnob);
    controlsRow->addChild(matchPanelLabel(amount->name.str()));
    auto invertToggle = std::make_shared<TipletToggleButton>();
    invertToggle->setParameter(invert);
    invertToggle->setVerticalAlignment(UIComponent::Center);
    invertToggle->setMarginLeft(10);
    controlsRow->addChild(invertToggle);
    header->addChild(controlsRow);

    // Runs once the button, icons and rows exist, to bring them in line with the current model
    // state.
    updateControls();
    return header;
}

void GraphicEqMatchTool::updateControls()
{
    // The button stands for the whole panel: without it there is nothing to update, as when the
    // model changes before the panel is created.
    if (!recordButton)
        return;
    if (recording) {
        const uint32_t alert = recordButton->getStyle<styles::AlertColor>();
        recordButton->setStyle<TextButton::BackgroundColor>(alert);
        recordButton->setStyle<TextButton::HoveredBackgroundColor>(alert);
    }
    showRecordButtonState(*recordButton, recording);

    // The controls unlock in order: the target row needs a recorded input, and the knobs need both
    // that input and a stored reference. Without a model both conditions are false and both rows
    // are disabled.
    const auto model = getModel();
    const bool available = model && model->profile.available.value != 0;
    const bool stored = model && model->reference.mode.value == ReferenceConstants::stored;
    if (inputDoneIcon) {
        inputDoneIcon->setColor(kMatchDoneColor);
        inputDoneIcon->setVisibility(available ? UIComponent::Visible : UIComponent::Hidden);
    }
    if (targetDoneIcon) {
        targetDoneIcon->setColor(kMatchDoneColor);
        targetDoneIcon->setVisibility(stored ? UIComponent::Visible : UIComponent::Hidden);
    }
    if (targetRow)
        setMatchRowEnabled(*targetRow, available);
    if (controlsRow)
        setMatchRowEnabled(*controlsRow, available && stored);
}

void GraphicEqMatchTool::activate()
{
    GraphicEqTool::activate();
    recording = false;
    auto view = getView();
    auto model = getModel();
    // A fresh token for this activation. Everything connected to it below ends together when
    // deactivate() resets it.
    activeToken = makeLifeToken();
    if (view)
        if (auto ui = view->ui())
            ui->onTick.connect(activeToken, [this] { onUiTick(); });
    if (view)
        view->setHandlesVisible(false);
    if (!model)
        return;
    model->eqMode.onValueChanged.connect(activeToken, [this] { updateMatch(); });
    model->reference.mode.onValueChanged.connect(activeToken, [this] {
        updateControls();
        updateMatch();
    });
    if (model->referenceBlock)
        model->referenceBlock->changed.connect(activeToken, [this] { updateMatch(); });
    model->reference.stereo.onValueChanged.connect(activeToken, [this] { updateMatch(); }, kMatchEditsOnly);
    model->profile.measuring.onValueChanged.connect(activeToken, [this] { onMeasuringChanged(); });
    // The check mark and the rows follow "Available" also when an undo takes it back.
    model->profile.available.onValueChanged.connect(activeToken, [this] { updateControls(); });

    // The second argument shares ownership of the whole model while pointing at its reference
    // member, so the handler keeps the model alive through that pointer.
    handler.attach(view, std::shared_ptr<ReferenceEditorModel>(model, &model->reference), model->sidechainStream,
                   getUndoHandler());
    // Separate from activeToken because deactivate() must silence the handler's listeners before
    // it detaches the handler, while the measuring listener stays alive a little longer.
    handlerToken = makeLifeToken();
    handler.recordingChanged.connect(handlerToken, [this](ReferenceSpectrumHandler&, bool on) {
        onReferenceRecordingChanged(on);
    });
    model->eqMode.onValueChanged.connect(handlerToken, [this] { onEqModeChanged(); });
    // The listener reports later changes, so the current mode is handed to the handler once here.
    onEqModeChanged();
    updateMatch();
}

void GraphicEqMatchTool::deactivate()
{
    // The recording listener is gone before detach(), so the view's reference recording state is
    // put back by hand below. Whether there was one has to be read before detaching, which stops
    // it.
    handlerToken.reset();
    const bool referenceRecording = handler.isRecording();
    // Stops a side-chain recording (unheard now) and ends a preview.
    handler.detach();
    auto view = getView();
    if (referenceRecording && view) {
        view->setReferenceRecording(false);
        view->setSpectrumEnabled(true);
    }
    // Still heard by onMeasuringChanged: a recording of this tool ends as "Stop" ends it.
    setMeasuring(false);
    activeToken.reset();
    // Covers a recording that no measuring event has ended. If the listener has already done so,
    // the flag is false and the match is not run again.
    stopRecording();
    if (view)
        view->setHandlesVisible(true);
    GraphicEqTool::deactivate();
}

// Goes through the parameter, so its listeners hear the change: while the tool is active,
// switching it off here ends in onMeasuringChanged() and stopRecording(). Without a model it does
// nothing.
void GraphicEqMatchTool::setMeasuring(bool on)
{
    if (auto model = getModel())
        model->profile.measuring.setRawValue(on ? 1 : 0, ParameterSource::user);
}

void GraphicEqMatchTool::onRecordClicked()
{
    if (recording)
        stopRecording();
    else
        startRecording();
}

void GraphicEqMatchTool::startRecording()
{
    auto model = getModel();
    if (recording || !model)
        return;
    // The tool becomes the stream's only reader.
    if (auto view = getView())
        view->setSpectrumEnabled(false);
    // What waits in the stream was processed output: it must not enter the input profile.
    if (const auto& stream = model->spectrumStream)
        stream->readIndex.store(stream->writeIndex.load(std::memory_order_acquire), std::memory_order_release);
    // Clears the previous recording's sums, which would otherwise mix into the new mean. Before
    // the first measuring tick there is no recorder yet, and the tick creates it.
    if (input) {
        for (SpectrumAccumulator& a : input->inputs)
            a.reset();
    }
    // Set before the parameter, whose listener calls updateControls() and needs the flag to show
    // the button as recording.
    recording = true;
    setMeasuring(true);
}

void GraphicEqMatchTool::stopRecording()
{
    auto model = getModel();
    if (recording) {
        // Cleared first for two reasons: updateMatch() returns while it is set, and the measuring
        // change at the end can lead back into this method, which then skips this block.
        recording = false;
        // Must come before updateMatch(), which returns while no input profile is available.
        if (model)
            model->profile.available.setRawValue(1, ParameterSource::user);
        if (auto view = getView())
            view->setSpectrumEnabled(true);
        updateMatch();
    }
    setMeasuring(false);
}

void GraphicEqMatchTool::onMeasuringChanged()
{
    auto model = getModel();
    // Ends the recording whichever way measuring was switched off, be it the button, deactivation
    // or another writer of the parameter.
    if (model && model->profile.measuring.value == 0)
        stopRecording();
    updateControls();
}

void GraphicEqMatchTool::onUiTick()
{
    auto model = getModel();
    if (!model || model->profile.measuring.value == 0)
        return;
    // Created on the first measuring tick, so a tool that never records does not hold these
    // buffers.
    if (!input)
        input = std::make_unique<InputRecorder>();
    auto& [inputs, blockPairs, blockSignal] = *input;
    if (const auto& stream = model->spectrumStream) {
        // Whole blocks while more than one block waits: 1 to kFrame pairs stay for later.
        for (int waiting = stream->available(); waiting > kFrame; waiting -= kFrame) {
            const int got = stream->read(blockPairs.data(), kFrame);
            // A short read leaves old samples in the tail, so it is filled with silence. The max()
            // keeps a negative count from moving the start before the buffer.
            std::fill(blockPairs.begin() + std::max(got, 0), blockPairs.end(), StereoFrame{0.0f, 0.0f});
            // A single NaN or infinity would spoil every sum it enters, so such samples count as
            // silence.
            for (StereoFrame& p : blockPairs) {
                p.left = std::isfinite(p.left) ? p.left : 0.0f;
                p.right = std::isfinite(p.right) ? p.right : 0.0f;
            }
            // The order left, right, mid, side fixes the layout of the profile block, where
            // spectrum s starts at s * kBins. A pair of 0.8 and 0.2 gives mid 0.5 and side 0.3.
            for (size_t s = 0; s < inputs.size(); ++s) {
                float* x = blockSignal.data();
                for (int i = 0; i < kFrame; ++i) {
                    const StereoFrame& p = blockPairs[size_t(i)];
                    switch (s) {
                    case 0: x[i] = p.left; break;
                    case 1: x[i] = p.right; break;
                    case 2: x[i] = (p.left + p.right) * 0.5f; break;
                    default: x[i] = (p.left - p.right) * 0.5f; break;
                    }
                }
                inputs[s].add(x);
            }
        }
    }
    const auto& block = model->profile.profileBlock;
    if (!block)
        return;
    for (size_t s = 0; s < inputs.size(); ++s)
        inputs[s].meanPower(block->data.data() + s * size_t(kBins));
    // Counted before the event goes out, so a listener that reads the counter finds the new value.
    block->changeCount.fetch_add(1);
    block->changed.emit(*block, -1);
    if (auto view = getView()) {
        const bool midSide = model->eqMode.value != 0;
        // Shows the pair that fits the EQ mode: spectra 2 and 3 for mid/side, otherwise 0 and 1.
        // updateMatch() uses the same offsets.
        view->liveSpectrum(0)->showHeld(block->data.data() + (midSide ? 2 : 0) * size_t(kBins));
        view->liveSpectrum(1)->showHeld(block->data.data() + (midSide ? 3 : 1) * size_t(kBins));
        view->spectraChanged();
    }
}

void GraphicEqMatchTool::onReferenceRecordingChanged(bool on)
{
    auto view = getView();
    if (!view)
        return;
    view->setReferenceRecording(on);
    // Turning the live spectrum back on re-applies "Falloff", so the display decays again.
    view->setSpectrumEnabled(!on);
    // The zero falloff comes after setSpectrumEnabled(), which may apply its own, and holds the
    // display while the reference is recorded.
    if (on) {
        view->liveSpectrum(0)->setFalloff(0.0f);
        view->liveSpectrum(1)->setFalloff(0.0f);
    }
}

void GraphicEqMatchTool::onEqModeChanged()
{
    if (auto model = getModel())
        handler.setMidSideInput(static_cast<int32_t>(model->eqMode.value) == 1);
}

// A preview lets the match move the bands for each target tried, so their gains are kept at its
// start and put back at its end.
void GraphicEqMatchTool::onPreviewChanged(bool previewing)
{
    if (previewing)
        saveBandGains();
    else
        restoreBandGains();
}

void GraphicEqMatchTool::saveBandGains()
{
    auto model = getModel();
    if (!model)
        return;
    for (int i = 0; i < kBands; ++i) {
        Parameter<float, false>& a = bandGain(*model, 0, i);
        Parameter<float, false>& b = bandGain(*model, 1, i);
        savedBandsA[size_t(i)] = a.value;
        savedBandsB[size_t(i)] = b.value;
        // The window makes every input an undo step of what it changed: the bands that follow
        // each previewed target must not become steps.
        if (!bandsHeldFromUndo) {
            savedUndoable[size_t(i)] = a.undoable;
            savedUndoable[size_t(kBands + i)] = b.undoable;
        }
        a.undoable = false;
        b.undoable = false;
    }
    bandsHeldFromUndo = true;
}

void GraphicEqMatchTool::restoreBandGains()
{
    auto model = getModel();
    // Only what a save kept: never the empty arrays of a tool that saved nothing.
    if (!model || !bandsHeldFromUndo)
        return;
    for (int i = 0; i < kBands; ++i) {
        bandGain(*model, 0, i).setRawValue(savedBandsA[size_t(i)], ParameterSource::user);
        bandGain(*model, 1, i).setRawValue(savedBandsB[size_t(i)], ParameterSource::user);
    }
    // A second loop, so all gains are back before any band becomes undoable again. The restore
    // itself therefore leaves no undo step.
    for (int i = 0; i < kBands; ++i) {
        bandGain(*model, 0, i).undoable = savedUndoable[size_t(i)];
        bandGain(*model, 1, i).undoable = savedUndoable[size_t(kBands + i)];
    }
    bandsHeldFromUndo = false;
}

// Gathers what one gesture on a control changes, including the bands that follow it, into one undo
// group. Nothing is opened while undo or redo runs.
void GraphicEqMatchTool::onGestureBegin()
{
    auto undo = getUndoHandler();
    if (undo && !undo->isUndoingOrRedoing())
        undo->beginGroup(L"");
}

void GraphicEqMatchTool::onGestureEnd()
{
    auto undo = getUndoHandler();
    if (undo && !undo->isUndoingOrRedoing())
        undo->endGroup();
}

// Without a view the rate is 0, which makes all averages 0.
GraphicEqMatchTool::Gains GraphicEqMatchTool::bandAverages(const float* spectrum) const
{
    auto view = getView();
    return bandAverages(spectrum, view ? view->getSampleRate() : 0.0);
}

GraphicEqMatchTool::Gains GraphicEqMatchTool::bandAverages(const float* v, double sampleRate)
{
    Gains out{};
    const float fs = static_cast<float>(sampleRate);
    if (!(fs > 0.0f) || !std::isfinite(fs))
        return out;
    const float q = 1.0f / fs;
    constexpr int last = kBins - 1;
    for (int i = 0; i < kBands; ++i) {
        // Band edges on the bin axis, as fractions of a bin. At 48000 Hz a band at 1000 Hz runs
        // from 152.08 to 191.61.
        const float f = graphicEqBandFrequency(i);
        const float lo = f * 7300.024f * q;
        const float hi = f * 9197.454f * q;
        // The average stays 0, which rawMatchGain() turns into a gain of 0 for this band.
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= float(kBins))
            continue; // past the spectrum: nothing to average
        // Bins from 4097 on hold nothing: the band keeps its whole width as divisor.
        const int a = static_cast<int>(lo);
        const int b = hi < float(kBins) ? static_cast<int>(hi) : kBins;
        // b can be kBins when the band runs past the end, so the edge read needs this bound.
        const auto bin = [&](int k) { return k <= last ? v[k] : 0.0f; };
        float sum = 0.0f;
        // The edge bins count by the part the band covers: from 152.08 to 191.61, bin 152 weighs
        // 0.92, bins 153 to 190 weigh 1 and bin 191 weighs 0.61, over a width of 39.53.
        if (a < b) {
            sum = (1.0f - (lo - float(a))) * bin(a);
            for (int k = a + 1; k < b && k <= last; ++k)
                sum += v[k];
            sum += (hi - float(b)) * bin(b);
        } else {
            // Both edges fall into one bin, as for 20 Hz at 48000 Hz (3.04 to 3.83). Sum and width
            // then share the factor hi - lo, and the result is that bin's value.
            sum = (hi - lo) * bin(a);
        }
        const float width = hi < float(kBins) ? float(b - a) - (lo - float(a)) + (hi - float(b)) : hi - lo;
        out[size_t(i)] = sum / width;
    }
    return out;
}

void GraphicEqMatchTool::updateMatch()
{
    const auto model = getModel();
    // While recording, the input profile changes with each tick, so the match waits for
    // stopRecording(). It also needs both a stored target and a finished input profile.
    if (recording || !model || model->reference.mode.value != ReferenceConstants::stored
        || model->profile.available.value == 0)
        return;
    const auto undo = getUndoHandler();
    if (undo && undo->isUndoingOrRedoing())
        return;
    // Without a sample rate there are no band positions on the bin axis.
    const auto view = getView();
    if (!view || !(view->getSampleRate() > 0.0))
        return;
    if (!model->profile.profileBlock || !model->referenceBlock)
        return;

    const float* input = model->profile.profileBlock->data.data();
    const float* target = model->referenceBlock->data.data();
    const bool stereo = model->reference.stereo.value != 0;
    // Mid/side needs the stereo option too: the linked case below adds the powers of left and
    // right, so it stays on spectra 0 and 1.
    const bool midSide = model->eqMode.value != 0 && stereo;
    const size_t first = size_t(midSide ? 2 : 0) * size_t(kBins);
    const size_t second = size_t(midSide ? 3 : 1) * size_t(kBins);
    const Gains t1 = bandAverages(target + first);
    const Gains i1 = bandAverages(input + first);
    const Gains t2 = bandAverages(target + second);
    const Gains i2 = bandAverages(input + second);

    // The spectra hold power, so 10 · log10 gives dB. A target of four times the input's power
    // asks for 6.02 dB at full amount, 3.01 dB at half, and -3.01 dB at half when inverted.
    float w = 10.0f * amount->value;
    if (invert->value != 0)
        w = -w;
    Gains g1{}, g2{};
    for (size_t j = 0; j < size_t(kBands); ++j) {
        if (stereo) {
            g1[j] = rawMatchGain(w, t1[j], i1[j]);
            g2[j] = rawMatchGain(w, t2[j], i2[j]);
        } else {
            // Linked channels share one gain, taken from the summed powers and not from an average
            // of two gains: targets 3 and 1 over inputs 1 and 1 give a ratio of 2, so 3.01 dB on
            // both.
            g1[j] = g2[j] = rawMatchGain(w, t1[j] + t2[j], i1[j] + i2[j]);
        }
    }
    Gains gainsA = smoothedMatchGains(g1, detail->value);
    Gains gainsB = smoothedMatchGains(g2, detail->value);
    // After the smoothing, because the renormalised weights at the ends can shift the mean again.
    removeMatchMean(gainsA);
    removeMatchMean(gainsB);

    // Against what the bands would store: a gain beyond their range is never "new" again.
    bool changed = false;
    for (int j = 0; j < kBands && !changed; ++j) {
        const Parameter<float, false>& a = bandGain(*model, 0, j);
        const Parameter<float, false>& b = bandGain(*model, 1, j);
        changed = a.value != clampedMatchBand(a, gainsA[size_t(j)]) || b.value != clampedMatchBand(b, gainsB[size_t(j)]);
    }
    // Leaving here keeps an unchanged result from opening an undo group and sending events for
    // every band.
    if (!changed)
        return;

    // A knob drag commits once, at its end; a preview never.
    const bool commit = !detail->gestureActive && !amount->gestureActive && !handler.isPreviewing();
    // The group is open before the first write, so the whole match is one step.
    std::optional<MatchEditScope> scope;
    if (commit)
        scope.emplace(undo.get(), model.get());
    for (int j = 0; j < kBands; ++j) {
        bandGain(*model, 0, j).setRawValue(gainsA[size_t(j)], ParameterSource::user);
        bandGain(*model, 1, j).setRawValue(gainsB[size_t(j)], ParameterSource::user);
    }
    if (commit)
        commitBandGains();
}

// Presents the gains already written as one finished edit per band, with a gesture around a value
// event. Called from updateMatch(), its scope nests inside the one already open there.
void GraphicEqMatchTool::commitBandGains()
{
    const auto model = getModel();
    if (!model)
        return;
    const auto undo = getUndoHandler();
    MatchEditScope scope(undo.get(), model.get());
    for (int j = 0; j < kBands; ++j) {
        Parameter<float, false>& a = bandGain(*model, 0, j);
        Parameter<float, false>& b = bandGain(*model, 1, j);
        a.beginGesture();
        b.beginGesture();
        // The gain was written earlier and does not change here, so the event is emitted directly,
        // with the same raw data passed twice.
        const ParameterRawData rawA = a.getRaw();
        a.onValueChanged.emit(a, rawA, rawA, -1);
        const ParameterRawData rawB = b.getRaw();
        b.onValueChanged.emit(b, rawB, rawB, -1);
        a.endGesture();
        b.endGesture();
    }
}

} // namespace corvid::graphiceq
