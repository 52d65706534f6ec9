/*
 * Paints a set of curves against two shared axes and repaints when one of them announces a change.
 * The setters move the change subscriptions, which are keyed by the graph's tracker, and then ask
 * for a redraw. paint() turns the visible x range into a range of sample indices for each curve,
 * picks lines or bands from the sample density, and hands each segment, cut to that range, to
 * drawLines() or drawColumns(). Both helpers use the axes without a null check and rely on paint()
 * having returned early when one is missing.
 */
#include "engine/ui/plot/Graph.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/Curve.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

namespace corvid {

namespace {

// Below this many samples per unit the samples are joined by lines; above, drawn as bands.
constexpr double kBandDensity = 1.5;
// Samples further apart than this (units) get a dot each.
constexpr double kDotSpacing = 8.0;
constexpr float kCurveStrokeWidth = 1.25f;
constexpr float kCurveDotRadius = 2.5f;
// Half the least thickness of a band.
constexpr float kBandHalfThickness = 1.0f;

constexpr int64_t kIndexMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kIndexMin = std::numeric_limits<int32_t>::min();

// Index arithmetic runs in 64 bits, where adding a step near the int32 limit cannot overflow; this
// saturates the result instead of letting it wrap when it is narrowed.
int32_t graphIndexFrom(int64_t i)
{
    return static_cast<int32_t>(std::clamp(i, kIndexMin, kIndexMax));
}

} // namespace

Graph::Graph()
{
    setMouseEnabled(true);
    setBackgroundColor(themePalette().control_background);
    setCacheRendering(true);
}

Graph::~Graph() = default;

void Graph::setXAxis(std::shared_ptr<Axis> axis)
{
    replaceAxis(xAxis_, std::move(axis));
}

void Graph::setYAxis(std::shared_ptr<Axis> axis)
{
    replaceAxis(yAxis_, std::move(axis));
}

void Graph::replaceAxis(std::shared_ptr<Axis>& slot, std::shared_ptr<Axis> axis)
{
    // Connect before anything changes, so a failure leaves the graph as it was. One axis
    // may serve both directions: its connection stays while either uses it.
    const auto owner = tracker();
    // The slot is told from its twin by address, so the caller must pass xAxis_ or yAxis_ itself,
    // not a copy.
    const std::shared_ptr<Axis>& other = &slot == &xAxis_ ? yAxis_ : xAxis_;
    if (axis && axis != slot && axis != other)
        axis->onChanged().connect(owner, [this] { redraw(); });
    if (slot && slot != axis && slot != other)
        slot->onChanged().disconnect(owner);
    slot = std::move(axis);
    redraw();
}

// Curves present in both lists keep their connection, and a curve listed twice is connected once.
// With {A, B} replaced by {B, C, C}, C is connected at its first place, B is left alone and A is
// disconnected. Null entries are allowed and skipped.
void Graph::setCurves(std::vector<std::shared_ptr<Curve>> curves)
{
    const auto owner = tracker();
    auto listed = [](const std::vector<std::shared_ptr<Curve>>& list, std::size_t before, const Curve* c) {
        return std::any_of(list.begin(), list.begin() + std::ptrdiff_t(before),
                           [c](const std::shared_ptr<Curve>& e) { return e.get() == c; });
    };
    std::vector<Curve*> connected;
    try {
        for (std::size_t i = 0; i < curves.size(); ++i) {
            Curve* c = curves[i].get();
            if (c && !listed(curves, i, c) && !listed(curves_, curves_.size(), c)) {
                // Recorded before connecting: if push_back throws, no connection exists yet that
                // the rollback below would miss.
                connected.push_back(c);
                c->onChanged().connect(owner, [this] { redraw(); });
            }
        }
    } catch (...) {
        for (Curve* c : connected)
            c->onChanged().disconnect(owner);
        throw;
    }
    // From here on the old curves are let go, which must wait until every new connection has
    // succeeded. The list is replaced last because the loop still compares against both.
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        Curve* c = curves_[i].get();
        if (c && !listed(curves_, i, c) && !listed(curves, curves.size(), c))
            c->onChanged().disconnect(owner);
    }
    curves_ = std::move(curves);
    redraw();
}

// Normalised y grows upwards while pixels grow downwards, hence the flip: at height 200 a
// normalised y of 0.25 lands at 150.
std::pair<double, double> Graph::valueToPixel(double x, double y) const
{
    return {xAxis_->toNormalised(x) * double(size().width), (1.0 - yAxis_->toNormalised(y)) * double(size().height)};
}

void Graph::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!xAxis_ || !yAxis_)
        return;
    const double w = size().width;
    const double h = size().height;
    // Under one unit there is no column to draw into (and no finite density).
    if (!(w >= 1.0) || !(h >= 1.0) || curves_.empty())
        return;

    const double xMin = xAxis_->getVisibleMin();
    const double xMax = xAxis_->getVisibleMax();
    // Only the x of the pair is used here, so the y value passed in does not matter.
    const double left = valueToPixel(xMin, 0.0).first;
    const double right = valueToPixel(xMax, 0.0).first;
    canvas.save();
    // The clip is set before the fill so that the panel colour, too, stays within the visible x
    // range; it also trims lines and dots that reach past the edges.
    canvas.clipRect(Rect{float(left), 0.0f, float(right), float(h)}, false);
    canvas.drawColor(getStyle<styles::PanelBackgroundColor>(), BlendMode::Src);

    for (const auto& curve : curves_) {
        if (!curve || !curve->isVisible())
            continue;
        const int32_t count = curve->getCount();
        const double i0 = curve->xToIndex(xMin);
        const double i1 = curve->xToIndex(xMax);
        // Samples per unit of width: 4800 indices across 400 units give 12, which means bands with
        // a step of 12.
        const double density = (i1 - i0) / w;
        if (count <= 0 || !std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(density))
            continue;
        const bool lines = density < kBandDensity;
        const double lastIndex = double(count - 1);
        // Rounding outwards takes in the neighbour just beyond each edge, so lines run up to the
        // border. The limits are applied while the value is still a double, because converting one
        // outside the range of int64_t is undefined.
        const auto first = int64_t(std::min(std::max(std::floor(i0), 0.0), lastIndex));
        const auto last = int64_t(std::min(std::max(std::ceil(i1), 0.0), lastIndex));
        const auto step = int64_t(std::ceil(std::clamp(density, 1.0, double(kIndexMax))));
        // Columns fall on multiples of the step, so panning does not make the bands shimmer.
        const IndexRange visible =
            lines ? IndexRange::make(graphIndexFrom(first), graphIndexFrom(last + 1))
                  : IndexRange::make(graphIndexFrom(first / step * step),
                                     graphIndexFrom((last + step - 1) / step * step));
        for (int32_t s = 0; s < curve->getSegmentCount(); ++s) {
            IndexRange r = curve->getSegment(s);
            // A segment outside the view becomes {0, 0} and is skipped by the length test.
            r.intersect(visible);
            if (r.length < 1)
                continue;
            if (lines)
                drawLines(canvas, *curve, r);
            else
                drawColumns(canvas, *curve, r, int32_t(step));
        }
    }
    canvas.restore();
}

// Consecutive samples are joined into one path, leaving out each stretch whose two ends lie beyond
// the same edge. NaN samples break the line.
void Graph::drawLines(Canvas& canvas, const Curve& curve, const IndexRange& r) const
{
    Paint stroke(curve.getColor());
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setAntiAlias(true);
    stroke.setStrokeWidth(kCurveStrokeWidth);
    Paint dot(curve.getColor());
    dot.setAntiAlias(true);

    const double w = size().width;
    const double h = size().height;
    auto pixelX = [&](int32_t i) { return xAxis_->toNormalised(curve.getX(i)) * w; };
    // Average distance between neighbouring samples over the range; 10 samples across 100 units
    // give 10, so dots are drawn.
    const double spacing = r.length > 0 ? (pixelX(r.end()) - pixelX(r.start)) / double(r.length) : 0.0;
    const bool dots = spacing > kDotSpacing;

    struct Sample
    {
        double x = 0, y = 0;
        bool left = false, right = false, above = false, below = false;
    };
    Sample previous;
    bool havePrevious = false;
    bool penDown = false;
    Path path;
    for (int32_t i = r.start; i < r.end(); ++i) {
        const float value = curve.getValue(i);
        if (std::isnan(value)) {
            // A gap in the data: the line resumes at the next sample.
            penDown = false;
            havePrevious = false;
            continue;
        }
        Sample p;
        std::tie(p.x, p.y) = valueToPixel(curve.getX(i), value);
        p.left = p.x < 0;
        p.right = p.x > w;
        p.above = p.y < 0;
        p.below = p.y > h;
        // The first sample of a run acts as its own predecessor, so the edge tests below judge it
        // alone and the path starts with a moveTo to its own position.
        if (!havePrevious) {
            previous = p;
            havePrevious = true;
        }
        if ((p.left && previous.left) || (p.right && previous.right)) {
            penDown = false;
        } else {
            const bool out = (p.below && previous.below) || (p.above && previous.above);
            if (dots && !out && curve.showsPoint(i))
                canvas.drawCircle(float(p.x), float(p.y), kCurveDotRadius, dot);
            if (out) {
                penDown = false;
            } else {
                // Resuming from the previous sample, even one outside, lets the line enter the
                // view at its true slope. With height 100 and y values 10, -5, -8, 20, the stretch
                // from -5 to -8 is dropped and the pen goes down again at -8 to draw to 20.
                if (!penDown)
                    path.moveTo(float(previous.x), float(previous.y));
                path.lineTo(float(p.x), float(p.y));
                penDown = true;
            }
        }
        // Updated for skipped samples as well, since the next one may need this position as its
        // starting point.
        previous = p;
    }
    canvas.drawPath(path, stroke);
}

// Builds a closed outline from the minimum and maximum of sample windows: one column at the start
// of the range, one at the middle of each step, and one at the end.
void Graph::drawColumns(Canvas& canvas, const Curve& curve, const IndexRange& r, int32_t step) const
{
    struct Column
    {
        double x;
        float min, max;
    };
    const int64_t k = step;
    // The highest result is r.end() - 1. Used as an exclusive upper bound it leaves out the last
    // sample, which is picked up by the final column, whose bound is r.end() itself.
    auto clampIndex = [&](int64_t i) { return r.clamp(graphIndexFrom(i)); };
    std::vector<Column> columns;
    columns.reserve(std::size_t(r.length / k) + 3);
    auto add = [&](int64_t at, int32_t from, int32_t to) {
        float mn = 0, mx = 0;
        curve.getMinMax(mn, mx, from, to);
        // A window of NaN samples only (or none at all) has nothing to show.
        if (mn <= mx)
            columns.push_back({curve.getX(graphIndexFrom(at)), mn, mx});
    };

    const int64_t start = r.start;
    const int64_t end = r.end();
    add(start, r.start, clampIndex(start + k));
    // The middle of the step that holds the last index: end rounded up to a multiple of k, less k
    // / 2. For the range 96 to 1008 with k = 12 the middles run 102, 114 and so on to 1002,
    // between columns at 96 and 1008.
    const int64_t lastMiddle = end + k - k / 2 - ((end + k - 1) % k) - 1;
    for (int64_t t = start + k / 2 - (start % k); t <= lastMiddle; t += k) {
        // Each window reaches a full step to both sides, so neighbouring windows overlap by one
        // step and a peak between two middles shows in both columns.
        const int32_t from = clampIndex(t - k);
        const int32_t to = clampIndex(t + k);
        if (to > from)
            add(t, from, to);
    }
    add(end, clampIndex(end - k), r.end());
    if (columns.empty())
        return;

    const double w = size().width;
    const double h = size().height;
    auto px = [&](double x) { return float(xAxis_->toNormalised(x) * w); };
    auto py = [&](float v) { return float((1.0 - yAxis_->toNormalised(v)) * h); };
    Path band;
    // The outline follows the minima forwards and the maxima backwards. Larger pixel y is lower on
    // screen, so the offsets push the two edges apart: a flat column at y = 50 covers 49 to 51
    // instead of vanishing.
    band.moveTo(px(columns.front().x), py(columns.front().min) + kBandHalfThickness);
    for (const Column& c : columns)
        band.lineTo(px(c.x), py(c.min) + kBandHalfThickness);
    for (auto c = columns.rbegin(); c != columns.rend(); ++c)
        band.lineTo(px(c->x), py(c->max) - kBandHalfThickness);
    band.close();
    Paint fill(curve.getColor());
    fill.setAntiAlias(true);
    canvas.drawPath(band, fill);
}

} // namespace corvid
