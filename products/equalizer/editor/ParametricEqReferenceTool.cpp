#include "products/equalizer/editor/ParametricEqReferenceTool.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "products/equalizer/EqualizerEditorModel.h"

namespace corvid::equalizer {

ParametricEqReferenceTool::ParametricEqReferenceTool()
{
    command().setLabel(L"Reference tool");
    command().setTooltip(L"Show spectrum reference from sidechain or an audio file.");
    command().setIcon(L"icons/tool_reference.vec");
    command().setEnabled(true);
    command().setCheckable(true);
}

// Destroyed with the workspace while active: a running recording is stored and the view
// leaves its reading and recording states, as a switch to another tool would do.
ParametricEqReferenceTool::~ParametricEqReferenceTool()
{
    if (isActive())
        ParametricEqReferenceTool::deactivate();
}

std::shared_ptr<UIComponent> ParametricEqReferenceTool::createOptionsPanel()
{
    auto row = createStandardOptionsPanel();
    if (auto controls = handler.createControls())
        row->addChild(controls);
    return row;
}

bool ParametricEqReferenceTool::eqModeIsMidSide() const
{
    auto model = getModel();
    return model && model->eqMode.value != EqualizerConstants::leftRight;
}

void ParametricEqReferenceTool::activate()
{
    ParametricEqTool::activate();
    auto view = getView();
    auto model = getModel();
    if (view) {
        view->setHandlesVisible(false); // empties the selection too
        view->setSpectrumFocus(true);
    }
    if (model)
        handler.attach(view, model->share(&model->reference), model->sidechainStream, getUndoHandler());
    activeToken = makeLifeToken();
    handler.recordingChanged.connect(activeToken,
                                     [this](ReferenceSpectrumHandler&, bool recording) { onRecordingChanged(recording); });
    if (model)
        model->eqMode.onValueChanged.connect(activeToken, [this] { onEqModeChanged(); });
    handler.setMidSideInput(eqModeIsMidSide());
}

void ParametricEqReferenceTool::deactivate()
{
    activeToken.reset();
    const bool wasRecording = handler.isRecording();
    // Stores a running recording as one undo step ("Recorded profile") and lets go.
    handler.detach();
    if (wasRecording)
        leaveRecordingDisplay();
    if (auto view = getView()) {
        view->setHandlesVisible(true);
        view->setSpectrumFocus(false);
    }
    ParametricEqTool::deactivate();
}

void ParametricEqReferenceTool::onRecordingChanged(bool recording)
{
    if (!recording) {
        leaveRecordingDisplay();
        return;
    }
    auto view = getView();
    if (!view)
        return;
    view->setRecording(true);
    // The handler reads the side-chain stream from now on; the view must not read it too.
    view->setAnalyserRunning(false);
    for (int32_t channel = 0; channel < 2; ++channel)
        view->liveSpectrum(channel)->setFalloff(0.0f); // hold what was shown
}

// Resuming re-applies the configured falloff; the live displays are not reset to hold again,
// or the analyser would keep its peaks until a spectrum setting changed.
void ParametricEqReferenceTool::leaveRecordingDisplay()
{
    if (auto view = getView()) {
        view->setRecording(false);
        view->setAnalyserRunning(true);
    }
}

void ParametricEqReferenceTool::onEqModeChanged() { handler.setMidSideInput(eqModeIsMidSide()); }

} // namespace corvid::equalizer
