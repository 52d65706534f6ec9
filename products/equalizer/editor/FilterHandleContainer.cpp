#include "products/equalizer/editor/FilterHandleContainer.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>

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

namespace {

// The two passes' paints of one dot: its disc, then its ring added over every disc (a hovered
// dot is one larger white disc, added, in the second pass).
Paint dotFill(const FilterHandle& handle, uint32_t background)
{
    Paint fill;
    fill.setAntiAlias(true);
    fill.setStyle(Paint::Style::Fill);
    fill.setColor(handle.isMarked() ? handle.getColor() : background);
    return fill;
}

Paint dotRing(const FilterHandle& handle)
{
    Paint ring;
    ring.setAntiAlias(true);
    ring.setBlendMode(BlendMode::Plus);
    ring.setStrokeWidth(FilterHandleContainer::ringWidth);
    if (handle.isHovered()) {
        ring.setStyle(Paint::Style::Fill);
        ring.setColor(0xFFFFFFFFu);
    } else {
        ring.setStyle(Paint::Style::Stroke);
        ring.setColor(handle.getColor());
    }
    return ring;
}

void drawDotFill(Canvas& canvas, const FilterHandle& handle, const Paint& fill)
{
    const Point p = handle.getPosition();
    canvas.drawCircle(p.x, p.y, FilterHandleContainer::dotRadius, fill);
}

void drawDotRing(Canvas& canvas, const FilterHandle& handle, const Paint& ring)
{
    const Point p = handle.getPosition();
    const float grow = handle.isHovered() ? 0.5f * FilterHandleContainer::ringWidth : 0.0f;
    canvas.drawCircle(p.x, p.y, FilterHandleContainer::dotRadius + grow, ring);
}

// Puts a dot's picture on the canvas at its whole-pixel corner, through the canvas's clip.
void addDot(Canvas& canvas, Surface& picture, const IRect& box, BlendMode mode)
{
    const int saved = canvas.save();
    canvas.setMatrix(Matrix::makeTranslate(float(box.left), float(box.top)));
    Paint paint;
    paint.setBlendMode(mode);
    canvas.drawSurface(picture, 0, 0, Sampling::Nearest, &paint);
    canvas.restoreToCount(saved);
}

bool sameMatrix(const Matrix& a, const Matrix& b)
{
    return a.scaleX == b.scaleX && a.skewX == b.skewX && a.transX == b.transX && a.skewY == b.skewY
           && a.scaleY == b.scaleY && a.transY == b.transY;
}

} // namespace

bool FilterHandleContainer::placeDot(const Matrix& total, Point centre, IRect& box, Matrix& placed) const
{
    const float s = total.scaleX;
    if (!(s > 0) || total.scaleY != s || total.skewX != 0 || total.skewY != 0)
        return false;
    // Device points as the back end maps them, in doubles: moved by whole pixels, every point of
    // the dot lands on the same sub-pixel place, so the picture holds the very pixels.
    const double x = double(s) * double(centre.x) + double(total.transX);
    const double y = double(s) * double(centre.y) + double(total.transY);
    constexpr double limit = 1.0e6;
    if (!(std::fabs(x) < limit) || !(std::fabs(y) < limit))
        return false;
    // The ring's outer edge and a pixel of smoothing, with room to spare.
    const double reach = double(s) * double(dotRadius + ringWidth + 2.0f);
    const double left = std::floor(x - reach), top = std::floor(y - reach);
    const auto side = static_cast<int32_t>(std::ceil(2 * reach)) + 2;
    const double tx = double(total.transX) - left, ty = double(total.transY) - top;
    // The picture's matrix is in floats: only where it holds the move exactly.
    if (double(float(tx)) != tx || double(float(ty)) != ty)
        return false;
    box = IRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left) + side,
                static_cast<int32_t>(top) + side};
    placed = Matrix{s, 0, float(tx), 0, s, float(ty)};
    return true;
}

void FilterHandleContainer::paintDotPicture(DotPicture& dot, const Paint& fill, const Paint& ring,
                                            const FilterHandle& handle)
{
    for (Surface* picture : {dot.fill.get(), dot.ring.get()}) {
        uint32_t* pixels = picture->pixels();
        std::fill_n(pixels, static_cast<size_t>(picture->stride() / 4) * static_cast<size_t>(picture->height()), 0u);
        // Also on a new surface: the back end paints on a surface it knows to be clear through
        // another path, a level off at a few pixels.
        picture->notifyPixelsChanged();
    }
    Canvas& fillCanvas = dot.fill->canvas();
    int saved = fillCanvas.save();
    fillCanvas.setMatrix(dot.placed);
    if (!handle.isHovered())
        drawDotFill(fillCanvas, handle, fill);
    fillCanvas.restoreToCount(saved);
    Canvas& ringCanvas = dot.ring->canvas();
    saved = ringCanvas.save();
    ringCanvas.setMatrix(dot.placed);
    drawDotRing(ringCanvas, handle, ring);
    ringCanvas.restoreToCount(saved);
    dot.painted = true;
}

void FilterHandleContainer::paint(Canvas& canvas)
{
    const uint32_t background = themePalette().control_background;
    const Matrix total = canvas.getTotalMatrix();
    const IRect clip = canvas.getDeviceClipBounds();
    dots_.resize(handles_.size());
    // Each dot's pictures, made again only when its place or look changed: both passes then add
    // them back.
    auto picture = [&](size_t i, IRect& box) -> DotPicture* {
        const FilterHandle& handle = *handles_[i];
        DotPicture& dot = dots_[i];
        Matrix placed;
        if (!placeDot(total, handle.getPosition(), box, placed))
            return nullptr;
        if (!box.intersects(clip))
            return &dot;
        const Paint fill = dotFill(handle, background);
        const Paint ring = dotRing(handle);
        const bool sized = dot.fill && dot.ring && dot.fill->width() == box.width()
                           && dot.fill->height() == box.height();
        if (dot.painted && sized && dot.centre.x == handle.getPosition().x && dot.centre.y == handle.getPosition().y
            && sameMatrix(dot.placed, placed) && dot.fillColor == fill.color() && dot.ringColor == ring.color()
            && dot.hovered == handle.isHovered())
            return &dot;
        if (!sized) {
            dot.fill = Surface::make(box.width(), box.height());
            dot.ring = Surface::make(box.width(), box.height());
        }
        if (!dot.fill || !dot.ring) {
            dot.painted = false;
            return nullptr;
        }
        dot.centre = handle.getPosition();
        dot.placed = placed;
        dot.fillColor = fill.color();
        dot.ringColor = ring.color();
        dot.hovered = handle.isHovered();
        paintDotPicture(dot, fill, ring, handle);
        return &dot;
    };
    // All fills first, so no dot's centre covers a neighbour's ring.
    for (size_t i = 0; i < handles_.size(); ++i) {
        const FilterHandle& handle = *handles_[i];
        if (!handle.isVisible() || handle.isHovered())
            continue;
        IRect box;
        if (DotPicture* dot = picture(i, box)) {
            if (box.intersects(clip))
                addDot(canvas, *dot->fill, box, BlendMode::SrcOver);
        } else {
            drawDotFill(canvas, handle, dotFill(handle, background));
        }
    }
    for (size_t i = 0; i < handles_.size(); ++i) {
        const FilterHandle& handle = *handles_[i];
        if (!handle.isVisible())
            continue;
        IRect box;
        if (DotPicture* dot = picture(i, box)) {
            if (box.intersects(clip))
                addDot(canvas, *dot->ring, box, BlendMode::Plus);
        } else {
            drawDotRing(canvas, handle, dotRing(handle));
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
