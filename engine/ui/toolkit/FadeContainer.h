#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// A container whose whole subtree is drawn with an animated opacity. Every fade runs
// from the opacity shown at that moment to a target over 0.2 s on the ease-out curve
// 1 − (1 − t)⁴, one step per frame tick; at full opacity no layer is used. A fade may end
// by making the container Gone or by removing it from its parent. A new container fades
// in from 0, timed from its construction.
class FadeContainer : public UIComponent
{
public:
    FadeContainer();

    // Starts a fade when the target differs from the current one; with immediately the
    // current fade ends at once (hiding or removing as asked) whether or not it changed.
    void fadeTo(float target, bool immediately);
    // Ends the current fade at once.
    void finishFade();
    float targetOpacity() const { return fadeTarget_; }
    // The opacity shown now.
    float currentOpacity() const;
    // Fade to 0, then leave the parent (for good: the request stays).
    void fadeOutAndRemove();
    // Fade to 0, then become Gone.
    void fadeOutAndHide();
    // Visible again, and fade to 1.
    void showAndFadeIn();

    // The fade step, on the tick after a request.
    void update() override;

    // Seconds given to every fade that starts.
    float fadeDuration = 0.2f;

protected:
    void startFade(float target);

private:
    float fadeFrom_ = 0;
    float fadeTarget_ = 1;
    float currentFadeDuration_ = 0.2f;
    uint32_t fadeStartMs_ = 0; // differences are taken in wrapping 32-bit arithmetic
    bool removeWhenFaded_ = false;
    bool hideWhenFaded_ = false;
};

// Shows its contents only while the pointer is over another component (the hover
// source, with its descendants): fades in on enter and out on leave. Transparent until
// a source is set. Typically it covers a row or panel (margins 0) and holds its controls.
class HoverFadeContainer : public FadeContainer
{
public:
    HoverFadeContainer();

    void setHoverSource(const std::shared_ptr<UIComponent>& source);
    const HoverHandler& hoverHandler() const { return hoverHandler_; }

private:
    void onHoverChanged();

    HoverHandler hoverHandler_;
};

} // namespace corvid
