#include "engine/ui/modules/TipletWheel.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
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

void TipletWheel::paint(Canvas& canvas)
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

    const Rect window = cylinderWindow();
    canvas.save();
    canvas.clipRect(window, true);
    canvas.translate(window.left, window.top);
    paintCylinder(canvas, window.width(), window.height());
    canvas.restore();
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
