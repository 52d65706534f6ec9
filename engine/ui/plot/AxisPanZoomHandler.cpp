#include "engine/ui/plot/AxisPanZoomHandler.h"

#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

namespace {

// The button that drags and resets.
constexpr int32_t kAxisPanButton = 0;

} // namespace

AxisPanZoomHandler::AxisPanZoomHandler()
{
    onDoubleClick.connect(token_, [this](UIComponent&, MouseEvent&) {
        if (axis_ && !target_.expired())
            axis_->resetToDefault();
    });
    panDrag_.onDrag.connect(token_, [this](DragHandler&, MouseEvent& e) { pan(e); });
    // The press starts the pan itself, after its modifier filter.
    panDrag_.acceptedButtons.clear();
}

AxisPanZoomHandler::~AxisPanZoomHandler()
{
    setTarget(nullptr);
}

void AxisPanZoomHandler::setTarget(const std::shared_ptr<UIComponent>& target)
{
    if (auto old = target_.lock()) {
        old->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).disconnect(targetToken_);
        old->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).disconnect(targetToken_);
    }
    target_ = target;
    if (target) {
        // Connected before the drag member and the click side, so the press decides first.
        target->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
            .connect(targetToken_, [this](MouseEvent& e) { press(e); });
        target->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble)
            .connect(targetToken_, [this](MouseEvent& e) { wheel(e); });
    }
    // Attaching detaches from the old target first, ending a running pan there.
    panDrag_.attach(target);
    ClickHandler::attach(target);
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
    if (target_.expired() || !axis_)
        return;
    grabbedValue_ = axis_->fromNormalised(pointerPosition(event));
    if (event.button() == kAxisPanButton) {
        savedMin_ = axis_->getVisibleMin();
        savedMax_ = axis_->getVisibleMax();
        panDrag_.beginDrag(event, true);
    }
    event.stopPropagation();
}

void AxisPanZoomHandler::pan(MouseEvent& event)
{
    if (!axis_)
        return;
    const double position = pointerPosition(event);
    // Every step starts from the range the drag began with, so the grabbed value stays
    // under the pointer.
    axis_->setVisibleRange(savedMin_, savedMax_);
    axis_->zoomAt(position, grabbedValue_, 0.0);
}

void AxisPanZoomHandler::wheel(MouseEvent& event)
{
    if (event.isStopped() || !passesModifierFilter(event) || !axis_ || target_.expired())
        return;
    const double position = pointerPosition(event);
    grabbedValue_ = axis_->fromNormalised(position);
    axis_->zoomAt(position, grabbedValue_, -0.25 * double(event.delta().y));
}

} // namespace corvid
