#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {
class MouseEvent;
class ModulationKnobsPopup;
class ThresholdPicker;
class TipletFractionDisplay;
class TipletInputSelector;
class TipletKnob;
class TipletListPicker;
class TipletParameterDisplay;
class TipletSlider;
} // namespace corvid

namespace corvid::modular {

class EnvelopeModulationSourceEditorModel;
class EnvelopePlotter;
class LfoModulationSourceEditorModel;
class LfoPlotter;

// Margins a child is anchored with: a set side is measured from that edge of the page's
// content box; the left and top sides anchor the top-left corner, and so on.
struct Anchor
{
    float left = -1, top = -1, right = -1, bottom = -1;
};

// Where each host puts the LFO page's controls, and what differs in its texts.
struct LfoAreaLayout
{
    float sidePadding;
    Anchor plotter;
    SizeF plotterSize;
    std::wstring plotterHelp;
    Anchor rate; // the hertz and the fraction displays share it
    Anchor syncBar;
    Anchor modulationKnobs;
    Anchor depth;
    Anchor phaseKnob;
    Anchor phaseLabel;
    Anchor retrigger;
    Anchor inputSelector;
    Anchor gatePicker;
    Anchor shapeBar;
    SizeF shapeBarSize;
    // The resources folder of the six shape icons ("wgnd/icons/").
    std::wstring iconFolder;
};

// Where each host puts the envelope page's controls, and what differs in its texts.
struct EnvelopeAreaLayout
{
    float sidePadding;
    Anchor plotter;
    SizeF plotterSize;
    std::wstring plotterHelp;
    Anchor modulationKnobs;
    Anchor depth;
    Anchor sliderRow;
    Anchor mode;
    std::wstring modeHelp; // empty: the "Mode" parameter's own
    Anchor curvePicker;
    Anchor curveLabel;
    Anchor legatoPicker;
    Anchor legatoLabel;
    Anchor inputSelector;
    std::wstring inputSelectorHelp;
    Anchor gatePicker;
};

// The page of the modulation area that edits one LFO: its live plot, rate in hertz or as a
// tempo fraction with the free/sync switch, shape buttons, phase, depth, retrigger mode,
// trigger source and gate level, and the row of this LFO's modulation-amount knobs with the
// link that starts a new assignment. Holds no state of its own: every value is the model's;
// the page keeps the rate displays' visibility and the enabled looks in step with it.
// Controls that do not apply are greyed; the plot pulses with the modulation highlight while
// this LFO is the selected or highlighted source. Main thread only.
class LfoArea : public UIComponent
{
public:
    LfoArea(std::shared_ptr<LfoModulationSourceEditorModel> model, const LfoAreaLayout& layout);
    ~LfoArea() override;

    void update() override;

    const std::shared_ptr<LfoPlotter>& plotter() const { return plotter_; }
    const std::shared_ptr<TipletParameterDisplay>& depthDisplay() const { return depthDisplay_; }
    const std::shared_ptr<TipletParameterDisplay>& rateDisplay() const { return rateDisplay_; }
    const std::shared_ptr<TipletFractionDisplay>& syncRateDisplay() const { return syncRateDisplay_; }
    const std::shared_ptr<TipletKnob>& phaseKnob() const { return phaseKnob_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }
    const std::shared_ptr<ThresholdPicker>& gatePicker() const { return gatePicker_; }
    const std::shared_ptr<ModulationKnobsPopup>& modulationKnobs() const { return modulationKnobs_; }

private:
    void onSyncModeChanged();
    void updateEnabledControls();
    void onHoverChanged(MouseEvent& event);
    void onHighlightChanged();

    std::shared_ptr<TipletInputSelector> inputSelector_;
    std::shared_ptr<ThresholdPicker> gatePicker_;
    std::shared_ptr<TipletKnob> phaseKnob_;
    std::shared_ptr<ModulationKnobsPopup> modulationKnobs_;
    std::shared_ptr<LfoModulationSourceEditorModel> model_;
    std::shared_ptr<LfoPlotter> plotter_;
    std::shared_ptr<TipletParameterDisplay> depthDisplay_;
    std::shared_ptr<TipletParameterDisplay> rateDisplay_;
    std::shared_ptr<TipletFractionDisplay> syncRateDisplay_;
};

// The page of the modulation area that edits one envelope: its live plot, the A/D/S/R
// sliders, depth (0 to 300 %), mode, curve and legato, the input source and the gate level
// over the input meter, and the row of this envelope's modulation-amount knobs with the link.
// The ADSR-only controls are greyed unless "Mode" is "ADSR"; hover and the plot's pulse are
// as on the LFO page. Main thread only.
class EnvelopeArea : public UIComponent
{
public:
    EnvelopeArea(std::shared_ptr<EnvelopeModulationSourceEditorModel> model, const EnvelopeAreaLayout& layout);
    ~EnvelopeArea() override;

    void update() override;

    const std::shared_ptr<EnvelopePlotter>& plotter() const { return plotter_; }
    const std::shared_ptr<TipletParameterDisplay>& depthDisplay() const { return depthDisplay_; }
    const std::shared_ptr<TipletSlider>& decaySlider() const { return decaySlider_; }
    const std::shared_ptr<TipletSlider>& sustainSlider() const { return sustainSlider_; }
    const std::shared_ptr<ThresholdPicker>& gatePicker() const { return gatePicker_; }
    const std::shared_ptr<TipletListPicker>& curvePicker() const { return curvePicker_; }
    const std::shared_ptr<TipletListPicker>& legatoPicker() const { return legatoPicker_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }
    const std::shared_ptr<ModulationKnobsPopup>& modulationKnobs() const { return modulationKnobs_; }

private:
    void updateAdsrControls();
    void onHoverChanged(MouseEvent& event);
    void onHighlightChanged();

    std::shared_ptr<TipletInputSelector> inputSelector_;
    std::shared_ptr<TipletSlider> decaySlider_;
    std::shared_ptr<TipletSlider> sustainSlider_;
    std::shared_ptr<ThresholdPicker> gatePicker_;
    std::shared_ptr<TipletListPicker> curvePicker_;
    std::shared_ptr<TipletListPicker> legatoPicker_;
    std::shared_ptr<ModulationKnobsPopup> modulationKnobs_;
    std::shared_ptr<EnvelopeModulationSourceEditorModel> model_;
    std::shared_ptr<EnvelopePlotter> plotter_;
    std::shared_ptr<TipletParameterDisplay> depthDisplay_;
};

} // namespace corvid::modular
