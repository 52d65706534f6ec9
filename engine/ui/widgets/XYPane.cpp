/*
 * Edits two float parameters with one handle, x growing to the right and y upwards. A drag opens a
 * gesture on both parameters, moves dragValue and sends it to them; their change events request a
 * redraw, and paint reads the handle position back from the parameters. Mouse input and outside
 * changes thus reach the screen by the same path. pointFor maps values to positions and
 * onDragStarted holds its inverse, so the two must change together. Either parameter may be
 * missing: its axis then draws at 0 and sends nothing.
 */
#include "engine/ui/widgets/XYPane.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

constexpr float xyHandleRadius = 5.0f;
constexpr float xyFineFactor = 0.2f;

} // namespace

// ---- XYPaneHighlight ----

void XYPaneHighlight::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width;
    const float h = size().height;
    Paint paint;
    // A zero alpha byte means this axis has no highlight; the y strip below follows the same rule.
    if ((xColor >> 24) != 0) {
        Path strip;
        // The slanted end meets that of the y strip in the bottom left corner without overlap. At
        // a height of 100 this edge runs from (1, 100) to (21, 80), the other from (0, 99) to (20,
        // 79).
        strip.moveTo(1, h).lineTo(21, h - 20).lineTo(w, h - 20).lineTo(w, h).close();
        paint.setColor(xColor);
        canvas.drawPath(strip, paint);
    }
    if ((yColor >> 24) != 0) {
        Path strip;
        strip.moveTo(0, 0).lineTo(20, 0).lineTo(20, h - 21).lineTo(0, h - 1).close();
        paint.setColor(yColor);
        canvas.drawPath(strip, paint);
    }
}

// ---- XYPane ----

XYPane::XYPane()
{
    setRenderMargin(5);
    auto self = tracker();
    dragHandler.attach(self);
    dragHandler.onDragStart.connect(self, [this](DragHandler& h, MouseEvent& e) { onDragStarted(h, e); });
    dragHandler.onDragEnd.connect(self, [this](DragHandler& h, MouseEvent& e) { onDragEnded(h, e); });
    dragHandler.onDrag.connect(self, [this](DragHandler& h, MouseEvent& e) { onDragged(h, e); });
    dragHandler.acceptChildTargets = true;
    contextHandler.attach(self);
    highlight_ = std::make_shared<XYPaneHighlight>();
    highlight_->setMargins(0, 0, 0, 0);
    addChild(highlight_);
    setMouseEnabled(true);
}

// Detaches in the body, before the members go: ending a drag calls onDragEnded, which still needs
// dragActive_ and both parameters.
XYPane::~XYPane()
{
    // A drag still running ends here, closing both gestures.
    contextHandler.detach();
    dragHandler.detach();
}

void XYPane::setXParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    setAxisParameter(xParameter_, parameter);
}

void XYPane::setYParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    setAxisParameter(yParameter_, parameter);
}

void XYPane::setAxisParameter(std::shared_ptr<Parameter<float, false>>& slot,
                              const std::shared_ptr<Parameter<float, false>>& parameter)
{
    UIComponent* self = this;
    // Names the same object and method as the connection made below; otherwise the old parameter
    // would go on redrawing this pane.
    if (slot)
        slot->onValueChanged.disconnect(self, &UIComponent::redraw);
    slot = parameter;
    // Rebuilt from both members after slot has changed, so the context handler gets the new
    // parameter along with the other axis, x first.
    std::vector<std::shared_ptr<ParameterBase>> list;
    if (xParameter_)
        list.push_back(xParameter_);
    if (yParameter_)
        list.push_back(yParameter_);
    contextHandler.setParameters(list);
    // Host automation and other controls move the handle too.
    if (slot)
        slot->onValueChanged.then(tracker(), self, &UIComponent::redraw);
    redraw();
}

// Callers divide by both lengths, so false also tells them to stop before a zero, negative or
// non-finite divisor.
bool XYPane::travel(float& width, float& height) const
{
    width = size().width - 2 * handleInset;
    height = size().height - 2 * handleInset;
    return width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height);
}

Point XYPane::pointFor(float nx, float ny) const
{
    const float w = size().width - 2 * handleInset;
    const float h = size().height - 2 * handleInset;
    // y is flipped because positions grow downwards: 1 lies at the top inset, 0 at the bottom one.
    return {handleInset + nx * w, handleInset + (1 - ny) * h};
}

void XYPane::sendDragValue()
{
    // x first; each parameter clamps what it stores.
    if (xParameter_)
        xParameter_->setNormalised(dragValue.x, ParameterSource::user);
    if (yParameter_)
        yParameter_->setNormalised(dragValue.y, ParameterSource::user);
}

void XYPane::onDragStarted(DragHandler&, MouseEvent& event)
{
    float w = 0, h = 0;
    // A pane too small for its inset has no travel area: it takes no input.
    dragActive_ = travel(w, h);
    if (!dragActive_)
        return;
    // Stored before the fine-tune return below, because onDragged measures its first step from
    // here.
    lastPointer = event.localPosition();
    // Locals: a listener of the gesture may rebind the pane.
    auto x = xParameter_;
    auto y = yParameter_;
    if (x)
        x->beginGesture();
    if (y)
        y->beginGesture();
    dragValue = {x ? x->getNormalised() : 0.0f, y ? y->getNormalised() : 0.0f};
    if (event.isModifierDown(getStyle<styles::FineTuneModifier>()))
        return; // fine: continue from the current values
    const Point p = event.localPosition();
    // Jumps to the pointer. A press inside the inset border gives a value below 0 or above 1,
    // which is kept as it is.
    dragValue = {(p.x - handleInset) / w, (size().height - (p.y + handleInset)) / h};
    sendDragValue();
}

void XYPane::onDragged(DragHandler&, MouseEvent& event)
{
    float w = 0, h = 0;
    // A pane squeezed too small during a drag skips the move but keeps lastPointer, so the next
    // accepted move covers the whole distance.
    if (!dragActive_ || !travel(w, h))
        return;
    const Point p = event.localPosition();
    const Point d{p.x - lastPointer.x, p.y - lastPointer.y};
    lastPointer = p;
    const float f = event.isModifierDown(getStyle<styles::FineTuneModifier>()) ? xyFineFactor : 1.0f;
    // Works in steps, so pressing or releasing the modifier midway causes no jump: 10 units on a
    // travel of 200 add 0.05, or 0.01 when fine. The sum is not clamped; 20 units past the right
    // edge make it 1.1, and the pointer has to come back that far before the value leaves 1.
    dragValue.x += d.x * f / w;
    dragValue.y -= d.y * f / h;
    sendDragValue();
}

void XYPane::onDragEnded(DragHandler&, MouseEvent&)
{
    if (!dragActive_)
        return;
    // Cleared before the gestures close, so a listener that ends the drag again does not close
    // them twice.
    dragActive_ = false;
    auto x = xParameter_;
    auto y = yParameter_;
    if (y)
        y->endGesture();
    if (x)
        x->endGesture();
}

uint32_t XYPane::handleColor() const
{
    return getStyle<styles::ActiveColor>();
}

void XYPane::paintHandleOutline(Canvas& canvas, float x, float y)
{
    Paint paint;
    paint.setAntiAlias(true);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(1.1f);
    paint.setColor(handleColor());
    canvas.drawCircle(x, y, xyHandleRadius, paint);
}

void XYPane::paintHandleFill(Canvas& canvas, float x, float y)
{
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(handleColor());
    paint.setAlpha(64);
    canvas.drawCircle(x, y, xyHandleRadius, paint);
}

void XYPane::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float nx = xParameter_ ? xParameter_->getNormalised() : 0.0f;
    const float ny = yParameter_ ? yParameter_->getNormalised() : 0.0f;
    const float mx = xParameter_ ? xParameter_->getModulatedNormalised() : 0.0f;
    const float my = yParameter_ ? yParameter_->getModulatedNormalised() : 0.0f;
    const Point handle = pointFor(nx, ny);
    const Point modulated = pointFor(mx, my);
    paintBackground(canvas);
    // The filled disc marks the modulated values, the ring the parameters' own; with equal values
    // they share a centre.
    paintHandleFill(canvas, modulated.x, modulated.y);
    paintHandleOutline(canvas, handle.x, handle.y);
    paintForeground(canvas, xParameter_ ? xParameter_->getText() : std::wstring(),
                    yParameter_ ? yParameter_->getText() : std::wstring());
}

void XYPane::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The background colour is a stored copy of the style, so it is fetched again when that style
    // is flagged as changed.
    if (flags.contains(&typeid(styles::PanelBackgroundColor)))
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
}

} // namespace corvid
