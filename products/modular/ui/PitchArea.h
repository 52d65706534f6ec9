#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {
class Label;
class ModulationKnobsPopup;
class MouseEvent;
class NoteKeyboard;
class ThresholdPicker;
class TipletInputSelector;
class TipletKnob;
class UI;
class UIWindow;
} // namespace corvid

namespace corvid::modular {

class PitchLimitEditor;
class PitchModulationSourceEditorModel;
class PitchPlotter;

// What differs between the hosts' pitch pages: the keyboard's and the trace's left edge and
// width (they share their x axis), where the source's modulation knobs start, and the trace's
// help text, which names the host.
struct PitchAreaLayout
{
    float left;
    float width;
    float knobsLeft;
    std::wstring plotHelp;

    static PitchAreaLayout multibandHost();
    static PitchAreaLayout smallHost();
};

// The "PITCH" page of a modular host's modulation area: the tracked pitch as a trace over a
// seven-octave keyboard (notes 24 to 108) with the lowest and highest note as handles on it,
// the root and sensitivity knobs, the tracker's input, the gate level over the input meter and
// the source's modulation knobs. The tracker only has to run while somebody looks, so the page
// keeps the model's "Visible" at 1 exactly while it is showing in a window and 0 otherwise.
// Main thread only.
class PitchArea : public UIComponent
{
public:
    static constexpr float keyboardTop = 90;
    static constexpr float keyboardHeight = 20;
    static constexpr float plotTop = 9;
    static constexpr float plotHeight = 82;
    static constexpr int32_t firstOctave = 2;
    static constexpr int32_t octaves = 7;

    PitchArea(std::shared_ptr<PitchModulationSourceEditorModel> model, const PitchAreaLayout& layout);
    ~PitchArea() override;

    const std::shared_ptr<NoteKeyboard>& keyboard() const { return keyboard_; }
    const std::shared_ptr<PitchPlotter>& plotter() const { return plotter_; }
    const std::shared_ptr<PitchLimitEditor>& lowerLimit() const { return lowerLimit_; }
    const std::shared_ptr<PitchLimitEditor>& upperLimit() const { return upperLimit_; }
    const std::shared_ptr<TipletKnob>& rootKnob() const { return rootKnob_; }
    const std::shared_ptr<TipletKnob>& sensitivityKnob() const { return sensitivityKnob_; }
    const std::shared_ptr<Label>& rootCaption() const { return rootCaption_; }
    const std::shared_ptr<Label>& sensitivityCaption() const { return sensitivityCaption_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }
    const std::shared_ptr<ThresholdPicker>& gatePicker() const { return gatePicker_; }
    const std::shared_ptr<ModulationKnobsPopup>& modulationKnobs() const { return modulationKnobs_; }

private:
    void onHoverChanged(MouseEvent& event);
    void updateVisible();
    void onAttachedTo(const std::shared_ptr<UI>& ui);
    void onDetachedFrom(const std::shared_ptr<UI>& ui);
    void onWindowChanged(const std::shared_ptr<UIWindow>& window);
    void setVisible(bool on);

    std::shared_ptr<PitchModulationSourceEditorModel> model;
    std::shared_ptr<TipletInputSelector> inputSelector_;
    std::shared_ptr<PitchPlotter> plotter_;
    std::shared_ptr<ModulationKnobsPopup> modulationKnobs_;
    std::shared_ptr<NoteKeyboard> keyboard_;
    std::shared_ptr<PitchLimitEditor> lowerLimit_;
    std::shared_ptr<PitchLimitEditor> upperLimit_;
    std::shared_ptr<TipletKnob> rootKnob_;
    std::shared_ptr<TipletKnob> sensitivityKnob_;
    std::shared_ptr<Label> rootCaption_;
    std::shared_ptr<Label> sensitivityCaption_;
    std::shared_ptr<ThresholdPicker> gatePicker_;
    // Ends the window-changed connection with a detach.
    std::shared_ptr<int> windowToken_ = std::make_shared<int>(0);
};

} // namespace corvid::modular
