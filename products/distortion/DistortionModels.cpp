/*
 * Describes the distortion's parameters to the editor and to the processing side. The shared table
 * fixes which entries exist and in what order. The editor model gives its six own parameters their
 * titles, defaults, ranges and texts, while the processing model sets up six matching states with
 * mappers of its own. Both constructors end by binding to the table by position, so drive, bias,
 * spread, type, dynamics, mix is an order they must share. Defaults and ranges are written once
 * per side and have to be changed together.
 */
#include "products/distortion/DistortionModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid::distortion {

namespace {

// Indexed by DistortionConstants::Type, so the order must follow the enum. Raising typeCount
// without adding a name would leave a null pointer at the end, from which no string can be built.
constexpr std::array<const wchar_t*, DistortionConstants::typeCount> kTypeNames = {
    L"Overdrive", L"Saturate", L"Foldback", L"Sine", L"Hard Clip", L"Quantize"};

// The type's name; typed text picks the first type whose lower-case name begins with it
// ("s" is Saturate, "si" Sine), and Overdrive when none does.
class TypeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override
    {
        // The range test comes before the cast, since −1 as a size_t would index far outside the
        // array. Values such as −1 or 6 give an empty text.
        return value >= 0 && value < DistortionConstants::typeCount ? kTypeNames[static_cast<size_t>(value)]
                                                                    : std::wstring();
    }

    int32_t parse(const std::wstring& text) const override
    {
        // Both sides are lowered, so case doesn't matter: "HA" fails on indices 0 to 3 and returns
        // 4, Hard Clip. Text longer than a name, such as "saturated", matches none.
        const std::wstring typed = toLower(text);
        for (int32_t i = 0; i < DistortionConstants::typeCount; ++i)
            if (startsWith(toLower(kTypeNames[static_cast<size_t>(i)]), typed))
                return i;
        return DistortionConstants::Overdrive;
    }
};

} // namespace

const ProductParameterTable& distortionParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and kept for the life of the process. Initialisation of a local
    // static is thread-safe, so simultaneous first calls still share one table.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtdt"));
        b.defaults(enabled);
        // "Enabled" sits at position 0, so own parameter i lands at i + 1: type is own 3 and
        // position 4, as DistortionIndex::type expects.
        for (int32_t i = 0; i < 6; ++i)
            b.own(i);
        // The host list names seven entries, "Enabled" and the six own ones, in the same order as
        // the complete list. The entries chained on below are not added to it.
        std::vector<ParameterEntry> host{S{S::Group::defaults, enabled}};
        for (int32_t i = 0; i < 6; ++i)
            host.push_back(S{S::Group::own, i});
        // The order of this chain sets the positions after the own parameters and the save order,
        // so moving a call shifts the entries that follow.
        return b.global(activeModulations)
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
            .host(std::move(host))
            .build();
    }();
    return table;
}

DistortionEditorModel::DistortionEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(distortionParameterTable(), descriptor, context)
{
    using C = DistortionConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto driveRange = std::make_shared<ExponentialMapper<float>>(C::driveMin, C::driveMax, 0.0f);
    // Drive is stored as linear gain and shown in decibels, so the default of 1.0 reads as 0 dB.
    static const auto driveText = std::make_shared<DbFormatter<float>>();
    static const auto biasRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto typeRange = std::make_shared<EnumMapper<C::Type>>(C::typeCount);
    static const auto typeText = std::make_shared<TypeFormatter>();
    drive.setup(L"Drive", 1.0f, driveRange, driveText, true,
                L"The drive setting will boost the input signal, causing a heavier distortion.", false, 1, 2, true);
    bias.setup(L"Bias", 0.0f, biasRange, percentText, true,
               L"The bias will add a DC offset to the signal before distorting. Adding some bias can prevent the "
               L"distorted audio from sounding hollow and uninteresting.",
               false, 1, 2, true);
    spread.setup(L"Spread", 0.0f, unitRange, percentText, true,
                 L"The spread will add different amount of bias to the left and right channels. This can give some "
                 L"nice and subtle stereo widening.",
                 false, 1, 2, true);
    type.setup(L"Type", C::Overdrive, typeRange, typeText, false,
               L"The flavor of distortion. Select between overdrive, saturate, foldback, sine, hard clip and quantize.",
               false, 1, 2, true);
    dynamics.setup(L"Dynamics", 0.0f, unitRange, percentText, true,
                   L"A common problem with distortion is that it can remove the dynamic content of the input signal, "
                   L"forcing the output to maximum volume. Turn up this knob to preserve the dynamics of the input.",
                   false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // The place in this list is the own index used by the table, so type must stay fourth to match
    // b.own(3).
    bindTable({&drive, &bias, &spread, &type, &dynamics, &mix});
}

DistortionEditorModel::~DistortionEditorModel() = default;


DistortionDspModel::DistortionDspModel(HostContext)
{
    using C = DistortionConstants;
    // The state keeps a pointer to its mapper, not a copy. Both are members of this model, with
    // the mappers declared first, so they are built before the states and destroyed after them.
    // One flag sets ramping and modulation together, which leaves type with neither.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool continuous) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = continuous;
        s.modulated = continuous;
    };
    // These starting values repeat the editor's defaults: 1 for drive and mix, 0 for bias, spread
    // and dynamics, and Overdrive for type.
    init(drive, driveMapper, toRawData(1.0f), true);
    init(bias, biasMapper, toRawData(0.0f), true);
    init(spread, spreadMapper, toRawData(0.0f), true);
    // The processor switches the shaper at a sub-block and ramps the bias into it.
    init(type, typeMapper, toRawData(int32_t{C::Overdrive}), false);
    init(dynamics, dynamicsMapper, toRawData(0.0f), true);
    init(mix, mixMapper, toRawData(1.0f), true);
    distortionParameterTable().bind(*this, {&drive, &bias, &spread, &type, &dynamics, &mix}, defaults, globals);
}

DistortionDspModel::~DistortionDspModel() = default;

} // namespace corvid::distortion
