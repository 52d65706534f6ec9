#include "engine/ui/plot/AxisPanZoomHandler.h"

#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

namespace {

constexpr int kPanZoomEventTypes[] = {MouseEvent::Down, MouseEvent::Wheel,       MouseEvent::Move,
                                      MouseEvent::Up,   MouseEvent::CaptureLost, MouseEvent::DoubleClick};

// The button that drags and resets.
constexpr int32_t kPanButton = 0;

} // namespace

AxisPanZoomHandler::AxisPanZoomHandler() = default;

AxisPanZoomHandler::~AxisPanZoomHandler()
{
    setTarget(nullptr);
}

void AxisPanZoomHandler::setTarget(const std::shared_ptr<UIComponent>& target)
{
    if (auto old = target_.lock()) {
        endDrag();
        for (int type : kPanZoomEventTypes)
            old->mouseEventSlot(type, EventPhase::Bubble).disconnect(token_);
    }
    dragging_ = false;
    target_ = target;
    if (!target)
        return;
    auto slot = [&](int type) -> EventSlot<MouseEvent&>& { return target->mouseEventSlot(type, EventPhase::Bubble); };
    slot(MouseEvent::Down).connect(token_, [this](MouseEvent& e) { press(e); });
    slot(MouseEvent::Wheel).connect(token_, [this](MouseEvent& e) { wheel(e); });
    slot(MouseEvent::Move).connect(token_, [this](MouseEvent& e) { pan(e); });
    slot(MouseEvent::Up).connect(token_, [this](MouseEvent& e) { release(e); });
    slot(MouseEvent::CaptureLost).connect(token_, [this](MouseEvent&) { dragging_ = false; });
    slot(MouseEvent::DoubleClick).connect(token_, [this](MouseEvent& e) { doubleClick(e); });
}

double AxisPanZoomHandler::pointerPosition(const MouseEvent& event) const
{
    auto target = target_.lock();
    if (!target)
        return 0.0;
    // Positions are relative to the target, whose handlers run now.
    const Point p = event.localPosition();
    const SizeF& size = target->size();
    if (vertical_)
        return size.height > 0 ? 1.0 - double(p.y) / double(size.height) : 0.0;
    return size.width > 0 ? double(p.x) / double(size.width) : 0.0;
}

bool AxisPanZoomHandler::passesModifierFilter(const MouseEvent& event) const
{
    bool anyRequired = false;
    bool requiredHeld = false;
    for (int m = 0; m < 3; ++m) {
        const bool held = event.isModifierDown(m);
        if (excluded_[size_t(m)] && held)
            return false;
        if (required_[size_t(m)]) {
            anyRequired = true;
            requiredHeld = requiredHeld || held;
        }
    }
    return !anyRequired || requiredHeld;
}

void AxisPanZoomHandler::press(MouseEvent& event)
{
    if (event.isStopped() || !passesModifierFilter(event))
        return;
    auto target = target_.lock();
    if (!target || !axis_)
        return;
    grabbedValue_ = axis_->fromNormalised(pointerPosition(event));
    if (event.button() == kPanButton) {
        savedMin_ = axis_->getVisibleMin();
        savedMax_ = axis_->getVisibleMax();
        if (auto ui = target->ui()) {
            ui->captureMouse(target, false);
            dragging_ = true;
        }
    }
    event.stopPropagation();
}

void AxisPanZoomHandler::pan(MouseEvent& event)
{
    if (!dragging_ || !axis_)
        return;
    const double position = pointerPosition(event);
    // Every step starts from the range the drag began with, so the grabbed value stays
    // under the pointer.
    axis_->setVisibleRange(savedMin_, savedMax_);
    axis_->zoomAt(position, grabbedValue_, 0.0);
    event.stopPropagation();
}

void AxisPanZoomHandler::release(MouseEvent& event)
{
    if (!dragging_ || event.button() != kPanButton)
        return;
    endDrag();
    event.stopPropagation();
}

void AxisPanZoomHandler::endDrag()
{
    if (!dragging_)
        return;
    dragging_ = false;
    if (auto target = target_.lock())
        if (auto ui = target->ui(); ui && ui->captured() == target)
            ui->releaseMouseCapture();
}

void AxisPanZoomHandler::wheel(MouseEvent& event)
{
    if (event.isStopped() || !passesModifierFilter(event) || !axis_ || target_.expired())
        return;
    const double position = pointerPosition(event);
    grabbedValue_ = axis_->fromNormalised(position);
    axis_->zoomAt(position, grabbedValue_, -0.25 * double(event.delta().y));
}

void AxisPanZoomHandler::doubleClick(MouseEvent& event)
{
    if (event.button() != kPanButton || !axis_ || target_.expired())
        return;
    axis_->resetToDefault();
}

} // namespace corvid
