/*
 * Draws the frequency display: spectra, scale, group-delay curve and draggable readout, on one
 * logarithmic axis with 8 units left free at either end. Spectrum::update() polls the two analysis
 * blocks, turns a full one into band levels, gives it back and asks for a redraw; paint() only
 * reads those levels. The curve and the readout instead follow the model's value signals, the
 * curve recomputing its filter response in paint(). Sample rates may arrive from another thread
 * and pass through an atomic, while the rest works on the components' own state.
 */
#include "products/ravelon/RavelonWidgets.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Logger.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/ravelon/RavelonModels.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvid::ravelon {

namespace {

constexpr double twoPi = 6.283185307179586;
// Below this mean power a band is empty; NaN compares below it too.
constexpr float powerFloor = 0x1p-20f;

// The mapped value of a parameter with its modulation, within the mapper's range.
template <typename T>
T modulatedValue(const Parameter<T, false>& p)
{
    // Without a mapper there is no range to apply the modulation in, so the plain value is
    // returned.
    if (!p.mapper)
        return p.value;
    // Value and modulation are added in normalised form and may leave 0 to 1, for example 0.9 +
    // 0.3; the clamp brings the result back to the end of the range.
    const T v = p.mapper->fromNormalised(p.normalised + p.modulation);
    return std::clamp(v, p.mapper->min, p.mapper->max);
}

// The fallback follows the same logarithmic law from the constants: 0.5 gives 20 × √1000, about
// 632 Hz.
float frequencyAt(const RavelonEditorModel& model, float normalised)
{
    return model.frequency.mapper ? model.frequency.mapper->fromNormalised(normalised)
                                  : RavelonConstants::frequencyMin *
                                        std::pow(RavelonConstants::frequencyMax / RavelonConstants::frequencyMin, normalised);
}

// The inverse of frequencyAt(): by the fallback, 200 Hz gives ln 10 / ln 1000, one third of the
// axis.
float normalisedOf(const RavelonEditorModel& model, float hz)
{
    return model.frequency.mapper ? model.frequency.mapper->toNormalised(hz)
                                  : std::log(hz / RavelonConstants::frequencyMin) /
                                        std::log(RavelonConstants::frequencyMax / RavelonConstants::frequencyMin);
}

std::shared_ptr<const Image> spectrumPicture()
{
    auto image = imageFromResource(L"wrvl/spectrum.png");
    // Shared by all instances, so a missing picture is logged once rather than for every editor
    // opened.
    static bool reported = false;
    if (!image && !reported) {
        reported = true;
        logWarning(L"Ravelon: the picture \"wrvl/spectrum.png\" is missing or cannot be read; the spectrum stays empty");
    }
    return image;
}

} // namespace

// At width 600 the axis runs from 8 to 592 and its middle falls on 300. The curve, the scale and
// the readout depend on the same 8 and 16.
float axisPosition(float width, float normalised) { return 8.0f + (width - 16.0f) * normalised; }

std::wstring noteName(float hz)
{
    static const wchar_t* const names[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};
    // Counts semitones with 440 Hz as 69; 17.31234 is 12 / ln 2. For 200 Hz the result is about
    // 55.35, rounded to 55, which the lines below turn into G3. Zero and negative input skip the
    // logarithm and count as 0.
    const float c = hz > 0.0f ? 69.0f + 17.31234f * std::log(hz * 0.0022727272f) : 0.0f;
    // Rounded half away from zero; a frequency beyond any octave number still names a note.
    const double rounded = std::round(double(c));
    const int32_t d = std::isfinite(rounded) ? int32_t(std::clamp(rounded, -1.0e6, 1.0e6)) : 0;
    // The second modulo keeps the index within 0 to 11 for numbers below 60: 55 gives −5, then 7,
    // which is G.
    const int32_t name = ((d - 60) % 12 + 12) % 12;
    return std::wstring(names[name]) + std::to_wstring(d / 12 - 1);
}

// ---- Spectrum ----

Spectrum::Spectrum(std::shared_ptr<RavelonEditorModel> model) : model_(std::move(model)), picture_(spectrumPicture())
{
    // The centre line divides the picture into an upper half for the input and a lower half for
    // the output; it is also the greatest level a band can reach.
    centre_ = picture_ ? float(picture_->height()) * 0.5f : 0.0f;
    // A raised-cosine window; counting from n + 1 over 2049 keeps both ends symmetrical and just
    // above zero, so no sample is thrown away.
    for (int32_t n = 0; n < blockSize; ++n)
        window_[size_t(n)] = float(0.5 - 0.5 * std::cos(twoPi * double(n + 1) / 2049.0));
    // One more edge than bands: band i lies between edges i and i + 1. They are kept in hertz, so
    // a new sample rate needs no new edges.
    for (int32_t i = 0; i <= bandCount; ++i)
        edges_[size_t(i)] = model_ ? frequencyAt(*model_, float(i) / float(bandCount)) : 0.0f;
    // The outline holds every column from the start: a paint never grows it.
    for (int32_t i = 0; i < 2 * bandCount; ++i)
        columns_.addRect(Rect{0.0f, 0.0f, 1.0f, 1.0f});
    columns_.reset();
    requestUpdate();
}

Spectrum::~Spectrum() = default;

// Relaxed order is enough because the rate is a single value and no other data depends on its
// arrival. The rounded value that was stored is returned.
float Spectrum::setSampleRate(double rate)
{
    const float stored = float(rate);
    sampleRate_.store(stored, std::memory_order_relaxed);
    return stored;
}

void Spectrum::update()
{
    // A ready flag of 1 marks a full block. It is cleared only after the analysis has read the
    // samples, with release order, so the writer cannot take the block back too early.
    if (model_) {
        const std::shared_ptr<AnalysisBlock>* blocks[2] = {&model_->inputBlock, &model_->outputBlock};
        for (int32_t side = 0; side < 2; ++side) {
            AnalysisBlock* block = blocks[side]->get();
            if (!block || block->ready.load() != 1)
                continue;
            analyzeBlock(block->data.data(), Side(side));
            block->ready.store(0, std::memory_order_release);
            redraw();
        }
    }
    // Asks for the next update even when nothing was ready, which keeps the polling going.
    requestUpdate();
}

void Spectrum::analyzeBlock(const float* samples, Side side)
{
    std::array<float, blockSize> x;
    for (int32_t n = 0; n < blockSize; ++n)
        x[size_t(n)] = samples[n] * window_[size_t(n)];
    fft_.forward(x.data(), x.data());

    // The transform keeps Re X[0..1024] in places 0..1024 and the sine sums of 1..1023 after
    // them; their sign does not matter to the power.
    auto& p = power_[side];
    // The first and the last bin have no sine part, so they are squared alone.
    p[0] = x[0] * x[0];
    for (int32_t k = 1; k < binCount - 1; ++k)
        p[size_t(k)] = x[size_t(k)] * x[size_t(k)] + x[size_t(1024 + k)] * x[size_t(1024 + k)];
    p[1024] = x[1024] * x[1024];
    // Reading outside the bins yields zero, so the interpolation below needs no edge cases at
    // either end.
    const auto at = [&p](int64_t k) { return k >= 0 && k < binCount ? p[size_t(k)] : 0.0f; };

    const float fs = sampleRate();
    auto& levels = levels_[side];
    for (int32_t i = 0; i < bandCount; ++i) {
        // 2050 rather than 2048: the display's band map, kept as it always was.
        const float b = edges_[size_t(i)] * 2050.0f / fs;
        const float c = edges_[size_t(i + 1)] * 2050.0f / fs;
        // Bands reaching past bin 1024 are skipped and keep the level they had. The negated tests
        // also catch the infinite or NaN positions that a zero rate would give.
        if (!(b <= 1024.0f) || !(c <= 1024.0f))
            continue;
        float mean;
        // A band at least one bin wide takes the mean power over its width. From 10.5 to 13.25,
        // the end pieces are 0.5 and 0.25 wide, trapezoids cover 11 to 13, and the area is divided
        // by 2.75.
        if (c - b >= 1.0f) {
            const int64_t ib = int64_t(b), ic = int64_t(c);
            const float fb = b - float(ib), fc = c - float(ic);
            const float vb = at(ib) * (1.0f - fb) + at(ib + 1) * fb;
            const float vc = at(ic) + fc * (at(ic + 1) - at(ic));
            float area = vb * (1.0f - fb) + vc * fc;
            for (int64_t k = ib + 1; k <= ic - 1; ++k)
                area += 0.5f * (at(k) + at(k + 1));
            mean = area / (c - b);
        } else {
            // A narrower band, as at the low end, reads one value at its middle from a cubic
            // through four neighbouring bins. This avoids steps between bands that share a bin; a
            // slight undershoot below zero fails the floor test that follows.
            const float centreBin = 0.5f * (b + c);
            const int64_t m = int64_t(centreBin);
            const float t = centreBin - float(m);
            const float p0 = at(m - 1), p1 = at(m), p2 = at(m + 1), p3 = at(m + 2);
            const float a1 = 0.5f * (p2 - p0);
            const float a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
            const float a3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
            mean = p1 + t * (a1 + t * (a2 + t * a3));
        }
        float level = 0.0f;
        if (mean >= powerFloor) {
            // The display spans 35 dB, from −35 at the centre line to 0 at full height. The tilt
            // adds up to nearly 30 dB towards the high bands. In band 0 a mean power of 10000
            // gives 40 − 60 = −20 dB, about 0.43 of the half height.
            const float db = 10.0f * std::log10(mean) + 30.0f * float(i) / float(bandCount) - 60.0f;
            level = std::clamp(centre_ * (1.0f + db / 35.0f), 0.0f, centre_);
        }
        levels[size_t(i)] = level;
    }
}

void Spectrum::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    drawnColumns_ = 0;
    if (!picture_)
        return;
    Paint paint;
    paint.setAlpha(64);
    const int32_t wp = picture_->width();
    const Matrix device = canvas.getTotalMatrix();
    // Each column samples the picture where it lies, and none overlaps another: one draw
    // through their outline lays every pixel as one draw per column does, without the
    // per-draw setup that dominated the paint. The outline is built of the device pixels each
    // column's own unsmoothed draw would cover, so shared edges off the pixel grid fall the
    // same way. The sampler steps through the picture in 1/65536 pixels from where each draw
    // starts: only where that step is exact (scales 1, 2, 4) does one long draw sample the
    // same points as many short ones; elsewhere the columns are drawn one by one.
    const auto exactStep = [](float scale) {
        // At scale 2 the step is 32768, a whole number; at 1.5 it is 43690.67, so the columns are
        // then drawn singly.
        const double step = 65536.0 / double(scale);
        return scale > 0 && step == std::floor(step);
    };
    const bool outlined =
        device.skewX == 0 && device.skewY == 0 && exactStep(device.scaleX) && exactStep(device.scaleY);
    columns_.reset();
    // The pixel edge a draw without smoothing snaps a device position to: the nearest, halves
    // going down, after the 1/256 pixel grid of the drawing layer.
    const auto snap = [](double position) {
        // Position 10.5 becomes 2688 and snaps to 10; 10.51 becomes 2691 and snaps to 11.
        const double fixed = std::nearbyint(position * 256.0);
        return float(std::floor((fixed + 127.0) / 256.0));
    };
    // Source and destination are the same rectangle, so a column uncovers its own part of the
    // picture instead of stretching it. It is either drawn at once or added to the outline in
    // device pixels.
    const auto column = [&](float left, float top, float right, float bottom) {
        ++drawnColumns_;
        const Rect r{left, top, right, bottom};
        if (!outlined) {
            canvas.drawImageRect(*picture_, r, r, Sampling::Linear, &paint, SrcRectConstraint::Fast);
            return;
        }
        const float x0 = snap(double(device.scaleX) * left + device.transX);
        const float x1 = snap(double(device.scaleX) * right + device.transX);
        const float y0 = snap(double(device.scaleY) * top + device.transY);
        const float y1 = snap(double(device.scaleY) * bottom + device.transY);
        // Columns that snap to no pixels are left out of the outline, though drawnColumns_ has
        // counted them.
        if (x1 > x0 && y1 > y0)
            columns_.addRect(Rect{x0, y0, x1, y1});
    };
    for (int32_t i = 0; i < bandCount; ++i) {
        // Whole-number division gives neighbouring bands a common edge without gaps; a picture
        // with fewer pixels than bands yields some columns of zero width.
        const float x0 = float(wp * i / bandCount), x1 = float(wp * (i + 1) / bandCount);
        const float a = levels_[Input][size_t(i)], b = levels_[Output][size_t(i)];
        if (a > 0.0f)
            column(x0, centre_ - a, x1, centre_);
        if (b > 0.0f && x1 - x0 >= 1.0f)
            column(x0, centre_, x1, centre_ + b);
    }
    // Empty when no band has a level, and also when the columns have already been drawn one by
    // one.
    if (columns_.isEmpty())
        return;
    const Rect whole{0.0f, 0.0f, float(wp), float(picture_->height())};
    canvas.save();
    // The outline is in device pixels, so the clip is set under the identity matrix. The original
    // matrix must return before the picture is drawn, and restore() finally removes the clip.
    canvas.resetMatrix();
    canvas.clipPath(columns_);
    canvas.setMatrix(device);
    canvas.drawImageRect(*picture_, whole, whole, Sampling::Linear, &paint, SrcRectConstraint::Fast);
    canvas.restore();
}

// ---- SpectrumScale ----

SpectrumScale::SpectrumScale(std::shared_ptr<RavelonEditorModel> model) : model_(std::move(model))
{
    // Opaque, as the scale is the lowest layer of the window's display.
    setBackgroundColor(0xff000000);
}

SpectrumScale::~SpectrumScale() = default;

void SpectrumScale::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!model_)
        return;
    const float w = size().width, h = size().height, c = h * 0.5f;
    Paint paint;
    paint.setColor(0x20ffffff);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(0);
    paint.setAntiAlias(false);
    canvas.drawLine(0, c, w, c, paint);
    // Ticks stand at 1 to 9 times 10, 100, 1000 and 10000 Hz, above the centre line.
    for (float decade = 10.0f; decade <= 10000.0f; decade *= 10.0f) {
        for (int32_t k = 1; k <= 9; ++k) {
            const float x = axisPosition(w, normalisedOf(*model_, decade * float(k)));
            canvas.drawLine(x, c, x, c - 20.0f, paint);
        }
    }
    // Ticks below the line mark the note C by octaves, from 32.7 Hz (C1) to about 16742 Hz (C10).
    for (int32_t p = -3; p <= 6; ++p) {
        const float x = axisPosition(w, normalisedOf(*model_, 261.6f * std::ldexp(1.0f, p)));
        canvas.drawLine(x, c, x, c + 20.0f, paint);
    }
}

// ---- PhaseCurve ----

PhaseCurve::PhaseCurve(std::shared_ptr<RavelonEditorModel> model) : model_(std::move(model))
{
    if (model_) {
        const auto self = tracker();
        model_->frequency.onValueChanged.connect(self, [this] { redraw(); });
        model_->pinch.onValueChanged.connect(self, [this] { redraw(); });
        model_->amount.onValueChanged.connect(self, [this] { redraw(); });
    }
    // The rendering is cached, so a changed value needs the redraw() calls connected above to
    // become visible.
    setCacheRendering(true);
}

PhaseCurve::~PhaseCurve() = default;

void PhaseCurve::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    ++paintCount_;
    pointsDrawn_ = 0;
    const float w = size().width, h = size().height;
    // The axis divides by W − 16: too narrow a curve has no axis to lie on.
    if (!model_ || !(w > 16.0f))
        return;
    const RavelonEditorModel& model = *model_;
    // The curve shows the modulated values, while the readout's text and marker follow the
    // unmodulated frequency.
    const float f0 = modulatedValue(model.frequency);
    const float q = modulatedValue(model.pinch);
    const int32_t stages = modulatedValue(model.amount);
    const float a = model.amount.mapper ? model.amount.mapper->toNormalised(stages)
                                        : float(stages) / float(RavelonConstants::maxSections);

    // The curve is computed for a fixed rate of 80000 Hz, since 1.25e-5 is 1/80000, so its shape
    // does not depend on the host's rate. At the top of the range, 20000 Hz gives 0.25, well under
    // the 0.499 limit.
    const double w0 = twoPi * std::min(double(f0) * 1.25e-5, 0.499);
    const double alpha = std::sin(w0) / (2.0 * double(q));
    const double a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
    const double a2 = (1.0 - alpha) / (1.0 + alpha);
    // The angle of the all-pass response, in (−2π, 0].
    const auto phase = [a1, a2](double omega) {
        const std::complex<double> z1 = std::polar(1.0, omega), z2 = std::polar(1.0, 2.0 * omega);
        // Numerator and denominator have the same coefficients in reverse order, so the magnitude
        // is 1 and only the angle matters.
        const std::complex<double> num = a2 * z2 + a1 * z1 + 1.0;
        const std::complex<double> den = z2 + a1 * z1 + a2;
        const std::complex<double> t = num / den;
        double phi = std::atan2(t.imag(), t.real());
        // atan2 jumps from −π to π where the response turns half way, which is at the tuned
        // frequency. Moving positive angles down by 2π keeps the phase continuous there, or the
        // difference taken below would show a false spike.
        if (t.imag() > 0.0)
            phi -= twoPi;
        return phi;
    };

    std::array<float, pointCount> g;
    float peak = 0.0f;
    for (int32_t j = 0; j < pointCount; ++j) {
        const float x = float(j) * w / float(pointCount);
        // Undoes axisPosition(). Points in the outer 8 units give normalised values just below 0
        // or above 1, so the curve runs on to the edges.
        const float fj = frequencyAt(model, (x - 8.0f) / (w - 16.0f));
        const double omega = double(fj) * double(7.853981515e-5f);
        // The fall in phase over a small step approximates the group delay. The factor in front is
        // equal for all points and cancels when the curve is divided by its peak.
        float gj = float(double(f0) * 0.0125 * (phase(omega) - phase(omega + 1e-4)));
        if (!std::isfinite(gj))
            gj = 0.0f;
        g[size_t(j)] = gj;
        peak = std::max(peak, gj);
    }
    // No peak to normalise to: the flat foot line.
    const float lift = peak > 0.0f && std::isfinite(peak) ? 0.8f * std::sqrt(a) / peak : 0.0f;
    path_.reset();
    for (int32_t j = 0; j < pointCount; ++j) {
        const float y = h * (0.9f - lift * g[size_t(j)]);
        y_[size_t(j)] = y;
        const float x = float(j) * w / float(pointCount);
        if (j == 0)
            path_.moveTo(x, y);
        else
            path_.lineTo(x, y);
    }
    pointsDrawn_ = pointCount;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(2);
    paint.setColor(getStyle<styles::ActiveColor>());
    canvas.drawPath(path_, paint);
}

// ---- FrequencyBar ----

FrequencyBar::FrequencyBar() { setMouseEnabled(false); }

void FrequencyBar::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float h = size().height;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::ActiveColor>());
    // Two triangles pointing down flank the line at 6.5. They are filled before the same paint is
    // switched to stroking for the line.
    Path pennants;
    pennants.moveTo(8, 1);
    pennants.lineTo(13, 1);
    pennants.lineTo(8, 7);
    pennants.close();
    pennants.moveTo(5, 1);
    pennants.lineTo(0, 1);
    pennants.lineTo(5, 7);
    pennants.close();
    canvas.drawPath(pennants, paint);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(0);
    canvas.drawLine(6.5f, 1, 6.5f, h - 1, paint);
}

// ---- FrequencyReadout ----

FrequencyReadout::FrequencyReadout(std::shared_ptr<RavelonEditorModel> model)
    : model_(std::move(model)), valueLabel_(std::make_shared<Label>()), noteLabel_(std::make_shared<Label>()),
      marker_(std::make_shared<FrequencyBar>()), overlay_(std::make_shared<UIComponent>())
{
    setMouseEnabled(true);
    // The labels and the marker must not catch the mouse; drags and clicks belong to the readout
    // as a whole.
    setMouseChildren(false);
    valueLabel_->setMarginTop(4);
    addChild(valueLabel_);
    noteLabel_->setMarginBottom(4);
    addChild(noteLabel_);
    marker_->setFixedWidth(FrequencyBar::markerWidth);
    marker_->setMarginTop(0);
    marker_->setMarginBottom(0);
    addChild(marker_);

    const auto self = tracker();
    if (model_) {
        std::shared_ptr<Parameter<float, false>> frequency = shareModelMember(model_, model_->frequency);
        model_->frequency.onValueChanged.connect(self, [this] { updateReadout(); });
        dragHandler.attach(self);
        dragHandler.setClampDragValue(false);
        dragHandler.setParameter(frequency);
        contextHandler.attach(self);
        contextHandler.setParameter(frequency, nullptr);
        modulationHandler.setParameter(frequency);
        // A change of highlight starts the updates; update() then keeps itself going for as long
        // as the highlight lasts.
        modulationHandler.onHighlightChanged.connect(self, [this](UIComponent&, bool) { requestUpdate(); });
        modulationHandler.attach(self);
    }
    overlay_->setMargins(0, 0, 0, 0);
    overlay_->setMouseEnabled(false);
    // Added last, so the highlight colour covers the labels and the marker.
    addChild(overlay_);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeLeftRight));
    // Sets the texts straight away; the placement is worked out again once the bounds are
    // committed.
    updateReadout();
}

FrequencyReadout::~FrequencyReadout()
{
    modulationHandler.detach();
    dragHandler.detach();
    contextHandler.detach();
}

// Runs on value changes and on bounds changes, since the text depends on the value and the
// placement on both.
void FrequencyReadout::updateReadout()
{
    if (!model_)
        return;
    const Parameter<float, false>& frequency = model_->frequency;
    setLabelTextWhenChanged(*valueLabel_, frequency.getText());
    setLabelTextWhenChanged(*noteLabel_, noteName(frequency.value));

    const float w = size().width;
    // The axis needs more than its two 8-unit ends.
    const bool placed = w > 16.0f;
    marker_->setVisibility(placed ? Visible : Hidden);
    if (!placed)
        return;
    const float n = frequency.getNormalised();
    const float h = (w - 16.0f) * n;
    for (const auto& label : {valueLabel_, noteLabel_}) {
        // The labels switch sides at the middle of the axis so they have room. At width 600, 0.25
        // puts the marker at 154 and the labels start at 164; 0.75 puts it at 446 and they end at
        // 436.
        if (n > 0.5f) {
            label->setMarginLeft(0);
            label->setMarginRight(w + 2.0f - h);
            label->setHorizontalAlignment(End);
            label->setTextAlignment(Label::Right);
        } else {
            label->setMarginLeft(h + 18.0f);
            label->setMarginRight(0);
            label->setHorizontalAlignment(Start);
            label->setTextAlignment(Label::Left);
        }
    }
    const float s = pixelScale();
    // The axis position is rounded in device pixels before half the marker's width is taken off:
    // at scale 2, 154.3 becomes 154.5. This keeps the marker from shimmering as it moves.
    marker_->setMarginLeft(std::round(s * (h + 8.0f)) / s - FrequencyBar::markerWidth * 0.5f);
}

void FrequencyReadout::update()
{
    if (modulationHandler.isSourceHighlighted() || modulationHandler.isTargetHighlighted()) {
        // The pulse becomes the top byte of the modulation colour: 0.5 gives 127. The cap at 255
        // keeps a larger pulse from spilling out of that byte.
        const uint32_t alpha = uint32_t(std::floor(modulationHandler.highlightPulse() * 255.0f));
        overlay_->setBackgroundColor((themePalette().modulation & 0x00ffffffu) | (std::min(alpha, 255u) << 24));
        requestUpdate();
    } else {
        // Clears the colour and asks for no further update, so the animation ends here.
        overlay_->setBackgroundColor(0);
    }
}

void FrequencyReadout::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // At width 600 one unit of drag is 1/584 of the range, which keeps the marker under the
    // pointer. Labels and marker are placed again because their margins depend on the width.
    if (flags.contains(DirtyFlags::bounds)) {
        const float w = size().width;
        // Too narrow for an axis: a drag then moves nothing.
        dragHandler.setPixelSteps(w > 16.0f ? 1.0f / (w - 16.0f) : 0.0f, 0.0f);
        updateReadout();
    }
}

} // namespace corvid::ravelon
