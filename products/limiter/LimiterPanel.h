#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class CompressorLevelMeter;

namespace limiter {

class LimiterEditorModel;

// The limiter's panel: four knobs and a level meter on a −20 to +6 dB scale whose threshold
// line drags "Threshold" and whose box shows the gain reduction, made when a window first
// shows it. Main thread only.
class LimiterPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 122;

    explicit LimiterPanel(const std::shared_ptr<Controller>& controller);
    ~LimiterPanel() override;

    const std::shared_ptr<CompressorLevelMeter>& meter() const { return meter_; }
    const std::shared_ptr<UIComponent>& meterColumn() const { return meterColumn_; }
    const std::shared_ptr<UIComponent>& knobGrid() const { return knobGrid_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<LimiterEditorModel> model_;
    std::shared_ptr<CompressorLevelMeter> meter_;
    std::shared_ptr<UIComponent> meterColumn_;
    std::shared_ptr<UIComponent> knobGrid_;
};

} // namespace limiter
} // namespace corvid
