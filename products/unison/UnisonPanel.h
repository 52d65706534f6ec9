#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

class GridContainer;
class TipletKnob;
class TipletParameterDisplay;
class TipletParameterDropDown;

namespace unison {

class UnisonEditorModel;

// The strip over the ensemble's panel: every active voice a dot floating over a gridded
// floor in a small perspective scene, its left-right place following the voice's delay
// motion, its height its centre motion and its depth ("Spread") its stereo place. It runs
// its own phases over the processor's motion tables, so it needs nothing from the audio
// thread; it repaints on every frame tick while it is in a window. Main thread only.
class Visualizer : public UIComponent
{
public:
    // Microseconds of a monotonic clock.
    using Clock = int64_t (*)();
    static int64_t steadyMicroseconds();

    struct VoicePoint
    {
        float x = 0.0f; // −1 (left) .. 1 (right)
        float y = 0.0f; // above the floor: −0.045 .. −0.195
        float z = 0.0f; // −Spread .. Spread, from the floor's middle; larger is farther
    };

    explicit Visualizer(std::shared_ptr<UnisonEditorModel> model);
    ~Visualizer() override;

    void paint(Canvas& canvas) override;

    // Tests fix the clock so that a paint's time step is known.
    void setClock(Clock clock) { clock_ = clock ? clock : &steadyMicroseconds; }

    double delayPhase = 0.0;
    double depthPhase = 0.5;
    double heightPhase = 0.0;
    int64_t lastTime = 0;

    // The last paint's voices, farthest first, and how many.
    const std::array<VoicePoint, 16>& voicePoints() const { return points_; }
    int32_t voiceCount() const { return count_; }

    // The scene's projection for a width w and height h: a world point (X, Y, Z) on screen.
    static Point project(float w, float h, float x, float y, float z);

private:
    std::shared_ptr<UnisonEditorModel> model_;
    Clock clock_ = &steadyMicroseconds;
    std::array<VoicePoint, 16> points_{};
    int32_t count_ = 0;
};

// The ensemble's panel, made when a window first shows it: the voice scene along the top
// with the "Voices" display over its lower edge (it also answers drags over the strip above
// it), a centred row of Detune, Spread and Mix, and the "Motion" drop-down. Main thread only.
class UnisonPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 173;

    explicit UnisonPanel(const std::shared_ptr<Controller>& controller);
    ~UnisonPanel() override;

    const std::shared_ptr<Visualizer>& visualizer() const { return visualizer_; }
    const std::shared_ptr<TipletParameterDisplay>& voicesDisplay() const { return voicesDisplay_; }
    const std::shared_ptr<GridContainer>& knobGrid() const { return knobGrid_; }
    // Detune, Spread, Mix.
    const std::shared_ptr<TipletKnob>& knob(int i) const { return knobs_[i]; }
    const std::shared_ptr<TipletParameterDropDown>& motionDropDown() const { return motionDropDown_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<UnisonEditorModel> model_;
    std::shared_ptr<Visualizer> visualizer_;
    std::shared_ptr<TipletParameterDisplay> voicesDisplay_;
    std::shared_ptr<GridContainer> knobGrid_;
    std::shared_ptr<TipletKnob> knobs_[3];
    std::shared_ptr<TipletParameterDropDown> motionDropDown_;
};

} // namespace unison
} // namespace corvid
