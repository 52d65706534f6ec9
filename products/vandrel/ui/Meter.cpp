/*
 * Draws an arc level meter that smooths its two readings in dB and repaints as little as it can. A
 * changed reading only marks reading_ as dirty; commitProperties() then takes one smoothing step
 * through advance() and repaints the area that the moving parts left and entered. After a full
 * redraw, paint() takes that step instead. The two agree through advancedAt_: while it equals
 * redrawCount(), the levels are up to date and painting just repeats them. The clip light works
 * apart from this, comparing the clip counter with a stored baseline.
 */
#include "products/vandrel/ui/Meter.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "products/vandrel/ui/SkinImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvid::vandrel {

namespace {

// The floor for the logarithm: a zero or negative reading becomes about -379 dB at 10 dB per
// decade, or -759 dB at 20, instead of minus infinity or NaN.
constexpr float smallestNormal = std::numeric_limits<float>::min();

// A level in dB of a raw reading; readings that are not finite count as silence, so no
// NaN reaches the geometry.
float levelOf(float raw, float decibelsPerDecade)
{
    if (!std::isfinite(raw))
        raw = 0;
    return decibelsPerDecade * std::log10(std::max(raw, smallestNormal));
}

// The picture at half its pixel size with its top-left corner at (x, y).
void drawHalf(Canvas& canvas, const Image& image, float x, float y, const Paint* paint)
{
    canvas.drawImageRect(image, Rect{0, 0, float(image.width()), float(image.height())},
                         Rect{x, y, x + float(image.width()) * 0.5f, y + float(image.height()) * 0.5f},
                         Sampling::Linear, paint, SrcRectConstraint::Fast);
}

} // namespace

Meter::Meter()
    : background_(skinImage(L"VnDl/meter_back.png")), clip_(skinImage(L"VnDl/meter_clip.png")),
      ball_(skinImage(L"VnDl/vu_blob.png"))
{
    auto self = tracker();
    clipArea_ = std::make_shared<UIComponent>();
    clipArea_->setFixedSize(35, 35);
    clipArea_->setMarginsRightTop(0, 85);
    clipArea_->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
        .connect(self, [this](MouseEvent& e) { onClipAreaPressed(e); });
    addChild(clipArea_);
}

// The parameters are shared and may live on, while their callbacks hold a bare this pointer.
Meter::~Meter() { disconnectParameters(); }

void Meter::disconnectParameters()
{
    if (rms_)
        rms_->onValueChanged.disconnect(parameterToken_);
    if (peak_)
        peak_->onValueChanged.disconnect(parameterToken_);
    if (clipCounter_)
        clipCounter_->onValueChanged.disconnect(parameterToken_);
}

void Meter::setParameters(const std::shared_ptr<Parameter<float, false>>& rms,
                          const std::shared_ptr<Parameter<float, false>>& peak,
                          const std::shared_ptr<Parameter<int32_t, false>>& clipCounter)
{
    // Must run before the pointers are replaced, or the old parameters would go on calling this
    // meter.
    disconnectParameters();
    rms_ = rms;
    peak_ = peak;
    clipCounter_ = clipCounter;
    // The address of reading_ serves purely as a key. The new value is not taken from the
    // arguments; advance() reads it when the step is made.
    auto redrawMeter = [this](ParameterBase&, ParameterRawData, ParameterRawData) { invalidate(&reading_); };
    if (rms_)
        rms_->onValueChanged.connect(parameterToken_, redrawMeter, -1);
    if (peak_)
        peak_->onValueChanged.connect(parameterToken_, redrawMeter, -1);
    if (clipCounter_)
        clipCounter_->onValueChanged.connect(
            parameterToken_, [this](ParameterBase&, ParameterRawData, ParameterRawData) { onClipCounterChanged(); }, -1);
    clipLit_ = false;
    // Clips counted before the binding do not light the lamp.
    if (clipCounter_)
        clipBaseline_ = clipCounter_->value;
    redraw();
}

// Linear down to -6 dB, then logarithmic in the dB number: 0 dB gives 0, -3 gives 0.097 and -6
// gives 0.193 from either branch. Each further doubling adds 0.161, so -12 gives 0.355 and -192
// reaches 1. Levels above 0 dB stay at 0.
float Meter::positionOfLevel(float dB)
{
    const float p = dB >= -6.0f ? dB * -0.032222226f : 0.19333334f + 0.16133334f * std::log2(dB * -0.16666667f);
    return std::clamp(p, 0.0f, 1.0f);
}

// Position 0 lies at -35.5 degrees and position 1 at -143.5, so the 108 degree sweep runs from the
// upper right over the top to the upper left.
float Meter::angleOfPosition(float position) { return -0.61959189f - 1.8849556f * position; }

// Needs rms_ and peak_ to be set; both callers check this first.
void Meter::advance(uint32_t now)
{
    // The signed difference makes a clock that steps back count as no time, and a long pause
    // counts as 0.1 s at most.
    const float dt = std::clamp(float(int32_t(now - lastPaintMs_)) * 0.001f, 0.0f, 0.1f);
    lastPaintMs_ = now;
    // The share of the gap that remains: after 16 ms about 0.38, after the 0.1 s limit about
    // 0.002. Using elapsed time keeps the speed independent of the frame rate.
    const float k = std::exp(-60.0f * dt);
    const float rmsTarget = levelOf(rms_->value, 10.0f);
    const float peakTarget = levelOf(peak_->value, 20.0f);
    smoothedRms_ = rmsTarget + (smoothedRms_ - rmsTarget) * k;
    smoothedPeak_ = peakTarget + (smoothedPeak_ - peakTarget) * k;

    const float cx = size().width * 0.5f;
    const float ballAngle = angleOfPosition(positionOfLevel(smoothedRms_));
    // In terms of position p this is 6 * (1 - p), capped at 1: the ball is solid up to p = 5/6 and
    // fades out towards the bottom. At p = 0.9 the opacity is 0.6 and the alpha 153.
    const float opacity = std::min(1.0f, 3.1830988f * ballAngle + 7.9722219f);
    ballCentre_ = {cx + arcRadius * std::cos(ballAngle), arcCentreY + arcRadius * std::sin(ballAngle)};
    ballAlpha_ = int32_t(std::clamp(std::trunc(opacity * 256.0f), 0.0f, 255.0f));
    peakAngle_ = angleOfPosition(positionOfLevel(smoothedPeak_));
}

std::array<Rect, 2> Meter::shownParts() const
{
    // The line's ends, half its width and a unit for smoothing around them.
    const float ux = std::cos(peakAngle_), uy = std::sin(peakAngle_);
    const float px = size().width * 0.5f + arcRadius * ux, py = arcCentreY + arcRadius * uy;
    // These bounds mirror the drawing in paint(). Change both together, or a partial repaint
    // leaves traces of the old line or ball behind.
    const Rect line = Rect{std::min(px - 7 * ux, px + 7 * ux), std::min(py - 7 * uy, py + 7 * uy),
                           std::max(px - 7 * ux, px + 7 * ux), std::max(py - 7 * uy, py + 7 * uy)}
                          .inset(-2.5f, -2.5f);
    if (!ball_ || ballAlpha_ <= 0)
        return {line, Rect{}};
    const float qw = float(ball_->width()) * 0.25f + 1, qh = float(ball_->height()) * 0.25f + 1;
    return {line, Rect{ballCentre_.x - qw, ballCentre_.y - qh, ballCentre_.x + qw, ballCentre_.y + qh}};
}

void Meter::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(&reading_) || !rms_ || !peak_)
        return;
    // A redraw waiting for its paint smooths there, over the whole meter.
    if (advancedAt_ != redrawCount()) {
        // advancedAt_ is left as it is, so paint() still sees the mismatch and makes the step.
        redraw();
        return;
    }
    const auto before = shownParts();
    advance(animationTimeMillis(*this));
    const auto after = shownParts();
    // The smoothing has moved on even so, and the counts still match, so a later repaint does not
    // repeat the step.
    if (before == after)
        return;
    // Where the line and the ball were and are, as one rectangle: the ball's smoothed edges
    // come out a level apart where a clip of several rectangles cuts through it.
    Rect changed;
    for (const auto* parts : {&before, &after})
        for (const Rect& part : *parts)
            changed = changed.united(part);
    redrawPart(changed);
    // Read after redrawPart(), so a count raised by that call is included and paint() shows these
    // positions without smoothing a second time.
    advancedAt_ = redrawCount();
}

void Meter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!rms_ || !peak_)
        return;
    Paint paint;
    paint.setAntiAlias(true);
    if (background_)
        drawHalf(canvas, *background_, 0, 15, &paint);

    // Redrawn (or shown for the first time): the levels move on to the paint's time. Else this
    // paint repeats what a new reading's validation repainted, or what a window shows again.
    if (advancedAt_ != redrawCount()) {
        advance(animationTimeMillis(*this));
        advancedAt_ = redrawCount();
    }

    if (ball_ && ballAlpha_ > 0) {
        // Half the extent of a picture shown at half size: a 40 pixel wide ball is drawn 20 units
        // wide, 10 to either side of its centre.
        const float qw = float(ball_->width()) * 0.25f, qh = float(ball_->height()) * 0.25f;
        Paint ballPaint = paint;
        ballPaint.setAlpha(uint8_t(ballAlpha_));
        canvas.drawImageRect(*ball_, Rect{0, 0, float(ball_->width()), float(ball_->height())},
                             Rect{ballCentre_.x - qw, ballCentre_.y - qh, ballCentre_.x + qw, ballCentre_.y + qh},
                             Sampling::Linear, &ballPaint, SrcRectConstraint::Fast);
    }

    const float ux = std::cos(peakAngle_), uy = std::sin(peakAngle_);
    const float px = size().width * 0.5f + arcRadius * ux, py = arcCentreY + arcRadius * uy;
    Paint line(0xFFE29ABAu);
    line.setAntiAlias(true);
    line.setStyle(Paint::Style::Stroke);
    line.setStrokeWidth(3);
    // The line runs along the radius from 165 to 179 units from the arc's centre.
    canvas.drawLine(px - 7 * ux, py - 7 * uy, px + 7 * ux, py + 7 * uy, line);

    if (clipLit_ && clip_)
        drawHalf(canvas, *clip_, 287, 99, &paint);
}

void Meter::onClipCounterChanged()
{
    // Any difference from the baseline counts, a lower value too. A lamp already lit needs no
    // further redraw.
    if (clipCounter_ && clipCounter_->value != clipBaseline_ && !clipLit_) {
        clipLit_ = true;
        redraw();
    }
}

void Meter::onClipAreaPressed(MouseEvent& event)
{
    if (event.button() != 0)
        return;
    clipLit_ = false;
    // Later counts are measured from here, so the lamp stays dark until the counter moves again.
    if (clipCounter_)
        clipBaseline_ = clipCounter_->value;
    redraw();
    event.stopPropagation();
}

} // namespace corvid::vandrel
