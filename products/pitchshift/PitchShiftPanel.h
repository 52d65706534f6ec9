#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/PitchDrag.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class GridContainer;
class HListContainer;
class Label;
class MouseEvent;
class ParameterValueStripe;
class TipletKnob;
class TipletListPicker;
class TipletParameterDropDown;
class VListContainer;
namespace detail {
template <typename T>
class ParameterImpl;
}

namespace pitchshift {

class PitchShiftEditorModel;

// The pitch as sign, semitones, point and cents. Dragging over the semitones moves whole
// semitones, over the cents it moves cents; a double-click on the cents drops them, elsewhere
// it restores the default. Main thread; must be owned shared.
class PitchEditor : public UIComponent
{
public:
    PitchEditor();
    ~PitchEditor() override;

    void setParameter(const std::shared_ptr<detail::ParameterImpl<float>>& parameter);
    void updateText();
    void updateColors();

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // The pointer was last over the cents: drags move cents, double-clicks drop them.
    bool fine = false;
    bool highlighted = false;
    bool inside = false;
    PitchDrag pitchDrag;
    DragHandler dragHandler;
    ParameterContextHandler context;
    ModulationSelectorHandler modulation;

    const std::shared_ptr<detail::ParameterImpl<float>>& parameter() const { return parameter_; }
    const std::shared_ptr<Label>& signLabel() const { return sign_; }
    const std::shared_ptr<Label>& semitoneLabel() const { return semitones_; }
    const std::shared_ptr<Label>& pointLabel() const { return point_; }
    const std::shared_ptr<Label>& centLabel() const { return cents_; }
    const std::shared_ptr<HListContainer>& valueRow() const { return row_; }
    const std::shared_ptr<UIComponent>& wrapper() const { return wrapper_; }
    const std::shared_ptr<ParameterValueStripe>& stripe() const { return stripe_; }

private:
    void onMove(MouseEvent& event);
    void onEnter();
    void onLeave();
    void onDoubleClick();
    void onDragStart();
    void onDragMove(MouseEvent& event);
    void onDragEnd();

    std::shared_ptr<detail::ParameterImpl<float>> parameter_;
    std::shared_ptr<Label> sign_;
    std::shared_ptr<Label> semitones_;
    std::shared_ptr<Label> point_;
    std::shared_ptr<Label> cents_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<UIComponent> wrapper_;
    std::shared_ptr<ParameterValueStripe> stripe_;
};

// The pitch shifter's panel, made when a window first shows it: one column of the pitch,
// the Jitter, Grain Size and Mix knobs, the "Correlate" picker and the "Compensation"
// drop-down. Jitter is greyed while the correlated engine runs. Main thread only.
class PitchShiftPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 162;

    explicit PitchShiftPanel(const std::shared_ptr<Controller>& controller);
    ~PitchShiftPanel() override;

    const std::shared_ptr<VListContainer>& column() const { return column_; }
    const std::shared_ptr<PitchEditor>& pitchEditor() const { return pitchEditor_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& jitterKnob() const { return jitterKnob_; }
    const std::shared_ptr<TipletKnob>& grainSizeKnob() const { return grainSizeKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }
    const std::shared_ptr<UIComponent>& algorithmRow() const { return algorithmRow_; }
    const std::shared_ptr<Label>& algorithmLabel() const { return algorithmLabel_; }
    const std::shared_ptr<TipletListPicker>& algorithmPicker() const { return algorithmPicker_; }
    const std::shared_ptr<UIComponent>& latencyRow() const { return latencyRow_; }
    const std::shared_ptr<Label>& latencyLabel() const { return latencyLabel_; }
    const std::shared_ptr<TipletParameterDropDown>& latencyDropDown() const { return latencyDropDown_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onAlgorithmChanged();

    std::shared_ptr<PitchShiftEditorModel> model_;
    std::shared_ptr<VListContainer> column_;
    std::shared_ptr<PitchEditor> pitchEditor_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> jitterKnob_;
    std::shared_ptr<TipletKnob> grainSizeKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
    std::shared_ptr<UIComponent> algorithmRow_;
    std::shared_ptr<Label> algorithmLabel_;
    std::shared_ptr<TipletListPicker> algorithmPicker_;
    std::shared_ptr<UIComponent> latencyRow_;
    std::shared_ptr<Label> latencyLabel_;
    std::shared_ptr<TipletParameterDropDown> latencyDropDown_;
};

} // namespace pitchshift
} // namespace corvid
