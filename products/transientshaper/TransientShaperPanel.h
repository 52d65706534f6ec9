#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <memory>

namespace corvid {
class Controller;
class HListContainer;
class Label;
class TipletInputSelector;
class TipletKnob;
class TipletToggleButton;
} // namespace corvid

namespace corvid::transientshaper {

class TransientShaperEditorModel;

// Fixed connector lines from the three shape knobs down to the shape view, in the content
// area's coordinates. Drawn from its render cache: it never changes.
class KnobLines : public UIComponent
{
public:
    // Where each line meets the shape view (content x), Attack, Pump, Sustain.
    static constexpr std::array<float, 3> tickX{33, 53, 124};
    static constexpr float bottom = 75;

    KnobLines();
    ~KnobLines() override;
    void paint(Canvas& canvas) override;
};

// The envelope that Attack, Pump and Sustain describe, lit along x by the processor's three
// outputs. Repaints on the UI ticks whose inputs changed.
class TransientShapeView : public UIComponent
{
public:
    static constexpr float height = 35;

    explicit TransientShapeView(std::shared_ptr<TransientShaperEditorModel> model);
    ~TransientShapeView() override;

    void paint(Canvas& canvas) override;
    void update() override;

    // The x of the knob lines' ends in the view's own coordinates: the content points
    // (33, 0), (53, 0), (124, 0) seen from the view, so framed, scaled or hosted panels
    // keep ticks and lines together.
    std::array<float, 3> tickPositions() const;
    // Region borders b1, b2 for the current width.
    static std::array<float, 2> regionBorders(float width);
    // Heights of the Attack, Pump and Sustain points for normalised values and height h.
    static std::array<float, 3> envelopeHeights(float a, float p, float s, float h);
    // The gradient stop positions, made ascending within [0, 1].
    static std::array<float, 5> gradientPositions(float width);
    // An output's normalised value as the glow's alpha, 0..255.
    static int outputAlpha(float value);
    bool isRegionModulated(int region) const { return handlers[region].isTargetModulated(); }
    // Ticks that found a changed input and redrew the view.
    int redrawCount() const { return redraws; }

private:
    struct Inputs
    {
        float a = -1, p = -1, s = -1;
        int aT = -1, aP = -1, aS = -1;
        bool modulated[3] = {};
        std::array<float, 3> ticks{};
        float w = -1, h = -1;
        uint32_t colour = 0, highlight = 0;
        bool operator==(const Inputs&) const = default;
    };
    Inputs currentInputs() const;

    std::array<ModulationSelectorHandler, 3> handlers;
    std::shared_ptr<TransientShaperEditorModel> model;
    Inputs painted;
    int redraws = 0;
};

// The transient shaper's panel: the module frame holding the Attack, Sustain and Pump
// knobs over the shape view, the Speed knob with the Clip switch, and the key-input
// selector, made when a window first shows the panel. Main thread only.
class TransientShaperPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 196;

    explicit TransientShaperPanel(const std::shared_ptr<Controller>& controller);
    ~TransientShaperPanel() override;

    const std::shared_ptr<TransientShaperEditorModel>& model() const { return model_; }
    const std::shared_ptr<KnobLines>& knobLines() const { return knobLines_; }
    const std::shared_ptr<TransientShapeView>& shapeView() const { return shapeView_; }
    const std::shared_ptr<TipletKnob>& attackKnob() const { return attackKnob_; }
    const std::shared_ptr<TipletKnob>& sustainKnob() const { return sustainKnob_; }
    const std::shared_ptr<TipletKnob>& pumpKnob() const { return pumpKnob_; }
    const std::shared_ptr<TipletKnob>& speedKnob() const { return speedKnob_; }
    const std::shared_ptr<Label>& speedLabel() const { return speedLabel_; }
    const std::shared_ptr<TipletToggleButton>& clipButton() const { return clipButton_; }
    const std::shared_ptr<HListContainer>& speedRow() const { return speedRow_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<TransientShaperEditorModel> model_;
    std::shared_ptr<KnobLines> knobLines_;
    std::shared_ptr<TransientShapeView> shapeView_;
    std::shared_ptr<TipletKnob> attackKnob_, sustainKnob_, pumpKnob_, speedKnob_;
    std::shared_ptr<Label> speedLabel_;
    std::shared_ptr<TipletToggleButton> clipButton_;
    std::shared_ptr<HListContainer> speedRow_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
};

} // namespace corvid::transientshaper
