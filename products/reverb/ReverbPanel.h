#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;

namespace reverb {

class ReverbEditorModel;

// The reverb's panel, made when a window first shows it: a grid of three columns of medium
// knobs, Decay, Dampen and Size over Width, Early and Mix. Main thread only.
class ReverbPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 122;

    explicit ReverbPanel(const std::shared_ptr<Controller>& controller);
    ~ReverbPanel() override;

    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& decayKnob() const { return decayKnob_; }
    const std::shared_ptr<TipletKnob>& dampenKnob() const { return dampenKnob_; }
    const std::shared_ptr<TipletKnob>& sizeKnob() const { return sizeKnob_; }
    const std::shared_ptr<TipletKnob>& widthKnob() const { return widthKnob_; }
    const std::shared_ptr<TipletKnob>& earlyKnob() const { return earlyKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<ReverbEditorModel> model_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> decayKnob_;
    std::shared_ptr<TipletKnob> dampenKnob_;
    std::shared_ptr<TipletKnob> sizeKnob_;
    std::shared_ptr<TipletKnob> widthKnob_;
    std::shared_ptr<TipletKnob> earlyKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace reverb
} // namespace corvid
