#pragma once

#include "engine/ui/editor/TipletEditor.h"

#include <cstdint>
#include <memory>

namespace corvid {

class WindowSizeHandler;

namespace torvax {

class TorvaxEditorModel;
class TorvaxPanel;

// The saturator's editor. Inside the modular hosts it shows the standard module panel
// (TorvaxPanel); everywhere else its own skinned window: a bitmap background, four bitmap
// sliders, the film-strip Width knob, input and output bar meters (the output ones in two
// layers around the frame overlay), the glow, the host-workaround strip, a popup layer and
// the resize corner, which changes only the UI scale. The choice is made once, here.
//
// The window's parts are made at the root's first validation in a view (or when populate()
// is called), before the host asks the view's size; the module panel's when a window first
// shows it. Instances that are never shown do not pay for them nor
// load the image libraries. Main thread only.
class TorvaxEditor : public TipletEditor
{
public:
    TorvaxEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~TorvaxEditor() override;

    // Makes the panel's controls or the window's parts now; later calls do nothing.
    void populate();
    bool populated() const { return populated_; }

    // Inside the modular hosts only.
    const std::shared_ptr<TorvaxPanel>& panel() const { return panel_; }
    const std::shared_ptr<TorvaxEditorModel>& model() const { return model_; }

private:
    void createVstUi();

    std::shared_ptr<TorvaxEditorModel> model_;
    std::shared_ptr<TorvaxPanel> panel_;
    // Until the window is built: what builds it at the first validation.
    std::shared_ptr<UIComponent> trigger_;
    bool populated_ = false;
};

} // namespace torvax
} // namespace corvid
