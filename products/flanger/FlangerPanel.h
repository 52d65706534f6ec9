#pragma once

#include "engine/gfx/Path.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;
class TipletListPicker;

namespace flanger {

class FlangerEditorModel;

// The strip over the knobs: a comb whose teeth narrow as the published delay grows and
// slide sideways with the published phase, so a running barberpole sweep shows as a
// scrolling comb. It repaints whenever the processor publishes, and stands still while
// the processor sleeps. Main thread only.
class FlangerVisualizer : public UIComponent
{
public:
    static constexpr int combPoints = 1001;

    explicit FlangerVisualizer(std::shared_ptr<FlangerEditorModel> model);
    ~FlangerVisualizer() override;

    void paint(Canvas& canvas) override;

    // The comb's delay for a published delay (seconds): 0.01 to 20 ms mapped logarithmically
    // onto 0.01 to 1.5 ms; a delay at or below 0 shows as the smallest.
    static float displayDelay(float delay);
    // The curve for a strip of w × h: from (−5, h/2) through the comb to (w + 5, h/2).
    static Path combPath(float delay, float phase, float w, float h);

private:
    std::shared_ptr<FlangerEditorModel> model_;
};

// The flanger's panel, made when a window first shows it: the comb strip along the top,
// then a grid of three columns, Delay, Depth and Rate; the "Scroll" picker, Offset and
// Motion; Spread, Feedback and Mix. Offset and Motion look active only while "Scroll" is on
// (the only time they act); they still edit their parameters either way. Main thread only.
class FlangerPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 244;

    explicit FlangerPanel(const std::shared_ptr<Controller>& controller);
    ~FlangerPanel() override;

    const std::shared_ptr<FlangerVisualizer>& visualizer() const { return visualizer_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& offsetKnob() const { return offsetKnob_; }
    const std::shared_ptr<TipletKnob>& motionKnob() const { return motionKnob_; }
    const std::shared_ptr<TipletKnob>& feedbackKnob() const { return feedbackKnob_; }
    const std::shared_ptr<TipletListPicker>& scrollPicker() const { return scrollPicker_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    void onScrollChanged();

    std::shared_ptr<FlangerEditorModel> model_;
    std::shared_ptr<FlangerVisualizer> visualizer_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> offsetKnob_;
    std::shared_ptr<TipletKnob> motionKnob_;
    std::shared_ptr<TipletKnob> feedbackKnob_;
    std::shared_ptr<TipletListPicker> scrollPicker_;
};

} // namespace flanger
} // namespace corvid
