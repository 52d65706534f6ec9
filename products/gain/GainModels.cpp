/*
 * Defines the gain's parameter list, the conversions between its values and text, and the setup of
 * the editor and processing models. Each model's constructor fills its four own parameters, then
 * binds them to the one table from gainParameterTable, which refers to them by their place in the
 * list passed. The gain is stored as linear amplitude on both sides; decibels and percent are ways
 * of writing it.
 */
#include "products/gain/GainModels.h"

#include "engine/core/NumberText.h"
#include "engine/registry/ProductTable.h"

#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <new>

namespace corvid::gain {

namespace {

// The mode's two words; any typed text other than "%" means dB.
class ModeFormatter : public ParameterFormatter<int32_t>
{
public:
    // A value outside the two modes gives an empty text instead of an error.
    std::wstring format(int32_t value) const override
    {
        switch (value) {
        case GainConstants::dB: return L"dB";
        case GainConstants::percent: return L"%";
        default: return {};
        }
    }

    int32_t parse(const std::wstring& text) const override
    {
        std::wstring lower = text;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        return lower == L"%" ? GainConstants::percent : GainConstants::dB;
    }
};

const wchar_t* const vuHelp = L"Displays the current output level.";

} // namespace

// Built on the first call and shared from then on. The numbers given to own() are places in the
// list each model binds: 0 mode, 1 Gain, 2 and 3 the meters. The order of the calls sets the
// positions in the complete list, so the mode, though own parameter 0, comes last, at
// GainIndex::mode. Moving a call shifts the positions after it.
const ProductParameterTable& gainParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtgn"))
            .defaults(enabled)
            .own(1) // Gain
            .own(2) // VU Left
            .own(3) // VU Right
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .own(0) // mode, added last
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 1}, S{S::Group::own, 0}})
            .build();
    return table;
}

// Works on logarithms because the gain's range is exponential: amplitude 1 lies midway between
// gainMin and gainMax and reads 100, gainMax reads 200.
std::wstring BogusPercentFormatter<float>::format(float value) const
{
    const float logMin = std::log(GainConstants::gainMin);
    const float logMax = std::log(GainConstants::gainMax);
    const float p = 200.0f * (std::log(value) - logMin) / (logMax - logMin);
    return formatNumber(false, 1, L"%", p);
}

// The inverse of format, 0.005 being 1/200: 100 gives position 0.5 and amplitude 1, 150 gives
// 0.75, which is +15 dB or about 5.62. The result is not clamped here.
float BogusPercentFormatter<float>::parse(const std::wstring& text) const
{
    const float a = parseNumber<float>(text);
    const float logMin = std::log(GainConstants::gainMin);
    const float logMax = std::log(GainConstants::gainMax);
    return std::exp(std::fma(a * 0.005f, logMax - logMin, logMin));
}

void GainParameter::replaceFormatter(std::shared_ptr<ParameterFormatter<float>> newFormatter)
{
    storeValue([&] { formatter = std::move(newFormatter); });
}

GainEditorModel::GainEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(gainParameterTable(), descriptor, context)
{
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto modeRange = std::make_shared<EnumMapper<GainConstants::Mode>>(2);
    static const auto modeText = std::make_shared<ModeFormatter>();
    static const auto gainRange =
        std::make_shared<ExponentialMapper<float>>(GainConstants::gainMin, GainConstants::gainMax, 0.0f);
    static const auto gainText = std::make_shared<DbFormatter<float>>();
    static const auto meterRange = std::make_shared<LinearMapper<float>>(0.0f, 10.0f);
    static const auto meterText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    static const SharedText modeName = SharedText::intern(L"mode");
    static const SharedText gainName = SharedText::intern(L"Gain");
    static const SharedText vuLeftName = SharedText::intern(L"VU Left");
    static const SharedText vuRightName = SharedText::intern(L"VU Right");
    static const SharedText noneHelp = SharedText::intern(L"None");
    static const SharedText gainHelp =
        SharedText::intern(L"Set how much to increase or decrease the volume, in decibels.");
    static const SharedText meterHelp = SharedText::intern(vuHelp);
    mode.setupInterned(modeName, GainConstants::dB, modeRange, modeText, false, noneHelp, false, 1, 2, true);
    gain.setupInterned(gainName, 1.0f, gainRange, gainText, true, gainHelp, false, 1, 2, true);
    vuLeft.setupInterned(vuLeftName, 0.0f, meterRange, meterText, false, meterHelp, false, 2, 0, false);
    vuRight.setupInterned(vuRightName, 0.0f, meterRange, meterText, false, meterHelp, false, 2, 0, false);
    // The order must match the own() numbers in the table and the list GainDspModel binds; a swap
    // would tie a parameter to another one's entry.
    bindTable({&mode, &gain, &vuLeft, &vuRight});
}

GainEditorModel::~GainEditorModel() = default;


// Starting values and ranges repeat those of GainEditorModel, so change them in both. The states
// point at mappers that are members of this same object, and so are valid only while it lives.
GainDspModel::GainDspModel(HostContext)
{
    mode.raw = toRawData(int32_t{GainConstants::dB});
    mode.mapper = &modeMapper;
    gain.raw = toRawData(1.0f);
    gain.mapper = &gainMapper;
    gain.modulated = true;
    vuLeft.raw = toRawData(0.0f);
    vuLeft.mapper = &vuLeftMapper;
    vuRight.raw = toRawData(0.0f);
    vuRight.mapper = &vuRightMapper;
    gainParameterTable().bind(*this, {&mode, &gain, &vuLeft, &vuRight}, defaults, globals);
    // Reserved up front so that listing them does not allocate on the audio thread.
    outputChanges.reserve(2); // the two meters, each listed at most once per hand-over
}

GainDspModel::~GainDspModel() = default;


} // namespace corvid::gain
