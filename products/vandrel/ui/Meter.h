#pragma once

#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

template <typename T, bool isEnum>
class Parameter;

namespace vandrel {

// The arc VU meter: the RMS level as a ball travelling along the arc, the peak level as a
// short radial line, and a clip light that comes on when the processor's clip counter
// moves and goes off with a left click on it. Both levels are smoothed in dB against the
// UI's frame clock, when a new reading arrives (at the frame's validation, repainting only
// where the ball and the line were and are) or at the paint after a redraw; the meter has
// no timer of its own.
class Meter : public UIComponent
{
public:
    Meter();
    ~Meter() override;

    // Empty pointers unbind; rebinding clears the clip light.
    void setParameters(const std::shared_ptr<Parameter<float, false>>& rms,
                       const std::shared_ptr<Parameter<float, false>>& peak,
                       const std::shared_ptr<Parameter<int32_t, false>>& clipCounter);

    // Scale position (0 at full scale, 1 at the bottom) of a level in dB, and its angle in
    // radians (y pointing down).
    static float positionOfLevel(float dB);
    static float angleOfPosition(float position);

    static constexpr float arcCentreY = 204;
    static constexpr float arcRadius = 172;
    static constexpr float startLevel = -1000;

    float smoothedRms() const { return smoothedRms_; }
    float smoothedPeak() const { return smoothedPeak_; }
    bool isClipLit() const { return clipLit_; }
    int32_t clipBaseline() const { return clipBaseline_; }
    const std::shared_ptr<UIComponent>& clipArea() const { return clipArea_; }
    // What the meter shows: the ball's centre and alpha (0 … 255), the peak line's angle.
    Point ballCentre() const { return ballCentre_; }
    int32_t ballAlpha() const { return ballAlpha_; }
    float peakAngle() const { return peakAngle_; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    // Both levels smoothed up to `now`, and what they show.
    void advance(uint32_t now);
    // The units the peak line and the ball (empty while hidden) cover as shown now.
    std::array<Rect, 2> shownParts() const;
    void onClipCounterChanged();
    void onClipAreaPressed(MouseEvent& event);
    void disconnectParameters();

    std::shared_ptr<Parameter<float, false>> rms_;
    std::shared_ptr<Parameter<float, false>> peak_;
    std::shared_ptr<Parameter<int32_t, false>> clipCounter_;
    std::shared_ptr<const Image> background_;
    std::shared_ptr<const Image> clip_;
    std::shared_ptr<const Image> ball_;
    float smoothedRms_ = startLevel;
    float smoothedPeak_ = startLevel;
    uint32_t lastPaintMs_ = 0;
    int32_t clipBaseline_ = 0;
    bool clipLit_ = false;
    Point ballCentre_{};
    int32_t ballAlpha_ = 0;
    float peakAngle_ = 0;
    // The redraw count after the last smoothing: a redraw since asks the paint to smooth.
    uint64_t advancedAt_ = ~uint64_t(0);
    // Key of a new reading waiting for the validation.
    char reading_ = 0;
    std::shared_ptr<UIComponent> clipArea_;
    std::shared_ptr<int> parameterToken_ = std::make_shared<int>(0);
};

} // namespace vandrel
} // namespace corvid
