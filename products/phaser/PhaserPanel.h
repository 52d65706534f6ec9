#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;

namespace phaser {

class PhaserEditorModel;

// The phaser's panel, made when a window first shows it: a grid of three columns, Cutoff,
// Rate and Depth over Order, Spread and Mix. Main thread only.
class PhaserPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 122;

    explicit PhaserPanel(const std::shared_ptr<Controller>& controller);
    ~PhaserPanel() override;

    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    const std::shared_ptr<TipletKnob>& cutoffKnob() const { return cutoffKnob_; }
    const std::shared_ptr<TipletKnob>& rateKnob() const { return rateKnob_; }
    const std::shared_ptr<TipletKnob>& depthKnob() const { return depthKnob_; }
    const std::shared_ptr<TipletKnob>& orderKnob() const { return orderKnob_; }
    const std::shared_ptr<TipletKnob>& spreadKnob() const { return spreadKnob_; }
    const std::shared_ptr<TipletKnob>& mixKnob() const { return mixKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<PhaserEditorModel> model_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> cutoffKnob_;
    std::shared_ptr<TipletKnob> rateKnob_;
    std::shared_ptr<TipletKnob> depthKnob_;
    std::shared_ptr<TipletKnob> orderKnob_;
    std::shared_ptr<TipletKnob> spreadKnob_;
    std::shared_ptr<TipletKnob> mixKnob_;
};

} // namespace phaser
} // namespace corvid
