#include "engine/ui/plot/BodePlot.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace corvid {

namespace {

constexpr float bodeDefaultStep = 0.5f;

bool bodeAllFinite(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// An alpha of 0..255 from an opacity factor on a colour's alpha, halves rounded away from 0.
int32_t bodeAlpha(float opacity, uint32_t argb)
{
    const float a = float(argb >> 24) * opacity;
    if (!(a > 0))
        return 0;
    return int32_t(std::min(std::lround(a), 255L));
}

uint32_t bodeColor(int32_t alpha, uint32_t argb) { return (uint32_t(alpha) << 24) | (argb & 0x00FFFFFFu); }

} // namespace

BodePlot::BodePlot() = default;

BodePlot::~BodePlot() = default;

void BodePlot::markCurveDirty()
{
    curveDirty_ = true;
    const float w = size().width, h = size().height;
    if (!repaintsOnlyCurve_ || !drawnThroughPicture_ || animate_ || w != inkedWidth_ || h != inkedHeight_
        || !isShowing()) {
        redraw();
        return;
    }
    computeCurve();
    const float zy = zeroY();
    float top = zy, bottom = zy;
    for (const Point& p : targetPoints_) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // The next paint eases its points onto these to within rounding: a unit more holds that.
    const InkedArea after = inkedStrips(targetPoints_, inkReach() + 1, zy, top, bottom);
    for (const InkedArea* area : {static_cast<const InkedArea*>(&inked_), &after})
        for (int32_t i = 0; i < area->count; ++i)
            redrawPart(area->parts[size_t(i)]);
}

void BodePlot::setRange(float dbMin, float dbMax, float hzMin, float hzMax)
{
    if (dbMin == dbMin_ && dbMax == dbMax_ && hzMin == hzMin_ && hzMax == hzMax_)
        return;
    // A range without extent, or a frequency whose logarithm does not exist, has no curve.
    if (!bodeAllFinite({dbMin, dbMax, hzMin, hzMax}) || dbMin == dbMax || !(hzMin > 0) || !(hzMax > 0)
        || hzMin == hzMax)
        return;
    dbMin_ = dbMin;
    dbMax_ = dbMax;
    hzMin_ = hzMin;
    hzMax_ = hzMax;
    markCurveDirty();
}

void BodePlot::setFilters(const std::vector<BiquadCoefficients>& filters, float markFrequency, float sampleRate)
{
    std::vector<BodePlotSection> sections;
    sections.reserve(filters.size());
    for (const auto& f : filters)
        sections.push_back({f, 1.0f});
    setWeightedFilters(sections, markFrequency, sampleRate);
}

void BodePlot::setWeightedFilters(const std::vector<BodePlotSection>& sections, float markFrequency,
                                  float sampleRate)
{
    const float mark = std::isfinite(markFrequency) ? markFrequency : 0.0f;
    const float rate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : sampleRate_;
    const auto same = [](const BodePlotSection& a, const BodePlotSection& b) {
        const BiquadCoefficients &x = a.coefficients, &y = b.coefficients;
        return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2 && a.exponent == b.exponent;
    };
    // A view that hands every curve its filters on any change must not repaint the ones that
    // stayed.
    if (mark == markFrequency_ && rate == sampleRate_
        && std::equal(sections.begin(), sections.end(), sections_.begin(), sections_.end(), same))
        return;
    sections_ = sections;
    markFrequency_ = mark;
    sampleRate_ = rate;
    markCurveDirty();
    // Ticks only drive the easing.
    if (animate_)
        requestUpdate();
}

void BodePlot::setFill(bool on) { setProperty(fill_, on); }
void BodePlot::setStroke(bool on) { setProperty(stroke_, on); }
void BodePlot::setFillToBottom(bool on) { setProperty(fillToBottom_, on); }
void BodePlot::setStrokeWidth(float width) { setProperty(strokeWidth_, width); }
void BodePlot::setFillOpacity(float opacity) { setProperty(fillOpacity_, opacity); }
void BodePlot::setStrokeOpacity(float opacity) { setProperty(strokeOpacity_, opacity); }
void BodePlot::setDashed(bool on) { setProperty(dashed_, on); }
void BodePlot::setAnimate(bool on) { setProperty(animate_, on); }
void BodePlot::setBlendMode(int32_t mode) { setProperty(blendMode_, mode); }
void BodePlot::setStep(float step) { setProperty(step_, step); }
void BodePlot::setPointCount(int32_t count) { setProperty(pointCount_, count); }

void BodePlot::setKeepsPicture(bool on)
{
    keepsPicture_ = on;
    if (!on)
        picture_.clear();
}

bool BodePlot::paintsOnlyAdded() const
{
    const auto visible = [](uint32_t argb) { return (argb >> 24) != 0; };
    return blendMode_ == int32_t(BlendMode::Plus) && !visible(backgroundColor())
           && !(visible(borderColor()) && borderWidth() > 0) && !(shadowSize() > 0)
           && !visible(getStyle<styles::MainBackgroundColor>());
}

void BodePlot::render(Canvas& canvas, float scale)
{
    drawnThroughPicture_ = false;
    if (!keepsPicture_ || !paintsOnlyAdded()) {
        picture_.clear();
        UIComponent::render(canvas, scale);
        return;
    }
    bool direct = false;
    picture_.draw(canvas, scale, size().width, size().height, redrawCount(), false, [&](Canvas& c) {
        direct = &c == &canvas;
        paintFrame(c);
        return inked_;
    });
    drawnThroughPicture_ = !direct;
}

AdditivePicture* BodePlot::preparePicture(Canvas& canvas, float scale)
{
    drawnThroughPicture_ = false;
    if (!keepsPicture_ || !paintsOnlyAdded())
        return nullptr;
    const bool prepared = picture_.prepare(canvas, scale, size().width, size().height, redrawCount(), false,
                                           [&](Canvas& c) {
                                               paintFrame(c);
                                               return inked_;
                                           });
    if (!prepared)
        return nullptr;
    drawnThroughPicture_ = true;
    return &picture_;
}

double BodePlot::levelDb(double frequency) const
{
    const double w = 2 * std::numbers::pi * frequency / double(sampleRate_);
    const double c = std::cos(w), s = std::sin(w);
    double power = 1.0;
    for (const auto& section : sections_) {
        if (section.exponent == 0)
            continue;
        const double sectionPower = biquadPowerAt(section.coefficients, c, s);
        const double weighted =
            section.exponent == 1 ? sectionPower : std::pow(sectionPower, double(section.exponent));
        // A section that is not a number here (bad coefficients or exponent) is left out.
        if (!std::isnan(weighted))
            power *= weighted;
    }
    if (std::isnan(power))
        power = 1.0;
    return 10.0 * std::log10(std::clamp(power, minPower, maxPower));
}

float BodePlot::zeroY() const { return dbMax_ * size().height / (dbMax_ - dbMin_); }

float BodePlot::xOfFrequency(float frequency) const
{
    const double lnMin = std::log(double(hzMin_));
    return float((std::log(double(frequency)) - lnMin) * double(computedWidth_ - 1)
                 / (std::log(double(hzMax_)) - lnMin));
}

namespace {

// In φ the terms do not cancel near 0 Hz, where a cut's numerator and denominator both
// vanish (1 − cos ω would lose every digit there).
BodePowerTerms bodePowerTerms(const BiquadCoefficients& f)
{
    const double n = f.b0 + f.b1 + f.b2, d = 1.0 + f.a1 + f.a2;
    return {n * n,        -4.0 * (f.b0 * f.b1 + f.b1 * f.b2 + 4.0 * f.b0 * f.b2), 16.0 * f.b0 * f.b2,
            d * d,        -4.0 * (f.a1 + f.a1 * f.a2 + 4.0 * f.a2),               16.0 * f.a2};
}

// Two points a register (the baseline's vector width), two registers a step.
using BodeLanes = double __attribute__((vector_size(16)));
using BodeMask = int64_t __attribute__((vector_size(16)));
constexpr size_t bodeLaneCount = 2;
constexpr size_t bodeStepCount = 2 * bodeLaneCount;

} // namespace

void BodePlot::evaluatePowers()
{
    const size_t count = phis_.size();
    // Whole steps: the tail is padded with a harmless φ and never read.
    const size_t padded = (count + bodeStepCount - 1) / bodeStepCount * bodeStepCount;
    phis_.resize(padded, 0.25);
    powers_.assign(padded, 1.0);
    exact_.assign(padded, 0);
    plainTerms_.clear();
    for (const auto& section : sections_)
        if (section.exponent == 1)
            plainTerms_.push_back(bodePowerTerms(section.coefficients));

    // Where a ratio is not a plain positive number (a pole on the unit circle, squares out of
    // range, coefficients that are not numbers) the point is evaluated the exact way instead.
    const BodeLanes tiny = {1e-290, 1e-290};
    const BodeLanes huge = {1e290, 1e290};
    const BodeLanes zero = {0, 0};
    const BodeLanes ones = {1, 1};
    const BodeMask one = std::bit_cast<BodeMask>(ones);
    const auto accept = [&](BodeLanes& power, BodeMask& bad, BodeLanes n, BodeLanes d, BodeLanes r) {
        const BodeMask ok = (d > tiny) & (n >= zero) & (n < huge) & (r < huge);
        power *= std::bit_cast<BodeLanes>((std::bit_cast<BodeMask>(r) & ok) | (one & ~ok));
        bad |= ~ok;
    };
    const auto load = [](const auto* from, auto& to) { std::memcpy(&to, from, sizeof to); };
    const auto store = [](auto* to, const auto& from) { std::memcpy(to, &from, sizeof from); };
    // Numerators and denominators are multiplied apart and divided once per group of sections:
    // a group's products stay far inside the range of a double for any usable filter, and one
    // that does not is caught above.
    constexpr size_t group = 6;
    for (size_t k = 0; k < padded; k += bodeStepCount) {
        BodeLanes phiA, phiB, powerA = ones, powerB = ones;
        BodeMask badA = {0, 0}, badB = {0, 0};
        load(&phis_[k], phiA);
        load(&phis_[k + bodeLaneCount], phiB);
        for (size_t first = 0; first < plainTerms_.size(); first += group) {
            const size_t last = std::min(first + group, plainTerms_.size());
            BodeLanes nA = ones, dA = ones, nB = ones, dB = ones;
            for (size_t i = first; i < last; ++i) {
                const BodePowerTerms& t = plainTerms_[i];
                nA *= t.n0 + phiA * (t.n1 + phiA * t.n2);
                dA *= t.d0 + phiA * (t.d1 + phiA * t.d2);
                nB *= t.n0 + phiB * (t.n1 + phiB * t.n2);
                dB *= t.d0 + phiB * (t.d1 + phiB * t.d2);
            }
            accept(powerA, badA, nA, dA, nA / dA);
            accept(powerB, badB, nB, dB, nB / dB);
        }
        store(&powers_[k], powerA);
        store(&powers_[k + bodeLaneCount], powerB);
        store(&exact_[k], badA);
        store(&exact_[k + bodeLaneCount], badB);
    }
    // Weighted sections, rarely more than a few: one at a time, raised to their exponent.
    for (const auto& section : sections_) {
        if (section.exponent == 0 || section.exponent == 1)
            continue;
        const BodePowerTerms t = bodePowerTerms(section.coefficients);
        const auto weight = double(section.exponent);
        for (size_t k = 0; k < padded; k += bodeLaneCount) {
            BodeLanes phi, power;
            BodeMask bad;
            load(&phis_[k], phi);
            load(&powers_[k], power);
            load(&exact_[k], bad);
            const BodeLanes n = t.n0 + phi * (t.n1 + phi * t.n2);
            const BodeLanes d = t.d0 + phi * (t.d1 + phi * t.d2);
            BodeLanes r = n / d;
            for (size_t i = 0; i < bodeLaneCount; ++i)
                r[i] = std::pow(r[i], weight);
            accept(power, bad, n, d, r);
            store(&powers_[k], power);
            store(&exact_[k], bad);
        }
    }
    phis_.resize(count);
}

void BodePlot::computeCurve()
{
    const float w = size().width, h = size().height;
    computedWidth_ = w;
    const float baseline = fillToBottom_ ? h + 10 : zeroY();
    targetPoints_.clear();
    targetPoints_.push_back({-100, baseline});

    float yLast = 0;
    // Below two units there is no frequency axis to sample along.
    if (w > 1 && std::isfinite(w)) {
        float dx = pointCount_ >= 1 ? w / float(pointCount_) : step_;
        if (!(dx > 0) || !std::isfinite(dx))
            dx = bodeDefaultStep;
        dx = std::max(dx, (w + 2) / float(maxSamples));

        const double lnMin = std::log(double(hzMin_));
        const double lnSpan = std::log(double(hzMax_)) - lnMin;
        // The mark is sampled exactly, once, when it lies on the sampled stretch.
        const float markX = markFrequency_ > 0 ? xOfFrequency(markFrequency_) : -2.0f;
        bool markPending = markX >= -1 && markX <= w + 1;
        sampleXs_.clear();
        frequencies_.clear();
        phis_.clear();
        const double halfTurn = std::numbers::pi / double(sampleRate_);
        for (float x = -1; x <= w + 1; x += dx) {
            double f = std::exp(lnMin + double(x) * lnSpan / double(w - 1));
            if (markPending && f > double(markFrequency_)) {
                markPending = false;
                f = markFrequency_;
                x = markX;
            }
            if (2 * f > double(sampleRate_))
                break;
            const double half = std::sin(halfTurn * f);
            sampleXs_.push_back(x);
            frequencies_.push_back(f);
            phis_.push_back(half * half);
        }
        evaluatePowers();
        for (size_t k = 0; k < sampleXs_.size(); ++k) {
            double level = 0;
            if (exact_[k]) {
                level = levelDb(frequencies_[k]);
            } else {
                double power = powers_[k];
                if (std::isnan(power))
                    power = 1.0;
                level = 10.0 * std::log10(std::clamp(power, minPower, maxPower));
            }
            const float y = float((level - double(dbMax_)) * double(h) / double(dbMin_ - dbMax_));
            if (k == 0)
                targetPoints_.push_back({-10, y});
            targetPoints_.push_back({sampleXs_[k], y});
            yLast = y;
        }
    }
    targetPoints_.push_back({w + 10, yLast});
    targetPoints_.push_back({w + 10, baseline});

    // No easing across a change of the number of points.
    if (displayedPoints_.size() != targetPoints_.size())
        displayedPoints_ = targetPoints_;
    curveDirty_ = false;
    if (animate_) {
        progress_ = 0;
        requestUpdate();
    }
}

void BodePlot::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width, h = size().height;
    if (curveDirty_ || w != computedWidth_)
        computeCurve();
    const float zy = zeroY();

    Paint line(getStyle<styles::MainBackgroundColor>());
    line.setStyle(Paint::Style::Stroke);
    line.setStrokeWidth(1);
    line.setAntiAlias(false);
    canvas.drawLine(0, zy, w, zy, line);

    const auto attached = ui();
    const float dt = attached ? attached->tickDelta() : 0.0f;
    progress_ = animate_ ? std::min(progress_ + 5 * dt, 1.0f) : 1.0f;
    const float p = std::clamp(progress_, 0.0f, 1.0f);
    const float e = p * p * (3 - 2 * p);

    Path path;
    float top = zy, bottom = zy;
    for (size_t i = 0; i < targetPoints_.size() && i < displayedPoints_.size(); ++i) {
        Point& shown = displayedPoints_[i];
        const Point& target = targetPoints_[i];
        shown = {shown.x + (target.x - shown.x) * e, shown.y + (target.y - shown.y) * e};
        top = std::min(top, shown.y);
        bottom = std::max(bottom, shown.y);
        if (i == 0)
            path.moveTo(shown.x, shown.y);
        else
            path.lineTo(shown.x, shown.y);
    }

    inked_ = inkedStrips(displayedPoints_, inkReach(), zy, top, bottom);
    inkedWidth_ = w;
    inkedHeight_ = h;

    const uint32_t color = getStyle<styles::ActiveColor>();
    const BlendMode blend = blendModeFromInt(blendMode_);
    if (fill_) {
        const int32_t a = bodeAlpha(fillOpacity_, color);
        const std::vector<uint32_t> stops =
            fillToBottom_ ? std::vector<uint32_t>{bodeColor(a / 3, color), bodeColor(51 * a / 255, color),
                                                  bodeColor(17 * a / 255, color)}
                          : std::vector<uint32_t>{bodeColor(a / 3, color), bodeColor(17 * a / 255, color),
                                                  bodeColor(85 * a / 255, color)};
        Paint paint(bodeColor(255, color));
        paint.setAntiAlias(true);
        paint.setBlendMode(blend);
        paint.setGradient(Gradient::makeLinear({0, zy - h / 2}, {0, zy + h / 2}, stops));
        canvas.drawPath(path, paint);
    }
    if (stroke_) {
        std::shared_ptr<const Gradient> shader = strokeShader();
        // A shader's own stops carry the colours; the opacity still applies.
        const uint32_t strokeColor = shader ? 0xFFFFFFFFu : color;
        Paint paint(bodeColor(bodeAlpha(strokeOpacity_, strokeColor), strokeColor));
        if (shader)
            paint.setGradient(std::move(shader));
        paint.setAntiAlias(true);
        paint.setStyle(Paint::Style::Stroke);
        paint.setStrokeWidth(strokeWidth_);
        paint.setBlendMode(blend);
        if (dashed_)
            paint.setDash(DashEffect::make({8, 4}, 2.5f));
        canvas.drawPath(path, paint);
    }
}

// The stroke's mitred corners reach at most four half widths past a point (the default limit).
float BodePlot::inkReach() const { return (stroke_ ? 2 * strokeWidth_ : 0.0f) + 1; }

InkedArea BodePlot::inkedStrips(const std::vector<Point>& points, float reach, float zy, float top,
                                float bottom) const
{
    const float w = size().width;
    const Rect whole{-reach, top - reach, w + reach, bottom + reach};
    if (!whole.isFinite() || !(w > 0) || points.size() < 2)
        return whole;
    // Columns of the width, each as high as the segments crossing it (and the 0 dB line the
    // fill closes on): a curve flat but for a bump inks thin bands away from the bump.
    constexpr int32_t strips = InkedArea::maxParts;
    std::array<float, strips> low, high;
    low.fill(zy);
    high.fill(zy);
    const float perStrip = float(strips) / w;
    const auto stripOf = [&](float x) { return std::clamp(int32_t(std::floor(x * perStrip)), 0, strips - 1); };
    const auto cover = [&](Point a, Point b) {
        const int32_t first = stripOf(std::min(a.x, b.x) - reach), last = stripOf(std::max(a.x, b.x) + reach);
        const float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        for (int32_t k = first; k <= last; ++k) {
            low[size_t(k)] = std::min(low[size_t(k)], lo);
            high[size_t(k)] = std::max(high[size_t(k)], hi);
        }
    };
    for (size_t i = 1; i < points.size(); ++i)
        cover(points[i - 1], points[i]);
    // A fill closes the open curve with a chord from its last point back to its first, across
    // every strip between them.
    if (fill_)
        cover(points.back(), points.front());
    InkedArea area;
    for (int32_t k = 0; k < strips; ++k) {
        const float left = k == 0 ? -reach : float(k) / perStrip - reach;
        const float right = k == strips - 1 ? w + reach : float(k + 1) / perStrip + reach;
        area.add({left, low[size_t(k)] - reach, right, high[size_t(k)] + reach});
    }
    return area;
}

void BodePlot::update()
{
    // Without easing the paint after a change shows the target at once: nothing to redraw.
    if (!animate_)
        return;
    redraw();
    if (progress_ < 1)
        requestUpdate();
}

void BodePlot::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::PanelBackgroundColor))) {
        setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
        redraw();
    }
    if (flags.contains(&typeid(styles::ActiveColor)) || flags.contains(&typeid(styles::MainBackgroundColor)))
        redraw();
    // The point count and the closing level change the polyline itself.
    if (flags.contains(&step_) || flags.contains(DirtyFlags::bounds) || flags.contains(&pointCount_)
        || flags.contains(&fillToBottom_))
        markCurveDirty();
}

} // namespace corvid
