/*
 * Strokes four separate one-unit lines along the component's edges.
 */
#include "products/SelectionBox.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"

namespace corvid {

SelectionBox::SelectionBox() = default;

SelectionBox::~SelectionBox() = default;

void SelectionBox::paint(Canvas& canvas)
{
    Paint paint(0x80FFFFFFu);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(1.0f);
    paint.setAntiAlias(true);
    paint.setDash(DashEffect::make({6.0f, 3.0f}, 0.0f));
    const float w = size().width;
    const float h = size().height;
    // Dashes start at the top-left and the bottom-right corners.
    Path path;
    // Each moveTo starts the dash pattern afresh; one closed rectangle would carry it round the
    // corners. An edge 20 long is drawn over 0 to 6, 9 to 15 and 18 to 20.
    path.moveTo(0, 0).lineTo(w, 0);
    path.moveTo(0, 0).lineTo(0, h);
    path.moveTo(w, h).lineTo(w, 0);
    path.moveTo(w, h).lineTo(0, h);
    canvas.drawPath(path, paint);
}

} // namespace corvid
