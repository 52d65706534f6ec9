#include "products/graphiceq/ui/FilterHandle.h"

#include "engine/gfx/Canvas.h"
#include "engine/platform/Colour.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid::graphiceq {

FilterHandle::FilterHandle()
{
    dragHandler_.attach(tracker());
    // Hover and drag change the paint: without a redraw a hovered handle would turn white
    // only when something else repaints it.
    dragHandler_.redrawOnHover = true;
    dragHandler_.redrawOnDrag = true;
    setFixedSize(handleSize, handleSize);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeUpDown));
}

FilterHandle::~FilterHandle() { dragHandler_.detach(); }

void FilterHandle::setSelected(float amount) { setProperty(selected_, amount); }

void FilterHandle::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Its colours are styles: a recoloured handle repaints by itself, not only when a curve
    // behind it happens to.
    if (flags.contains(&typeid(styles::ActiveColor)) || flags.contains(&typeid(styles::ControlBackgroundColor)))
        redraw();
}

void FilterHandle::render(Canvas& canvas, float scale)
{
    // The dot lies well inside the hit square: clear of its edges wherever the square lands.
    picture_.draw(canvas, scale, size().width, size().height, redrawCount(), true, [this](Canvas& c) {
        paintFrame(c);
        return Rect::makeWH(size().width, size().height);
    });
}

void FilterHandle::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float cx = size().width * 0.5f;
    const float cy = size().height * 0.5f;
    Paint outline;
    outline.setAntiAlias(true);
    outline.setBlendMode(BlendMode::Plus);
    outline.setColor(getStyle<styles::ActiveColor>());
    outline.setStrokeWidth(1.05f);
    if (dragHandler_.hovered || dragHandler_.dragging) {
        // Stroke and fill in one colour: the dot grows by half the stroke.
        outline.setColor(0xFFFFFFFFu);
        outline.setStyle(Paint::Style::Fill);
        canvas.drawCircle(cx, cy, dotRadius + 0.525f, outline);
        return;
    }
    outline.setStyle(Paint::Style::Stroke);
    Paint fill;
    fill.setAntiAlias(true);
    fill.setBlendMode(BlendMode::Plus);
    fill.setStyle(Paint::Style::Fill);
    fill.setColor(blendColors(getStyle<styles::ControlBackgroundColor>(), getStyle<styles::ActiveColor>(), selected_));
    canvas.drawCircle(cx, cy, dotRadius, fill);
    canvas.drawCircle(cx, cy, dotRadius, outline);
}

} // namespace corvid::graphiceq
