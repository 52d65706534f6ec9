#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {
class Controller;
class HListContainer;
class TipletKnob;
} // namespace corvid

namespace corvid::stereo {

class StereoEditorModel;
class TipletStereoMeter;

// The stereo product's panel: the module frame with a centred row of the Mid, Width and Pan
// knobs and, below it, the balance and correlation meter, made when a window first shows it.
// Main thread only.
class StereoPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 77;
    static constexpr float meterWidth = 145;

    explicit StereoPanel(const std::shared_ptr<Controller>& controller);
    ~StereoPanel() override;

    const std::shared_ptr<StereoEditorModel>& model() const { return model_; }
    const std::shared_ptr<HListContainer>& knobRow() const { return knobRow_; }
    const std::shared_ptr<TipletKnob>& midKnob() const { return midKnob_; }
    const std::shared_ptr<TipletKnob>& widthKnob() const { return widthKnob_; }
    const std::shared_ptr<TipletKnob>& panKnob() const { return panKnob_; }
    const std::shared_ptr<TipletStereoMeter>& meter() const { return meter_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<StereoEditorModel> model_;
    std::shared_ptr<HListContainer> knobRow_;
    std::shared_ptr<TipletKnob> midKnob_;
    std::shared_ptr<TipletKnob> widthKnob_;
    std::shared_ptr<TipletKnob> panKnob_;
    std::shared_ptr<TipletStereoMeter> meter_;
};

} // namespace corvid::stereo
