#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <array>
#include <memory>
#include <vector>

namespace corvid {
class ActionButton;
class HListContainer;
class VectorDrawing;
} // namespace corvid

namespace corvid::graphiceq {

// Sets the band gains so that the recorded input spectrum takes the shape of a stored target:
// "Input" records the unprocessed input on the window's tick, "Target" is the reference
// handler's stored profile, and "Detail", "Amount" and "Invert" shape the difference. One
// match is one undo step; the measured profile lives in the profile block, saved with the
// instance. Main thread only.
class GraphicEqMatchTool : public GraphicEqTool
{
public:
    using Gains = std::array<float, GraphicEqConstants::bandCount>;
    static constexpr int kFrame = SpectrumAccumulator::kFrame;
    static constexpr int kBins = SpectrumAccumulator::kBins;

    GraphicEqMatchTool();
    ~GraphicEqMatchTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void activate() override;
    void deactivate() override;

    void updateControls();
    void startRecording();
    void stopRecording();
    void onRecordClicked();
    void onMeasuringChanged();
    // One analysis step: every whole block waiting in the spectrum stream but the last.
    void onUiTick();
    void onReferenceRecordingChanged(bool recording);
    void onEqModeChanged();
    void onPreviewChanged(bool previewing);
    void saveBandGains();
    void restoreBandGains();
    void onGestureBegin();
    void onGestureEnd();

    // Matches the bands to the target; commits them as one undo step unless a knob drag or
    // a preview runs.
    void updateMatch();
    // The mean power of each band's third of an octave in a spectrum of kBins values, at the
    // view's sample rate; all zeros while it has none.
    Gains bandAverages(const float* spectrum) const;
    static Gains bandAverages(const float* spectrum, double sampleRate);
    // Announces the current band values as finished edits.
    void commitBandGains();

    bool isRecording() const { return recording; }
    Parameter<float, false>& getDetail() { return *detail; }
    Parameter<float, false>& getAmount() { return *amount; }
    Parameter<bool, false>& getInvert() { return *invert; }
    ReferenceSpectrumHandler& getHandler() { return handler; }
    const std::shared_ptr<ActionButton>& getRecordButton() const { return recordButton; }
    const std::shared_ptr<VectorDrawing>& getInputDoneIcon() const { return inputDoneIcon; }
    const std::shared_ptr<VectorDrawing>& getTargetDoneIcon() const { return targetDoneIcon; }
    const std::shared_ptr<HListContainer>& getTargetRow() const { return targetRow; }
    const std::shared_ptr<HListContainer>& getControlsRow() const { return controlsRow; }

private:
    // Sets "Measuring" with an edit's source.
    void setMeasuring(bool on);

    std::shared_ptr<Parameter<float, false>> detail;
    std::shared_ptr<Parameter<float, false>> amount;
    std::shared_ptr<Parameter<bool, false>> invert;
    std::shared_ptr<ActionButton> recordButton;
    bool recording = false;
    std::shared_ptr<VectorDrawing> inputDoneIcon;
    std::shared_ptr<VectorDrawing> targetDoneIcon;
    std::shared_ptr<HListContainer> targetRow;
    std::shared_ptr<HListContainer> controlsRow;
    Gains savedBandsA{};
    Gains savedBandsB{};
    // The bands' undo setting from before a preview, given back when it ends.
    std::array<bool, 2 * GraphicEqConstants::bandCount> savedUndoable{};
    bool bandsHeldFromUndo = false;
    std::vector<std::shared_ptr<ParameterBase>> parameters;
    ReferenceSpectrumHandler handler;

    // The input's sums, with one block of stream pairs and one signal at a time, kept so a
    // step allocates nothing; made at the first measuring step (~0.7 MB with the transforms'
    // tables, which an opening window need not clear).
    struct InputRecorder
    {
        std::array<SpectrumAccumulator, 4> inputs; // left, right, mid, side
        std::array<StereoFrame, kFrame> blockPairs{};
        std::array<float, kFrame> blockSignal{};
    };
    std::unique_ptr<InputRecorder> input;

    // Connections that live as long as the tool.
    std::shared_ptr<LifeToken> life = makeLifeToken();
    // Connections of one activation.
    std::shared_ptr<LifeToken> activeToken;
    // The reference handler's recording and "EQ Mode" connections, ended before it detaches.
    std::shared_ptr<LifeToken> handlerToken;
};

} // namespace corvid::graphiceq
