/*
 * Labels and scales the two axes of the curve view. Ticks sit at the band frequencies and carry
 * their band index as the tick's step; the formatter turns that index back into text through the
 * band table, so a label does not depend on how the frequency rounds. The gain axis reads the
 * bound model's bands when it is reset.
 */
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
    // Calling back() on an empty string is undefined, so an unknown band leaves here.
    if (text.empty())
        return text;
    if (text.back() == L'k') {
        text.pop_back();
        return text + L" kHz";
    }
    return text + L" Hz";
}

std::wstring FrequencyFormatter::format(double, double step)
{
    // Written as a negated range test so that NaN is refused too; the cast below truncates, 2.9
    // giving band 2.
    if (!(step >= 0.0 && step < kBands))
        return {};
    return bandShortText(static_cast<int>(step));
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

// No model is bound yet, so the first range is ±8.5 dB; binding one later changes nothing until
// the next reset.
GainAxis::GainAxis() : SteppedGainAxis(GraphicEqConstants::axisLimit) { resetToDefault(); }

GainAxis::~GainAxis() = default;

void GainAxis::setModel(std::shared_ptr<GraphicEqEditorModel> model) { model_ = std::move(model); }

void GainAxis::resetToDefault()
{
    float m = 8.5f;
    if (model_) {
        for (int band = 0; band < kBands; ++band) {
            for (const auto* set : {&model_->bandsA, &model_->bandsB}) {
                const float gain = (*set)[static_cast<size_t>(band)].gain.value;
                // Ten percent headroom over the largest magnitude in either set: a band at -20 dB
                // gives ±22, one at 7 dB gives 7.7 and leaves the minimum in place.
                if (std::isfinite(gain))
                    m = std::max(m, std::fabs(1.1f * gain));
            }
        }
    }
    setVisibleRange(-m, m);
}

} // namespace corvid::graphiceq
