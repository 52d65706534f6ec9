/*
 * Turns mouse drags, wheel steps and double clicks on a control into framed edits of one
 * parameter, and redraws the control when that parameter changes. Input arrives through the
 * DragHandler callbacks and two extra mouse listeners, becomes a normalised step, is limited to
 * the band and is written with setNormalised(). The flags wheelGestureRunning and dragging decide
 * which of two overlapping gestures opens and closes the parameter's gesture. A wheel has no
 * release, so the UI tick ends its gesture after a pause.
 */
#include "engine/ui/parameters/ParameterDragHandler.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>
#include <cmath>

namespace corvid {

// ---- ParameterRedrawBinder ----

ParameterRedrawBinder::~ParameterRedrawBinder() { disconnect(); }

// Disconnects before the swap, because disconnect() finds the old connections through the stored
// component and parameter. setParameter() keeps the same order.
void ParameterRedrawBinder::setComponent(const std::shared_ptr<UIComponent>& component)
{
    disconnect();
    component_ = component;
    connect();
}

void ParameterRedrawBinder::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    disconnect();
    parameter_ = parameter;
    connect();
}

// The parameter is kept, so a later setComponent() connects again without another setParameter().
void ParameterRedrawBinder::unbind()
{
    disconnect();
    component_.reset();
}

void ParameterRedrawBinder::connect()
{
    auto c = component_.lock();
    if (!c || !parameter_)
        return;
    // The connections are tied to the component's tracker rather than to this binder, so they
    // lapse when the component goes.
    auto owner = c->tracker();
    UIComponent* target = c.get();
    parameter_->onGestureBegin.then(owner, target, &UIComponent::redraw);
    parameter_->onValueChanged.then(owner, target, &UIComponent::redrawValue);
    parameter_->onGestureEnd.then(owner, target, &UIComponent::redraw);
}

void ParameterRedrawBinder::disconnect()
{
    // A component that is gone took its connections with it.
    auto c = component_.lock();
    if (!c || !parameter_)
        return;
    UIComponent* target = c.get();
    parameter_->onGestureBegin.disconnect(target, &UIComponent::redraw);
    parameter_->onValueChanged.disconnect(target, &UIComponent::redrawValue);
    parameter_->onGestureEnd.disconnect(target, &UIComponent::redraw);
}

// ---- ParameterDragHandler ----

ParameterDragHandler::~ParameterDragHandler()
{
    detachParameterDragHandler();
}

// Not std::clamp, whose behaviour is undefined when the lower bound is above the upper one. With
// minimum 0.8 and maximum 0.3, a value of 0.5 becomes 0.8 and then 0.3.
float ParameterDragHandler::clampToBand(float value) const
{
    return std::min(maximum, std::max(value, minimum));
}

void ParameterDragHandler::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    parameter_ = parameter;
    redrawBinder_.setParameter(parameter);
}

void ParameterDragHandler::setPixelSteps(float x, float y)
{
    pixelStepX = x;
    pixelStepY = y;
}

void ParameterDragHandler::setMinimum(float value)
{
    minimum = std::clamp(value, 0.0f, 1.0f);
}

void ParameterDragHandler::setMaximum(float value)
{
    maximum = std::clamp(value, 0.0f, 1.0f);
}

void ParameterDragHandler::attach(const std::shared_ptr<UIComponent>& component)
{
    detachParameterDragHandler();
    DragHandler::attach(component);
    if (!component)
        return;
    attached_ = component;
    redrawBinder_.setComponent(component);
    component->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { onDoubleClick(e); });
    component->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { onMouseWheel(e); });
}

void ParameterDragHandler::detach() { detachParameterDragHandler(); }

// Not virtual, so attach() and the destructor run exactly these steps even when a subclass
// overrides detach().
void ParameterDragHandler::detachParameterDragHandler()
{
    if (auto c = attached_.lock()) {
        c->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).disconnect(token_);
        c->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).disconnect(token_);
    }
    attached_.reset();
    // Works after attached_ is cleared because it reaches the tick through wheelUI_, the UI where
    // the gesture began.
    endWheelGesture();
    redrawBinder_.unbind();
    DragHandler::detach();
}

void ParameterDragHandler::onDragStarted()
{
    if (!parameter_)
        return;
    // A running wheel gesture has already opened the parameter's gesture, and the drag joins it.
    if (!wheelGestureRunning)
        parameter_->beginGesture();
    // The drag adds its motion to this copy rather than to the stored value, so small steps add up
    // even when the parameter rounds what it stores.
    dragValue = parameter_->getNormalised();
}

void ParameterDragHandler::onDragged(MouseEvent& event)
{
    if (!parameter_)
        return;
    const Point d = event.delta();
    // With the default steps, 10 units to the right add 0.025, and 10 units down take 0.025 away
    // because pixelStepY is negative. Fine tuning cuts 0.025 to 0.005.
    float delta = d.x * pixelStepX + d.y * pixelStepY;
    const auto target = event.target();
    const int32_t fine = target ? target->getStyle<styles::FineTuneModifier>()
                                : styles::FineTuneModifier::defaultValue();
    const bool fineButton =
        std::find(fineDragButtons.begin(), fineDragButtons.end(), dragButton) != fineDragButtons.end();
    if (event.isModifierDown(fine) || fineButton)
        delta *= fineFactor;
    // A motion the platform could not measure, or one that moves nothing (a still click's
    // pointer replay), changes nothing: setting the position again could still move the
    // stored value by a rounding step, an edit the host would record.
    if (!std::isfinite(delta) || delta == 0.0f)
        return;
    // With clampDragValue on, motion past the end of the band is dropped and turning back takes
    // effect at once. With it off, 40 units beyond a maximum of 1 leave dragValue at 1.1, and the
    // same 40 units must be undone before the parameter moves.
    dragValue += delta;
    if (clampDragValue)
        dragValue = clampToBand(dragValue);
    parameter_->setNormalised(clampToBand(dragValue), ParameterSource::user);
}

void ParameterDragHandler::onDragEnded()
{
    // When the wheel gesture is still running, endWheelGesture() closes the shared gesture later.
    if (!parameter_ || wheelGestureRunning)
        return;
    // Keep the parameter alive: a listener of the last change may rebind the control.
    auto parameter = parameter_;
    // The reset comes before endGesture(), so it belongs to the same gesture as the drag.
    if (resetOnRelease)
        parameter->setNormalised(parameter->getDefaultNormalised(), ParameterSource::user);
    parameter->endGesture();
}

void ParameterDragHandler::onMouseWheel(MouseEvent& event)
{
    const auto target = event.target();
    const int32_t required = target ? target->getStyle<MouseWheelModifier>() : MouseWheelModifier::defaultValue();
    if (required != 3 && !event.isModifierDown(required))
        return; // left to a scrolling container above
    float step = event.delta().y * wheelStep;
    if (event.isDirectionInverted())
        step = -step;
    const int32_t fine = target ? target->getStyle<styles::FineTuneModifier>()
                                : styles::FineTuneModifier::defaultValue();
    if (event.isModifierDown(fine))
        step *= fineFactor;
    event.stopPropagation();
    // Opened before the value is set, so that the first step already lies inside the gesture.
    beginWheelGesture();
    if (parameter_ && std::isfinite(step) && wheelMovesWholeSteps && step != 0.0f) {
        const auto mapper = parameter_->getMapper();
        const int steps = mapper ? mapper->getStepCount() : 0;
        // With 4 steps one step is 0.25, so a notch of 0.05 is raised to 0.25, or to -0.25
        // downwards. With 100 steps one step is 0.01 and the notch stays 0.05.
        if (steps > 0 && std::fabs(step) < 1.0f / static_cast<float>(steps))
            step = std::copysign(1.0f / static_cast<float>(steps), step);
    }
    if (parameter_ && std::isfinite(step))
        parameter_->setNormalised(clampToBand(parameter_->getNormalised() + step), ParameterSource::user);
}

void ParameterDragHandler::beginWheelGesture()
{
    auto c = attached_.lock();
    auto ui = c ? c->ui() : nullptr;
    if (!ui)
        return;
    if (!wheelGestureRunning) {
        // During a drag the parameter's gesture is already open, so only the wheel's own state
        // starts here.
        if (parameter_ && !dragging)
            parameter_->beginGesture();
        wheelUI_ = ui;
        ui->onTick.connect(wheelToken_, [this] { onWheelTick(); });
    }
    wheelGestureRunning = true;
    // Each further step restarts the timeout, which gathers a run of steps into one gesture.
    lastWheelTime = ui->currentTimeMillis();
}

void ParameterDragHandler::onWheelTick()
{
    auto ui = wheelUI_.lock();
    // Unsigned subtraction stays right across the wrap: from 4294967290 to 4 is 10 ms. A
    // difference of 250 still keeps the gesture open and 251 ends it. If the UI is gone, the
    // gesture ends at once.
    const uint32_t now = ui ? ui->currentTimeMillis() : lastWheelTime;
    // 32-bit differences: the clock wraps.
    if (ui && uint32_t(now - lastWheelTime) <= wheelGestureTimeoutMs)
        return;
    endWheelGesture();
}

void ParameterDragHandler::endWheelGesture()
{
    if (!wheelGestureRunning)
        return;
    // Cleared before endGesture(), so a listener that leads back here finds nothing left to end.
    wheelGestureRunning = false;
    if (auto ui = wheelUI_.lock())
        ui->onTick.disconnect(wheelToken_);
    wheelUI_.reset();
    if (parameter_ && !dragging)
        parameter_->endGesture();
}

void ParameterDragHandler::onDoubleClick(MouseEvent& event)
{
    if (!doubleClickResets || !parameter_)
        return;
    // Held locally, because a listener of the reset may rebind the control before endGesture() is
    // called.
    auto parameter = parameter_;
    parameter->beginGesture();
    parameter->resetToDefault(ParameterSource::user);
    // Also closes a gesture a wheel opened; its own end then finds nothing to close.
    parameter->endGesture();
    onReset.emit(*this, -1);
    event.stopPropagation();
}

} // namespace corvid
