#pragma once

#include "engine/gfx/Path.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Canvas;
class MouseEvent;
template <typename T, bool isEnum>
class Parameter;

namespace tapestop {

class TapeStopEditorModel;

// The motor's speed law drawn over one stop: from full speed at the top left to standstill
// at the bottom right, bent by the exponent of "Curve" including its modulation. Edited by
// drag (400 units for the range, right and up raise it), wheel and double click; a right
// click opens the parameter's menu. Repaints only on a change. Main thread only.
class Curve : public UIComponent
{
public:
    explicit Curve(std::shared_ptr<Parameter<float, false>> parameter);
    ~Curve() override;

    // The exponent drawn: the modulated position mapped, held inside the parameter's range.
    float exponent() const;
    // The line for a w × h control at exponent p, a point every half unit from (1, 1) to
    // (w − 1, h − 1); empty below two units of width.
    static Path speedPath(float w, float h, float p);

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Parameter<float, false>>& parameter() const { return parameter_; }

    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;
    ModulationSelectorHandler modulationHandler;

private:
    std::shared_ptr<Parameter<float, false>> parameter_;
};

// The tape machine: two reels turning at "Current Speed" and a play symbol showing "Play".
// A left press toggles "Play" as one edit gesture. The reels are timed by the UI's animation
// clock, and the display repaints tick by tick only while the tape moves or the highlight
// pulses. Main thread only.
class Tape : public UIComponent
{
public:
    static constexpr float height = 50;
    static constexpr float reelWidth = 50;

    explicit Tape(std::shared_ptr<TapeStopEditorModel> model);
    ~Tape() override;

    // Reel travel in speed × seconds, kept within whole turns of both reels.
    float reelPhase() const { return phase_; }
    float leftReelDegrees() const { return phase_ * 180.0f; }
    float rightReelDegrees() const { return phase_ * 240.0f; }

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    ModulationSelectorHandler modulationHandler;

private:
    void onMouseDown(MouseEvent& event);
    // Adds the travel since the last stamp at `speed` and stamps now.
    void advance(float speed);
    void paintReel(Canvas& canvas, float x, float degrees) const;
    bool moving() const;

    std::shared_ptr<TapeStopEditorModel> model_;
    float phase_ = 0;
    uint32_t lastMillis_ = 0;
};

} // namespace tapestop
} // namespace corvid
