#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/trancegate/TranceGateModels.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace corvid::trancegate {

// The step editor: the shown pattern's steps as a ring of segments, clockwise from twelve
// o'clock, on steps in the active colour and off steps in the encoder colour, a cut between
// two steps unless the first is tied into the second with the same on state, and the playing
// step reaching further out. A press on the ring toggles a step and cuts it loose from both
// neighbours; dragging on from a step the press turned on lights the steps passed and ties
// each to the next one reached clockwise. Every edit is a change of the pattern's "On" and
// "Tie" parameters, all of the pattern's step gestures open from the press to the release,
// so one press and drag is one undo step. With no pattern or position bound it draws nothing
// and ignores presses. Main thread only.
class Sequencer : public UIComponent
{
public:
    static constexpr float viewSize = 151.0f;
    // A press counts strictly between these radii.
    static constexpr float hitInner = 49.5f;
    static constexpr float hitOuter = 75.5f;
    static constexpr float ringInner = 53.5f;
    static constexpr float ringOuter = 71.5f;
    static constexpr float playingOuter = 73.5f;

    Sequencer();
    ~Sequencer() override;

    void setPositionParameter(std::shared_ptr<Parameter<int32_t, false>> position);
    // A change while a drag runs (a host, a preset or undo switching "Pattern") ends the
    // gestures the drag opened on the pattern it left; the drag edits nothing more.
    void setPattern(std::shared_ptr<TranceGatePatternEditorModel> pattern);
    const std::shared_ptr<TranceGatePatternEditorModel>& pattern() const { return pattern_; }

    // The step under a point in local coordinates (no radius test); 0 without a pattern.
    int32_t stepAt(Point local) const;

    // The input steps, also reached from the view's own mouse and drag events: a press with a
    // button at a local point (true when it hit the ring and began a drag), a move of that
    // drag, and its end.
    bool press(Point local, int32_t button);
    void dragTo(Point local);
    void endDrag();

    // How many parameters the view listens to (130 with both references bound).
    size_t subscriptionCount() const { return subscriptions_.size(); }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void setStep(TranceGatePatternEditorModel& pattern, int32_t step, bool on);
    void endGestures();
    void rebind();

    DragHandler dragHandler_;
    std::shared_ptr<Parameter<int32_t, false>> position_;
    std::shared_ptr<TranceGatePatternEditorModel> pattern_;
    // The parameters listened to, each with a share of its owner that keeps it alive.
    std::vector<std::pair<ParameterBase*, std::shared_ptr<void>>> subscriptions_;
    // Owns the listening connections, so that a rebinding ends exactly these.
    std::shared_ptr<int> bindingToken_ = std::make_shared<int>(0);
    // The pattern whose step gestures the running drag opened; empty between drags.
    std::shared_ptr<TranceGatePatternEditorModel> gesturePattern_;
    bool dragValue_ = false;
    int32_t lastStep_ = 0;
};

} // namespace corvid::trancegate
