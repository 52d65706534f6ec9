#include "products/equalizer/editor/FilterHandleContainer.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid::equalizer {

namespace {

// The help text must be read again from the hovered handle.
const char docTagKey = 0;

} // namespace

void FilterHandle::setMarked(bool marked)
{
    if (marked_ == marked)
        return;
    marked_ = marked;
    changedEvent.emit();
}

void FilterHandle::setHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    changedEvent.emit();
}

void FilterHandle::setVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    changedEvent.emit();
}

void FilterHandle::setPosition(float x, float y)
{
    if (x_ == x && y_ == y)
        return;
    x_ = x;
    y_ = y;
    changedEvent.emit();
}

void FilterHandle::setColor(uint32_t argb)
{
    if (color_ == argb)
        return;
    color_ = argb;
    changedEvent.emit();
}

void FilterHandle::setHelpText(const std::wstring& text)
{
    if (helpText_ == text)
        return;
    helpText_ = text;
    helpTextChangedEvent.emit();
}

FilterHandleContainer::FilterHandleContainer(int32_t count)
{
    setMouseEnabled(false);
    auto bubble = [this](int type) -> EventSlot<MouseEvent&>& { return mouseEventSlot(type, EventPhase::Bubble); };
    bubble(MouseEvent::Move).connect(tracker(), [this](MouseEvent& e) { onMove(e); });
    bubble(MouseEvent::Down).connect(tracker(), [this](MouseEvent& e) { onDown(e); });
    bubble(MouseEvent::Up).connect(tracker(), [this](MouseEvent& e) { onUp(e); });
    bubble(MouseEvent::Wheel).connect(tracker(), [this](MouseEvent& e) { onWheelEvent(e); });
    bubble(MouseEvent::CaptureLost).connect(tracker(), [this](MouseEvent&) { onCaptureLost(); });
    handles_.reserve(static_cast<size_t>(std::max(count, 0)));
    drawn_.resize(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
        auto handle = std::make_shared<FilterHandle>(i);
        handle->changedEvent.connect(tracker(), [this, i] { redrawHandle(static_cast<size_t>(i)); });
        handle->helpTextChangedEvent.connect(tracker(), [this] { invalidate(&docTagKey); });
        handles_.push_back(std::move(handle));
    }
}

FilterHandleContainer::~FilterHandleContainer() = default;

void FilterHandleContainer::redrawHandle(size_t i)
{
    // Only where the dot was and where it is now: a hover or a moved handle must not repaint
    // the whole plot under the layer.
    const FilterHandle& handle = *handles_[i];
    Rect now;
    if (handle.isVisible()) {
        const Point p = handle.getPosition();
        const float r = dotRadius + ringWidth + 1.0f;
        now = Rect::makeXYWH(p.x - r, p.y - r, 2 * r, 2 * r);
        if (!now.isFinite())
            now = Rect();
    }
    if (!drawn_[i].isEmpty())
        redrawPart(drawn_[i]);
    if (!now.isEmpty())
        redrawPart(now);
    drawn_[i] = now;
}

std::shared_ptr<FilterHandle> FilterHandleContainer::findHandleAt(float x, float y, float radius) const
{
    std::shared_ptr<FilterHandle> best;
    float bound = radius * radius;
    for (const auto& handle : handles_) {
        if (!handle->isVisible())
            continue;
        const Point p = handle->getPosition();
        const float d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
        if (d < bound) {
            bound = d;
            best = handle;
        }
    }
    return best;
}

void FilterHandleContainer::setHoveredHandle(const std::shared_ptr<FilterHandle>& handle)
{
    if (handle == hovered_)
        return;
    if (auto old = hovered_) {
        old->setHovered(false);
        handleLeftEvent.emit(*old);
    }
    hovered_ = handle;
    if (handle) {
        handle->setHovered(true);
        handleEnteredEvent.emit(*handle);
        setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    } else {
        clearStyle<styles::MouseCursor>();
    }
    // The crosshair follows the hovered section.
    hoveredHandleEvent.emit(handle.get());
    invalidate(&docTagKey);
}

void FilterHandleContainer::startDrag(const std::shared_ptr<FilterHandle>& handle)
{
    if (!handle)
        return;
    setHoveredHandle(handle);
    // Captured first: taking the capture ends a drag that still holds it.
    if (auto window = ui())
        window->captureMouse(tracker(), false);
    dragging_ = true;
    dragStartedEvent.emit(*handle);
}

void FilterHandleContainer::onMove(MouseEvent& event)
{
    if (dragging_) {
        if (auto handle = hovered_)
            draggedEvent.emit(*handle, event);
        event.stopPropagation();
        return;
    }
    const Point local = windowToLocal(event.position());
    setHoveredHandle(findHandleAt(local.x, local.y, hitRadius));
    if (hovered_)
        event.stopPropagation();
}

void FilterHandleContainer::onDown(MouseEvent& event)
{
    auto handle = hovered_;
    if (!handle)
        return;
    if (event.button() == 0)
        startDrag(handle);
    else
        handleSecondaryClick.emit(*handle, event);
    event.stopPropagation();
}

void FilterHandleContainer::onUp(MouseEvent& event)
{
    if (event.button() != 0)
        return;
    if (dragging_) {
        if (auto handle = hovered_)
            dragEndedEvent.emit(*handle);
        dragging_ = false;
        if (auto window = ui())
            window->releaseMouseCapture();
        // The handle under the release point becomes the hovered one.
        onMove(event);
    }
    event.stopPropagation();
}

// A release that never comes (the window closed, the host took the pointer, the layer was
// detached) ends the drag as a release would, so no tool leaves its gestures open.
void FilterHandleContainer::onCaptureLost()
{
    if (!dragging_)
        return;
    dragging_ = false;
    if (auto handle = hovered_)
        dragEndedEvent.emit(*handle);
}

void FilterHandleContainer::onWheelEvent(MouseEvent& event)
{
    auto handle = hovered_;
    if (!handle)
        return;
    wheelEvent.emit(*handle, event);
    event.stopPropagation();
}

void FilterHandleContainer::paint(Canvas& canvas)
{
    // All fills first, so no dot's centre covers a neighbour's ring.
    Paint fill;
    fill.setAntiAlias(true);
    fill.setStyle(Paint::Style::Fill);
    const uint32_t background = themePalette().control_background;
    for (const auto& handle : handles_) {
        if (!handle->isVisible() || handle->isHovered())
            continue;
        fill.setColor(handle->isMarked() ? handle->getColor() : background);
        const Point p = handle->getPosition();
        canvas.drawCircle(p.x, p.y, dotRadius, fill);
    }
    Paint ring;
    ring.setAntiAlias(true);
    ring.setBlendMode(BlendMode::Plus);
    ring.setStrokeWidth(ringWidth);
    for (const auto& handle : handles_) {
        if (!handle->isVisible())
            continue;
        const Point p = handle->getPosition();
        if (handle->isHovered()) {
            // Stroke and fill in one: the disc grows by half the stroke.
            ring.setStyle(Paint::Style::Fill);
            ring.setColor(0xFFFFFFFFu);
            canvas.drawCircle(p.x, p.y, dotRadius + 0.5f * ringWidth, ring);
        } else {
            ring.setStyle(Paint::Style::Stroke);
            ring.setColor(handle->getColor());
            canvas.drawCircle(p.x, p.y, dotRadius, ring);
        }
    }
}

void FilterHandleContainer::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&docTagKey))
        return;
    if (hovered_)
        setStyle<styles::DocTag>(hovered_->getHelpText());
    else
        clearStyle<styles::DocTag>();
}

} // namespace corvid::equalizer
