/*
 * Brackets the reference display between activate() and deactivate(). The first attaches the
 * handler to the view, the model's reference part and the side chain stream, and only then listens
 * for recording and EQ mode changes; the second cuts the listeners before it detaches the handler.
 * In between, a running recording takes the place of the live spectrum on the view. The tool keeps
 * no recording state itself but asks the handler.
 */
#include "products/graphiceq/ui/GraphicEqReferenceTool.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/graphiceq/GraphicEqModels.h"

namespace corvid::graphiceq {

GraphicEqReferenceTool::GraphicEqReferenceTool()
{
    command().setLabel(L"Reference tool");
    command().setTooltip(L"Show spectrum reference from sidechain or an audio file.");
    command().setIcon(L"icons/tool_reference.vec");
    command().setEnabled(true);
    command().setCheckable(true);
}

GraphicEqReferenceTool::~GraphicEqReferenceTool() { activeToken_.reset(); }

std::shared_ptr<UIComponent> GraphicEqReferenceTool::createOptionsPanel()
{
    auto header = createOptionsHeader();
    // The handler's controls need its model, which it holds only while attached.
    if (isActive() && getModel())
        if (auto controls = handler_.createControls())
            header->addChild(controls);
    auto separator = std::make_shared<UIComponent>();
    separator->setBackgroundColor(separator->getStyle<styles::PanelBackgroundColor>());
    separator->setFixedWidth(1);
    separator->setMargins(5, 4, 5, 4);
    separator->setHorizontalAlignment(UIComponent::Start);
    header->addChild(separator);
    return header;
}

void GraphicEqReferenceTool::activate()
{
    GraphicEqTool::activate();
    auto view = getView();
    auto model = getModel();
    if (!view || !model)
        return;
    view->setHandlesVisible(false);
    view->setReferenceToolActive(true);
    // This pointer aims at the model's reference member but shares ownership of the whole model,
    // so the member cannot outlive its owner.
    handler_.attach(view, std::shared_ptr<ReferenceEditorModel>(model, &model->reference), model->sidechainStream,
                    getUndoHandler());
    activeToken_ = makeLifeToken();
    handler_.recordingChanged.connect(activeToken_,
                                      [this](ReferenceSpectrumHandler&, bool recording) { onRecordingChanged(recording); });
    model->eqMode.onValueChanged.connect(activeToken_, [this] { onEqModeChanged(); });
    // The subscription above reports later changes only, so the current mode is passed on once
    // here.
    applyEqMode();
}

void GraphicEqReferenceTool::deactivate()
{
    activeToken_.reset();
    // Must be read before detach() ends the recording. onRecordingChanged() no longer runs by
    // then, so the view is put back by hand below.
    const bool wasRecording = handler_.isRecording();
    // Stops a running recording, unheard now that the subscription is gone.
    handler_.detach();
    if (auto view = getView()) {
        if (wasRecording) {
            view->setReferenceRecording(false);
            view->setSpectrumEnabled(true);
        }
        view->setHandlesVisible(true);
        view->setReferenceToolActive(false);
    }
    GraphicEqTool::deactivate();
}

void GraphicEqReferenceTool::onRecordingChanged(bool recording)
{
    auto view = getView();
    if (!view)
        return;
    view->setReferenceRecording(recording);
    // Turning the live spectrum back on re-applies "Falloff", so the display decays again.
    view->setSpectrumEnabled(!recording);
    // Comes after the spectrum switch and takes both live spectra's falloff to zero, so they do
    // not decay during a recording.
    if (recording) {
        view->liveSpectrum(0)->setFalloff(0.0f);
        view->liveSpectrum(1)->setFalloff(0.0f);
    }
}

void GraphicEqReferenceTool::onEqModeChanged() { applyEqMode(); }

void GraphicEqReferenceTool::applyEqMode()
{
    // Mode 1 selects mid/side input; any other value turns it off.
    if (auto model = getModel())
        handler_.setMidSideInput(static_cast<int32_t>(model->eqMode.value) == 1);
}

} // namespace corvid::graphiceq
