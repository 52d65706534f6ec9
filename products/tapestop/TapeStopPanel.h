#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <memory>

namespace corvid {

class TipletKnob;

namespace tapestop {

class Curve;
class Tape;
class TapeStopEditorModel;

// The tape stop's panel, made when a window first shows it: the tape machine across the
// top (a click on it stops or starts the tape), "Stop Time" at the left, "Start Time" at the
// right and the speed curve between them at the bottom. Main thread only.
class TapeStopPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 125;

    explicit TapeStopPanel(const std::shared_ptr<Controller>& controller);
    ~TapeStopPanel() override;

    const std::shared_ptr<Tape>& tape() const { return tape_; }
    const std::shared_ptr<Curve>& curve() const { return curve_; }
    const std::shared_ptr<TipletKnob>& stopTimeKnob() const { return stopTimeKnob_; }
    const std::shared_ptr<TipletKnob>& startTimeKnob() const { return startTimeKnob_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<TapeStopEditorModel> model_;
    std::shared_ptr<Tape> tape_;
    std::shared_ptr<Curve> curve_;
    std::shared_ptr<TipletKnob> stopTimeKnob_;
    std::shared_ptr<TipletKnob> startTimeKnob_;
};

} // namespace tapestop
} // namespace corvid
