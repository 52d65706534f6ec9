/*
 * Computes an opacity from the time since a start stamp and shows it as the alpha of the
 * container's layer paint. startFade records the end points and the stamp; update applies the
 * current value and requests itself again until the duration has passed, then removes or hides the
 * container if that was asked for. HoverFadeContainer drives the same fades from a hover handler.
 */
#include "engine/ui/toolkit/FadeContainer.h"

#include "engine/ui/toolkit/AnimationClock.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// 1 − (1 − t)⁴, kept within 0 and 1 (a clock that stepped back gives a negative t).
float easeOut(float t)
{
    const float u = 1 - t;
    // This is (1 - t) squared, and squaring it again below gives the fourth power: t = 0.5 makes a
    // = 0.25 and the result 0.9375.
    const float a = u - t * u;
    return std::clamp(1 - a * a, 0.0f, 1.0f);
}

// Whether a layer paint is the plain alpha paint a fade step sets.
bool sameFadeLayer(const Paint& now, const Paint& wanted)
{
    return now.color() == wanted.color() && now.blendMode() == wanted.blendMode() && !now.colorFilter() &&
           !now.gradient() && !now.image() && !now.dash() && now.isAntiAlias() == wanted.isAntiAlias() &&
           now.style() == wanted.style();
}

} // namespace

FadeContainer::FadeContainer()
{
    followAnimationClock(*this, [this](int32_t shift) { fadeStartMs_ += uint32_t(shift); });
    fadeStartMs_ = animationTimeMillis(*this);
    update();
}

float FadeContainer::currentOpacity() const
{
    float t = 1;
    if (currentFadeDuration_ > 0) {
        const int32_t elapsed = int32_t(animationTimeMillis(*this) - fadeStartMs_);
        t = std::min(float(elapsed) * 0.001f / currentFadeDuration_, 1.0f);
    }
    return fadeFrom_ + easeOut(t) * (fadeTarget_ - fadeFrom_);
}

void FadeContainer::startFade(float target)
{
    // Read before the target, duration and stamp change, as currentOpacity computes from all of
    // them; an interrupted fade thus goes on from what is shown.
    fadeFrom_ = currentOpacity();
    fadeTarget_ = target;
    currentFadeDuration_ = fadeDuration;
    fadeStartMs_ = animationTimeMillis(*this);
    requestUpdate();
}

void FadeContainer::fadeTo(float target, bool immediately)
{
    if (target != fadeTarget_)
        startFade(target);
    if (immediately)
        finishFade();
}

void FadeContainer::finishFade()
{
    // Backdates the start by 201 ms for a 0.2 s fade, so that update sees it as over and hides or
    // removes in the same call.
    fadeStartMs_ = animationTimeMillis(*this) - uint32_t(int32_t(currentFadeDuration_ * 1000 + 1));
    update();
}

void FadeContainer::fadeOutAndRemove()
{
    removeWhenFaded_ = true;
    if (fadeTarget_ != 0)
        startFade(0);
}

void FadeContainer::fadeOutAndHide()
{
    hideWhenFaded_ = true;
    if (fadeTarget_ != 0)
        startFade(0);
}

void FadeContainer::showAndFadeIn()
{
    setVisibility(Visible);
    hideWhenFaded_ = false;
    if (fadeTarget_ != 1)
        startFade(1);
}

void FadeContainer::update()
{
    const float opacity = currentOpacity();
    // A step that leaves the layer as it is repaints nothing: a bubble waiting to show polls
    // every tick at opacity 0.
    if (opacity >= 1) {
        if (hasLayerPaint())
            clearLayerPaint();
    } else {
        Paint paint;
        paint.setAlpha(uint8_t(std::clamp(opacity, 0.0f, 1.0f) * 255));
        if (!hasLayerPaint() || !sameFadeLayer(layerPaint(), paint))
            setLayerPaint(paint);
    }
    const int32_t elapsed = int32_t(animationTimeMillis(*this) - fadeStartMs_);
    if (float(elapsed) * 0.001f < currentFadeDuration_) {
        requestUpdate();
        return;
    }
    // Removal wins when both were requested.
    if (removeWhenFaded_) {
        removeFromParent();
    } else if (hideWhenFaded_) {
        // Cleared before hiding, so that later updates do not hide the container again.
        hideWhenFaded_ = false;
        setVisibility(Gone);
    }
}

HoverFadeContainer::HoverFadeContainer()
{
    hoverHandler_.onHoverChanged.connect(tracker(), [this] { onHoverChanged(); });
    // The base constructor has begun a fade towards 1; this replaces it and lands on 0 at once.
    fadeTo(0, true);
}

void HoverFadeContainer::setHoverSource(const std::shared_ptr<UIComponent>& source)
{
    hoverHandler_.detach();
    hoverHandler_.attach(source);
}

void HoverFadeContainer::onHoverChanged() { fadeTo(hoverHandler_.hovered ? 1.0f : 0.0f, false); }

} // namespace corvid
