/*
 * Defines the compressor's parameters for both sides of the plugin. One table fixes the order of
 * all entries and the host's selection; the editor model attaches names, ranges, texts and
 * defaults, and the processing model attaches raw values and mappers, each binding its nine
 * members to that table in the same order. Two small formatters turn the mode and the ratio into
 * text and back. Three of the nine are meters, which the processor writes and the user does not
 * set. Ranges come from shared constants, but defaults such as ratio 2 are repeated on both sides
 * and must be kept equal.
 */
#include "products/compressor/CompressorModels.h"

#include "engine/core/NumberText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace corvid::compressor {

namespace {

// "RMS", "Peak", "Fast"; typed text picks the first of them it begins, else RMS.
class ModeFormatter : public ParameterFormatter<int32_t>
{
public:
    // A value outside the three modes gives an empty text rather than an error.
    std::wstring format(int32_t value) const override
    {
        switch (value) {
        case CompressorConstants::rms: return L"RMS";
        case CompressorConstants::peak: return L"Peak";
        case CompressorConstants::fast: return L"Fast";
        default: return {};
        }
    }

    int32_t parse(const std::wstring& text) const override
    {
        const std::wstring lower = toLower(text);
        // The test asks whether the option starts with the typed text, not the reverse: "f" gives
        // Fast, but "peaks" matches nothing and falls back to RMS. Empty text begins every option
        // and so gives RMS as well. The options must be written in lower case because the input is
        // lowered first.
        auto begins = [&](const wchar_t* option) { return std::wstring_view(option).starts_with(lower); };
        if (begins(L"rms"))
            return CompressorConstants::rms;
        if (begins(L"peak"))
            return CompressorConstants::peak;
        if (begins(L"fast"))
            return CompressorConstants::fast;
        return CompressorConstants::rms;
    }
};

// Each call makes a new mapper, so Attack and Release do not share one. The range of 1 ms to 500
// ms is exponential, which puts its middle at about 22 ms, close to the default of 23 ms.
std::shared_ptr<ExponentialMapper<float>> compressorTimeMapper()
{
    return std::make_shared<ExponentialMapper<float>>(CompressorConstants::timeMin, CompressorConstants::timeMax, 0.0f);
}

} // namespace

const ProductParameterTable& compressorParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Positions follow the order of these calls and must agree with CompressorIndex. The first
    // seven own entries take 1 to 7, but Current Peak and Current Attenuation come after the slot
    // triples and the configuration version, at 313 and 314. Own numbers therefore say nothing
    // about distance in the full list. The host list leaves out own entries 6 to 8, the meters.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtcp"))
            .defaults(enabled)
            .own(0) // Attack
            .own(1) // Release
            .own(2) // Mode
            .own(3) // Ratio
            .own(4) // Threshold
            .own(5) // Makeup
            .own(6) // Current Gain
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .own(7) // Current Peak
            .own(8) // Current Attenuation
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}, S{S::Group::own, 5}})
            .build();
    return table;
}

std::wstring RatioFormatter<float>::format(float value) const
{
    // The test is on the value, not on the rounded text: 29.96 still prints as "30.0:1", and only
    // 30 or more prints as "Inf:1".
    if (value >= CompressorConstants::ratioMax)
        return L"Inf:1";
    std::wostringstream out;
    out << std::fixed << std::setprecision(1) << value << L":1";
    return out.str();
}

float RatioFormatter<float>::parse(const std::wstring& text) const
{
    // Any capitalisation of "inf" and any ending, such as "Inf:1", gives the top of the range, so
    // the text written by format reads back as the same value.
    if (toLower(text).starts_with(L"inf"))
        return CompressorConstants::ratioMax;
    return parseNumber<float>(text);
}

CompressorEditorModel::CompressorEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(compressorParameterTable(), descriptor, context)
{
    using C = CompressorConstants;
    attack.setup(L"Attack", C::defaultTime, compressorTimeMapper(), std::make_shared<MsFormatter<float>>(), true,
                 L"The attack time is the time it takes to lower the volume when the input volume is over the "
                 L"threshold.",
                 false, 1, 2, true);
    release.setup(L"Release", C::defaultTime, compressorTimeMapper(), std::make_shared<MsFormatter<float>>(), true,
                  L"The release time is the time it takes to return the volume to normal when the input volume is "
                  L"under the threshold.",
                  false, 1, 2, true);
    // The count given to the mapper must equal the number of modes, and the processing model's
    // modeMapper repeats it. A fourth mode needs both changed, as well as the formatter and the
    // branches in the processor.
    mode.setup(L"Mode", C::peak, std::make_shared<EnumMapper<C::Mode>>(3), std::make_shared<ModeFormatter>(), false,
               L"In RMS mode the compressor will measure the volume using the root mean square method, which gives "
               L"an accurate measurement of audio power. In peak mode the compressor will follow the peaks in the "
               L"audio waveform, which makes it more responsive to transients. Fast mode is like Peak, but allows "
               L"for faster reaction.",
               false, 1, 2, true);
    // Only the very top of this range limits. The processor checks the normalised position for
    // that, while the formatter checks for the value 30.
    ratio.setup(L"Ratio", 2.0f, std::make_shared<ExponentialMapper<float>>(C::ratioMin, C::ratioMax, 0.0f),
                std::make_shared<RatioFormatter<float>>(), true,
                L"The ratio decides how much the compressor will reduce the audio volume. At 1:2, for example, the "
                L"volume will be lowered until it is halfway between the input volume and the threshold.",
                false, 1, 2, true);
    // The default of 1.0 is 0 dB, so at first only levels above full scale are reduced, and the
    // make-up factor is 1 whatever its setting.
    threshold.setup(L"Threshold", 1.0f,
                    std::make_shared<ExponentialMapper<float>>(C::thresholdMin, C::thresholdMax, 0.0f),
                    std::make_shared<DbFormatter<float>>(), true,
                    L"The threshold for when the compressor will start lowering the volume.", false, 1, 2, true);
    makeup.setup(L"Makeup", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                 std::make_shared<PercentFormatter<float>>(), true,
                 L"The makeup gain will increase the volume of the output signal to compensate for the loss in "
                 L"overall volume that the compressor causes.",
                 false, 1, 2, true);
    // The two level meters reach 2.0, about +6 dB, so they can show levels somewhat above full
    // scale. The attenuation meter is a gain, ends at 1.0 and starts there, meaning no reduction.
    currentGain.setup(L"Current Gain", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the compressor input's current level.",
                      false, 2, 0, false);
    currentPeak.setup(L"Current Peak", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the compressor input's peak level.",
                      false, 2, 0, false);
    currentAttenuation.setup(L"Current Attenuation", 1.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                             std::make_shared<DbFormatter<float>>(), false,
                             L"Displays the compressor's current attenuation.", false, 2, 0, false);
    addSidechainSelector({ParameterVersionRange{0, C::stateVersion, 2}});
    // The list follows the own() numbers 0 to 8, not the positions in the full table, so the
    // meters stand together here although the table separates them.
    bindTable({&attack, &release, &mode, &ratio, &threshold, &makeup, &currentGain, &currentPeak, &currentAttenuation});
}

CompressorEditorModel::~CompressorEditorModel() = default;


CompressorDspModel::CompressorDspModel(HostContext)
{
    // One flag sets both ramping and modulation: the five continuous controls get both, while Mode
    // and the meters get neither. The state stores the mapper's address, so the mapper must be a
    // member that lives as long as the state.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool controlled) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = controlled;
        s.modulated = controlled;
    };
    init(attack, attackMapper, toRawData(CompressorConstants::defaultTime), true);
    init(release, releaseMapper, toRawData(CompressorConstants::defaultTime), true);
    // Mode is a choice between detectors, with no meaningful value between two of them, and the
    // processor reads it once per block.
    init(mode, modeMapper, toRawData(int32_t{CompressorConstants::peak}), false);
    init(ratio, ratioMapper, toRawData(2.0f), true);
    init(threshold, thresholdMapper, toRawData(1.0f), true);
    init(makeup, makeupMapper, toRawData(0.0f), true);
    init(currentGain, currentGainMapper, toRawData(0.0f), false);
    init(currentPeak, currentPeakMapper, toRawData(0.0f), false);
    init(currentAttenuation, currentAttenuationMapper, toRawData(1.0f), false);
    // The order must be the same as in the editor model's bindTable call, since both are matched
    // to the table by own number. Swapping two entries on one side would connect a control to the
    // wrong state.
    compressorParameterTable().bind(*this,
                                    {&attack, &release, &mode, &ratio, &threshold, &makeup, &currentGain,
                                     &currentPeak, &currentAttenuation},
                                    defaults, globals);
    // Reserving here lets meters be published from the audio thread without the list having to
    // grow; another meter would need a larger number.
    outputChanges.reserve(3); // the three meters, each listed at most once per hand-over
}

CompressorDspModel::~CompressorDspModel() = default;


} // namespace corvid::compressor
