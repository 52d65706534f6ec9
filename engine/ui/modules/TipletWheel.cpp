#include "engine/ui/modules/TipletWheel.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

namespace corvid {

namespace {

// One rib edge: x fractions (1 ± cos 36°) / 2 and (1 ± cos 72°) / 2 across the cylinder, and
// the bulge factor of each, larger in the middle.
struct WheelRibPoint
{
    float x;
    float bulge;
};

constexpr WheelRibPoint wheelRibEdge[] = {{1.0f, 0.50600004f},        {0.9045085f, 0.53186256f},
                                          {0.6545085f, 0.5478465f},   {0.34549147f, 0.5478465f},
                                          {0.09549147f, 0.53186256f}, {0.0f, 0.50600004f}};

// The mean of clamp(u, 0, 1) over a piece of pixel column along which u runs evenly from u0 to
// u1: how much of a pixel row lies above a straight edge there, u being the edge's depth below
// the row's top.
double meanRowShare(double u0, double u1)
{
    // Most often the edge stays inside the row.
    if (u0 >= 0 && u0 <= 1 && u1 >= 0 && u1 <= 1)
        return 0.5 * (u0 + u1);
    const auto integral = [](double u) { return u <= 0 ? 0.0 : u >= 1 ? u - 0.5 : 0.5 * u * u; };
    if (std::abs(u1 - u0) < 1e-7)
        return std::clamp(0.5 * (u0 + u1), 0.0, 1.0);
    return (integral(u1) - integral(u0)) / (u1 - u0);
}

// Premultiplied channels in 0..255, one byte each, rounded.
uint32_t packPremultiplied(const std::array<float, 4>& argb)
{
    const auto byte = [](float c) { return static_cast<uint32_t>(static_cast<int>(std::clamp(c, 0.0f, 255.0f) + 0.5f)); };
    return byte(argb[0]) << 24 | byte(argb[1]) << 16 | byte(argb[2]) << 8 | byte(argb[3]);
}

// The whole device pixels a rectangle touches, and the rectangle in device pixels; false where
// the matrix turns or skews it or it lies out of reach.
bool devicePixelsOf(const Matrix& m, const Rect& r, IRect& pixels, double (&device)[4])
{
    if (m.skewX != 0 || m.skewY != 0 || !(m.scaleX > 0) || !(m.scaleY > 0) || !m.isFinite())
        return false;
    const double left = double(m.scaleX) * r.left + m.transX, right = double(m.scaleX) * r.right + m.transX;
    const double top = double(m.scaleY) * r.top + m.transY, bottom = double(m.scaleY) * r.bottom + m.transY;
    constexpr double reach = 1 << 20;
    if (!(right > left && bottom > top) || std::max({std::abs(left), std::abs(right), std::abs(top), std::abs(bottom)}) > reach)
        return false;
    pixels = {int32_t(std::floor(left)), int32_t(std::floor(top)), int32_t(std::ceil(right)), int32_t(std::ceil(bottom))};
    device[0] = left;
    device[1] = top;
    device[2] = right;
    device[3] = bottom;
    return true;
}

// floor and ceil of a device coordinate (well inside int range).
int floorToInt(double v)
{
    const int i = static_cast<int>(v);
    return i - (v < i);
}
int ceilToInt(double v)
{
    const int i = static_cast<int>(v);
    return i + (v > i);
}

std::array<float, 4> premultiplied(uint32_t argb)
{
    const float a = float(argb >> 24);
    const float k = a / 255.0f;
    return {a, float((argb >> 16) & 0xff) * k, float((argb >> 8) & 0xff) * k, float(argb & 0xff) * k};
}

} // namespace

TipletWheel::TipletWheel()
{
    setMouseEnabled(true);
    setMouseChildren(false);
    dragHandler.setPixelSteps(0, -0.01f);
    auto self = tracker();
    dragHandler.attach(self);
    valueOverlay.attach(self);
    modulationArea_ = std::make_shared<ModulationSelectorArea>();
    modulationArea_->setMarginsHorizontal(0, 0);
    connectModulationRepaints(*this, modulationArea_->handler);
    addChild(modulationArea_);
    contextHandler.attach(self);
}

TipletWheel::~TipletWheel()
{
    contextHandler.detach();
    dragHandler.detach();
}

void TipletWheel::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    valueOverlay.setParameter(parameter);
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    modulationArea_->handler.setParameter(parameter);
    invalidate(&dragHandler);
    showParameterHelpText(*this, parameter.get());
}

ModulationSelectorHandler& TipletWheel::modulationSelector() { return modulationArea_->handler; }

void TipletWheel::update()
{
    UIComponent::update();
    updateModulationHighlight(*this, modulationArea_->handler);
}

void TipletWheel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&showLabel)) {
        if (showLabel && !label_) {
            label_ = std::make_shared<Label>();
            label_->setMarginTop(0);
            label_->setHorizontalAlignment(Center);
            label_->setTextAlignment(Label::SizeToText);
            addChild(label_);
        } else if (!showLabel && label_) {
            removeChild(label_);
            label_.reset();
        }
    }
    if (flags.contains(&showLabel) || flags.contains(&labelHeight)) {
        topMargin = showLabel ? labelHeight : 0;
        modulationArea_->setMarginsVertical(topMargin, 0);
    }
    if (label_ && (flags.contains(&showLabel) || flags.contains(&dragHandler) || flags.contains(&labelText)))
        setLabelTextWhenChanged(*label_,
                                labelText.empty() ? parameterNameText(dragHandler.getParameter().get()) : labelText);
    if (flags.contains(DirtyFlags::bounds))
        valueOverlay.setAnchor(size().width * 0.5f, size().height + 1);
}

Rect TipletWheel::cylinderWindow() const
{
    const float w = size().width;
    const Rect slot{0.335f * w, topMargin, 0.665f * w, size().height};
    return Rect{slot.left + 1, slot.top + 2.5f, slot.right - 1, slot.bottom - 2.5f};
}

void TipletWheel::redrawValue()
{
    // Geometry still to be worked out: everything.
    if (hasDirtyFlags()) {
        redraw();
        return;
    }
    // Every pixel the value changes lies in the window (its edge pixels blend the cylinder
    // over the slot, which stays the same).
    redrawPart(cylinderWindow());
}

void TipletWheel::paintSlot(Canvas& canvas)
{
    const float w = size().width;
    const float h = size().height;
    const Rect slot{0.335f * w, topMargin, 0.665f * w, h};
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::PanelBackgroundColor>());
    canvas.drawRoundRect(slot, 2, 2, paint);

    const float shadeLeft = slot.left + 0.2f * (slot.right - slot.left);
    const Point square{0, 0};
    const Point curve{w - shadeLeft, 0.75f * (slot.bottom - slot.top)};
    paint.setColor(0x12000000);
    canvas.drawRoundRect(RoundRect::makeRectXYRadii(Rect{shadeLeft, slot.top, w, slot.bottom},
                                                    {square, curve, curve, square}),
                         paint);
}

bool TipletWheel::paintKeptSlot(Canvas& canvas, const Rect& window)
{
    const Matrix& m = canvas.getTotalMatrix();
    IRect bounds;
    double device[4];
    if (!devicePixelsOf(m, window, bounds, device))
        return false;
    const IRect clip = canvas.getDeviceClipBounds();
    if (clip.isEmpty() || clip.left < bounds.left || clip.top < bounds.top || clip.right > bounds.right
        || clip.bottom > bounds.bottom)
        return false;
    // Drawn a whole number of pixels from where the wheel lies, the shapes cover each pixel as
    // they do on the page.
    Matrix place = m;
    place.transX -= float(bounds.left);
    place.transY -= float(bounds.top);
    const std::array<float, 7> key{place.scaleX, place.scaleY, place.transX, place.transY,
                                   size().width, size().height, topMargin};
    const uint32_t panel = getStyle<styles::PanelBackgroundColor>();
    if (!slotPixels_ || key != slotKey_ || panel != slotPanel_ || slotPixels_->width() != bounds.width()
        || slotPixels_->height() != bounds.height()) {
        slotPixels_ = Surface::make(bounds.width(), bounds.height());
        if (!slotPixels_)
            return false;
        Canvas& kept = slotPixels_->canvas();
        kept.save();
        kept.setMatrix(place);
        paintSlot(kept);
        kept.restore();
        // Only a slot that hides whatever lies under it can stand for it.
        const uint32_t* pixels = slotPixels_->pixels();
        const size_t stride = size_t(slotPixels_->stride()) / 4;
        slotOpaque_ = true;
        for (int y = 0; y < bounds.height(); ++y)
            for (int x = 0; x < bounds.width(); ++x)
                slotOpaque_ = slotOpaque_ && (pixels[size_t(y) * stride + size_t(x)] >> 24) == 0xff;
        slotKey_ = key;
        slotPanel_ = panel;
    }
    if (!slotOpaque_)
        return false;
    canvas.save();
    canvas.resetMatrix();
    canvas.drawSurface(*slotPixels_, float(bounds.left), float(bounds.top));
    canvas.restore();
    return true;
}

void TipletWheel::paint(Canvas& canvas)
{
    const Rect window = cylinderWindow();
    // A repaint of the window alone (a new value) lays on the slot under it as kept: the slot
    // is opaque there, so nothing under the wheel shows.
    if (!paintKeptSlot(canvas, window))
        paintSlot(canvas);
    if (paintCylinderPixels(canvas, window))
        return;
    canvas.save();
    canvas.clipRect(window, true);
    canvas.translate(window.left, window.top);
    paintCylinder(canvas, window.width(), window.height());
    canvas.restore();
}

bool TipletWheel::paintCylinderPixels(Canvas& canvas, const Rect& window)
{
    const Matrix& m = canvas.getTotalMatrix();
    // The window in device pixels, and the whole pixels it touches.
    IRect bounds;
    double device[4];
    if (!devicePixelsOf(m, window, bounds, device))
        return false;
    const double sx = m.scaleX, sy = m.scaleY;
    const double left = device[0], top = device[1], right = device[2], bottom = device[3];
    constexpr double reach = 1 << 20;
    const int pixelLeft = bounds.left, pixelTop = bounds.top;
    const int columns = bounds.width(), rows = bounds.height();
    if (!cylinderPixels_ || cylinderPixels_->width() != columns || cylinderPixels_->height() != rows)
        cylinderPixels_ = Surface::make(columns, rows);
    if (!cylinderPixels_)
        return false;

    const float w = window.width(), h = window.height();
    // The rib edges' corners across the window, left to right, in device pixels.
    constexpr size_t corners = std::size(wheelRibEdge);
    std::array<double, corners> cornerX{}, bulge{};
    for (size_t k = 0; k < corners; ++k) {
        const WheelRibPoint& p = wheelRibEdge[corners - 1 - k];
        cornerX[k] = sx * (window.left + double(p.x * w)) + m.transX;
        bulge[k] = p.bulge;
    }
    cornerX.front() = left;
    cornerX.back() = right;

    // Each rib: its upper and lower edges' rows at the corners, and whether it is the centre rib.
    struct Rib
    {
        std::array<double, corners> upper, lower;
        bool centre;
    };
    std::array<Rib, 64> ribs;
    size_t ribCount = 0;
    const ParameterBase* parameter = dragHandler.getParameter().get();
    const float v = parameter ? parameter->getNormalised() : 0.5f;
    if (ribSpacing > 0) {
        const int n = static_cast<int>(std::ceil(std::numbers::pi_v<float> / ribSpacing));
        const float base = 0.5497788f + 2.042035f * v;
        for (int i = -n; i <= n && ribCount < ribs.size(); ++i) {
            const float theta = base + static_cast<float>(i) * ribSpacing;
            if (theta < 0 || theta > std::numbers::pi_v<float>)
                continue;
            const double c = std::cos(theta - ribWidth / 2), c2 = std::cos(theta + ribWidth / 2);
            Rib& rib = ribs[ribCount];
            double highest = reach, lowest = -reach;
            for (size_t k = 0; k < corners; ++k) {
                const double a = sy * (window.top + (0.5 + bulge[k] * c) * h) + m.transY;
                const double b = sy * (window.top + (0.5 + bulge[k] * c2) * h) + m.transY;
                rib.upper[k] = std::min(a, b);
                rib.lower[k] = std::max(a, b);
                highest = std::min(highest, rib.upper[k]);
                lowest = std::max(lowest, rib.lower[k]);
            }
            // Turned wholly out of the window: nothing of it shows.
            if (lowest <= top || highest >= bottom)
                continue;
            rib.centre = i == 0;
            ++ribCount;
        }
    }

    const auto background = premultiplied(getStyle<styles::MainBackgroundColor>());
    const auto ribColour = premultiplied(getStyle<styles::PassiveColor>());
    const auto centreColour = premultiplied(getStyle<styles::HandleColor>());
    const uint32_t groundPixel = packPremultiplied(background);
    std::array<float, 4> ribOverGround;
    for (size_t ch = 0; ch < 4; ++ch)
        ribOverGround[ch] = background[ch] * (1 - ribColour[0] / 255.0f) + ribColour[ch];
    const uint32_t ribPixel = packPremultiplied(ribOverGround);
    const float ribAlpha = ribColour[0] / 255.0f, centreAlpha = centreColour[0] / 255.0f;
    // Each colour's premultiplied pixel split into its red and blue and its alpha and green bytes,
    // each in a 16-bit lane.
    const auto redBlueOf = [](uint32_t p) { return p & 0x00ff00ffu; };
    const auto alphaGreenOf = [](uint32_t p) { return (p >> 8) & 0x00ff00ffu; };
    const uint32_t groundRedBlue = redBlueOf(groundPixel), groundAlphaGreen = alphaGreenOf(groundPixel);
    const uint32_t ribRedBlue = redBlueOf(packPremultiplied(ribColour)), ribAlphaGreen = alphaGreenOf(packPremultiplied(ribColour));
    const uint32_t centreRedBlue = redBlueOf(packPremultiplied(centreColour)),
                   centreAlphaGreen = alphaGreenOf(packPremultiplied(centreColour));
    uint32_t* pixels = cylinderPixels_->pixels();
    const size_t stride = size_t(cylinderPixels_->stride()) / 4;
    ribCover_.resize(size_t(rows));
    centreCover_.resize(size_t(rows));
    // Each pixel's part inside the window: its rows' tops and heights, its columns' widths.
    rowTop_.resize(size_t(rows));
    rowHeight_.resize(size_t(rows));
    rowScale_.resize(size_t(rows));
    groundRow_.resize(size_t(rows));
    for (int y = 0; y < rows; ++y) {
        const double y0 = std::max(top, double(pixelTop + y)), y1 = std::min(bottom, double(pixelTop + y + 1));
        rowTop_[size_t(y)] = y0;
        rowHeight_[size_t(y)] = y1 - y0;
        rowScale_[size_t(y)] = 1 / (y1 - y0);
        const double centreY = pixelTop + y + 0.5;
        groundRow_[size_t(y)] = centreY >= top && centreY < bottom;
    }
    for (int column = 0; column < columns; ++column) {
        std::fill(ribCover_.begin(), ribCover_.end(), 0.0f);
        std::fill(centreCover_.begin(), centreCover_.end(), 0.0f);
        const double x0 = std::max(left, double(pixelLeft + column)), x1 = std::min(right, double(pixelLeft + column + 1));
        const double across = x1 - x0;
        // Each rib's share of each pixel's part inside the window, a straight piece of its edges
        // at a time.
        for (size_t k = 0; k + 1 < corners; ++k) {
            const double from = std::max(x0, cornerX[k]), to = std::min(x1, cornerX[k + 1]);
            if (!(to > from))
                continue;
            const double span = cornerX[k + 1] - cornerX[k];
            const double t0 = (from - cornerX[k]) / span, t1 = (to - cornerX[k]) / span;
            const double part = (to - from) / across;
            for (size_t r = 0; r < ribCount; ++r) {
                const Rib& rib = ribs[r];
                const double u0 = rib.upper[k] + t0 * (rib.upper[k + 1] - rib.upper[k]);
                const double u1 = rib.upper[k] + t1 * (rib.upper[k + 1] - rib.upper[k]);
                const double l0 = rib.lower[k] + t0 * (rib.lower[k + 1] - rib.lower[k]);
                const double l1 = rib.lower[k] + t1 * (rib.lower[k + 1] - rib.lower[k]);
                // Rows wholly below the upper edge and above the lower one are covered across the
                // piece; only the rows an edge crosses need its share worked out.
                const int first = std::max(0, floorToInt(std::min(u0, u1)) - pixelTop);
                const int upperEnd = ceilToInt(std::max(u0, u1)) - pixelTop;
                const int lowerStart = floorToInt(std::min(l0, l1)) - pixelTop;
                const int last = std::min(rows, ceilToInt(std::max(l0, l1)) - pixelTop);
                float* cover = rib.centre ? centreCover_.data() : ribCover_.data();
                for (int y = first; y < last; ++y) {
                    double inside = 1;
                    if (y < upperEnd || y >= lowerStart) {
                        const double a = rowTop_[size_t(y)], s = rowScale_[size_t(y)];
                        if (y < upperEnd)
                            inside -= meanRowShare((u0 - a) * s, (u1 - a) * s);
                        if (y >= lowerStart)
                            inside -= 1 - meanRowShare((l0 - a) * s, (l1 - a) * s);
                    }
                    cover[y] += float(part * inside);
                }
            }
        }
        // The ground is laid unsmoothed, on the pixels whose centres the window holds; the ribs
        // over it by their areas inside the window.
        const double centreX = pixelLeft + column + 0.5;
        const bool groundColumn = centreX >= left && centreX < right;
        const bool wholeColumn = across == 1;
        uint32_t* pixel = pixels + column;
        for (int y = 0; y < rows; ++y, pixel += stride) {
            const float ribCover = ribCover_[size_t(y)], centreCover = centreCover_[size_t(y)];
            // Most of the window: whole pixels of the ground or of a rib (within a quarter of a
            // level).
            constexpr float nearly = 1.0f / 1024;
            if (wholeColumn && rowHeight_[size_t(y)] == 1 && centreCover < nearly) {
                if (ribCover < nearly) {
                    *pixel = groundPixel;
                    continue;
                }
                if (ribCover > 1 - nearly) {
                    *pixel = ribPixel;
                    continue;
                }
            }
            const float share = float(across * rowHeight_[size_t(y)]);
            const float ground = groundColumn && groundRow_[size_t(y)] ? share : 0.0f;
            const float ribShare = share * std::clamp(ribCover, 0.0f, 1.0f);
            const float centreShare = share * std::clamp(centreCover, 0.0f, 1.0f);
            // Each colour's weight in 256ths, the ribs laid over the ground and the centre rib
            // over both; two channels at a time.
            const float keepCentre = 1 - centreShare * centreAlpha;
            const auto weight = [](float w) { return static_cast<uint32_t>(static_cast<int>(w * 256 + 0.5f)); };
            // Rounded, they still sum to 256 at most, so no lane overflows.
            const uint32_t c = weight(centreShare);
            const uint32_t r = std::min(weight(ribShare * keepCentre), 256 - c);
            const uint32_t g = std::min(weight(ground * (1 - ribShare * ribAlpha) * keepCentre), 256 - c - r);
            const uint32_t redBlue = groundRedBlue * g + ribRedBlue * r + centreRedBlue * c + 0x00800080u;
            const uint32_t alphaGreen = groundAlphaGreen * g + ribAlphaGreen * r + centreAlphaGreen * c + 0x00800080u;
            *pixel = (alphaGreen & 0xff00ff00u) | ((redBlue >> 8) & 0x00ff00ffu);
        }
    }
    cylinderPixels_->notifyPixelsChanged();
    canvas.save();
    canvas.resetMatrix();
    canvas.drawSurface(*cylinderPixels_, float(pixelLeft), float(pixelTop));
    canvas.restore();
    return true;
}

void TipletWheel::paintCylinder(Canvas& canvas, float w, float h)
{
    Paint paint;
    paint.setColor(getStyle<styles::MainBackgroundColor>());
    canvas.drawRect(Rect{0, 0, w, h}, paint);

    const uint32_t centreColour = getStyle<styles::HandleColor>();
    const uint32_t ribColour = getStyle<styles::PassiveColor>();
    const ParameterBase* parameter = dragHandler.getParameter().get();
    const float v = parameter ? parameter->getNormalised() : 0.5f;
    if (!(ribSpacing > 0))
        return;
    const int n = static_cast<int>(std::ceil(std::numbers::pi_v<float> / ribSpacing));
    const float base = 0.5497788f + 2.042035f * v;

    // Each rib is a band across the whole window. Ribs that share no device pixel row share no
    // pixel, so they can go to the back end as one shape, each pixel coming out as the rib's
    // own fill would leave it, and a fill's fixed cost is paid once a pass instead of once a
    // rib. Ribs that do share a row (where they crowd at the top and bottom) keep their order:
    // each goes one pass after the last earlier rib it shares a row with. A pass fills its ribs
    // of one colour at once; a rib cut by the window's edge is filled by itself, as the clip
    // shapes it alone (grouped, such ribs came out a level off at some edge pixels).
    struct Rib
    {
        int first; // index of its first point in `points`
        int pass;
        bool centre;
        bool alone; // cut by the window's edge: drawn by itself, as the clip shapes it
    };
    std::array<Point, 2 * std::size(wheelRibEdge)> ribPoints{};
    std::vector<Point> points;
    std::vector<Rib> ribs;
    std::vector<std::pair<float, float>> rows; // device rows each rib touches, rounded out
    const Matrix& m = canvas.getTotalMatrix();
    const bool rowsKnown = m.skewX == 0 && m.skewY == 0 && m.scaleY > 0 && m.isFinite();
    int passes = 0;
    for (int i = -n; i <= n; ++i) {
        const float theta = base + static_cast<float>(i) * ribSpacing;
        if (theta < 0 || theta > std::numbers::pi_v<float>)
            continue;
        const float c = std::cos(theta - ribWidth / 2);
        const float c2 = std::cos(theta + ribWidth / 2);
        size_t k = 0;
        for (const WheelRibPoint& p : wheelRibEdge)
            ribPoints[k++] = {p.x * w, (0.5f + p.bulge * c) * h};
        for (auto it = std::rbegin(wheelRibEdge); it != std::rend(wheelRibEdge); ++it)
            ribPoints[k++] = {it->x * w, (0.5f + it->bulge * c2) * h};
        float top = ribPoints[0].y, bottom = top;
        for (const Point& q : ribPoints) {
            top = std::min(top, q.y);
            bottom = std::max(bottom, q.y);
        }
        // Turned wholly out of the window: nothing of it shows.
        if (bottom <= 0 || top >= h)
            continue;
        // A margin of a hundredth of a pixel: a rib that only grazes a row counts as in it.
        const float deviceTop = std::floor(float(double(top) * m.scaleY + m.transY) - 0.01f);
        const float deviceBottom = std::ceil(float(double(bottom) * m.scaleY + m.transY) + 0.01f);
        int pass = 0;
        for (size_t r = 0; r < ribs.size(); ++r)
            if (!rowsKnown || !(deviceBottom <= rows[r].first || deviceTop >= rows[r].second))
                pass = std::max(pass, ribs[r].pass + 1);
        ribs.push_back({static_cast<int>(points.size()), pass, i == 0, top < 0 || bottom > h});
        rows.emplace_back(deviceTop, deviceBottom);
        points.insert(points.end(), ribPoints.begin(), ribPoints.end());
        passes = std::max(passes, pass + 1);
    }
    paint.setAntiAlias(true);
    Path shape;
    const auto add = [&](const Rib& rib) {
        const Point* q = points.data() + rib.first;
        shape.moveTo(q[0].x, q[0].y);
        for (size_t k = 1; k < ribPoints.size(); ++k)
            shape.lineTo(q[k].x, q[k].y);
        shape.close();
    };
    const auto fill = [&](bool centre) {
        if (shape.isEmpty())
            return;
        paint.setColor(centre ? centreColour : ribColour);
        canvas.drawPath(shape, paint);
        shape.reset();
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (const bool centre : {false, true}) {
            for (const Rib& rib : ribs)
                if (rib.pass == pass && rib.centre == centre && !rib.alone)
                    add(rib);
            fill(centre);
        }
        for (const Rib& rib : ribs)
            if (rib.pass == pass && rib.alone) {
                add(rib);
                fill(rib.centre);
            }
    }
}

} // namespace corvid
