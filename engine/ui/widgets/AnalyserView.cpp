/*
 * Measures the power spectrum of a ring of samples and draws it as a curve over logarithmic
 * frequency. Elapsed time gathers over the updates until an analysis turns it into decay of the
 * held bins and merges the new powers. Committed changes to the width, frequency range or band
 * settings rebuild tables of band edges; painting reads one level per band from the held bins,
 * maps it to a height and strings the points into one path. The sample rate stays out of the
 * tables and enters when a level is read.
 */
#include "engine/ui/widgets/AnalyserView.h"

#include "engine/core/dsp/AnalysisKernels.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvid {

namespace {

// The 33 entries bound 32 bands, as each becomes a lower edge and the next one closes the band.
// The last is there only for that: times 0.8908987 it puts the final edge at 22000 Hz.
constexpr std::array<float, 33> kThirdOctaveCentres = {
    16,   20,   25,   31.5f, 40,   50,   63,   80,    100,   125,   160,   200,   250,   315,   400,   500,      630,
    800,  1000, 1250, 1600,  2000, 2500, 3150, 4000,  5000,  6300,  8000,  10000, 12500, 16000, 20000, 24694.164f};
constexpr std::array<float, 12> kOctaveCentres = {16,   31.5f, 63,   125,  250,   500,
                                                  1000, 2000,  4000, 8000, 16000, 31112.697f};

// Equal-tempered notes from 15.4 Hz (note 0) to 23.7 kHz (note 127), A4 = 440 Hz at note 58.
const std::array<float, 128>& noteFrequencies()
{
    static const std::array<float, 128> notes = [] {
        std::array<float, 128> n{};
        for (int i = 0; i < 128; ++i)
            n[size_t(i)] = float(440.0 * std::exp2((i - 58) / 12.0));
        return n;
    }();
    return notes;
}

// These are powers, hence 10 and not 20; the floor of 2^-126 comes out near -379.3 dB.
float toDb(float power) { return 10.0f * std::log10(power); }

// A held value as drawn and decayed: records from state or files may hold NaN, infinities or
// negative values, which show as no energy instead of sticking or poisoning their neighbours.
float shown(float power, float floor)
{
    return power >= floor && power <= std::numeric_limits<float>::max() ? power : floor;
}

} // namespace

template <int N>
SpectrumView2<N>::SpectrumView2()
    : spectrum_(std::make_unique<float[]>(kHalf + 1)), window_(dsp::analysisWindow<N>())
{
    std::fill_n(spectrum_.get(), kHalf + 1, kFloor);
    for (auto* table : {&edgeHz_, &edgeX_, &edgeTilt_})
        table->reserve(kMaxBands + 1);
    requestUpdate();
}

template <int N>
void SpectrumView2<N>::analyze(std::span<const float> samples, int32_t start, int32_t stride, int32_t length)
{
    if (length <= 0 || samples.size() < size_t(length))
        return;
    float x[kSize]; // windowed samples, then the transform in place
    const int64_t modulus = length;
    // The C++ remainder keeps the sign, so a second one is needed: with a length of 8, a start of
    // -3 gives -3, then 5. Negative strides turn into equivalent forward steps the same way, -1
    // into 7.
    int64_t index = ((int64_t(start) % modulus) + modulus) % modulus;
    const int64_t step = ((int64_t(stride) % modulus) + modulus) % modulus;
    // In runs that stay inside the span, so the reads need no wrap test of their own.
    for (int j = 0; j < kSize;) {
        const int64_t left = kSize - j;
        // Counts the reads left before the end of the span. With length 10, index 4 and step 3 it
        // is (9 - 4) / 3 + 1 = 2, reading 4 and 7, after which index wraps to 0. A step of 0
        // repeats one sample and must not reach the division.
        const int run = int(step > 0 ? std::min(left, (modulus - 1 - index) / step + 1) : left);
        dsp::readWindowed(samples.data() + index, step, window_ + j, x + j, run);
        j += run;
        index = (index + int64_t(run) * step) % modulus;
    }
    fft_.forward(x, x);

    // The constant is log2(10) / 10, which turns dB into a power of two: 0.5 s at 40 dB per second
    // is 20 dB, a factor of 0.01.
    const float decay = std::exp2(-0.3321928f * sinceAnalysis_ * falloff_);
    dsp::holdPeakPowers(x, kHalf, decay, kFloor, spectrum_.get());
    sinceAnalysis_ = 0.0f;
    redraw();
}

template <int N>
void SpectrumView2<N>::update()
{
    UIComponent::update();
    if (auto attached = ui())
        sinceAnalysis_ += attached->tickDelta();
    requestUpdate();
}

template <int N>
void SpectrumView2<N>::setKeepsPicture(bool on)
{
    keepsPicture_ = on;
    if (!on)
        picture_.clear();
}

template <int N>
void SpectrumView2<N>::render(Canvas& canvas, float scale)
{
    const auto visible = [](uint32_t argb) { return (argb >> 24) != 0; };
    // Adding a stored picture back matches direct painting only if nothing in it replaces pixels,
    // so a visible background, border or shadow rules it out.
    const bool added = blendMode_ == int32_t(BlendMode::Plus) && !visible(backgroundColor())
                       && !(visible(borderColor()) && borderWidth() > 0) && !(shadowSize() > 0);
    if (!keepsPicture_ || !added) {
        picture_.clear();
        UIComponent::render(canvas, scale);
        return;
    }
    picture_.draw(canvas, scale, size().width, size().height, redrawCount(), false, [this](Canvas& c) {
        // Paint returns early when there are no bands, and the area of an earlier frame must not
        // be reported then.
        inked_ = {};
        paintFrame(c);
        return inked_;
    });
}

template <int N>
void SpectrumView2<N>::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The colour is a style: a kept picture would otherwise show the old one.
    if (flags.contains(&typeid(styles::ActiveColor)))
        redraw();
    const bool resized = flags.contains(DirtyFlags::bounds) && size().width != builtWidth_;
    if (resized || flags.contains(&minFrequency_) || flags.contains(&maxFrequency_) ||
        flags.contains(&pixelsPerBand_) || flags.contains(&bandCount_) || flags.contains(&viewMode_))
        rebuildBandTables();
}

template <int N>
void SpectrumView2<N>::rebuildBandTables()
{
    ++tableBuilds_;
    builtWidth_ = size().width;
    // Cleared before the early returns: empty tables are what tells paint there is nothing to
    // draw.
    edgeHz_.clear();
    edgeX_.clear();
    edgeTilt_.clear();
    const float width = size().width;
    const float fmin = minFrequency_, fmax = maxFrequency_;
    // Settings that put the edges nowhere draw nothing.
    if (!(fmin > 0.0f) || !(fmax > fmin) || !std::isfinite(fmax) || !std::isfinite(width))
        return;
    int count = 0;
    switch (viewMode_) {
    case Semitones: count = 127; break;
    case ThirdOctaves: count = 32; break;
    case Octaves: count = 11; break;
    default:
        if (bandCount_ > 0)
            count = std::min(bandCount_, kMaxBands);
        else if (pixelsPerBand_ > 0.0f && std::isfinite(pixelsPerBand_))
            count = int(std::min(width / pixelsPerBand_, float(kMaxBands)));
        break;
    }
    if (count <= 0)
        return;
    const float lnMin = std::log(fmin), lnMax = std::log(fmax);
    for (int i = 0; i <= count; ++i) {
        float hz;
        switch (viewMode_) {
        // Centres move down half a band to become edges: 440 Hz times 2^(-1/24) is about 427.5 Hz.
        // The other two modes use 2^(-1/6) and 2^(-1/2).
        case Semitones: hz = noteFrequencies()[size_t(i)] * 0.9715319f; break;
        case ThirdOctaves: hz = kThirdOctaveCentres[size_t(i)] * 0.8908987f; break;
        case Octaves: hz = kOctaveCentres[size_t(i)] * 0.70710677f; break;
        default: hz = std::exp(lnMin + (lnMax - lnMin) * float(i) / float(count)); break;
        }
        edgeHz_.push_back(hz);
        edgeX_.push_back((std::log(hz) - lnMin) * width / (lnMax - lnMin));
        // Lifts the curve by 4.5 dB per octave; at 1000 Hz the term is +15 dB.
        edgeTilt_.push_back(4.5f * std::log2(hz) - 29.846027f);
    }
}

template <int N>
float SpectrumView2<N>::binsPerHz() const
{
    if (!(sampleRate_ > 0.0) || !std::isfinite(sampleRate_))
        return 0.0f;
    const float factor = float(kSize + 2) * float(1.0 / sampleRate_);
    return std::isfinite(factor) && factor > 0.0f ? factor : 0.0f;
}

template <int N>
float SpectrumView2<N>::bandLevelDb(int32_t band) const
{
    const float* held = spectrum_.get();
    auto s = [held](int k) { return shown(held[k], kFloor); };
    const float perHz = binsPerHz();
    if (band < 0 || band >= bandTableCount() || perHz <= 0.0f)
        return toDb(kFloor);
    const float u0 = edgeHz_[size_t(band)] * perHz;
    const float u1 = edgeHz_[size_t(band) + 1] * perHz;
    if (!(u1 - u0 >= 1.0f)) {
        // Narrower than a bin: cubic Hermite in dB through the bins around the centre.
        // Beyond the spectrum every bin is the floor, so the centre is held near it there.
        if (std::isnan(u0 + u1))
            return toDb(kFloor);
        const float c = std::clamp((u0 + u1) * 0.5f, -4.0f, float(kHalf + 4));
        const float fj = std::floor(c);
        const int j = int(fj);
        const float x = c - fj;
        float y[4];
        for (int m = -1; m <= 2; ++m) {
            const int k = j + m;
            y[m + 1] = toDb(k >= 0 && k <= kHalf ? s(k) : kFloor);
        }
        // Slopes are half the difference between the bins on either side, so neighbouring pieces
        // join without a kink. The cubic meets y[1] at x = 0 and y[2] at x = 1.
        const float s0 = (y[2] - y[0]) * 0.5f, s1 = (y[3] - y[1]) * 0.5f;
        return y[1] + s0 * x + (3.0f * (y[2] - y[1]) - 2.0f * s0 - s1) * x * x +
               (2.0f * (y[1] - y[2]) + s0 + s1) * x * x * x;
    }
    if (viewMode_ == FullResolution) {
        // The largest bin inside, and the interpolated values at both edges.
        const float b = std::max(u0, 0.0f), e = std::min(u1, float(kHalf));
        if (!(b <= e))
            return toDb(kFloor);
        const int i0 = int(b), i1 = int(e);
        // For edges at 3.5 and 6.25 this is the value halfway between bins 3 and 4; bins 4 to 6
        // follow, then the value a quarter of the way from 6 to 7.
        float level = s(i0) + (i0 < kHalf ? (s(i0 + 1) - s(i0)) * (b - float(i0)) : 0.0f);
        for (int k = i0 + 1; k <= i1; ++k)
            level = std::max(level, s(k));
        if (i1 < kHalf)
            level = std::max(level, s(i1) + (s(i1 + 1) - s(i1)) * (e - float(i1)));
        return toDb(level);
    }
    // Band modes: the average, bins at the edges weighted by the part inside the band.
    // Edges beyond the spectrum count only by where they cut it.
    const double f0 = std::floor(double(u0)), f1 = std::floor(double(u1));
    const double a = std::max(f0, -1.0), b = std::min(f1, double(kHalf + 1));
    if (a >= b)
        return toDb(kFloor);
    double sum = 0.0;
    for (int k = int(a) + 1; k <= int(b) - 1; ++k)
        sum += s(k);
    if (f0 > 0.0)
        sum += double(s(int(f0))) * (1.0 - (double(u0) - f0));
    if (f1 <= double(kHalf))
        sum += double(s(int(f1))) * (double(u1) - f1);
    // Reduces to u1 - u0. A band from 10.25 to 12.5 sums 0.75 of bin 10, all of bin 11 and half of
    // bin 12, over 2.25.
    const double weight = (f1 - f0) - (double(u0) - f0) + (double(u1) - f1);
    return toDb(float(sum / weight));
}

template <int N>
void SpectrumView2<N>::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const int count = bandTableCount();
    if (count <= 0 || binsPerHz() <= 0.0f)
        return;
    const float w = size().width, h = size().height;
    const bool bands = viewMode_ != FullResolution;
    path_.reset();
    path_.moveTo(-20.0f, h + 20.0f);
    float lastY = 0.0f;
    float top = h, bottom = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float d = bandLevelDb(i);
        // With the defaults of 6 dB at the top and a range of 70, a tilted level of 6 lands at 0.5
        // and one of -64 at h + 0.5.
        float y = 0.5f - h * (edgeTilt_[size_t(i)] + d - topDb_) / rangeDb_;
        // Keeps NaN and infinities out of the path; NaN goes below the view, where the clip hides
        // it.
        y = std::isnan(y) ? 2.0f * h : std::clamp(y, -h, 2.0f * h);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        const float x = edgeX_[size_t(i)];
        if (i == 0) {
            path_.lineTo(-20.0f, y);
            lastY = y;
        }
        // Runs flat at the previous band's level up to this edge; the next line then steps
        // vertically.
        if (bands)
            path_.lineTo(x, lastY);
        path_.lineTo(x, y);
        lastY = y;
    }
    if (bands)
        path_.lineTo(w, lastY);
    path_.lineTo(w + 20.0f, lastY);
    path_.lineTo(w + 20.0f, h + 20.0f);

    // A fill reaches the bottom; a stroke's mitred corners four half widths past a point.
    const float reach = (strokeEnabled_ ? 2 * strokeWidth_ : 0.0f) + 1;
    inked_ = {-reach, top - reach, w + reach, fillEnabled_ ? h + reach : bottom + reach};

    const uint32_t color = getStyle<styles::ActiveColor>();
    const BlendMode blend = blendModeFromInt(blendMode_);
    // The path closes 20 units outside; only the view's own rectangle shows.
    canvas.save();
    canvas.clipRect(Rect::makeXYWH(0.0f, 0.0f, w, h));
    if (fillEnabled_) {
        if (!gradient_ || gradientColor_ != color || gradientHeight_ != h) {
            const uint32_t rgb = color & 0x00FFFFFFu;
            // Dividing the whole colour and masking leaves a third of the alpha: 0xFF becomes 0x55
            // here and 0x33 for the bottom.
            const uint32_t top = rgb | ((color / 3u) & 0xFF000000u);
            const uint32_t bottom = rgb | ((color / 5u) & 0xFF000000u);
            gradient_ = Gradient::makeLinear({0.0f, 0.0f}, {0.0f, h}, {top, bottom});
            gradientColor_ = color;
            gradientHeight_ = h;
        }
        Paint fill(0xFF000000u);
        fill.setAntiAlias(true);
        fill.setBlendMode(blend);
        fill.setGradient(gradient_);
        canvas.drawPath(path_, fill);
    }
    if (strokeEnabled_) {
        Paint stroke(color);
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(strokeWidth_);
        stroke.setBlendMode(blend);
        stroke.setDash(pathEffect_);
        canvas.drawPath(path_, stroke);
    }
    canvas.restore();
}

// The member definitions live here, so other sources can link only the sizes listed, and the
// header's extern lines have to match.
template class SpectrumView2<11>;
template class SpectrumView2<13>;

} // namespace corvid
