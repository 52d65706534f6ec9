#include "products/graphiceq/ui/GraphicEqAxes.h"

#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <array>
#include <cmath>

namespace corvid::graphiceq {

namespace {

constexpr std::array<const wchar_t*, kBands> shortBandTexts = {
    L"20",  L"25",  L"31.5", L"40",   L"50", L"63", L"80",  L"100", L"125", L"160", L"200",
    L"250", L"315", L"400",  L"500",  L"630", L"800", L"1k", L"1.25k", L"1.6k", L"2k", L"2.5k",
    L"3.15k", L"4k", L"5k",  L"6.3k", L"8k", L"10k", L"12.5k", L"16k", L"20k"};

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

} // namespace

std::wstring bandShortText(int band)
{
    if (band < 0 || band >= kBands)
        return {};
    return shortBandTexts[static_cast<size_t>(band)];
}

std::wstring bandLongText(int band)
{
    std::wstring text = bandShortText(band);
    if (text.empty())
        return text;
    if (text.back() == L'k') {
        text.pop_back();
        return text + L" kHz";
    }
    return text + L" Hz";
}

std::wstring noteName(float frequency, bool withCents)
{
    const float n = noteNumber(frequency);
    const long k = std::lround(n);
    long pitchClass = (k - 60) % 12;
    if (pitchClass < 0)
        pitchClass += 12;
    const long octave = k / 12 - 1;
    std::wstring text = noteNames[static_cast<size_t>(pitchClass)] + std::to_wstring(octave);
    if (withCents) {
        const long cents = std::lround((n - static_cast<float>(k)) * 100.0f);
        text += cents >= 0 ? L" +" : L" ";
        text += std::to_wstring(cents);
    }
    return text;
}

std::wstring FrequencyFormatter::format(double, double step)
{
    if (!(step >= 0.0 && step < kBands))
        return {};
    return bandShortText(static_cast<int>(step));
}

std::wstring NoteAxisFormatter::format(double value, double)
{
    return noteName(static_cast<float>(value), false);
}

FrequencyAxis::FrequencyAxis() : LogarithmicAxis(bandPositionToFrequency(-0.25f), bandPositionToFrequency(30.25f))
{
    setZoomLimits(0.0, 20.0);
    setFormatter(std::make_shared<FrequencyFormatter>());
}

FrequencyAxis::~FrequencyAxis() = default;

std::vector<AxisTick> FrequencyAxis::ticks(double minSpacing) const
{
    std::vector<AxisTick> result;
    if (!usableSpacing(minSpacing))
        return result;
    const int step = minSpacing > 0.1 ? 2 : 1;
    result.reserve(kBands);
    for (int band = 0; band < kBands; band += step) {
        const double value = graphicEqBandFrequency(band);
        result.emplace_back(getFormatter(), toNormalised(value), value, static_cast<double>(band), true);
    }
    return result;
}

GainAxis::GainAxis() : LinearAxis(-GraphicEqConstants::axisLimit, GraphicEqConstants::axisLimit)
{
    setZoomLimits(0.0, 20.0);
    setSymmetry(0.0, 0.01);
    resetToDefault();
    auto formatter = std::make_shared<DefaultAxisFormatter>();
    formatter->setShowPlusSign(true);
    setFormatter(formatter);
}

GainAxis::~GainAxis() = default;

void GainAxis::setModel(std::shared_ptr<GraphicEqEditorModel> model) { model_ = std::move(model); }

void GainAxis::resetToDefault()
{
    float m = 8.5f;
    if (model_) {
        for (int band = 0; band < kBands; ++band) {
            for (const auto* set : {&model_->bandsA, &model_->bandsB}) {
                const float gain = (*set)[static_cast<size_t>(band)].gain.value;
                if (std::isfinite(gain))
                    m = std::max(m, std::fabs(1.1f * gain));
            }
        }
    }
    setVisibleRange(-m, m);
}

std::vector<AxisTick> GainAxis::ticks(double minSpacing) const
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

} // namespace corvid::graphiceq
