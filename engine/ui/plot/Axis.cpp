/*
 * Keeps a visible value range and converts between values and positions along a plot axis. Moves
 * of the range, from zooming, resets or new limits, end in LinearAxis::setVisibleRange, which
 * applies the zoom bounds, the limits and the symmetry in that order, then stores and announces
 * the result if it differs. The logarithmic axis does the same work on logarithms held in an inner
 * linear axis and forwards its events. Tick generators read the visible range through the same
 * mapping: the general one walks uneven scales, the linear one uses a constant step.
 */
#include "engine/ui/plot/Axis.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// Beyond this a position means "far off the plot"; it keeps pixel arithmetic finite.
constexpr double kNormalisedBound = 100000.0;
// The decade step computed through a power of two, as the labels expect it.
constexpr double kLog2Of10 = 3.321928094887362;
// Bounds the walk of a tick generator: steps may pass without appending a tick.
constexpr int kMaxTickWalk = 10000;

bool isUsableTickSpacing(double minSpacing)
{
    // NaN fails the first comparison, so it is refused as well.
    return minSpacing > 0.0 && minSpacing <= 1.0;
}

} // namespace

std::wstring AxisTick::text() const
{
    return formatter_ ? formatter_->format(value_, step_) : std::wstring();
}

// ---- Axis ----

Axis::Axis() : formatter_(std::make_shared<DefaultAxisFormatter>()) {}

Axis::~Axis() = default;

void Axis::zoomAt(double position, double value, double exponent)
{
    const double k = std::exp2(exponent);
    const double q = toNormalised(value);
    const double pMin = toNormalised(getVisibleMin());
    const double pMax = toNormalised(getVisibleMax());
    setVisibleRange(fromNormalised(position + k * (q - 2.0 * position + pMin)),
                    fromNormalised(position + k * (q - 2.0 * position + pMax)));
}

void Axis::setIntegerTicks()
{
    integerTicks_ = true;
}

bool Axis::hasIntegerTicks() const
{
    return integerTicks_;
}

// Picks a first step from the values at the low end, then lets it grow as the scale crowds. For 20
// to 20000 on a logarithmic axis with a spacing of 0.1, d is about 19.9 and the step 100, halved
// to 50. The ticks are 50, 100, 200, 500, 1000 and so on.
std::vector<AxisTick> Axis::ticks(double minSpacing) const
{
    std::vector<AxisTick> result;
    // Widened a little so that rounding does not lose a tick lying exactly on an end of the range.
    const double m = getVisibleMin() - tickEpsilon;
    const double hi = getVisibleMax() + tickEpsilon;
    if (!isUsableTickSpacing(minSpacing) || !std::isfinite(m) || !std::isfinite(hi))
        return result;
    const double d = fromNormalised(minSpacing) - m;
    double step = std::exp2(std::ceil(std::log10(d)) * kLog2Of10);
    bool halfDecade = false;
    if (step / 2.0 > d) {
        step /= 2.0;
        halfDecade = true;
    }
    if (hasIntegerTicks() && step < 1.0) {
        step = 1.0;
        halfDecade = false;
    }
    // A spacing that maps to no distance (a degenerate range) has no usable step.
    if (!(step > 0.0) || !std::isfinite(step))
        return result;

    double v = std::ceil(m / step) * step;
    double p = toNormalised(v);
    if (!(v <= hi))
        return result;
    const auto formatter = getFormatter();
    for (int walked = 0; walked < kMaxTickWalk; ++walked) {
        // The widened start can yield a value just below the visible range; it is walked over, not
        // appended.
        if (p >= 0.0) {
            result.emplace_back(formatter, p, v, step, true);
            if (result.size() >= maxTicks)
                break;
        }
        const double u = v + step;
        const double pu = toNormalised(u);
        if (pu - p >= minSpacing) {
            v = u;
            p = pu;
        } else {
            // Where the scale crowds the values the step grows: 1, 5, 10, 50, ... × 10^k.
            step *= halfDecade ? 2.0 : 5.0;
            halfDecade = !halfDecade;
            // Moves to the next multiple of the new step: from 200 with the step grown to 500 this
            // gives 500. Rounding may leave the result at v, hence the extra step below.
            double next = std::floor((v + step) / step) * step;
            if (!(next > v))
                next += step;
            v = next;
            p = toNormalised(v);
        }
        if (!(v <= hi))
            break;
    }
    return result;
}

// ---- LinearAxis ----

LinearAxis::LinearAxis(double min, double max)
    : visibleMin_(min), visibleMax_(max), defaultMin_(min), defaultMax_(max), limitMin_(min), limitMax_(max)
{
}

void LinearAxis::setVisibleRange(double a, double b)
{
    // A request without a position (a pointer over an empty target, a zoom of an empty
    // range) must not turn the axis into NaN.
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const double full = limitMax_ - limitMin_;
    double span = b - a;
    // Changes the span but keeps the middle of the request.
    auto recentre = [&](double newSpan) {
        const double centre = (a + b) / 2.0;
        span = newSpan;
        a = centre - span / 2.0;
        b = centre + span / 2.0;
    };
    // Also catches empty and reversed requests: with limits 0 to 100 and a maximum zoom of 1000, a
    // request of 50 to 50 becomes 49.95 to 50.05.
    if (span <= 0.0 || full / span > zoomMax_)
        recentre(full / zoomMax_);
    if (zoomMin_ > 0.0 && span > 0.0 && full / span < zoomMin_)
        recentre(full / zoomMin_);

    // With limits 0 to 100, an overscroll of 0.5 and a span of 40 the slack is 20. A request of
    // 100 to 140 then slides back to 80 to 120 with its span intact.
    const double slack = overscroll_ * std::min(span, full / 2.0);
    const double lo = limitMin_ - slack;
    const double hi = limitMax_ + slack;
    if (a < lo) {
        a = lo;
        b = lo + span;
    }
    double newMax = std::min(b, hi);
    double newMin = b > hi ? hi - span : std::max(a, lo);
    // A span wider than the room would slide out at the low end: without overscroll, -10 to 110
    // over limits 0 to 100 gives -20 here, which is raised to 0.
    newMin = std::max(newMin, lo);

    if (symmetric_) {
        // Only ever widens the range: around centre 0 with ratio 1, -5 to 10 becomes -10 to 10.
        const double r =
            symmetryRatio_ * std::max(std::fabs(newMin - symmetryCentre_), std::fabs(newMax - symmetryCentre_));
        newMin = std::min(newMin, symmetryCentre_ - r);
        newMax = std::max(newMax, symmetryCentre_ + r);
    }

    if (!std::isfinite(newMin) || !std::isfinite(newMax))
        return;
    // Stops a listener that sets the same range again from causing endless events.
    if (newMin == visibleMin_ && newMax == visibleMax_)
        return;
    visibleMin_ = newMin;
    visibleMax_ = newMax;
    emitChanged();
}

void LinearAxis::setDefaultRange(double min, double max)
{
    defaultMin_ = min;
    defaultMax_ = max;
}

void LinearAxis::setLimits(double min, double max)
{
    limitMin_ = min;
    limitMax_ = max;
    setVisibleRange(visibleMin_, visibleMax_);
}

// The maximum must be above 0, since setVisibleRange divides by it.
void LinearAxis::setZoomLimits(double minZoom, double maxZoom)
{
    zoomMin_ = minZoom;
    zoomMax_ = maxZoom;
    setVisibleRange(visibleMin_, visibleMax_);
}

void LinearAxis::setOverscroll(double fraction)
{
    overscroll_ = fraction;
    setVisibleRange(visibleMin_, visibleMax_);
}

void LinearAxis::setSymmetry(double centre, double ratio)
{
    symmetric_ = true;
    symmetryCentre_ = centre;
    symmetryRatio_ = ratio;
}

void LinearAxis::clearSymmetry()
{
    symmetric_ = false;
}

// Passes through the usual clamping, so the range reached can differ from the stored default.
void LinearAxis::resetToDefault()
{
    setVisibleRange(defaultMin_, defaultMax_);
}

double LinearAxis::toNormalised(double value) const
{
    const double n = (value - visibleMin_) / (visibleMax_ - visibleMin_);
    // An empty range gives 0/0 for its own value, and std::clamp would let the NaN through.
    if (std::isnan(n))
        return -kNormalisedBound;
    return std::clamp(n, -kNormalisedBound, kNormalisedBound);
}

double LinearAxis::fromNormalised(double position) const
{
    return visibleMin_ + position * (visibleMax_ - visibleMin_);
}

void LinearAxis::zoomAt(double position, double value, double exponent)
{
    const double full = limitMax_ - limitMin_;
    const double zoom = full / (visibleMax_ - visibleMin_);
    // The zoom is bounded before the ends are computed. Left to setVisibleRange, an excessive zoom
    // would be recentred on the middle of the request and the anchor would drift.
    double newZoom = zoom * std::exp2(-exponent);
    newZoom = std::max(newZoom, zoomMin_);
    newZoom = std::min(newZoom, zoomMax_);
    const double k = zoom / newZoom;
    const double q = toNormalised(value);
    const double pMin = toNormalised(visibleMin_);
    const double pMax = toNormalised(visibleMax_);
    setVisibleRange(fromNormalised(position + k * (q - 2.0 * position + pMin)),
                    fromNormalised(position + k * (q - 2.0 * position + pMax)));
}

std::vector<AxisTick> LinearAxis::ticks(double minSpacing) const
{
    std::vector<AxisTick> result;
    const double lo = visibleMin_ - tickEpsilon;
    const double hi = visibleMax_ + tickEpsilon;
    if (!isUsableTickSpacing(minSpacing) || !std::isfinite(lo) || !std::isfinite(hi))
        return result;
    // The value distance that covers minSpacing. For 0 to 10 and 0.15 it is 1.5, which rounds up
    // to a step of 2 and gives ticks at 0, 2, 4, 6, 8 and 10.
    const double s = (hi - lo) * minSpacing / (toNormalised(hi) - toNormalised(lo));
    const double step = std::exp2(std::ceil(std::log2(s)));
    if (!(step > 0.0) || !std::isfinite(step))
        return result;
    const auto formatter = getFormatter();
    // The walk is bounded too: far from zero a tiny step may not move v at all.
    double v = std::ceil(lo / step) * step;
    for (int walked = 0; v <= hi && walked < kMaxTickWalk; ++walked, v += step) {
        const double p = toNormalised(v);
        if (p >= 0.0) {
            result.emplace_back(formatter, p, v, step, true);
            if (result.size() >= maxTicks)
                break;
        }
    }
    return result;
}

// ---- LogarithmicAxis ----

LogarithmicAxis::LogarithmicAxis(double min, double max) : inner_(std::log(min), std::log(max))
{
    // The inner axis is a member and dies first, so the untracked connection cannot outlive us.
    inner_.onChanged().connect([this] { emitChanged(); });
}

LogarithmicAxis::~LogarithmicAxis() = default;

void LogarithmicAxis::setVisibleRange(double min, double max)
{
    // Written as negations so that NaN is refused too.
    if (!(min > 0.0) || !(max > 0.0))
        return;
    inner_.setVisibleRange(std::log(min), std::log(max));
}

void LogarithmicAxis::setDefaultRange(double min, double max)
{
    inner_.setDefaultRange(std::log(min), std::log(max));
}

void LogarithmicAxis::setLimits(double min, double max)
{
    inner_.setLimits(std::log(min), std::log(max));
}

// Zoom counts in logarithms: a zoom of 2 on limits 20 to 20000 halves the span of ln 1000, so the
// visible ends differ by a factor of about 31.6.
void LogarithmicAxis::setZoomLimits(double minZoom, double maxZoom)
{
    inner_.setZoomLimits(minZoom, maxZoom);
}

void LogarithmicAxis::setOverscroll(double fraction)
{
    inner_.setOverscroll(fraction);
}

// Symmetric by ratio: around centre 1 with ratio 1, a range of 0.5 to 4 becomes 0.25 to 4. The
// centre must be positive.
void LogarithmicAxis::setSymmetry(double centre, double ratio)
{
    inner_.setSymmetry(std::log(centre), ratio);
}

void LogarithmicAxis::clearSymmetry()
{
    inner_.clearSymmetry();
}

// The trip through log and exp can change the last bits, so compare with a tolerance against the
// value that was set.
double LogarithmicAxis::getVisibleMin() const
{
    return std::exp(inner_.getVisibleMin());
}

double LogarithmicAxis::getVisibleMax() const
{
    return std::exp(inner_.getVisibleMax());
}

double LogarithmicAxis::getDefaultMin() const
{
    return std::exp(inner_.getDefaultMin());
}

double LogarithmicAxis::getDefaultMax() const
{
    return std::exp(inner_.getDefaultMax());
}

double LogarithmicAxis::getLimitMin() const
{
    return std::exp(inner_.getLimitMin());
}

double LogarithmicAxis::getLimitMax() const
{
    return std::exp(inner_.getLimitMax());
}

// On 20 to 20000 the value 200 lies at 1/3. Zero becomes minus infinity and negatives NaN, both of
// which the inner axis turns into its lower bound.
double LogarithmicAxis::toNormalised(double value) const
{
    return inner_.toNormalised(std::log(value));
}

double LogarithmicAxis::fromNormalised(double position) const
{
    return std::exp(inner_.fromNormalised(position));
}

} // namespace corvid
