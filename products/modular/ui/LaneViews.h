#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {
class TipletToggleButton;
} // namespace corvid

namespace corvid::modular {

class LaneEditorModel;

// Above a lane's module chain: its title as the lane's on/off switch, Mute and Solo where the
// lane has them, and a bar meter of the lane's output level in dB (-70 to +10, red above 0).
// Drawn at half opacity while the lane is off. Not itself a pointer target. Main thread only.
class UILaneHeader : public UIComponent
{
public:
    static constexpr float width = 163;
    static constexpr float height = 34;
    static constexpr uint8_t disabledAlpha = 128;

    UILaneHeader(std::shared_ptr<LaneEditorModel> lane, bool withMute, bool withSolo);
    ~UILaneHeader() override;

    // Shows the lane's title; the same text changes nothing.
    void setName(const std::wstring& name);

    const std::shared_ptr<TipletToggleButton>& enableButton() const { return enableButton_; }

private:
    void onEnabledChanged();

    std::shared_ptr<TipletToggleButton> enableButton_;
    std::shared_ptr<LaneEditorModel> lane_;
};

// Below a lane's module chain: a centred row of knobs for the lane's output (Gain, Pan, Mix
// and, where asked for, the Post lane's share), seen through the disabled colour matrix
// while the lane is off. The small modular host shows its lanes with the same footer, without
// the Post knob and without the footer itself taking the pointer. Main thread only.
class UILaneFooter : public UIComponent
{
public:
    UILaneFooter(std::shared_ptr<LaneEditorModel> lane, bool withPost, bool takesPointer = true);
    ~UILaneFooter() override;

private:
    void onEnabledChanged();

    std::shared_ptr<LaneEditorModel> lane_;
};

} // namespace corvid::modular
