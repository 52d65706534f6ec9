/*
 * Changes the reference spectrum and mode of the attached model and drives the row of controls
 * that choose, preview, record and save it. Recording and preview both write straight into the
 * model's data block, so each first keeps a copy of the earlier state. A recording ends in
 * replaceReference, which makes name, mode and spectrum one undo group, while a preview ends by
 * putting its copy back. Both must be settled before the model is let go, which detach sees to.
 * syncSelection brings the controls into line with the model.
 */
#include "engine/reference/editor/ReferenceSpectrumHandler.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/platform/Colour.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace corvid {

namespace {

using ReferenceBlock = DataBlock<float, 16388>;
static_assert(std::is_same_v<decltype(ReferenceBlock::data), ReferenceSpectrum>);

// The fixed entries' ids are the addresses of these texts.
const wchar_t kOffKey[] = L"OFF";
const wchar_t kSidechainKey[] = L"SIDECHAIN";
const wchar_t kCurrentKey[] = L"CURRENT";
const wchar_t kImportKey[] = L"IMPORT";

const std::wstring kRecordedName = L"Recorded profile";

// Data and count are in place before the signal, so a listener sees the new spectrum with its new
// count.
void copyInto(ReferenceBlock& block, const ReferenceSpectrum& spectrum)
{
    block.data = spectrum;
    block.changeCount.fetch_add(1);
    block.changed.emit(block);
}

// Closes an undo group however the scope is left.
struct GroupScope
{
    explicit GroupScope(UndoHandler* handler) : undo(handler)
    {
        if (undo)
            undo->beginGroup(L"");
    }
    ~GroupScope()
    {
        if (undo)
            runGuarded([this] { undo->endGroup(); });
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    UndoHandler* undo;
};

// Gives "Mode" back its undoable setting however the scope is left.
struct UndoableScope
{
    UndoableScope(std::shared_ptr<ReferenceEditorModel> m, bool value) : model(std::move(m)), undoable(value) {}
    ~UndoableScope()
    {
        if (model)
            model->mode.undoable = undoable;
    }
    UndoableScope(const UndoableScope&) = delete;
    UndoableScope& operator=(const UndoableScope&) = delete;
    std::shared_ptr<ReferenceEditorModel> model;
    bool undoable;
};

} // namespace

// Each key is an array of its own, so the addresses differ and can serve as ids. They hold only
// within the running process and must not be stored.
uint64_t ReferenceSpectrumHandler::entryId(SourceEntry entry)
{
    const wchar_t* key = kOffKey;
    switch (entry) {
    case SourceEntry::Off: key = kOffKey; break;
    case SourceEntry::Sidechain: key = kSidechainKey; break;
    case SourceEntry::Current: key = kCurrentKey; break;
    case SourceEntry::Import: key = kImportKey; break;
    }
    return reinterpret_cast<uint64_t>(key);
}

ReferenceSpectrumHandler::ReferenceSpectrumHandler() = default;

// detach needs the members still in place, as it may commit a recording to the model. Dropping
// life then ends the control connections, so a control that outlives this object no longer calls
// into it.
ReferenceSpectrumHandler::~ReferenceSpectrumHandler()
{
    detach();
    life.reset();
}

// Connects the controls to life rather than attachment, so they stay connected across detach and a
// new attach. The stereo button gets its parameter only here, which needs a model already
// attached.
std::shared_ptr<UIComponent> ReferenceSpectrumHandler::createControls()
{
    auto row = std::make_shared<HListContainer>();
    row->setVerticalAlignment(UIComponent::Stretch);

    auto dropDown = std::make_shared<TipletDropDown>();
    dropDown->setVerticalAlignment(UIComponent::Center);
    dropDown->setFixedWidth(150);
    dropDown->setShowTitle(false);
    dropDown->row()->clearStyle<styles::TextCase>();
    dropDown->setStyle<styles::DocTag>(L"Select reference profile.");
    dropDown->onOpening.connect(life, [this] { onSourceMenuOpening(); });
    dropDown->onDismissed.connect(life, [this] { onSourceMenuClosed(); });
    dropDown->onSelectionChanging.connect(
        life, [this](TipletDropDown&, const PopupMenuItem& item, int32_t source, bool& allow) {
            onSourceAboutToChange(item, source, allow);
        });
    dropDown->onSelectionChanged.connect(
        life, [this](TipletDropDown&, const PopupMenuItem& item, int32_t source) { onSourceChanged(item, source); });
    dropDown->onCurrentItemChanged.connect(
        life, [this](TipletDropDown&, const PopupMenuItem& item) { onSourceHighlighted(item); });
    row->addChild(dropDown);
    sourceDropDown = dropDown;
    syncSelection();

    auto save = std::make_shared<ActionButton>(true);
    save->setVerticalAlignment(UIComponent::Center);
    save->setMarginLeft(10);
    save->setIcon(L"icons/save.vec");
    save->setText(L"Save");
    save->setStyle<styles::DocTag>(L"Save current profile.");
    save->setEnabled(currentMode() == ReferenceConstants::stored);
    save->clickHandler.onClick.connect(life, [this] { saveProfile(); });
    row->addChild(save);
    saveButton = save;

    auto record = std::make_shared<ActionButton>(true);
    record->setVerticalAlignment(UIComponent::Center);
    record->setMarginLeft(5);
    record->setFixedWidth(70);
    record->setContentAlignment(UIComponent::Center);
    record->setIconWidth(15);
    record->setStyle<TextButton::IconScale>(1.4f);
    record->setStyle<styles::DocTag>(L"Analyze spectral content of sidechain audio.");
    record->clickHandler.onClick.connect(life, [this] { toggleRecording(); });
    row->addChild(record);
    recordButton = record;
    updateRecordButton();

    auto stereo = std::make_shared<TipletToggleButton>();
    stereo->setVerticalAlignment(UIComponent::Center);
    stereo->setMarginLeft(9);
    if (model)
        stereo->setParameter(model->share(&model->stereo));
    row->addChild(stereo);
    return row;
}

// An earlier attachment is wound up first, against its own model. The new token owns the tick and
// model connections, so resetting it ends them together. Anchor and model may be null.
void ReferenceSpectrumHandler::attach(const std::shared_ptr<UIComponent>& newAnchor,
                                      const std::shared_ptr<ReferenceEditorModel>& newModel,
                                      const std::shared_ptr<SidechainStream>& stream,
                                      const std::shared_ptr<UndoHandler>& undo)
{
    detach();
    anchor = newAnchor;
    model = newModel;
    sidechainStream = stream;
    undoHandler = undo;
    attachment = makeLifeToken();
    if (anchor)
        if (auto ui = anchor->ui()) {
            ui->onTick.connect(attachment, [this] { updateRecording(); });
            tickingUI = ui;
        }
    if (model) {
        model->referenceName->nameChanged.connect(attachment, [this] { syncSelection(); });
        model->mode.onValueChanged.connect(attachment, [this] { syncSelection(); });
    }
    syncSelection();
    updateRecordButton();
}

// The order matters: stopRecording and endPreview write to the model and the undo handler, so both
// run while those are still set.
void ReferenceSpectrumHandler::detach()
{
    stopRecording();
    endPreview();
    // An open importer would otherwise confirm into a tool that is gone.
    if (const auto host = importHost.lock())
        host->close();
    importHost.reset();
    attachment.reset(); // ends the tick and model connections
    tickingUI.reset();
    model.reset();
    anchor.reset();
    undoHandler.reset();
    sidechainStream.reset();
}

void ReferenceSpectrumHandler::setOffAllowed(bool allowed)
{
    offAllowed = allowed;
    syncSelection();
}

int32_t ReferenceSpectrumHandler::currentMode() const { return model ? model->mode.value : 0; }

// Opens no undo group of its own: setMode and replaceReference put one around it, and a preview
// makes the mode not undoable instead.
void ReferenceSpectrumHandler::storeMode(int32_t mode)
{
    if (model)
        model->mode.setRawValue(mode, ParameterSource::user);
}

void ReferenceSpectrumHandler::writeBlock(const ReferenceSpectrum& spectrum)
{
    if (model && model->referenceBlock)
        copyInto(*model->referenceBlock, spectrum);
}

// The result is not null even without a block: it is then a value-initialised spectrum, so callers
// dereference it unchecked.
std::shared_ptr<ReferenceSpectrum> ReferenceSpectrumHandler::copyOfBlock() const
{
    auto copy = std::make_shared<ReferenceSpectrum>();
    if (model && model->referenceBlock)
        *copy = model->referenceBlock->data;
    return copy;
}

uint32_t ReferenceSpectrumHandler::now() const
{
    if (auto ui = tickingUI.lock())
        return ui->currentTimeMillis();
    return getCurrentTimeMillis();
}

// The copy of the block is taken before the first tick overwrites it, and stopRecording hands it
// on as the state for undo. The recorder is made once and reused, so its analysers are reset to
// drop the previous take.
void ReferenceSpectrumHandler::toggleRecording()
{
    if (recording) {
        stopRecording();
        return;
    }
    recordStartTime = now();
    recordStartReference = copyOfBlock();
    if (!recorder)
        recorder = std::make_unique<Recorder>();
    recording = true;
    recordingChanged.emit(*this, true);
    for (SpectrumAccumulator& a : recorder->analysers)
        a.reset();
    updateRecordButton();
    syncSelection();
}

// Callers need not check the state: when no recording runs, only the button is refreshed. The flag
// falls first because replaceReference changes name and mode, whose signals can lead back here,
// and the take must not be committed twice.
void ReferenceSpectrumHandler::stopRecording()
{
    if (recording) {
        recording = false;
        recordingChanged.emit(*this, false);
        // The block holds the recording by now: undo must bring back what was there before.
        std::shared_ptr<ReferenceSpectrum> before = std::move(recordStartReference);
        if (model) {
            const std::shared_ptr<ReferenceSpectrum> result = copyOfBlock();
            replaceReference(*result, kRecordedName, std::move(before));
        }
        if (sourceDropDown)
            sourceDropDown->row()->setBackgroundColor(sourceDropDown->getStyle<styles::ControlBackgroundColor>());
    }
    updateRecordButton();
}

// Keeps the mode, its undoable setting and the block for endPreview to restore. A second call
// returns at once, or it would keep a previewed state as the original. A running recording ends
// first, since its ticks would write over the previewed block.
void ReferenceSpectrumHandler::beginPreview()
{
    if (previewing)
        return;
    stopRecording();
    savedMode = currentMode();
    savedReference = copyOfBlock();
    // The editor makes every input an undo step of the parameters it changed: the mode
    // edits of the preview, each highlight an input of its own, must not become steps.
    if (model) {
        modeUndoable = model->mode.undoable;
        model->mode.undoable = false;
    }
    previewing = true;
    previewChanged.emit(*this, true);
}

void ReferenceSpectrumHandler::endPreview()
{
    if (!previewing)
        return;
    // Marked over first: putting the mode back reaches the drop-down, whose handlers end
    // the preview again.
    previewing = false;
    const std::shared_ptr<ReferenceSpectrum> saved = std::move(savedReference);
    {
        // The mode is still not undoable while it goes back; the old setting returns when this
        // scope ends, also if a write throws.
        const UndoableScope recordAgain(model, modeUndoable);
        if (saved)
            writeBlock(*saved);
        storeMode(savedMode);
    }
    previewChanged.emit(*this, false);
}

// The preview begins first: it may end a recording, which renames the reference, and the list
// shows that name in its current entry.
void ReferenceSpectrumHandler::onSourceMenuOpening()
{
    beginPreview();
    rebuildSourceMenu();
}

// Leaves the drop-down alone while its list is open, as the mode edits of a preview arrive here
// too and would replace the selection. The button states are refreshed in either case.
void ReferenceSpectrumHandler::syncSelection()
{
    if (sourceDropDown && !sourceDropDown->popup() && model) {
        PopupMenuItem shown;
        switch (currentMode()) {
        case ReferenceConstants::sidechain:
            shown.setLabel(L"Sidechain");
            shown.setId(entryId(SourceEntry::Sidechain));
            break;
        case ReferenceConstants::stored:
            shown.setLabel(model->referenceName->getName());
            break;
        default:
            shown.setLabel(offAllowed ? L"Off" : L"Select reference");
            break;
        }
        sourceDropDown->setSelectedItem(shown);
    }
    updateRecordButton();
    if (saveButton) {
        const bool stored = model && currentMode() == ReferenceConstants::stored;
        if (saveButton->isEnabled() != stored)
            saveButton->setEnabled(stored);
    }
}

// The recording colours are not set here: updateRecording applies them on each tick, and the next
// call with recording false puts the palette colours back.
void showRecordButtonState(ActionButton& button, bool recording)
{
    if (!recording) {
        const ThemePalette& palette = themePalette();
        button.setStyle<TextButton::BackgroundColor>(palette.control_background);
        button.setStyle<TextButton::HoveredBackgroundColor>(palette.panel_background);
    }
    const std::wstring icon = recording ? L"icons/tool_stop.vec" : L"icons/tool_record_reference.vec";
    const std::wstring text = recording ? L"Stop" : L"Record";
    if (button.icon() != icon)
        button.setIcon(icon);
    if (button.text() != text)
        button.setText(text);
}

void ReferenceSpectrumHandler::updateRecordButton()
{
    if (!recordButton || !model)
        return;
    showRecordButtonState(*recordButton, recording);
    const bool sidechain = currentMode() == ReferenceConstants::sidechain;
    if (recordButton->isEnabled() != sidechain)
        recordButton->setEnabled(sidechain);
}

// Runs on each UI tick: colours the controls, feeds whole frames from the stream to the analysers
// and writes their mean power into the block. The means cover the take so far, since the analysers
// are reset only when a recording starts.
void ReferenceSpectrumHandler::updateRecording()
{
    if (!recording)
        return;
    if (recordButton) {
        const uint32_t alert = recordButton->getStyle<styles::AlertColor>();
        recordButton->setStyle<TextButton::HoveredBackgroundColor>(alert);
        recordButton->setStyle<TextButton::BackgroundColor>(alert);
    }
    if (sourceDropDown) {
        // The unsigned difference survives a wrap of the clock: a start at 4294967290 and a now of
        // 10 give 16 ms.
        const float elapsed = float(int32_t(now() - recordStartTime));
        // The sine is scaled to 0..1: t is 0.5 at the start, reaches 1 after about 314 ms and
        // repeats about every 1257 ms.
        const float t = 0.5f + 0.5f * std::sin(0.005f * elapsed);
        const uint32_t face = blendColors(sourceDropDown->getStyle<styles::ControlBackgroundColor>(),
                                          sourceDropDown->getStyle<styles::AlertColor>(), t);
        if (sourceDropDown->row()->backgroundColor() != face)
            sourceDropDown->row()->setBackgroundColor(face);
    }

    constexpr int frame = SpectrumAccumulator::kFrame;
    auto& [analysers, framePairs, frameSignals] = *recorder;
    // The amount waiting is read once, so audio that arrives meanwhile cannot prolong the loop.
    // With exactly three frames waiting it reads two and leaves one for a later tick.
    if (sidechainStream) {
        // Frames only while more than one frame waits, so one pair always stays behind.
        for (int waiting = sidechainStream->available(); waiting > frame; waiting -= frame) {
            const int got = sidechainStream->read(framePairs.data(), frame);
            // After a short or failed read the rest of the buffer still holds old pairs, which are
            // replaced by silence. max keeps a negative result from moving the start before the
            // buffer.
            std::fill(framePairs.begin() + std::max(got, 0), framePairs.end(), StereoFrame{0.0f, 0.0f});
            for (int i = 0; i < frame; ++i) {
                float a = framePairs[size_t(i)].left;
                float b = framePairs[size_t(i)].right;
                // One NaN or infinity would stay in the accumulated sums and spoil the rest of the
                // take, so it counts as 0.
                a = std::isfinite(a) ? a : 0.0f;
                b = std::isfinite(b) ? b : 0.0f;
                const size_t k = size_t(i);
                // Either way the four signals end up as left, right, mid and side. Left 0.75 and
                // right 0.25 give mid 0.5 and side 0.25; those two as mid/side input give back
                // 0.75 and 0.25.
                if (midSideInput) {
                    frameSignals[0][k] = a + b;
                    frameSignals[1][k] = a - b;
                    frameSignals[2][k] = a;
                    frameSignals[3][k] = b;
                } else {
                    frameSignals[0][k] = a;
                    frameSignals[1][k] = b;
                    frameSignals[2][k] = (a + b) * 0.5f;
                    frameSignals[3][k] = (a - b) * 0.5f;
                }
            }
            for (size_t s = 0; s < analysers.size(); ++s)
                analysers[s].add(frameSignals[s].data());
        }
    }

    if (!model || !model->referenceBlock)
        return;
    ReferenceBlock& block = *model->referenceBlock;
    // Each analyser fills its own run of kBins values, signal s starting at s * kBins. The count
    // and signal below repeat what copyInto does, as the block is written in place here.
    for (size_t s = 0; s < analysers.size(); ++s)
        analysers[s].meanPower(block.data.data() + s * size_t(SpectrumAccumulator::kBins));
    block.changeCount.fetch_add(1);
    block.changed.emit(block);
    recordingUpdated.emit(*this, block.data);
}

void ReferenceSpectrumHandler::setReference(const ReferenceSpectrum& spectrum, const std::wstring& name)
{
    replaceReference(spectrum, name, nullptr);
}

// Sets name, mode and spectrum as one undo group. A recording hands in the state from before it
// began; otherwise the copy kept by a running preview is used, or else the block as it is now, so
// neither a live take nor a previewed profile becomes the undo state. Without an undo handler the
// change is still made.
void ReferenceSpectrumHandler::replaceReference(const ReferenceSpectrum& spectrum, const std::wstring& name,
                                                std::shared_ptr<ReferenceSpectrum> before)
{
    if (!model)
        return;
    if (!before)
        before = savedReference ? savedReference : copyOfBlock();
    // `spectrum` may be the block's own payload: copied before the block is written.
    const auto after = std::make_shared<ReferenceSpectrum>(spectrum);

    const std::shared_ptr<UndoHandler> undo = undoHandler;
    GroupScope group(undo.get());
    model->referenceName->setName(name, ParameterSource::user);
    storeMode(ReferenceConstants::stored);
    const std::shared_ptr<ReferenceBlock> block = model->referenceBlock;
    if (undo && block)
        if (const auto root = model->getEditorModel())
            for (int i = 0; i < root->getDataBlockCount(); ++i) {
                // The position in the editor model identifies the block, so the operation can look
                // it up again at undo time without holding the block.
                if (root->getDataBlock(i).get() != block.get())
                    continue;
                // Keeps nothing of the tool: undo works through the instance after it is gone.
                undo->addOperation(makeLambdaOperation(
                    L"Edit reference", [index = int32_t(i), before, after](PluginInstance& instance, bool redo) {
                        if (!instance.editorModel)
                            return;
                        const auto found = instance.editorModel->getDataBlock(index);
                        // A missing block, or one of another type, casts to null and is left
                        // alone.
                        if (auto* target = dynamic_cast<ReferenceBlock*>(found.get()))
                            copyInto(*target, redo ? *after : *before);
                    }));
                break;
            }
    if (block)
        copyInto(*block, *after);
}

} // namespace corvid
