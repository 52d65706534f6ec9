#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class TipletKnob;
class TipletListPicker;

namespace haas {

class HaasEditorModel;

// The Haas product's panel: the module frame with a knob for "Delay" and a picker for
// "Channel", made when a window first shows it. Main thread only.
class HaasPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 65;

    explicit HaasPanel(const std::shared_ptr<Controller>& controller);
    ~HaasPanel() override;

    const std::shared_ptr<TipletKnob>& delayKnob() const { return delayKnob_; }
    const std::shared_ptr<TipletListPicker>& channelPicker() const { return channelPicker_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<HaasEditorModel> haasModel_;
    std::shared_ptr<TipletKnob> delayKnob_;
    std::shared_ptr<TipletListPicker> channelPicker_;
};

} // namespace haas
} // namespace corvid
