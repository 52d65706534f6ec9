/*
 * Shows and places a value bubble for a control while its parameter is being edited, or
 * permanently. Parameter gestures, attachment to a UI and the setters all lead to
 * updateVisibility(), which adds the bubble to the UI's root or removes it. Moves of the control,
 * resizes of the bubble and new anchors lead to reposition(). The bubble itself holds the bound
 * parameter; the handler keeps no second pointer to it.
 */
#include "engine/ui/parameters/ValueOverlayHandler.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/UI.h"

#include <cmath>

namespace corvid {

ValueOverlayHandler::ValueOverlayHandler() : bubble_(std::make_shared<ParameterValueOverlay>())
{
    // The bubble lies above the controls, so it must not take the mouse from the one being
    // dragged.
    bubble_->setMouseEnabled(false);
    bubble_->setMouseChildren(false);
}

ValueOverlayHandler::~ValueOverlayHandler()
{
    hideBubble();
    gestureRunning = false;
    disconnectControl();
    control_.reset();
    disconnectParameter();
    bubble_->setParameter(nullptr);
}

bool ValueOverlayHandler::isShown() const { return bubble_->parent() != nullptr; }

void ValueOverlayHandler::disconnectControl()
{
    if (auto c = control_.lock()) {
        c->onAttached().disconnect(token_);
        c->onDetached().disconnect(token_);
        c->onMoved().disconnect(token_);
    }
    // Outside the check above, because the bubble's connection has to go even when the control no
    // longer exists.
    bubble_->onResized().disconnect(token_);
}

void ValueOverlayHandler::disconnectParameter()
{
    if (auto p = bubble_->parameter()) {
        p->onGestureBegin.disconnect(token_);
        p->onGestureEnd.disconnect(token_);
    }
}

void ValueOverlayHandler::attach(const std::shared_ptr<UIComponent>& control)
{
    hideBubble();
    gestureRunning = false;
    disconnectControl();
    control_ = control;
    if (control) {
        control->onAttached().connect(token_, [this] { updateVisibility(); });
        // Only hides: gestureRunning stays set, so a control that returns to a UI during a gesture
        // gets its bubble back through onAttached().
        control->onDetached().connect(token_, [this] { hideBubble(); });
        control->onMoved().connect(token_, [this] { reposition(); });
        bubble_->onResized().connect(token_, [this] { reposition(); });
    }
    updateVisibility();
}

void ValueOverlayHandler::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    // Must come before the bubble takes the new parameter, since disconnectParameter() reads the
    // old one from the bubble.
    disconnectParameter();
    bubble_->setParameter(parameter);
    if (parameter) {
        parameter->onGestureBegin.connect(token_, [this] { onGestureBegin(); });
        parameter->onGestureEnd.connect(token_, [this] { onGestureEnd(); });
    }
    updateVisibility();
}

void ValueOverlayHandler::setAnchor(float x, float y)
{
    anchor = {x, y};
    reposition();
}

void ValueOverlayHandler::setAlwaysVisible(bool on)
{
    alwaysVisible = on;
    updateVisibility();
}

void ValueOverlayHandler::onGestureBegin()
{
    gestureRunning = true;
    updateVisibility();
}

void ValueOverlayHandler::onGestureEnd()
{
    gestureRunning = false;
    updateVisibility();
}

void ValueOverlayHandler::updateVisibility()
{
    if ((alwaysVisible && bubble_->parameter()) || gestureRunning)
        showBubble();
    else
        hideBubble();
}

void ValueOverlayHandler::hideBubble() { bubble_->removeFromParent(); }

void ValueOverlayHandler::showBubble()
{
    // A bubble already in the tree is left where it is, so repeated calls do not add it again.
    if (bubble_->parent() || !bubble_->parameter())
        return;
    auto c = control_.lock();
    auto ui = c ? c->ui() : nullptr;
    if (!ui)
        return;
    // Last child of the root: above everything else.
    ui->root()->addChild(bubble_);
    // Comes after addChild(), because reposition() does nothing while the bubble has no parent.
    reposition();
}

void ValueOverlayHandler::reposition()
{
    auto c = control_.lock();
    auto ui = c ? c->ui() : nullptr;
    if (!ui || !bubble_->parent())
        return;
    const auto& root = ui->root();
    // Goes through window coordinates, since the control may sit at any depth below the root.
    const Point a = root->windowToLocal(c->localToWindow(anchor));
    const float w = bubble_->size().width;
    const float h = bubble_->size().height;
    const float windowHeight = root->size().height;
    const float left = a.x - std::round(w * 0.5f);
    // In a window 300 high, a bubble 20 high anchored at 290 would end at 310, so its top moves to
    // 280. One 320 high would get -20 and is put at 0, which keeps its top edge in view.
    float top = a.y + h > windowHeight ? windowHeight - h : a.y;
    if (top < 0)
        top = 0;
    bubble_->setMarginsLeftTop(left, top);
}

} // namespace corvid
