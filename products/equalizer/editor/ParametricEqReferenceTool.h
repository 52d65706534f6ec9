#pragma once

#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "products/equalizer/editor/ParametricEqTool.h"

namespace corvid::equalizer {

// Shows a reference spectrum over the graph: hosts the reference controls in its options row
// and, while active, binds them to the view, the model's reference settings, the side-chain
// stream and the undo history. The graph is read-only meanwhile: handles hidden, spectra
// emphasised. A recording pauses the view's analyser (one reader per stream) and shows the
// record as it fills; leaving the tool ends a recording the controls' way. Main thread only.
class ParametricEqReferenceTool : public ParametricEqTool
{
public:
    ParametricEqReferenceTool();
    ~ParametricEqReferenceTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void activate() override;
    void deactivate() override;

    ReferenceSpectrumHandler& getHandler() { return handler; }

private:
    void onRecordingChanged(bool recording);
    void onEqModeChanged();
    void leaveRecordingDisplay();
    bool eqModeIsMidSide() const;

    ReferenceSpectrumHandler handler;
    // Ends the handler and EQ-mode connections of one activation.
    std::shared_ptr<LifeToken> activeToken;
};

} // namespace corvid::equalizer
