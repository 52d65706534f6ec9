/*
 * Draws the lines of a plot grid from tick lists that are handed in. Each tick carries a value,
 * which decides through isMajor() whether its line is major, and a position as a fraction of the
 * width or height, which decides where it goes. The setters store their input and ask for a
 * redraw, and paint() sorts the lines into two paths so that each colour takes a single draw call.
 */
#include "engine/ui/plot/Grid.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/platform/Colour.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// How far the minor grid colour lies from the panel towards the main background.
constexpr float kGridMinorBlend = 192.0f / 255.0f;
// A tick within this of a multiple of the major step (in steps) is major.
constexpr double kMajorTolerance = 1e-5;

Paint gridLinePaint(uint32_t argb)
{
    Paint p(argb);
    p.setStyle(Paint::Style::Stroke);
    p.setStrokeWidth(0); // hairline
    p.setAntiAlias(false);
    return p;
}

} // namespace

void Grid::setXTicks(const std::vector<AxisTick>& ticks)
{
    // A caller may pass back the list obtained from xTicks(), in which case there is nothing to
    // copy. The redraw follows either way, as the contents are not compared.
    if (&ticks != &xTicks_)
        xTicks_ = ticks;
    redraw();
}

void Grid::setYTicks(const std::vector<AxisTick>& ticks)
{
    if (&ticks != &yTicks_)
        yTicks_ = ticks;
    redraw();
}

void Grid::setMajorColor(uint32_t argb)
{
    if (argb == majorColor_)
        return;
    majorColor_ = argb;
    // The field's address serves as the property's key, which commitProperties() looks up in the
    // flags.
    invalidate(&majorColor_);
    redraw();
}

void Grid::setMinorColor(uint32_t argb)
{
    if (argb == minorColor_)
        return;
    minorColor_ = argb;
    invalidate(&minorColor_);
    redraw();
}

void Grid::setMajorStepY(double step)
{
    if (step == majorStepY_)
        return;
    majorStepY_ = step;
    invalidate(&majorStepY_);
    redraw();
}

void Grid::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&majorColor_) || flags.contains(&minorColor_))
        redraw();
}

// The order of the tests matters: without a major colour no line is major, and 0 is accepted
// before the step is checked, so it counts even with the default step of -1.
bool Grid::isMajor(const AxisTick& tick, double majorStep) const
{
    if (majorColor_ == 0)
        return false;
    const double v = tick.value();
    if (v == 0.0)
        return true;
    if (!(majorStep > 0.0))
        return false;
    const double steps = v / majorStep;
    // The distance to the nearest whole step absorbs rounding: 0.3 / 0.1 falls just short of 3 and
    // still counts as major, while 0.35 / 0.1 is half a step away and does not.
    return std::fabs(steps - std::round(steps)) < kMajorTolerance;
}

void Grid::paint(Canvas& canvas)
{
    const uint32_t defaultMinor = blendColors(getStyle<styles::PanelBackgroundColor>(),
                                              getStyle<styles::MainBackgroundColor>(), kGridMinorBlend);
    const Paint minorPaint = gridLinePaint(minorColor_ != 0 ? minorColor_ : defaultMinor);
    const Paint majorPaint = gridLinePaint(majorColor_);
    const float w = size().width;
    const float h = size().height;
    Path minor, major;
    for (const AxisTick& tick : xTicks_) {
        const auto x = float(tick.position() * w);
        (isMajor(tick, majorStepX_) ? major : minor).moveTo(x, 0).lineTo(x, h);
    }
    for (const AxisTick& tick : yTicks_) {
        // Tick positions count from the bottom: 0.25 at height 200 gives y = 150.
        const auto y = float(h - tick.position() * h);
        (isMajor(tick, majorStepY_) ? major : minor).moveTo(0, y).lineTo(w, y);
    }
    // Minor lines go first so that major ones cover them where they cross.
    canvas.drawPath(minor, minorPaint);
    if (majorColor_ != 0)
        canvas.drawPath(major, majorPaint);
}

} // namespace corvid
