/*
 * Describes the ladder's six own parameters twice, once for the editor and once for audio
 * processing, and binds both descriptions to one shared parameter table. The editor model gives
 * each parameter a title, mapper, formatter and help text, while the processing model holds raw
 * values with pointers to its own mappers. The two sides must agree on ranges, defaults and order,
 * because nothing here checks one against the other.
 */
#include "products/ladder/LadderModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"
#include "products/ParameterLayouts.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvid::ladder {

namespace {

// "Transistor" or "Diode"; typed text is the diode only when it begins "diode" and not "transistor".
class TopologyFormatter : public ParameterFormatter<int32_t>
{
public:
    // A value outside the two topologies formats as empty text.
    std::wstring format(int32_t value) const override
    {
        switch (value) {
        case LadderConstants::Transistor: return L"Transistor";
        case LadderConstants::Diode: return L"Diode";
        default: return {};
        }
    }

    // The typed text has to be a prefix of the name, in either case: "d" or "DIO" gives Diode,
    // while "diodes" is longer than the name and falls back to Transistor. Empty text is a prefix
    // of both names and gives Transistor, which is tested first.
    int32_t parse(const std::wstring& text) const override
    {
        const std::wstring lower = toLower(text);
        if (std::wstring_view(L"transistor").starts_with(lower))
            return LadderConstants::Transistor;
        return std::wstring_view(L"diode").starts_with(lower) ? LadderConstants::Diode : LadderConstants::Transistor;
    }
};

} // namespace

const ProductParameterTable& ladderParameterTable()
{
    // Built on the first call and shared by every later one. Both counts are 5 + 1 = 6, since the
    // own parameters take positions 0 to 5.
    static const ProductParameterTable table =
        ownFirstParameterTable(productId("wtla"), LadderIndex::saturate + 1, LadderIndex::saturate + 1);
    return table;
}

LadderEditorModel::LadderEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(ladderParameterTable(), descriptor, context)
{
    using C = LadderConstants;
    cutoff.setup(L"Cutoff", C::defaultCutoff, std::make_shared<ExponentialMapper<float>>(C::cutoffMin, C::cutoffMax, 0.0f),
                 std::make_shared<HzFormatter<float>>(false), true, L"The filter cutoff frequency.", false, 1, 2, true);
    resonance.setup(L"Resonance", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                    std::make_shared<PercentFormatter<float>>(), true,
                    L"Adjusts filter resonance at the cutoff frequency.", false, 1, 2, true);
    // The default is the bottom of the range, a gain of 1 or 0 dB, so Drive adds nothing until it
    // is turned up.
    drive.setup(L"Drive", C::driveMin, std::make_shared<ExponentialMapper<float>>(C::driveMin, C::driveMax, 0.0f),
                std::make_shared<DbFormatter<float>>(), true,
                L"Simulates overdrive of the components in analog mode.", false, 1, 2, true);
    bias.setup(L"Bias", 0.0f, std::make_shared<LinearMapper<float>>(-1.0f, 1.0f),
               std::make_shared<PercentFormatter<float>>(), true,
               L"Simulates bias voltage over the components in analog mode.", false, 1, 2, true);
    topology.setup(L"Topology", C::Transistor, std::make_shared<EnumMapper<C::Topology>>(2),
                   std::make_shared<TopologyFormatter>(), false,
                   L"Selects between transistor ladder and diode ladder filter toplogies.", false, 1, 2, true);
    saturate.setup(L"Saturate", 0, std::make_shared<BoolMapper>(),
                   std::make_shared<BoolFormatter>(toLower(L"On"), toLower(L"Off")), false,
                   L"Simulate saturation of electronic components in the filter.", false, 1, 2, true);
    // The list follows LadderIndex, from cutoff at 0 to saturate at 5, and must match the one
    // bound in LadderDspModel.
    bindTable({&cutoff, &resonance, &drive, &bias, &topology, &saturate});
}

LadderEditorModel::~LadderEditorModel() = default;


LadderDspModel::LadderDspModel(HostContext)
{
    using C = LadderConstants;
    // The state keeps the address of a mapper that is a member of this same model, so the pointer
    // is good only while the model stays where it was built. Raw values are in plain units, such
    // as 440 for the cutoff in Hz.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool continuous) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = continuous;
        s.modulated = continuous;
    };
    init(cutoff, cutoffMapper, toRawData(C::defaultCutoff), true);
    init(resonance, resonanceMapper, toRawData(0.0f), true);
    init(drive, driveMapper, toRawData(C::driveMin), true);
    init(bias, biasMapper, toRawData(0.0f), true);
    // The processor crossfades a change of either switch itself.
    init(topology, topologyMapper, toRawData(int32_t{C::Transistor}), false);
    // The switch is held as an int32_t, not a bool, so a reader has to take it out as the same
    // type.
    init(saturate, saturateMapper, toRawData(int32_t{0}), false);
    ladderParameterTable().bind(*this, {&cutoff, &resonance, &drive, &bias, &topology, &saturate}, defaults, globals);
}

LadderDspModel::~LadderDspModel() = default;


} // namespace corvid::ladder
