#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"

#include <array>
#include <memory>
#include <string>

namespace corvid {

class HListContainer;
class Label;
class ParameterValueStripe;
class TipletButtonBar;
class TipletLevelMeter;
class TipletParameterDisplay;
template <typename T>
class TransformingParameter;

namespace gain {

class GainEditorModel;

// The Gain as a signed decibel figure with two decimals, the point fixed in place however
// the value changes; drags edit it five times finer than the standard controls.
class GainField : public UIComponent
{
public:
    // The labels of the figure, left to right.
    enum Part : int { sign = 0, whole = 1, point = 2, hundredths = 3, unit = 4 };

    GainField();
    ~GainField() override;

    void setParameter(std::shared_ptr<Parameter<float, false>> parameter);
    const std::shared_ptr<Parameter<float, false>>& parameter() const { return parameter_; }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label(Part part) const { return labels_[part]; }
    const std::shared_ptr<HListContainer>& labelRow() const { return row_; }
    const std::shared_ptr<ParameterValueStripe>& valueStripe() const { return stripe_; }
    // The colour the figure is drawn in now.
    uint32_t textColour() const;

    // The figure for a raw Gain: sign, whole decibels and hundredths.
    static std::array<std::wstring, 3> figure(float raw);

    bool highlighted = false;
    bool hovered = false;

    ParameterDragHandler dragHandler;
    ModulationSelectorHandler modulationHandler;
    ParameterContextHandler contextHandler;

private:
    void updateText();
    void updateTextColour();
    void setHighlighted(bool on);

    std::shared_ptr<Parameter<float, false>> parameter_;
    std::array<std::shared_ptr<Label>, 5> labels_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<ParameterValueStripe> stripe_;
};

// The gain product's panel: the module frame with the Gain large (as decibels in the field,
// or as percent in the standard display, as the mode says), the mode switch and a level
// meter per channel, all made when a window first shows it. Main thread only.
class GainPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 72;

    explicit GainPanel(const std::shared_ptr<Controller>& controller);
    ~GainPanel() override;

    const std::shared_ptr<GainField>& field() const { return field_; }
    const std::shared_ptr<TipletParameterDisplay>& display() const { return display_; }
    const std::shared_ptr<TipletButtonBar>& modeBar() const { return modeBar_; }
    const std::shared_ptr<TipletLevelMeter>& meter(int channel) const { return meters_[channel]; }
    const std::shared_ptr<TransformingParameter<float>>& meterLevel(int channel) const { return levels_[channel]; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onModeChanged();

    std::shared_ptr<GainEditorModel> gainModel_;
    std::shared_ptr<GainField> field_;
    std::shared_ptr<TipletParameterDisplay> display_;
    std::shared_ptr<TipletButtonBar> modeBar_;
    std::array<std::shared_ptr<TipletLevelMeter>, 2> meters_;
    std::array<std::shared_ptr<TransformingParameter<float>>, 2> levels_;
};

} // namespace gain
} // namespace corvid
