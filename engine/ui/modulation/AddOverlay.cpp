/*
 * Stores a linear fade as a start time, a duration and two end values, and works out the current
 * visibility from the clock on demand. A hover change restarts the fade, update asks for further
 * updates until the duration has passed, and paint turns the visibility into alphas.
 */
#include "engine/ui/modulation/AddOverlay.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

AddOverlay::AddOverlay()
{
    auto self = tracker();
    fadeStart = animationTimeMillis(*this);
    followAnimationClock(*this, [this](int32_t shift) { fadeStart += static_cast<uint32_t>(shift); });
    hoverHandler.attach(self);
    hoverHandler.onHoverChanged.connect(token, [this](UIComponent&, MouseEvent&) { hoverChanged(hoverHandler.hovered); });
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(token, [this](MouseEvent&) {
        onClicked.emit(*this, -1);
    });
    // Stays clickable while a modulation source is being assigned.
    setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
}

AddOverlay::~AddOverlay() { hoverHandler.detach(); }

float AddOverlay::visibility() const
{
    float p = 1.0f;
    if (fadeDuration > 0) {
        // The unsigned difference read as signed survives a wrap of the millisecond counter; a
        // start ahead of the clock gives a negative time, which clamps to 0.
        const auto elapsed = static_cast<int32_t>(animationTimeMillis(*this) - fadeStart);
        p = std::clamp(std::min(float(elapsed) * 0.001f / fadeDuration, 1.0f), 0.0f, 1.0f);
    }
    return fadeFrom + p * (fadeTo - fadeFrom);
}

void AddOverlay::hoverChanged(bool over)
{
    // Must be read before the other fields change: a reversal at 0.4 then goes on from 0.4 to 1
    // without a jump, over the full duration.
    fadeFrom = visibility();
    fadeTo = over ? 0.0f : 1.0f;
    fadeDuration = fadeSeconds;
    fadeStart = animationTimeMillis(*this);
    requestUpdate();
}

void AddOverlay::update()
{
    UIComponent::update();
    redraw();
    const auto elapsed = static_cast<int32_t>(animationTimeMillis(*this) - fadeStart);
    if (float(elapsed) * 0.001f < fadeDuration)
        requestUpdate();
}

void AddOverlay::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float v = visibility();
    const float w = size().width;
    const float h = size().height;

    Paint background(getStyle<styles::ControlBackgroundColor>());
    background.setAntiAlias(true);
    // Runs from 255 at visibility 1 down to 128 at 0, while the stroke alpha below reaches 0.
    background.setAlpha(static_cast<uint8_t>(std::floor(127.0f * v + 128.0f)));
    canvas.drawRect(Rect{0, 0, w, h}, background);

    Paint stroke(themePalette().aux_modulation);
    stroke.setAlpha(static_cast<uint8_t>(std::floor(255.0f * v)));
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setStrokeWidth(1.5f);
    stroke.setAntiAlias(true);
    const float cx = w * 0.5f;
    const float cy = h * 0.5f;
    canvas.drawLine(cx - 4.125f, cy, cx + 4.125f, cy, stroke);
    canvas.drawLine(cx, cy - 4.125f, cx, cy + 4.125f, stroke);

    // Set only after the plus is drawn, so just the outline is dashed.
    stroke.setDash(DashEffect::make({4.0f, 2.0f}, 4.0f));
    canvas.drawRoundRect(Rect{1.5f, 1.5f, w - 0.5f, h - 0.5f}, 2, 2, stroke);
}

} // namespace corvid
