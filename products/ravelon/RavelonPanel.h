#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <array>
#include <memory>

namespace corvid {

class StaticBitmap;
class TipletKnob;

namespace ravelon {

class FrequencyReadout;
class PhaseCurve;
class RavelonEditorModel;

// The dispersion product's module panel, shown only inside the modular hosts: its logo in
// the header in place of a name, the group-delay curve with the frequency readout over it,
// and Amount and Pinch below. The frame is painted in the plain main background colour (no
// module tint); the controls' and the curve's grounds follow the panel and control
// background colours wherever they change. Made when a window first shows it. Main thread.
class RavelonPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 152;

    explicit RavelonPanel(const std::shared_ptr<Controller>& controller);
    ~RavelonPanel() override;

    const std::shared_ptr<StaticBitmap>& logo() const { return logo_; }
    const std::shared_ptr<UIComponent>& controls() const { return controls_; }
    const std::shared_ptr<PhaseCurve>& curve() const { return curve_; }
    const std::shared_ptr<FrequencyReadout>& readout() const { return readout_; }
    // Amount, Pinch.
    const std::array<std::shared_ptr<TipletKnob>, 2>& knobs() const { return knobs_; }

protected:
    void populateContent(UITiplet& frame) override;
    std::shared_ptr<UITiplet> makeFrame(HostContext context) override;

private:
    std::shared_ptr<RavelonEditorModel> model_;
    std::shared_ptr<StaticBitmap> logo_;
    std::shared_ptr<UIComponent> controls_;
    std::shared_ptr<PhaseCurve> curve_;
    std::shared_ptr<FrequencyReadout> readout_;
    std::array<std::shared_ptr<TipletKnob>, 2> knobs_;
};

} // namespace ravelon
} // namespace corvid
