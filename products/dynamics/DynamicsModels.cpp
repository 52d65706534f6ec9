/*
 * Sets up the parameters of a two-threshold dynamics processor twice, once for the editor and once
 * for the audio side, and ties both to one table of positions. The table refers to parameters by
 * own number, which is a place in the list that each constructor binds, so the two lists must keep
 * the same order. Starting values are also written in both constructors and have to agree. Ratios
 * are held as output slopes, and RatioFormatter turns them into text and back.
 */
#include "products/dynamics/DynamicsModels.h"

#include "engine/core/NumberText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace corvid::dynamics {

namespace {

using C = DynamicsConstants;

// A ratio term: the first number in it, or nothing when it holds no digit.
std::optional<float> ratioTerm(const std::wstring& text)
{
    // Text without a digit is turned away before parseNumber sees it, so "abc" yields no value
    // instead of whatever parseNumber would make of it.
    if (std::none_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return std::nullopt;
    return parseNumber<float>(text);
}

std::shared_ptr<RawFormatter<float>> dynamicsDbFormatter()
{
    return std::make_shared<RawFormatter<float>>(false, 1, L"dB");
}

} // namespace

// Built once, on the first call, and shared by both models. The order of the builder calls must
// match DynamicsIndex: ten own entries at 0 to 9, the globals from 10, the defaults from 416, then
// Attack at 421 and Knee at 422.
const ProductParameterTable& dynamicsParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtot"));
        // In Gain, Out Gain, Low Threshold, Low Ratio, High Threshold, High Ratio, Release,
        // Mix, In VU, Gain.
        for (int32_t own : {0, 1, 2, 3, 4, 5, 7, 9, 10, 11})
            b.own(own);
        for (int32_t g = 0; g < GlobalsEditorModel::globalParameterCount; ++g)
            b.global(g);
        b.defaults(enabled).defaults(minimized).defaults(lowPrecisionWorkaround).defaults(heldState).defaults(locked);
        // Appending these two leaves the positions before them unchanged. It also makes own
        // numbers differ from positions: Release is own number 7 at position 6, while Attack is
        // number 6 at position 421.
        b.own(6).own(8); // Attack and Knee came later
        // The host list has its own order and leaves out the two meters, own numbers 10 and 11.
        b.host({S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2}, S{S::Group::own, 3},
                S{S::Group::own, 4}, S{S::Group::own, 5}, S{S::Group::own, 7}, S{S::Group::own, 9},
                S{S::Group::defaults, enabled}, S{S::Group::own, 6}, S{S::Group::own, 8}});
        return b.build();
    }();
    return table;
}

std::wstring RatioFormatter<float>::format(float value) const
{
    // Zero has to be caught first, since the last line divides by the value.
    if (value == 0.0f)
        return L"Inf:1";
    if (value > 1.0f)
        return L"1:" + formatSignificant(false, 2, L"", false, false, value);
    // A slope of 0.25 becomes 1 / 0.25 = 4, shown as 4.0:1.
    return formatSignificant(false, 2, L"", false, false, 1.0 / static_cast<double>(value)) + L":1";
}

std::optional<float> RatioFormatter<float>::tryParse(const std::wstring& text) const
{
    std::size_t at = text.find(L':');
    if (at == std::wstring::npos)
        at = text.find(L'/');
    if (at == std::wstring::npos) {
        // A lone number is the first term of a ratio whose second term is 1.
        const std::optional<float> first = ratioTerm(text);
        return first ? std::optional<float>(1.0f / *first) : std::nullopt;
    }
    const std::wstring left = trim(text.substr(0, at));
    const std::wstring right = trim(text.substr(at + 1));
    // With nothing after the separator the first term is the slope itself, so "4:" gives 4 where a
    // lone "4" gives 0.25.
    if (right.empty())
        return ratioTerm(left);
    // Tested before the terms are read, because ratioTerm would refuse "inf" for having no digit.
    if (toLower(left) == L"inf")
        return 0.0f;
    const std::optional<float> first = ratioTerm(left);
    const std::optional<float> second = ratioTerm(right);
    if (!first || !second)
        return std::nullopt;
    // The second term is divided by the first: "4:1" gives 1 / 4 = 0.25 and "1:2" gives 2.
    return *second / *first;
}

float RatioFormatter<float>::parse(const std::wstring& text) const
{
    return tryParse(text).value_or(std::numeric_limits<float>::infinity());
}

DynamicsEditorModel::DynamicsEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(dynamicsParameterTable(), descriptor, context)
{
    auto linear = [](float min, float max) { return std::make_shared<LinearMapper<float>>(min, max); };
    auto exponential = [](float first, float last) {
        return std::make_shared<ExponentialMapper<float>>(first, last, 0.0f);
    };
    auto control = [](Parameter<float, false>& p, const wchar_t* name, float value,
                      std::shared_ptr<ParameterMapper<float>> mapper, std::shared_ptr<ParameterFormatter<float>> format,
                      const wchar_t* help) {
        p.setup(name, value, std::move(mapper), std::move(format), true, help, false, 1, 2, true);
    };
    control(inGain, L"In Gain", 0.0f, linear(C::gainMin, C::gainMax), dynamicsDbFormatter(),
            L"Adjusts gain for the incoming signal.");
    control(outGain, L"Out Gain", 0.0f, linear(C::gainMin, C::gainMax), dynamicsDbFormatter(),
            L"Adjusts gain after compression.");
    // Nothing here keeps the two thresholds in order; DynamicsController does that. The defaults,
    // -30 and -20 dB, start in order.
    control(lowThreshold, L"Low Threshold", C::defaultLowThreshold, linear(C::thresholdMin, C::thresholdMax),
            dynamicsDbFormatter(), L"Low threshold for upwards compression and expansion.");
    // Both ratios start at 1, which makes both slopes of DynamicsCurve zero, so the curve changes
    // no gain until a ratio is moved.
    control(lowRatio, L"Low Ratio", 1.0f, exponential(C::lowRatioAtZero, C::strongestRatio),
            std::make_shared<RatioFormatter<float>>(),
            L"Ratio of upwards compression or expansion below the low threshold.");
    control(highThreshold, L"High Threshold", C::defaultHighThreshold, linear(C::thresholdMin, C::thresholdMax),
            dynamicsDbFormatter(), L"High threshold for downwards compression.");
    control(highRatio, L"High Ratio", 1.0f, exponential(C::highRatioAtZero, C::strongestRatio),
            std::make_shared<RatioFormatter<float>>(), L"Ratio of downwards compression above the high threshold.");
    // Attack and Release are factors on the processor's base times, not times themselves. From 0.2
    // to 5, Release scales 20 ms to between 4 and 100 ms.
    control(attack, L"Attack", 1.0f, exponential(C::timeScaleMin, C::timeScaleMax),
            std::make_shared<PercentFormatter<float>>(), L"Adjusts attack time.");
    control(release, L"Release", 1.0f, exponential(C::timeScaleMin, C::timeScaleMax),
            std::make_shared<PercentFormatter<float>>(), L"Adjusts release time.");
    control(knee, L"Knee", C::defaultKnee, linear(0.0f, C::kneeMax), dynamicsDbFormatter(),
            L"Smoothes the knee of the compression curve across the thresholds.");
    control(mix, L"Mix", 1.0f, linear(0.0f, 1.0f), std::make_shared<PercentFormatter<float>>(),
            L"Dry/wet mix of the effect.");
    inVu.setup(L"In VU", C::inVuMin, linear(C::inVuMin, C::inVuMax), dynamicsDbFormatter(), false, L"", false, 2, 0,
               false);
    gain.setup(L"Gain", -0.0f, linear(C::gainMeterMin, C::gainMeterMax), dynamicsDbFormatter(), false, L"", false, 2,
               0, false);
    // The place in this list is the own number used by the table: Attack is 6 and Release 7.
    // Swapping two entries here would attach each to the other's position.
    bindTable({&inGain, &outGain, &lowThreshold, &lowRatio, &highThreshold, &highRatio, &attack, &release, &knee, &mix,
               &inVu, &gain});
}

DynamicsEditorModel::~DynamicsEditorModel() = default;


DynamicsDspModel::DynamicsDspModel(HostContext)
{
    // Raw values are in real units, such as -30 dB, because the processor reads them without
    // mapping. The state keeps a pointer to a mapper that is a member of this model, so the mapper
    // must stay where it is while the state is used.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw, bool controlled) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        s.ramped = controlled;
        s.modulated = controlled;
    };
    init(inGain, inGainMapper, 0.0f, true);
    init(outGain, outGainMapper, 0.0f, true);
    init(lowThreshold, lowThresholdMapper, C::defaultLowThreshold, true);
    init(lowRatio, lowRatioMapper, 1.0f, true);
    init(highThreshold, highThresholdMapper, C::defaultHighThreshold, true);
    init(highRatio, highRatioMapper, 1.0f, true);
    init(attack, attackMapper, 1.0f, true);
    init(release, releaseMapper, 1.0f, true);
    init(knee, kneeMapper, C::defaultKnee, true);
    init(mix, mixMapper, 1.0f, true);
    init(inVu, inVuMapper, C::inVuMin, false);
    init(gain, gainMapper, -0.0f, false);
    dynamicsParameterTable().bind(*this,
                                  {&inGain, &outGain, &lowThreshold, &lowRatio, &highThreshold, &highRatio, &attack,
                                   &release, &knee, &mix, &inVu, &gain},
                                  defaults, globals);
    // Reserved here so that listing both needs no allocation later on the audio thread.
    outputChanges.reserve(2); // the two meters, each listed at most once per hand-over
}

DynamicsDspModel::~DynamicsDspModel() = default;


} // namespace corvid::dynamics
