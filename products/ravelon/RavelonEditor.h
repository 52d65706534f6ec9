#pragma once

#include "engine/ui/editor/TipletEditor.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

class Knob;
class LogicHackWarning;
class ResizeHandle;
class StaticBitmap;
class WindowSizeHandler;

namespace ravelon {

class FrequencyReadout;
class PhaseCurve;
class RavelonEditorModel;
class RavelonPanel;
class Spectrum;
class SpectrumScale;

// The dispersion product's editor. Inside the modular hosts it shows the module panel
// (RavelonPanel); everywhere else its own 600 × 150 window: a stretched picture background,
// film-strip knobs for Amount and Pinch at the ends, between them the display (scale,
// input and output spectra, the group-delay curve, the frequency readout and the glass
// over them), the workaround strip and the resize corner, which changes only the UI scale.
// Size and scale live in the product's settings file under "width", "height" and "scale".
//
// Like every product's, the parts are made when a window first shows them (or at the
// root's first validation in a view, before a host asks the size), so instances that are
// never shown pay nothing for them. Main thread, except the sample-rate announcement.
class RavelonEditor : public TipletEditor
{
public:
    static constexpr float windowWidth = 600;
    static constexpr float windowHeight = 150;

    RavelonEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~RavelonEditor() override;

    // Makes the panel's controls or the window's parts now; later calls do nothing.
    void populate();
    bool populated() const { return populated_; }

    const std::shared_ptr<RavelonEditorModel>& model() const { return model_; }
    // Inside the modular hosts only.
    const std::shared_ptr<RavelonPanel>& panel() const { return panel_; }

    // The window's parts, once populated (empty in the module face).
    struct Window
    {
        std::shared_ptr<StaticBitmap> background;
        std::array<std::shared_ptr<Knob>, 2> knobs; // Amount, Pinch
        std::shared_ptr<UIComponent> display;
        std::shared_ptr<SpectrumScale> scale;
        std::shared_ptr<Spectrum> spectrum;
        std::shared_ptr<PhaseCurve> curve;
        std::shared_ptr<FrequencyReadout> readout;
        std::shared_ptr<StaticBitmap> overlay;
        std::shared_ptr<LogicHackWarning> warning;
        std::shared_ptr<WindowSizeHandler> sizeHandler;
        std::shared_ptr<ResizeHandle> corner;
    };
    const Window& window() const { return window_; }

private:
    void createVstUi();

    std::shared_ptr<RavelonEditorModel> model_;
    std::shared_ptr<RavelonPanel> panel_;
    std::shared_ptr<UIComponent> trigger_;
    Window window_;
    bool populated_ = false;
};

} // namespace ravelon
} // namespace corvid
