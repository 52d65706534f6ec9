#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class CompressorLevelMeter;
class TipletInputSelector;
class TipletKnob;
class TipletListPicker;
template <typename T>
class ParameterProxy;

namespace compressor {

class CompressorEditorModel;

// The compressor's panel: five knobs, the detector-mode picker, a level meter on a −40 to
// +6 dB scale whose threshold line drags "Threshold" and whose box shows the gain reduction,
// and the key-input selector. While the mode is "Fast" the attack knob shows the attack time
// the processor really uses. The controls are made when a window first shows the panel.
// Main thread only.
class CompressorPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 228;

    explicit CompressorPanel(const std::shared_ptr<Controller>& controller);
    ~CompressorPanel() override;

    // Binds the attack knob to "Attack", or to its adjusted view in "Fast" mode.
    void updateAttackKnob();

    const std::shared_ptr<TipletKnob>& attackKnob() const { return attackKnob_; }
    const std::shared_ptr<ParameterProxy<float>>& attackProxy() const { return attackProxy_; }
    const std::shared_ptr<CompressorLevelMeter>& meter() const { return meter_; }
    const std::shared_ptr<UIComponent>& meterColumn() const { return meterColumn_; }
    const std::shared_ptr<TipletListPicker>& modePicker() const { return modePicker_; }
    const std::shared_ptr<TipletInputSelector>& inputSelector() const { return inputSelector_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<CompressorEditorModel> model_;
    std::shared_ptr<TipletKnob> attackKnob_;
    std::shared_ptr<ParameterProxy<float>> attackProxy_;
    std::shared_ptr<CompressorLevelMeter> meter_;
    std::shared_ptr<UIComponent> meterColumn_;
    std::shared_ptr<TipletListPicker> modePicker_;
    std::shared_ptr<TipletInputSelector> inputSelector_;
};

} // namespace compressor
} // namespace corvid
