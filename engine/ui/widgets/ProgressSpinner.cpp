/*
 * Draws a ring of dots turning about three axes at once, seen in perspective. Once
 * commitProperties has requested the first update, update asks for a repaint and for its own next
 * call. On each repaint paint reads the steady clock and passes the reading to dotsAt, which works
 * from time and size alone, so no animation state is kept between frames.
 */
#include "engine/ui/widgets/ProgressSpinner.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

#include <chrono>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

// One full turn per period, from the clock's position within it.
double spinnerAngle(int64_t micros, int64_t period)
{
    // The remainder takes the sign of micros, so a negative reading is lifted by one period:
    // -1'000'000 with a period of 4'000'000 becomes 3'000'000, three quarters of a turn.
    int64_t phase = micros % period;
    if (phase < 0)
        phase += period;
    return double(phase) * 2.0 * std::numbers::pi / double(period);
}

} // namespace

ProgressSpinner::ProgressSpinner()
{
    setMouseEnabled(false);
    setFixedSize(50, 50);
}

std::array<ProgressSpinner::Dot, ProgressSpinner::dotCount> ProgressSpinner::dotsAt(int64_t micros, float width,
                                                                                   float height)
{
    // The periods differ, so the three turns keep shifting against each other.
    const double ax = spinnerAngle(micros, 4'000'000);
    const double ay = spinnerAngle(micros, 5'554'000);
    const double az = spinnerAngle(micros, 4'666'000);
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    const double size = double(std::min(width, height)) * 1.1;
    std::array<Dot, dotCount> dots{};
    for (int k = 0; k < dotCount; ++k) {
        const double a = 2.0 * std::numbers::pi * k / dotCount;
        // M = Ry · Rz · Rx: the rotation about x first.
        double x = std::cos(a), y = std::sin(a), z = 0.0;
        double y1 = y * cx - z * sx, z1 = y * sx + z * cx;
        y = y1;
        z = z1;
        double x2 = x * cz - y * sz, y2 = x * sz + y * cz;
        x = x2;
        y = y2;
        double x3 = x * cy + z * sy, z3 = -x * sy + z * cy;
        x = x3;
        z = z3;
        // Perspective divide: the ring has radius 1, so z + 3 stays between about 2 and 4 and
        // never reaches zero. At 50 by 50, size is 55; a dot at z = 0 gets f = 18.3 and radius
        // 4.6, one at z = -1 gets 27.5 and 6.9.
        const double f = size / (z + 3.0);
        dots[size_t(k)] = {float(width * 0.5 + f * x), float(height * 0.5 + f * y), float(f * 0.25)};
    }
    return dots;
}

void ProgressSpinner::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    requestUpdate();
}

void ProgressSpinner::update()
{
    UIComponent::update();
    redraw();
    requestUpdate();
}

void ProgressSpinner::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const int64_t micros = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::TextColor>());
    for (const Dot& dot : dotsAt(micros, size().width, size().height))
        canvas.drawCircle(dot.x, dot.y, dot.radius, paint);
}

} // namespace corvid
