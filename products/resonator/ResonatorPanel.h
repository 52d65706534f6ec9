#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/PitchDrag.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <memory>

namespace corvid {

class GridContainer;
class HListContainer;
class Label;
class MouseEvent;
class ParameterValueStripe;
class TipletButtonBar;
class TipletKnob;
namespace detail {
template <typename T>
class ParameterImpl;
}

namespace resonator {

class ResonatorEditorModel;

// The pitch as note, accidental, octave and signed cents (or a frequency below A0), dragged
// in semitones on the note and in cents on the cents; a double-click on the cents rounds to
// the nearest note, elsewhere it restores the default. Main thread; must be owned shared.
class FrequencyEditor : public UIComponent
{
public:
    FrequencyEditor();
    ~FrequencyEditor() override;

    void setParameter(const std::shared_ptr<detail::ParameterImpl<float>>& parameter);
    void updateDisplay();
    void updateColors();

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // The pointer is over the cents (or the frequency): drags are fine, double-clicks round.
    bool fine = false;
    bool highlighted = false;
    bool inside = false;
    PitchDrag pitchDrag;
    DragHandler dragHandler;
    ModulationSelectorHandler modulation;
    ParameterContextHandler context;

    const std::shared_ptr<detail::ParameterImpl<float>>& parameter() const { return parameter_; }
    const std::shared_ptr<Label>& noteLabel() const { return note_; }
    const std::shared_ptr<Label>& accidentalLabel() const { return accidental_; }
    const std::shared_ptr<Label>& octaveLabel() const { return octave_; }
    const std::shared_ptr<Label>& signLabel() const { return sign_; }
    const std::shared_ptr<Label>& centLabel() const { return cents_; }
    const std::shared_ptr<Label>& frequencyLabel() const { return frequency_; }
    const std::shared_ptr<HListContainer>& noteRow() const { return noteRow_; }
    const std::shared_ptr<HListContainer>& frequencyRow() const { return frequencyRow_; }
    const std::shared_ptr<ParameterValueStripe>& stripe() const { return stripe_; }

private:
    float pitch() const;
    void onMove(MouseEvent& event);
    void onEnter();
    void onLeave();
    void onDoubleClick();
    void onDragStart();
    void onDragMove(MouseEvent& event);
    void onDragEnd();
    void setPitch(float value);

    std::shared_ptr<detail::ParameterImpl<float>> parameter_;
    std::shared_ptr<Label> note_;
    std::shared_ptr<Label> accidental_;
    std::shared_ptr<Label> octave_;
    std::shared_ptr<Label> sign_;
    std::shared_ptr<Label> cents_;
    std::shared_ptr<Label> frequency_;
    std::shared_ptr<UIComponent> box_;
    std::shared_ptr<HListContainer> noteRow_;
    std::shared_ptr<HListContainer> frequencyRow_;
    std::shared_ptr<ParameterValueStripe> stripe_;
};

// The resonator's panel, made when a window first shows it: the pitch on top, the timbre
// buttons at the top right, Decay, Intensity and Mix in a row below. Main thread only.
class ResonatorPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 112;

    explicit ResonatorPanel(const std::shared_ptr<Controller>& controller);
    ~ResonatorPanel() override;

    const std::shared_ptr<FrequencyEditor>& frequencyEditor() const { return frequencyEditor_; }
    const std::shared_ptr<TipletButtonBar>& timbreBar() const { return timbreBar_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::array<std::shared_ptr<TipletKnob>, 3>& knobs() const { return knobs_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<ResonatorEditorModel> model_;
    std::shared_ptr<FrequencyEditor> frequencyEditor_;
    std::shared_ptr<TipletButtonBar> timbreBar_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::array<std::shared_ptr<TipletKnob>, 3> knobs_;
};

} // namespace resonator
} // namespace corvid
