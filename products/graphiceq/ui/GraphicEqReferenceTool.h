#pragma once

#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <memory>

namespace corvid::graphiceq {

// Shows a reference spectrum, from the side chain or a stored profile, behind the curve. The
// handler does the choosing and recording; the tool connects it to the view and the model
// while active and shows its controls. Plot input does nothing. Main thread only.
class GraphicEqReferenceTool : public GraphicEqTool
{
public:
    GraphicEqReferenceTool();
    ~GraphicEqReferenceTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void activate() override;
    void deactivate() override;

    void onRecordingChanged(bool recording);
    void onEqModeChanged();

    ReferenceSpectrumHandler& getHandler() { return handler_; }

private:
    void applyEqMode();

    ReferenceSpectrumHandler handler_;
    // Ends the subscriptions of one activation.
    std::shared_ptr<LifeToken> activeToken_;
};

} // namespace corvid::graphiceq
