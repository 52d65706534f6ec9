#include "products/EqualizerGraph.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvid {

namespace {

constexpr std::array<const wchar_t*, 12> noteNames = {L"C",  L"C#", L"D",  L"D#", L"E",  L"F",
                                                      L"F#", L"G",  L"G#", L"A",  L"A#", L"B"};

// MIDI-style note number of a frequency, in single precision; 0 for anything unusable.
float noteNumber(float frequency)
{
    if (!(frequency > 0.0f) || !std::isfinite(frequency))
        return 0.0f;
    const float n = std::fma(std::log(frequency * 0.0022727272f), 17.31234f, 69.0f);
    return std::isfinite(n) ? n : 0.0f;
}

bool usableSpacing(double spacing) { return spacing > 0.0 && spacing <= 1.0; }

// Integer division rounding down: note −1 is in octave −2, not −1 as truncation gives.
long floorDiv(long a, long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

} // namespace

std::wstring formatNote(float frequency, bool withCents)
{
    const float n = noteNumber(frequency);
    const long k = std::lround(n);
    long pitchClass = (k - 60) % 12;
    if (pitchClass < 0)
        pitchClass += 12;
    const long octave = floorDiv(k, 12) - 1;
    std::wstring text = noteNames[static_cast<size_t>(pitchClass)] + std::to_wstring(octave);
    if (withCents) {
        const long cents = std::lround((n - static_cast<float>(k)) * 100.0f);
        text += cents >= 0 ? L" +" : L" ";
        text += std::to_wstring(cents);
    }
    return text;
}

std::wstring NoteAxisFormatter::format(double value, double)
{
    return formatNote(static_cast<float>(value), false);
}

std::vector<AxisTick> noteTicks(const Axis& frequencyAxis, double width, const std::shared_ptr<AxisFormatter>& formatter)
{
    std::vector<AxisTick> result;
    if (!(width > 0.0) || !std::isfinite(width))
        return result;
    const float nMin = noteNumber(static_cast<float>(frequencyAxis.getVisibleMin()));
    const float nMax = noteNumber(static_cast<float>(frequencyAxis.getVisibleMax()));
    const double a = std::ceil(static_cast<double>(nMin));
    const double b = std::floor(static_cast<double>(nMax));
    if (a >= b)
        return result;
    const double q = width / (b - a);
    const double t = q > 30.0 ? 1.0 : q > 20.0 ? 4.0 : q > 10.0 ? 6.0 : 12.0;
    const double from = t * std::ceil(a / t);
    const double to = t * std::floor(b / t);
    if (to > from)
        result.reserve(static_cast<size_t>((to - from) / t));
    for (double x = from; x < to && result.size() < Axis::maxTicks; x += t) {
        const float f = 440.0f * std::exp2(static_cast<float>(x) * 0.083333336f - 5.75f);
        result.emplace_back(formatter, frequencyAxis.toNormalised(f), static_cast<double>(f), 0.0, true);
    }
    return result;
}

SteppedGainAxis::SteppedGainAxis(double limit) : LinearAxis(-limit, limit)
{
    setZoomLimits(0.0, 20.0);
    setSymmetry(0.0, 0.01);
    auto formatter = std::make_shared<DefaultAxisFormatter>();
    formatter->setShowPlusSign(true);
    setFormatter(formatter);
}

std::vector<AxisTick> SteppedGainAxis::ticks(double minSpacing) const
{
    std::vector<AxisTick> result;
    if (!usableSpacing(minSpacing))
        return result;
    const double lo = getVisibleMin() - tickEpsilon;
    const double hi = getVisibleMax() + tickEpsilon;
    const double extent = toNormalised(hi) - toNormalised(lo);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(extent > 0.0))
        return result;
    const double s = (hi - lo) * minSpacing / extent;
    double g = 12.0;
    double h = 1.0;
    if (s < static_cast<double>(0.2f)) {
        g = 0.25;
        h = static_cast<double>(0.1f);
    } else if (s < 0.5) {
        g = 0.5;
    } else if (s < 1.0) {
        g = 1.0;
    } else if (s < 3.0) {
        g = 3.0;
    } else if (s < 6.0) {
        g = 6.0;
    }
    const double first = std::ceil(lo / g);
    for (double i = first; i * g <= hi && result.size() < maxTicks; i += 1.0) {
        const double v = i * g;
        result.emplace_back(getFormatter(), toNormalised(v), v, h * g, true);
    }
    return result;
}

void ReferenceSpectrumView::clearHeld()
{
    std::fill(spectrum_.get(), spectrum_.get() + kHalf + 1, kFloor);
    redraw();
}

void ReferenceSpectrumView::mergeHeld(const float* values)
{
    float* bins = spectrum_.get();
    for (int k = 0; k <= kHalf; ++k) {
        const float v = values[k];
        // A value that is not a number or below the floor reads as the floor.
        bins[k] = std::max(bins[k], v >= kFloor && std::isfinite(v) ? v : kFloor);
    }
    redraw();
}

} // namespace corvid
