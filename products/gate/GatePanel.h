#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class GateLevelMeter;
class TipletInputSelector;

namespace gate {

class GateEditorModel;

// The gate's panel: six knobs, a level meter of the key signal on a −60 to +6 dB scale with
// the threshold and closing lines (the threshold dragged on the meter), the look-ahead and
// flip switches and the key-input selector, made when a window first shows the panel.
// Main thread only.
class GatePanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 251;

    explicit GatePanel(const std::shared_ptr<Controller>& controller);
    ~GatePanel() override;

    const std::shared_ptr<GateLevelMeter>& meter() const { return meter_; }
    const std::shared_ptr<UIComponent>& meterPanel() const { return meterPanel_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<GateEditorModel> model_;
    std::shared_ptr<GateLevelMeter> meter_;
    std::shared_ptr<UIComponent> meterPanel_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
};

} // namespace gate
} // namespace corvid
