#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class ParameterBase;
class TipletButtonBar;
class TipletFractionDisplay;
class TipletParameterDisplay;
template <typename T, bool isEnum>
class Parameter;
namespace detail {
template <typename T>
class ParameterImpl;
}

// The time rows of the time effects' panels: a free time in seconds or a tempo-synchronised
// fraction (steps over note value) in one place, and MS/SYNC buttons below that choose
// between them. Whichever display the sync mode does not use is hidden but keeps its place,
// and the swap follows every change of the mode (a click, the host, a preset, undo), also
// while no editor window is open. Spans its container's width, 63 units high. Main thread.
class SyncTimeBlock : public UIComponent
{
public:
    SyncTimeBlock(const std::shared_ptr<Parameter<float, false>>& time, const std::shared_ptr<ParameterBase>& steps,
                  const std::shared_ptr<ParameterBase>& denominator,
                  const std::shared_ptr<detail::ParameterImpl<int32_t>>& syncMode);
    ~SyncTimeBlock() override;

    const std::shared_ptr<TipletParameterDisplay>& timeDisplay() const { return timeDisplay_; }
    const std::shared_ptr<TipletFractionDisplay>& fractionDisplay() const { return fractionDisplay_; }
    const std::shared_ptr<TipletButtonBar>& modeButtons() const { return modeButtons_; }

private:
    void showMode();

    std::shared_ptr<detail::ParameterImpl<int32_t>> syncMode_;
    std::shared_ptr<TipletParameterDisplay> timeDisplay_;
    std::shared_ptr<TipletFractionDisplay> fractionDisplay_;
    std::shared_ptr<TipletButtonBar> modeButtons_;
};

} // namespace corvid
