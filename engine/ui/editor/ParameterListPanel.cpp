#include "engine/ui/editor/ParameterListPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

// Black or white, whichever reads better on the fill.
uint32_t parameterListTextColour(uint32_t fill)
{
    const int r = (fill >> 16) & 0xff, g = (fill >> 8) & 0xff, b = fill & 0xff;
    return (r * 299 + g * 587 + b * 114) / 1000 > 140 ? 0xff000000u : 0xffffffffu;
}

// Names the list knob's dial among the pictures of the paint cache.
const char parameterListDialTag = 0;

// The value arc is built of cubics over fixed eighths of a turn from its start, and a last
// piece to its end: whatever the value, the shared part of two arcs has the same edges, so a
// new value changes the arc's pixels only from the eighth its old end lay in onwards.
constexpr float parameterListArcStart = 135, parameterListArcPiece = 45;

// The cubic of the circle of radius r around (cx, cy) from a to b degrees, as the three points
// that follow its start when added forwards, or its end when added backwards; the same
// points either way.
std::array<Point, 3> parameterListArcCubic(float cx, float cy, float r, double a, double b, bool backwards)
{
    const double ra = a * std::numbers::pi / 180, rb = b * std::numbers::pi / 180;
    const double k = 4.0 / 3.0 * std::tan((rb - ra) / 4);
    const double ca = std::cos(ra), sa = std::sin(ra), cb = std::cos(rb), sb = std::sin(rb);
    const Point p0{float(cx + r * ca), float(cy + r * sa)};
    const Point c1{float(cx + r * (ca - k * sa)), float(cy + r * (sa + k * ca))};
    const Point c2{float(cx + r * (cb + k * sb)), float(cy + r * (sb - k * cb))};
    const Point p3{float(cx + r * cb), float(cy + r * sb)};
    if (backwards)
        return {c2, c1, p0};
    return {c1, c2, p3};
}

void parameterListAddCubic(Path& path, const std::array<Point, 3>& cubic)
{
    path.cubicTo(cubic[0].x, cubic[0].y, cubic[1].x, cubic[1].y, cubic[2].x, cubic[2].y);
}

// The filled outline of the arc's stroke from its start over sweep degrees: a ring sector
// with square ends between the radii of the eighths; the last piece is made for the sweep.
Path parameterListArcSector(const ParameterListKnob::ArcEighths& eighths, float sweep)
{
    const float cx = eighths.cx, cy = eighths.cy, inner = eighths.inner, outer = eighths.outer;
    const double end = double(parameterListArcStart) + sweep;
    auto point = [&](double degrees, float r) {
        const double a = degrees * std::numbers::pi / 180;
        return Point{float(cx + r * std::cos(a)), float(cy + r * std::sin(a))};
    };
    Path sector;
    const Point start = point(parameterListArcStart, outer);
    sector.moveTo(start.x, start.y);
    double a = parameterListArcStart;
    size_t whole = 0;
    for (; a + parameterListArcPiece < end; a += parameterListArcPiece)
        parameterListAddCubic(sector, eighths.outerForwards[whole++]);
    parameterListAddCubic(sector, parameterListArcCubic(cx, cy, outer, a, end, false));
    const Point turn = point(end, inner);
    sector.lineTo(turn.x, turn.y);
    parameterListAddCubic(sector, parameterListArcCubic(cx, cy, inner, a, end, true));
    while (whole > 0)
        parameterListAddCubic(sector, eighths.innerBackwards[--whole]);
    sector.close();
    return sector;
}

std::shared_ptr<Label> parameterListLabel(const std::wstring& text, uint32_t colour, float size)
{
    auto label = std::make_shared<Label>();
    label->setMarkup(false);
    label->setText(text);
    label->setTextAlignment(Label::Center);
    label->setWrapMode(Label::Ellipsis);
    label->setStyle<styles::TextColor>(colour);
    label->setStyle<styles::TextSize>(size);
    label->setMouseEnabled(false);
    return label;
}

} // namespace

ParameterListKnob::ParameterListKnob()
{
    setFixedSize(diameter, diameter);
}

void ParameterListKnob::bind(const std::shared_ptr<ParameterBase>& parameter)
{
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
}

void ParameterListKnob::commitProperties(const DirtyFlags& flags)
{
    Knob::commitProperties(flags);
    // Without a film strip the dial keeps its own size.
    if (!skin().normalImage)
        setFixedSize(diameter, diameter);
}

uint32_t ParameterListKnob::faceColour() const
{
    return dragHandler.dragging ? 0xff202020u : hoverHandler.hovered ? 0xff303030u : 0xff282828u;
}

// The normalised value the dial shows: 0 to 1, NaN as 0.
float ParameterListKnob::position() const
{
    const auto& parameter = dragHandler.getParameter();
    const float u = parameter ? parameter->getNormalised() : 0.0f;
    return std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
}

void ParameterListKnob::redrawValue()
{
    const float radius = std::min(size().width, size().height) / 2 - 2;
    const auto attached = ui();
    if (!painted_.valid || skin().normalImage || radius <= 0 || painted_.face != faceColour()
        || painted_.width != size().width || painted_.height != size().height || !attached || cacheRendering()
        || !transform().isIdentity()) {
        redraw();
        return;
    }
    if (!isShowing())
        return;
    const float u = position();
    if (u == painted_.position)
        return;
    // The changed pixels lie in the rows of the centre, the pointers' tips, and the ring's
    // outer edge from the start of the eighth the lower end lies in to the higher end, with
    // every quarter turn between them. Whole rows of the dial: the drawing layer's smoothing
    // of a row depends on every edge that crosses it.
    const float cy = size().height / 2;
    const float outer = radius - 1.5f, pointer = radius - 3;
    const float low = 270 * std::min(u, painted_.position), high = 270 * std::max(u, painted_.position);
    const float from = parameterListArcStart + std::max(0.0f, std::ceil(low / parameterListArcPiece) - 1) * parameterListArcPiece;
    const float to = parameterListArcStart + high;
    float top = cy, bottom = cy;
    auto include = [&](float degrees, float r) {
        const float y = cy + std::sin(degrees * std::numbers::pi_v<float> / 180) * r;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    include(from, outer);
    include(to, outer);
    include(parameterListArcStart + low, pointer);
    include(to, pointer);
    for (float quarter = 180; quarter < to; quarter += 90)
        if (quarter > from)
            include(quarter, outer);
    // The pointer's half width and half a unit for rounding; smoothing stays within the
    // pixels the shapes touch, which the repainted pixels hold.
    constexpr float reach = 1.5f + 0.5f;
    const float o = float(renderOutset());
    repaintPart({-o, top - reach, size().width + o, bottom + reach});
}

const ParameterListKnob::ArcEighths& ParameterListKnob::arcEighths(float cx, float cy, float inner, float outer)
{
    ArcEighths& e = eighths_;
    if (e.valid && e.cx == cx && e.cy == cy && e.inner == inner && e.outer == outer)
        return e;
    e = {true, cx, cy, inner, outer};
    for (size_t i = 0; i < e.outerForwards.size(); ++i) {
        const double a = parameterListArcStart + double(i) * parameterListArcPiece;
        e.outerForwards[i] = parameterListArcCubic(cx, cy, outer, a, a + parameterListArcPiece, false);
        e.innerBackwards[i] = parameterListArcCubic(cx, cy, inner, a, a + parameterListArcPiece, true);
    }
    return e;
}

void ParameterListKnob::paint(Canvas& canvas)
{
    if (skin().normalImage) {
        painted_.valid = false;
        Knob::paint(canvas);
        return;
    }
    const float radius = std::min(size().width, size().height) / 2 - 2;
    painted_ = {radius > 0, position(), faceColour(), size().width, size().height};
    if (radius <= 0)
        return;
    const float cx = size().width / 2, cy = size().height / 2;
    const uint32_t faceColour = painted_.face;
    auto drawFace = [&](Canvas& target) {
        Paint face(faceColour);
        face.setAntiAlias(true);
        target.drawCircle(cx, cy, radius, face);
    };
    // The dial does not change with the value: one picture of it serves every render.
    if (const auto attached = ui())
        attached->paintCache().draw(canvas, {&parameterListDialTag, faceColour, size().width, size().height}, 0.0f,
                                    drawFace);
    else
        drawFace(canvas);

    const float u = painted_.position;
    // 270 degrees of travel, starting at the lower left, drawn three units wide: the arc's
    // outline (a ring sector with square ends) and the pointer's (the rectangle around it) in
    // one path of one colour, which the drawing layer fills far more cheaply than it strokes
    // either.
    constexpr float half = 1.5f;
    const float track = radius - 3;
    const float sweep = 270 * u;
    Path shape = sweep > 0 ? parameterListArcSector(arcEighths(cx, cy, track - half, track + half), sweep) : Path();
    const float angle = (135 + sweep) * std::numbers::pi_v<float> / 180;
    const float dx = std::cos(angle), dy = std::sin(angle);
    // Turning the same way as the sector, so that where they meet the winding adds up.
    shape.moveTo(cx + dy * half, cy - dx * half)
        .lineTo(cx + dx * track + dy * half, cy + dy * track - dx * half)
        .lineTo(cx + dx * track - dy * half, cy + dy * track + dx * half)
        .lineTo(cx - dy * half, cy + dx * half)
        .close();
    Paint fill(0xffe0e0e0u);
    fill.setAntiAlias(true);
    canvas.drawPath(shape, fill);
}

ParameterListPanel::ParameterListPanel(const std::shared_ptr<EditorModel>& model, std::wstring name, uint32_t colour)
    : model_(model), name_(std::move(name)), colour_((colour >> 24) == 0 ? (colour | 0xff000000u) : colour)
{
    const int count = model ? std::max(model->getHostParameterCount(), 0) : 0;
    const int rows = (count + columns - 1) / columns;
    setFixedSize(std::max(2 * border + columns * cellWidth, 400.0f),
                 std::max(titleHeight + rows * cellHeight + border, 200.0f));
    setBackgroundColor(colour_);
}

void ParameterListPanel::populate()
{
    const auto model = model_.lock();
    if (populated_ || !model)
        return;
    populated_ = true;
    const uint32_t text = parameterListTextColour(colour_);

    auto title = parameterListLabel(name_, text, 18.0f);
    title->setFixedSize(size().width - 2 * border, titleHeight - 8);
    title->setMarginsLeftTop(border, 6);
    addChild(title);

    const int count = std::max(model->getHostParameterCount(), 0);
    knobs_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto parameter = model->getHostParameter(i);
        const Rect bounds = knobBounds(i);
        const float left = border + static_cast<float>(i % columns) * cellWidth;

        auto knob = std::make_shared<ParameterListKnob>();
        knob->bind(parameter);
        knob->setMarginsLeftTop(bounds.left, bounds.top);
        addChild(knob);
        knobs_.push_back(knob);

        auto label = parameterListLabel(parameter ? parameter->name.str() : std::wstring(), text, 10.0f);
        label->setFixedSize(cellWidth - 4, 14);
        label->setMarginsLeftTop(left + 2, bounds.bottom + 2);
        addChild(label);

        auto value = std::make_shared<ParameterValueLabel>();
        value->setTextAlignment(Label::Center);
        value->setWrapMode(Label::Ellipsis);
        value->setStyle<styles::TextColor>(text);
        value->setMouseEnabled(false);
        value->setParameter(parameter);
        value->setFixedSize(cellWidth - 4, 14);
        value->setMarginsLeftTop(left + 2, bounds.bottom + 18);
        addChild(value);
    }
}

ParameterListPanel::ParameterListPanel(const std::shared_ptr<Controller>& controller)
    : ParameterListPanel(controller->getEditorModel(),
                         controller->getEditorModel()->getDescriptor().product.getName(),
                         controller->getEditorModel()->getDescriptor().product.getColour())
{
}

ParameterListPanel::~ParameterListPanel() = default;

} // namespace corvid
